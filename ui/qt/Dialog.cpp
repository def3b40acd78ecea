/*
 * Builds a dialog from its template of controls and sends what the user does to the handlers of
 * the CDialog on top. DoModal calls Create, which sets the font, derives the base units from it,
 * places the controls and then runs OnInitDialog; that order matters, as each step uses the one
 * before. Enter, Escape, the close box and the menus end in OnOK, OnCancel, OnCommand or
 * OnSysCommand and do not close the window themselves. EndDialog raises m_ending, the flag that
 * lets Qt's own closing through. Text for data areas passes through WriteAreaText, which appends
 * where it can.
 */
#include "Dialog.h"

#include "DataArea.h"
#include "WinApp.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

bool IsEnterKey(const QKeyEvent* key)
{
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Enter on the number pad carries KeypadModifier, so that bit is masked out first. Shift+Enter
    // or Ctrl+Enter still does not count as Enter.
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    return enter && mods == Qt::NoModifier;
}

} // namespace

BOOL CMenu::AppendMenu(UINT flags, UINT id, const std::string& text)
{
    m_items.push_back({flags, id, text});
    return TRUE;
}

// Renames the first item with this id and returns FALSE when there is none. Separators are passed
// over even if they carry the same id. BuildSystemMenu reads the items afresh, so the new text
// shows the next time the menu opens.
BOOL CMenu::ModifyMenu(UINT id, const std::string& text)
{
    for (Item& item : m_items)
        if (item.id == id && !(item.flags & MF_SEPARATOR)) {
            item.text = text;
            return TRUE;
        }
    return FALSE;
}

void CDialog::SetWindowText(const std::string& text)
{
    setWindowTitle(QString::fromStdString(text));
}

std::string CDialog::GetWindowText() const
{
    return windowTitle().toStdString();
}

CDialog::CDialog(const DialogTemplate& dialogTemplate, CDialog* pParentWnd)
    : DialogWindow(pParentWnd), m_template(dialogTemplate)
{
}

// The cast is unchecked. It holds while the CDialog part of the object exists, so it must not be
// used from the constructor or destructor of DialogWindow.
CDialog& DialogWindow::Dialog()
{
    return static_cast<CDialog&>(*this);
}

const CDialog& DialogWindow::Dialog() const
{
    return static_cast<const CDialog&>(*this);
}

// The job is queued even when the caller is already on the dialog's thread, so it runs from the
// event loop after the caller has returned. Qt discards it if the dialog is destroyed first.
void CDialog::PostToDialogThread(std::function<void()> job)
{
    QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
}

CDialog::~CDialog() = default;

QFont DialogWindow::DialogFont() const
{
    QFont font(QString::fromStdString(Dialog().m_template.fontFace), Dialog().m_template.fontPoints);
    // QFontInfo tells which font was really found. If its family is not the one asked for, a known
    // family of the same point size takes its place.
    if (QFontInfo(font).family().compare(font.family(), Qt::CaseInsensitive) != 0)
        font = QFont(QStringLiteral("DejaVu Sans"), Dialog().m_template.fontPoints);
    return font;
}

// Horizontal units are quarters of the base width and vertical ones eighths of the base height,
// rounded by adding half the divisor. With base units 6 and 13, x = 10 gives (60 + 2) / 4 = 15 and
// y = 10 gives (130 + 4) / 8 = 16. Create must have set the base units before this is used for
// placing.
QRect DialogWindow::MapDialogRect(int x, int y, int cx, int cy) const
{
    auto mapX = [this](int v) { return (v * m_baseX + 2) / 4; };
    auto mapY = [this](int v) { return (v * m_baseY + 4) / 8; };
    return QRect(mapX(x), mapY(y), mapX(cx), mapY(cy));
}

