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

class QtFindWindow : public QWidget, public DialogSearch {
public:
    explicit QtFindWindow(CConfigDlg& dialog);
    ~QtFindWindow() override;

    std::string StateText() const override;
    int Rows() const override;

private:
    void ArmTimer(int ms) override;
    void StopTimer() override;
    SearchChoices Choices() const override;
    void ShowChoices(const SearchChoices& choices) override;
    void ClearFound() override;
    void ShowState(const std::string& text) override;
    void Redraw() override;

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
