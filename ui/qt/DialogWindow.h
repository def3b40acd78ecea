#pragma once
// What a dialog is on Qt, under CDialog: a QDialog whose keys, close box and context menu go to
// the dialog's handlers, with its controls and timers as Qt objects, placed in dialog units of
// its font.

#include "AfxTypes.h"

#include <QDialog>

#include <map>
#include <string>

class CDialog;
class DataArea;
class QMenu;
class QTimer;

class DialogWindow : public QDialog {
public:
    // The context menu that stands in for the window menu.
    QMenu* BuildSystemMenu(QWidget* parent);
    // Pixel rectangle of a control template, from the dialog font's base units.
    QRect MapDialogRect(int x, int y, int cx, int cy) const;
    // Sets a data area to `value`. When the area already holds the beginning of `value`, only
    // the new tail is added. "Holds the beginning" is judged by the length and the first and
    // last bytes of what the area holds (not the whole text): the dialog only ever appends to or
    // replaces its data areas' members, and an edit by the user is always compared in full.
    static void WriteAreaText(DataArea* area, const std::string& value);
    // Whether `member` holds the area's text, judged the same way.
    static bool AreaHolds(const DataArea* area, const std::string& member);

protected:
    explicit DialogWindow(QWidget* parent) : QDialog(parent) {}

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override;

    void BuildControls();
    QFont DialogFont() const;

    int m_baseX = 6, m_baseY = 13;
    std::map<int, QWidget*> m_controls;
    std::map<UINT_PTR, QTimer*> m_timers;

private:
    // Every DialogWindow is the window of a CDialog.
    CDialog& Dialog();
    const CDialog& Dialog() const;
};