bool CDialog::Create()
{
    if (m_created) return true;
    // Set before the building starts, so a second call, from DoModal or from within OnInitDialog,
    // does not build the controls twice.
    m_created = true;
    // Comes before the measuring below and before the children are made, because they inherit this
    // font and their rectangles are scaled by it.
    setFont(DialogFont());
    // Base units of the dialog font: average width of the alphabet, and the font height.
    const QFontMetrics metrics(font());
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The alphabet has 52 letters, so dividing by 26 gives twice the average width, and adding 1
    // before halving rounds it. An advance of 330 gives 12, then 13 / 2 = 6.
    m_baseX = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
    m_baseY = metrics.height();

    setWindowTitle(QString::fromStdString(m_template.caption));
    // CustomizeWindowHint switches off Qt's default title bar buttons, so just the hints listed
    // here apply.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint;
    if (m_template.minimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
    const QRect client = MapDialogRect(0, 0, m_template.cx, m_template.cy);
    // The controls are placed once at fixed pixels, without a Qt layout, so the window must not
    // change its size.
    setFixedSize(client.size());
    BuildControls();
    OnInitDialog();
    return true;
}

// Goes through the template once. Template order becomes tab order, and each widget is a child of
// the dialog, which deletes it; m_controls merely points to them. If two controls share an id, the
// later one is found by it.
void DialogWindow::BuildControls()
{
    QWidget* previousTabStop = nullptr;
    std::vector<QWidget*> groupBoxes;
    for (const ControlTemplate& c : Dialog().m_template.controls) {
        QWidget* w = nullptr;
        const QString caption = QString::fromStdString(c.caption);
        const QRect r = MapDialogRect(c.x, c.y, c.cx, c.cy);
        QRect placed = r;
        switch (c.kind) {
        case ControlKind::DropDownList: {
            auto* combo = new QComboBox(this);
            combo->setEditable(false);
            const int id = c.id;
            // Marks the cached text of this id as stale, so that the next exchange reads the list
            // again. The id is copied because the handler outlives this loop.
            connect(combo, &QComboBox::currentTextChanged, this, [this, id] { Dialog().m_exchangeCaches[id].valid = false; });
            // The template height includes the dropped-down list.
            const int itemHeight = QFontMetrics(font()).height() + 2;
            const int fieldHeight = MapDialogRect(0, 0, 0, 12).height() + 2;
            // The rows are what is left of the template height below the field. With a height of
            // 98, a field of 22 and rows of 15, that is 76 / 15 = 5. At least one row is kept for
            // a template that leaves no room.
            combo->setMaxVisibleItems(std::max(1, (r.height() - fieldHeight) / itemHeight));
            // The closed box gets the height of its field alone, or more if the style needs it,
            // not the full template height.
            placed.setHeight(std::max(fieldHeight, combo->sizeHint().height()));
            w = combo;
            break;
        }
        case ControlKind::GroupBox: {
            auto* group = new QGroupBox(caption, this);
            group->setFocusPolicy(Qt::NoFocus);
            groupBoxes.push_back(group);
            w = group;
            break;
        }
        case ControlKind::Label: {
            auto* label = new QLabel(caption, this);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // Keeps Qt from guessing that a caption with angle brackets is rich text.
            label->setTextFormat(Qt::PlainText);
            w = label;
            break;
        }
        case ControlKind::Icon: {
            auto* label = new QLabel(this);
            const QIcon icon = AfxGetApp() ? AfxGetApp()->LoadIcon(c.iconId) : QIcon();
            label->setPixmap(icon.pixmap(32, 32));
            // The icon keeps its 32 by 32 pixels whatever size the template gives.
            placed.setSize(QSize(32, 32));
            w = label;
            break;
        }
        case ControlKind::PushButton:
        case ControlKind::DefPushButton: {
            auto* button = new QPushButton(caption, this);
            const bool isDefault = c.kind == ControlKind::DefPushButton;
            // Inside a QDialog, push buttons are auto-default unless told otherwise, and the
            // default mark would then move with the focus. Off, it stays on the button the
            // template names.
            button->setAutoDefault(false);
            button->setDefault(isDefault);
            button->setFocusPolicy(c.tabStop ? Qt::StrongFocus : Qt::ClickFocus);
            const int id = c.id;
            connect(button, &QPushButton::clicked, this, [this, id] { Dialog().OnCommand(id); });
            // Lets eventFilter see Enter before the button handles the key.
            button->installEventFilter(this);
            w = button;
            break;
        }
        case ControlKind::DataArea: {
            auto* area = new DataArea(this);
            area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            area->setFrameShape(QFrame::StyledPanel);
            area->installEventFilter(this);
            w = area;
            break;
        }
        case ControlKind::ValueBox: {
            auto* edit = new QLineEdit(this);
            const int id = c.id;
            connect(edit, &QLineEdit::textChanged, this, [this, id] { Dialog().m_exchangeCaches[id].valid = false; });
            w = edit;
            break;
        }
        }
        w->setGeometry(placed);
        w->setProperty("controlId", c.id);
        // Controls with id -1 are shown but cannot be looked up through Control.
        if (c.id != -1) m_controls[c.id] = w;
        // Controls that take no input stay out of the chain even if the template marks them as tab
        // stops.
        if (c.tabStop && (c.kind == ControlKind::DropDownList || c.kind == ControlKind::PushButton ||
                          c.kind == ControlKind::DefPushButton || c.kind == ControlKind::DataArea ||
                          c.kind == ControlKind::ValueBox)) {
            if (previousTabStop) QWidget::setTabOrder(previousTabStop, w);
            previousTabStop = w;
        }
    }
    // Group boxes lie behind the controls they frame.
    for (QWidget* g : groupBoxes) g->lower();
}

// Blocks in exec until done is called, and returns the result given there. A dialog already
// created is just placed, focused and shown.
int CDialog::DoModal()
{
    Create();
    if (m_template.centerOnScreen) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // move takes the top left corner, so half the dialog's size is taken from the centre
            // of the screen. For a centre of (960, 540) and a dialog of 400 by 300,
            // rect().center() is (199, 149) and the corner lands at (761, 391).
            move(area.center() - rect().center());
        }
    } else if (parentWidget()) {
        move(parentWidget()->geometry().center() - rect().center());
    }
    // Focus on the first tab stop.
    for (const ControlTemplate& c : m_template.controls)
        if (c.tabStop && c.id != -1 && Control(c.id) && Control(c.id)->focusPolicy() & Qt::TabFocus) {
            Control(c.id)->setFocus();
            break;
        }
    return exec();
}

