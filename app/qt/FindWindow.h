#pragma once
// The Find module window on Qt: the settings and IDs to ask, a progress bar with the question
// asked and the time left, the modules found as they answer, and "Use" for one of them.

#include "DialogSearch.h"

#include <QWidget>

#include <array>

class CConfigDlg;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;

class FindWindow : public QWidget, public DialogSearch {
public:
    explicit FindWindow(CConfigDlg& dialog);
    ~FindWindow() override;

    // The search with the window's choices, as its Find button starts it.
    void StartSearch();
    // The window's choices.
    SearchOptions Options() const;
    void SetIdRange(int first, int last);
    void ChooseBauds(const std::vector<uint32_t>& bauds);
    void ChooseParities(const std::vector<char>& parities);
    // What the window shows: the line under the progress bar, the rows listed.
    std::string StateText() const;
    int Rows() const;

private:
    void ArmTimer(int ms) override;
    void StopTimer() override;
    void Update();

    QTimer* m_timeout;
    std::array<QCheckBox*, 8> m_bauds{};
    std::array<QCheckBox*, 3> m_parities{};
    QSpinBox* m_firstId;
    QSpinBox* m_lastId;
    QComboBox* m_model;
    QProgressBar* m_progress;
    QLabel* m_state;
    QTableWidget* m_found;
    QPushButton* m_find;
    QPushButton* m_cancel;
    QPushButton* m_use;
    size_t m_listed = 0;
};
