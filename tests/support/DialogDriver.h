#pragma once
// What the operator and a test do to a dialog's controls, one fixture for both backends: the
// dialog tests are written once over it. Linux: the Qt widgets, offscreen, with Qt's test
// keys; Windows: the controls' windows, with the messages the system sends for the same keys.
// Message boxes are watched (and answered with OK) by a BoxWatch on either backend.

#include "Dialog.h"

#include <functional>
#include <string>

#ifdef _WIN32
#include "TextConversion.h"
#include "windows/BoxWatcher.h"
#include "win32/DataAreaWindow.h"
#else
#include "DataArea.h"
#include "support/ModalWatcher.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#endif

namespace dialog_driver {

// The keys a test presses on a control.
enum class Key { Enter, KeypadEnter, Escape, Down, F1 };

#ifdef _WIN32
// Watches the message boxes over `dlg` (created) and answers them with OK.
class BoxWatch : public BoxWatcher {
public:
    explicit BoxWatch(CDialog& dlg) : BoxWatcher(dlg.GetSafeHwnd()) {}
};

// Sets a control's text as the system does when the user pastes a whole new text.
inline void SetText(CDialog& dlg, int id, const std::string& text)
{
    ::SetWindowTextW(dlg.Control(id), WideFromUtf8(text).c_str());
    ::SendMessageW(dlg.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(id, EN_CHANGE),
                   reinterpret_cast<LPARAM>(dlg.Control(id)));
}
// Types `text` at the control's cursor, one character at a time.
inline void Type(CDialog& dlg, int id, const std::string& text)
{
    ::SetFocus(dlg.Control(id));
    for (wchar_t c : WideFromUtf8(text)) ::SendMessageW(dlg.Control(id), WM_CHAR, c, 1);
}
// Selects [start, end) of the control's text (a caret at start when they are equal).
inline void Select(CDialog& dlg, int id, size_t start, size_t end)
{
    ::SetFocus(dlg.Control(id));
    ::SendMessageW(dlg.Control(id), EM_SETSEL, start, end);
}
// The Delete key.
inline void PressDelete(CDialog& dlg, int id)
{
    ::SendMessageW(dlg.Control(id), WM_KEYDOWN, VK_DELETE, 1);
    ::SendMessageW(dlg.Control(id), WM_KEYUP, VK_DELETE, 0xC0000001);
}
inline bool HasFocus(CDialog& dlg, int id)
{
    return ::GetFocus() == dlg.Control(id);
}
inline std::string SelectedText(CDialog& dlg, int id)
{
    DWORD start = 0, end = 0;
    ::SendMessageW(dlg.Control(id), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const std::string text = dlg.GetDlgItemText(id);
    return end > start ? Utf8FromWide(WideFromUtf8(text).substr(start, end - start)) : std::string();
}
inline void SetAreaLimit(CDialog& dlg, int id, size_t bytes)
{
    DataAreaSetLimit(dlg.Control(id), bytes);
}
// Shows the created dialog as the program does and lets it settle.
inline void Show(CDialog& dlg)
{
    ::ShowWindow(dlg.GetSafeHwnd(), SW_SHOW);
    ::SetForegroundWindow(dlg.GetSafeHwnd());
    dlg.PumpMessagesUntil([] { return false; }, 50);
}
inline void Pump(CDialog& dlg, int ms)
{
    dlg.PumpMessagesUntil([] { return false; }, static_cast<DWORD>(ms));
}
inline bool PumpUntil(CDialog& dlg, const std::function<bool()>& done, int ms = 5000)
{
    dlg.PumpMessagesUntil(done, static_cast<DWORD>(ms));
    return done();
}
// A click as the button's owner sees it.
inline void Click(CDialog& dlg, int id)
{
    ::SendMessageW(dlg.Control(id), BM_CLICK, 0, 0);
    Pump(dlg, 20);
}
inline bool IsEnabled(CDialog& dlg, int id)
{
    return ::IsWindowEnabled(dlg.Control(id)) != FALSE;
}
inline int Selected(CDialog& dlg, int id)
{
    return static_cast<int>(::SendMessageW(dlg.Control(id), CB_GETCURSEL, 0, 0));
}
inline int Count(CDialog& dlg, int id)
{
    return static_cast<int>(::SendMessageW(dlg.Control(id), CB_GETCOUNT, 0, 0));
}
// The operator's choice of entry `index` in a list (the list tells its dialog).
inline void Choose(CDialog& dlg, int id, int index)
{
    ::SendMessageW(dlg.Control(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SendMessageW(dlg.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(dlg.Control(id)));
}
// The operator's choice of the entry that reads `text`; false when there is none.
inline bool ChooseText(CDialog& dlg, int id, const std::string& text)
{
    const std::wstring wide = WideFromUtf8(text);
    const LRESULT index = ::SendMessageW(dlg.Control(id), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(wide.c_str()));
    if (index == CB_ERR) return false;
    Choose(dlg, id, static_cast<int>(index));
    return true;
}
// A key pressed and released on the control, through the dialog manager.
inline void Press(CDialog& dlg, int id, Key key)
{
    ::SendMessageW(dlg.GetSafeHwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(dlg.Control(id)), TRUE);
    WORD vk = VK_RETURN;
    LPARAM extended = 0;
    switch (key) {
    case Key::Enter: vk = VK_RETURN; break;
    case Key::KeypadEnter: vk = VK_RETURN; extended = 1 << 24; break;
    case Key::Escape: vk = VK_ESCAPE; break;
    case Key::Down: vk = VK_DOWN; break;
    case Key::F1: vk = VK_F1; break;
    }
    HWND focus = ::GetFocus();
    ::PostMessageW(focus, WM_KEYDOWN, vk, 1 | extended);
    ::PostMessageW(focus, WM_KEYUP, vk, 0xC0000001 | extended);
    Pump(dlg, 30);
}
// Whether the dialog's run has ended (its result() says how).
inline bool Ended(CDialog& dlg)
{
    return dlg.IsEnded();
}
// The close box of the caption.
inline void CloseBox(CDialog& dlg)
{
    ::SendMessageW(dlg.GetSafeHwnd(), WM_CLOSE, 0, 0);
    Pump(dlg, 20);
}

#else
class BoxWatch : public ModalWatcher {
public:
    explicit BoxWatch(CDialog&) {}
};

inline void SetText(CDialog& dlg, int id, const std::string& text)
{
    if (auto* box = qobject_cast<QLineEdit*>(dlg.Control(id))) box->setText(QString::fromStdString(text));
    if (auto* area = dynamic_cast<DataArea*>(dlg.Control(id))) {
        area->SelectAll();
        QTest::keyClicks(area, QString::fromStdString(text));
    }
}
inline void Type(CDialog& dlg, int id, const std::string& text)
{
    dlg.Control(id)->setFocus();
    QTest::keyClicks(dlg.Control(id), QString::fromStdString(text));
}
inline void Select(CDialog& dlg, int id, size_t start, size_t end)
{
    QWidget* control = dlg.Control(id);
    control->setFocus();
    if (auto* box = qobject_cast<QLineEdit*>(control)) {
        box->setSelection(static_cast<int>(start), static_cast<int>(end - start));
    } else if (auto* area = dynamic_cast<DataArea*>(control)) {
        area->SetCursorPosition(start);
        area->SetCursorPosition(end, true);
    }
}
inline void PressDelete(CDialog& dlg, int id)
{
    QTest::keyClick(dlg.Control(id), Qt::Key_Delete);
}
inline bool HasFocus(CDialog& dlg, int id)
{
    return dlg.focusWidget() == dlg.Control(id);
}
inline std::string SelectedText(CDialog& dlg, int id)
{
    if (auto* box = qobject_cast<QLineEdit*>(dlg.Control(id))) return box->selectedText().toStdString();
    if (auto* area = dynamic_cast<DataArea*>(dlg.Control(id))) return area->SelectedText();
    return {};
}
inline void SetAreaLimit(CDialog& dlg, int id, size_t bytes)
{
    if (auto* area = dynamic_cast<DataArea*>(dlg.Control(id))) area->SetLimit(bytes);
}
inline void Show(CDialog& dlg)
{
    dlg.show();
    QApplication::processEvents();
}
inline void Pump(CDialog&, int ms)
{
    QTest::qWait(ms);
}
inline bool PumpUntil(CDialog&, const std::function<bool()>& done, int ms = 5000)
{
    return ProcessEventsUntil(done, ms);
}
inline void Click(CDialog& dlg, int id)
{
    QTest::mouseClick(dlg.Control(id), Qt::LeftButton);
}
inline bool IsEnabled(CDialog& dlg, int id)
{
    return dlg.Control(id)->isEnabled();
}
inline int Selected(CDialog& dlg, int id)
{
    return qobject_cast<QComboBox*>(dlg.Control(id))->currentIndex();
}
inline int Count(CDialog& dlg, int id)
{
    return qobject_cast<QComboBox*>(dlg.Control(id))->count();
}
inline void Choose(CDialog& dlg, int id, int index)
{
    qobject_cast<QComboBox*>(dlg.Control(id))->setCurrentIndex(index);
}
inline bool ChooseText(CDialog& dlg, int id, const std::string& text)
{
    auto* list = qobject_cast<QComboBox*>(dlg.Control(id));
    const int index = list->findText(QString::fromStdString(text));
    if (index < 0) return false;
    list->setCurrentIndex(index);
    return true;
}
inline void Press(CDialog& dlg, int id, Key key)
{
    QWidget* control = dlg.Control(id);
    dlg.activateWindow();
    control->setFocus();
    switch (key) {
    case Key::Enter: QTest::keyClick(control, Qt::Key_Return); break;
    case Key::KeypadEnter: QTest::keyClick(control, Qt::Key_Enter, Qt::KeypadModifier); break;
    case Key::Escape: QTest::keyClick(control, Qt::Key_Escape); break;
    case Key::Down: QTest::keyClick(control, Qt::Key_Down); break;
    case Key::F1: QTest::keyClick(control, Qt::Key_F1); break;
    }
}
inline bool Ended(CDialog& dlg)
{
    return !dlg.isVisible();
}
inline void CloseBox(CDialog& dlg)
{
    dlg.close();
}

#endif

} // namespace dialog_driver