void CDialog::EndDialog(int result)
{
    // While this is set, closeEvent and reject hand over to QDialog. Without it, a close caused by
    // done would go to OnCancel, which may call back into this method.
    m_ending = true;
    // The timers are stopped but stay in the map, so SetTimer can start them again.
    for (auto& [id, timer] : m_timers) timer->stop();
    done(result);
    m_ending = false;
}

QWidget* CDialog::Control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void CDialog::SetDlgItemText(int id, const std::string& text)
{
    // A data area may hold megabytes, so it goes through WriteAreaText, which adds just the new
    // tail when it can. Other controls have their text replaced through their wrapper.
    if (auto* area = dynamic_cast<DataArea*>(Control(id))) {
        WriteAreaText(area, text);
        return;
    }
    if (CWnd* w = GetDlgItem(id)) w->SetWindowText(text);
}

namespace {

constexpr size_t kCompareWindow = 64;

// Whether `text` begins with `held`, judged by the first and last bytes of `held`.
bool BeginsWithHeld(const std::string& text, const std::string& held)
{
    if (text.size() < held.size()) return false;
    // For 1000 held bytes, bytes 0 to 63 and 936 to 999 are compared. Up to 64 bytes the window
    // covers the whole text, and for an empty one both comparisons succeed, so everything counts
    // as new tail.
    const size_t window = std::min(kCompareWindow, held.size());
    return text.compare(0, window, held, 0, window) == 0 &&
           text.compare(held.size() - window, window, held, held.size() - window, window) == 0;
}

} // namespace

bool DialogWindow::AreaHolds(const DataArea* area, const std::string& member)
{
    const std::string& held = area->Text();
    // With equal lengths, beginning with the held text is the same as matching it, so the prefix
    // test can serve here.
    if (member.size() != held.size()) return false;
    return area->UserEdited() ? member == held : BeginsWithHeld(member, held);
}

void DialogWindow::WriteAreaText(DataArea* area, const std::string& value)
{
    const std::string& held = area->Text();
    const bool holdsBeginning = area->UserEdited() ? value.size() >= held.size() && value.compare(0, held.size(), held) == 0
                                                   : BeginsWithHeld(value, held);
    if (holdsBeginning)
        area->Append(std::string_view(value).substr(held.size()));
    else
        area->SetText(value);
    // Area and value now agree, so the next comparison may go back to looking at the ends.
    area->ClearUserEdited();
}

