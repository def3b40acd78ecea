#pragma once
// What the operator and a test do to a dialog's controls, one fixture for both backends: the
// dialog tests are written once over it. Linux: the Qt widgets, offscreen, with Qt's test
// keys; Windows: the controls' windows, with the messages the system sends for the same keys.
// Message boxes are watched (and answered with OK) by a BoxWatch on either backend.

#include "Dialog.h"

#include <string>

#ifdef _WIN32
#include "TextConversion.h"
#include "windows/BoxWatcher.h"
#include "win32/DataAreaWindow.h"
#else
#include "DataArea.h"
#include "support/ModalWatcher.h"

#include <QLineEdit>
#include <QTest>
#endif

namespace dialog_driver {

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
#endif

} // namespace dialog_driver
