/*
 * Lets the dialog code treat controls of different kinds alike: a wrapper holds a widget, and its
 * calls find out the widget's real type by casting. The text lives in the widget, not in the
 * wrapper. A wrapper without a widget, or a list call on something that is no list, gets a neutral
 * answer such as an empty string, FALSE or CB_ERR.
 */
#include "Wnd.h"

#include "DataArea.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

// For buttons, labels, line edits and data areas, equal text is not written again. That avoids a
// needless change signal or repaint, and keeps the cursor of an edit where it is.
void CWnd::SetWindowText(const std::string& text)
{
    const QString value = QString::fromStdString(text);
    if (auto* b = qobject_cast<QAbstractButton*>(m_hWnd)) {
        if (b->text() != value) b->setText(value);
    } else if (auto* l = qobject_cast<QLabel*>(m_hWnd)) {
        if (l->text() != value) l->setText(value);
    } else if (auto* e = qobject_cast<QLineEdit*>(m_hWnd)) {
        if (e->text() != value) e->setText(value);
    } else if (auto* t = dynamic_cast<DataArea*>(m_hWnd)) {
        if (t->Text() != text) t->SetText(text);
    } else if (auto* g = qobject_cast<QGroupBox*>(m_hWnd)) {
        g->setTitle(value);
    } else if (m_hWnd) {
        m_hWnd->setWindowTitle(value);
    }
}

void CWnd::FocusWithTextSelected()
{
    if (!m_hWnd) return;
    m_hWnd->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(m_hWnd)) e->selectAll();
}

// A data area already holds its text as a std::string, so it is returned directly without passing
// through QString.
std::string CWnd::GetWindowText() const
{
    QString value;
    if (auto* b = qobject_cast<QAbstractButton*>(m_hWnd))
        value = b->text();
    else if (auto* l = qobject_cast<QLabel*>(m_hWnd))
        value = l->text();
    else if (auto* e = qobject_cast<QLineEdit*>(m_hWnd))
        value = e->text();
    else if (auto* t = dynamic_cast<DataArea*>(m_hWnd))
        return t->Text();
    else if (auto* c = qobject_cast<QComboBox*>(m_hWnd))
        value = c->currentText();
    else if (auto* g = qobject_cast<QGroupBox*>(m_hWnd))
        value = g->title();
    else if (m_hWnd)
        value = m_hWnd->windowTitle();
    return value.toStdString();
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    if (!m_hWnd) return FALSE;
    // The result tells the state before the call: enabling a disabled control returns TRUE.
    const BOOL wasDisabled = m_hWnd->isEnabled() ? FALSE : TRUE;
    m_hWnd->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    return m_hWnd && m_hWnd->isEnabled() ? TRUE : FALSE;
}

namespace {

// The list a wrapper refers to (nullptr for none, or a control that is no list).
QComboBox* ComboOf(WindowHandle window)
{
    return qobject_cast<QComboBox*>(window);
}

} // namespace

int CComboBox::AddString(const std::string& text)
{
    QComboBox* c = ComboOf(m_hWnd);
    if (!c) return CB_ERR;
    c->addItem(QString::fromStdString(text));
    // Adding to a list does not select anything.
    if (c->count() == 1) c->setCurrentIndex(-1);
    // Entries are added at the end, so the third one gets index 2.
    return c->count() - 1;
}

int CComboBox::GetCount() const
{
    return ComboOf(m_hWnd) ? ComboOf(m_hWnd)->count() : CB_ERR;
}

int CComboBox::GetCurSel() const
{
    return ComboOf(m_hWnd) ? ComboOf(m_hWnd)->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int index)
{
    QComboBox* c = ComboOf(m_hWnd);
    if (!c) return CB_ERR;
    // An index outside the list clears the selection. Passing -1 to clear it on purpose therefore
    // returns CB_ERR as well.
    if (index < 0 || index >= c->count()) {
        c->setCurrentIndex(-1);
        return CB_ERR;
    }
    c->setCurrentIndex(index);
    return index;
}

void CComboBox::GetLBText(int index, std::string& text) const
{
    text = GetLBText(index);
}

std::string CComboBox::GetLBText(int index) const
{
    QComboBox* c = ComboOf(m_hWnd);
    // An empty result can mean a bad index or an entry without text.
    if (!c || index < 0 || index >= c->count()) return {};
    return c->itemText(index).toStdString();
}

void CComboBox::SetItemToolTip(int index, const std::string& text)
{
    if (QComboBox* c = ComboOf(m_hWnd)) c->setItemData(index, QString::fromStdString(text), Qt::ToolTipRole);
}

void CWnd::SetToolTip(const std::string& text)
{
    if (m_hWnd) m_hWnd->setToolTip(QString::fromStdString(text));
}

std::string CWnd::GetToolTip() const
{
    return m_hWnd ? m_hWnd->toolTip().toStdString() : std::string();
}
