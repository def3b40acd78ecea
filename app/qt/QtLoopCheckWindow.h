#pragma once
// The Loop check window on Qt: the check's fields, the point asked with the live readings, the
// buttons, the table of points as they are captured, and Save record (with a PDF of the report).

#include "LoopCheckWindow.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

class QtLoopCheckWindow : public QWidget, public LoopCheckWindow {
public:
    explicit QtLoopCheckWindow(CConfigDlg& dialog);

    bool IsShown() const override { return isVisible(); }
    void CloseWindow() override { close(); }
    LoopCheckForm Form() const override;
    void SetForm(const LoopCheckForm& form) override;

    // What the window shows, for tests: the point asked, a label's text by object name.
    std::string Shown(const char* name) const;

protected:
    void Redraw() override;
    void ArmPollTimer(int ms) override;
    void StopPollTimer() override;
    bool SaveMore(const std::string& jsonPath, std::string& error) override;
    void ShowMessage(const std::string& text) override;
    void hideEvent(QHideEvent* event) override;

private:
    void AskSavePath();

    QTimer* m_poll;
    std::array<QCheckBox*, 4> m_inputs{};
    QLineEdit* m_points;
    QCheckBox* m_down;
    QLineEdit* m_tolerance;
    QLineEdit* m_tolerance2;
    QLineEdit* m_settle;
    QCheckBox* m_auto;
    std::array<QLineEdit*, 4> m_tags{};
    std::array<QLineEdit*, 4> m_ranges{};
    QLabel* m_header;
    int m_rowsShown = 0;
    QLineEdit* m_technician;
    QLineEdit* m_witness;
    QLineEdit* m_approver;
    QLineEdit* m_workOrder;
    QLineEdit* m_asset;
    QLineEdit* m_equipment;
    QLineEdit* m_equipmentModel;
    QLineEdit* m_equipmentSerial;
    QLineEdit* m_equipmentCertificate;
    QLineEdit* m_equipmentDue;
    QCheckBox* m_allowOverdue;
    QLineEdit* m_accuracy;           // the calibrator's stated accuracy
    QCheckBox* m_guardBand;          // the decision rule: a guard band of U
    QCheckBox* m_askControlSystem;   // each point's control system reading asked
    QLineEdit* m_controlSystem;      // that reading, for the point captured last
    QPushButton* m_enterReading;
    QLineEdit* m_folder;
    QLineEdit* m_remark;
    QPushButton* m_addRemark;
    QLabel* m_ask;
    QLabel* m_expected;
    QLabel* m_error;
    QLabel* m_stability;
    std::array<QLabel*, 4> m_live{};
    QLabel* m_verdict;
    QLabel* m_message;
    QTableWidget* m_table;
    QPushButton* m_start;
    QPushButton* m_asLeft;
    QPushButton* m_capture;
    QPushButton* m_skip;
    QPushButton* m_repeat;
    QPushButton* m_stop;
    QPushButton* m_save;
    QPushButton* m_openReport;
};