void CDialog::OnSysCommand(UINT nID, LPARAM)
{
    // The low four bits are masked off, so 0x0013 is handled as 0x0010. Commands that match no
    // case do nothing here.
    switch (nID & 0xFFF0) {
    case SC_CLOSE: OnCancel(); break;
    case SC_MINIMIZE: showMinimized(); break;
    case SC_RESTORE: showNormal(); break;
    default: break;
    }
}

// Makes a new menu at each call, so appended and renamed items are current. The parent owns the
// menu unless the caller arranges an earlier end, as contextMenuEvent does.
QMenu* DialogWindow::BuildSystemMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // The window system's own commands, then what the program appended.
    menu->addAction(tr("Minimize"), this, [this] { Dialog().OnSysCommand(SC_MINIMIZE, 0); })->setEnabled(Dialog().m_template.minimizeBox);
    menu->addAction(tr("Close"), this, [this] { Dialog().OnSysCommand(SC_CLOSE, 0); });
    for (const CMenu::Item& item : Dialog().m_systemMenu.Items()) {
        if (item.flags & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        const UINT id = item.id;
        QAction* action = menu->addAction(QString::fromStdString(item.text), this, [this, id] { Dialog().OnSysCommand(id, 0); });
        action->setData(id);
    }
    return menu;
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = BuildSystemMenu(this);
    // popup returns at once, so the menu cannot be a local object. It deletes itself on closing,
    // or menus would pile up under the dialog until that ends.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void CDialog::SetIcon(HICON icon, BOOL)
{
    setWindowIcon(icon);
}

UINT_PTR CDialog::SetTimer(UINT_PTR id, UINT elapseMs)
{
    // A new id gets a null entry here, which is filled below and connected once. Calling again
    // with the same id restarts that timer: after SetTimer(1, 500) and SetTimer(1, 100) one timer
    // fires every 100 ms.
    QTimer*& timer = m_timers[id];
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    timer->start(static_cast<int>(elapseMs));
    return id;
}

// Returns FALSE for an unknown id and for a timer that is already stopped. The QTimer stays for
// reuse by SetTimer.
BOOL CDialog::KillTimer(UINT_PTR id)
{
    const auto it = m_timers.find(id);
    if (it == m_timers.end() || !it->second->isActive()) return FALSE;
    it->second->stop();
    return TRUE;
}

// Gives 0 for an id that is unknown or stopped.
UINT CDialog::ArmedTimerInterval(UINT_PTR id) const
{
    const auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive() ? static_cast<UINT>(it->second->interval()) : 0;
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (IsEnterKey(key)) {
            if (auto* button = qobject_cast<QPushButton*>(watched)) {
                // Enter on a disabled button does nothing, but it is still used up, so it does not
                // reach the dialog and run OnOK.
                if (button->isEnabled()) button->click();
                return true;
            }
            if (dynamic_cast<DataArea*>(watched)) { // no "want return": Enter is OK
                Dialog().OnOK();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Receives the keys that the focused control did not use. Enter presses a focused button and
// otherwise runs OnOK directly, without asking which button is the default.
void DialogWindow::keyPressEvent(QKeyEvent* event)
{
    if (IsEnterKey(event)) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            if (button->isEnabled()) button->click();
        } else {
            Dialog().OnOK();
        }
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        Dialog().OnCancel();
        return;
    }
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        Dialog().OnCommand(static_cast<int>(ID_HELP));
        return;
    }
    QDialog::keyPressEvent(event);
}

void DialogWindow::closeEvent(QCloseEvent* event)
{
    if (Dialog().m_ending) {
        QDialog::closeEvent(event);
        return;
    }
    // Refusing the event keeps the window open; OnCancel decides whether to call EndDialog, which
    // then closes it.
    event->ignore();
    Dialog().OnCancel();
}

// Qt calls this for its own ways of cancelling. They take the same path as the close box, so that
// OnCancel is not bypassed.
void DialogWindow::reject()
{
    if (Dialog().m_ending) {
        QDialog::reject();
        return;
    }
    Dialog().OnCancel();
}
