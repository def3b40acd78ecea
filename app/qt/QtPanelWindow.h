#pragma once
// The Panel window on Qt: the plan's modules in a table with their state on the line, their
// loops and records, a planned module's first cells edited in place; buttons for the plan, the line check, the next module and the report; the
// wizard's question answered with Yes and No in the window.

#include "PanelWindow.h"

#include <QWidget>

class CConfigDlg;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;

class QtPanelWindow : public QWidget, public PanelWindow {
public:
    explicit QtPanelWindow(CConfigDlg& dialog);
    ~QtPanelWindow() override;

    bool IsShown() const override { return isVisible(); }
    void CloseWindow() override { close(); }

private:
    void Redraw() override;
    void ArmTimer(int ms) override;
    void AskYesNo(const std::string& question) override;
    bool WriteMore(const std::string& htmlPath, const std::string& html, std::string& error) override;
    void closeEvent(QCloseEvent* event) override;

    QTimer* m_timer;
    QTableWidget* m_table;
    QLabel* m_message;
    QPushButton* m_open;
    QPushButton* m_newPlan;
    QPushButton* m_savePlan;
    bool m_drawing = false; // the table is being filled: its changes are not the user's
    QPushButton* m_check;
    QSpinBox* m_firstId;
    QSpinBox* m_lastId;
    QPushButton* m_next;
    QPushButton* m_cancel;
    QPushButton* m_report;
    QPushButton* m_openReport;
    QPushButton* m_yes;
    QPushButton* m_no;
};
