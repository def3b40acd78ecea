/*
 * Builds the search window and ties its widgets to the search held by the DialogSearch base.
 * Options() turns the boxes into a SearchOptions, StartSearch() hands that to StartWith(), and the
 * search reports back through onChange, which runs Update() to append new finds and refresh the
 * bar, text and buttons. Timing goes the other way: ArmTimer() and StopTimer() drive one QTimer,
 * and its expiry is passed to Search().TimedOut(). m_listed counts the finds already in the table,
 * so it has to be reset whenever the rows are cleared.
 */
#include "FindWindow.h"

#include "ConfigDlg.h"
#include "ModuleSelections.h"
#include "SearchView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

FindWindow::FindWindow(CConfigDlg& dialog) : QWidget(&dialog, Qt::Window), DialogSearch(dialog)
{
    setWindowTitle(QStringLiteral("Find module"));
    setObjectName(QStringLiteral("FindWindow"));
    m_timeout = new QTimer(this);
    // One start gives at most one TimedOut(); a repeating timer would go on reporting timeouts
    // until stopped.
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, [this] { Search().TimedOut(); });

    auto* top = new QVBoxLayout(this);
    auto* bauds = new QGroupBox(QStringLiteral("Baud rates"), this);
    auto* baudRow = new QHBoxLayout(bauds);
    for (size_t i = 0; i < 8; ++i) {
        m_bauds[i] = new QCheckBox(QString::number(MODULE_BAUD_RATES[i]), bauds);
        m_bauds[i]->setChecked(true);
        baudRow->addWidget(m_bauds[i]);
    }
    top->addWidget(bauds);

    auto* choices = new QHBoxLayout;
    auto* parities = new QGroupBox(QStringLiteral("Parities"), this);
    auto* parityRow = new QHBoxLayout(parities);
    for (size_t i = 0; i < 3; ++i) {
        m_parities[i] = new QCheckBox(QString::fromLatin1(kSearchParityNames[i]), parities);
        m_parities[i]->setChecked(true);
        parityRow->addWidget(m_parities[i]);
    }
    choices->addWidget(parities);
    auto* ids = new QGroupBox(QStringLiteral("IDs"), this);
    auto* idRow = new QHBoxLayout(ids);
    m_firstId = new QSpinBox(ids);
    m_lastId = new QSpinBox(ids);
    for (QSpinBox* box : {m_firstId, m_lastId}) box->setRange(1, 254);
    m_firstId->setValue(1);
    m_lastId->setValue(254);
    idRow->addWidget(m_firstId);
    idRow->addWidget(new QLabel(QStringLiteral("to"), ids));
    idRow->addWidget(m_lastId);
    choices->addWidget(ids);
    auto* models = new QGroupBox(QStringLiteral("Model"), this);
    auto* modelRow = new QHBoxLayout(models);
    m_model = new QComboBox(models);
    for (const char* name : kSearchModels) m_model->addItem(QString::fromLatin1(name));
    modelRow->addWidget(m_model);
    choices->addWidget(models);
    top->addLayout(choices);

    m_progress = new QProgressBar(this);
    // A range of 0 to 0 would make Qt draw a moving busy bar, so the idle bar gets one step with
    // none done.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    top->addWidget(m_progress);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("state"));
    top->addWidget(m_state);

    m_found = new QTableWidget(0, 5, this);
    QStringList heads;
    for (const char* head : kSearchColumns) heads << QString::fromLatin1(head);
    m_found->setHorizontalHeaderLabels(heads);
    m_found->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_found->setSelectionMode(QAbstractItemView::SingleSelection);
    m_found->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_found->verticalHeader()->hide();
    m_found->horizontalHeader()->setStretchLastSection(true);
    top->addWidget(m_found, 1);

    auto* buttons = new QHBoxLayout;
    m_find = new QPushButton(QStringLiteral("Find"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_use = new QPushButton(QStringLiteral("Use"), this);
    buttons->addWidget(m_find);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    buttons->addWidget(m_use);
    top->addLayout(buttons);

    connect(m_find, &QPushButton::clicked, this, [this] { StartSearch(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Search().Cancel(); });
    // A selected row wins. With none selected, a table of exactly one row yields row 0, while an
    // empty table or one with three rows yields -1.
    connect(m_use, &QPushButton::clicked, this, [this] {
        const auto rows = m_found->selectionModel()->selectedRows();
        UseFound(rows.isEmpty() ? (m_found->rowCount() == 1 ? 0 : -1) : rows.front().row());
    });
    connect(m_found, &QTableWidget::itemSelectionChanged, this, [this] { Update(); });
    // Hooked up after the widgets exist, because Update() uses the table, bar, label and buttons
    // without checking them.
    Search().onChange = [this] { Update(); };
    Update();
}

FindWindow::~FindWindow()
{
    // Called in the destructor body, while virtual calls still reach this class's timer overrides
    // and the child QTimer is still alive.
    EndSearch();
}

SearchOptions FindWindow::Options() const
{
    SearchOptions o;
    // Rates a fresh SearchOptions may hold are dropped, so the list ends up with ticked ones only.
    // With no box ticked it stays empty.
    o.bauds.clear();
    // The list follows the scan order, not the order of the boxes. ModuleBaudIndex() leads from a
    // rate back to its box, so m_bauds must stay in the order of MODULE_BAUD_RATES.
    for (uint32_t baud : ScanBaudOrder())
        if (m_bauds[static_cast<size_t>(ModuleBaudIndex(baud))]->isChecked()) o.bauds.push_back(baud);
    o.parities.clear();
    for (char parity : ScanParityOrder())
        if (m_parities[static_cast<size_t>(ModuleParityIndex(parity))]->isChecked()) o.parities.push_back(parity);
    o.firstId = m_firstId->value();
    o.lastId = m_lastId->value();
    // The combo's first entry becomes -1 and the second becomes model 0, so the list needs exactly
    // one entry ahead of the real model indexes.
    o.model = m_model->currentIndex() - 1;
    return o;
}

// The spin boxes clamp to 1..254: SetIdRange(0, 300) leaves 1 and 254.
void FindWindow::SetIdRange(int first, int last)
{
    m_firstId->setValue(first);
    m_lastId->setValue(last);
}

// Replaces the whole choice: rates not in the list are unticked, an empty list clears every box,
// and a rate without a box has no effect.
void FindWindow::ChooseBauds(const std::vector<uint32_t>& bauds)
{
    for (size_t i = 0; i < 8; ++i)
        m_bauds[i]->setChecked(std::find(bauds.begin(), bauds.end(), MODULE_BAUD_RATES[i]) != bauds.end());
}

// Matches on MODULE_PARITY_LETTERS while the captions come from kSearchParityNames, so both tables
// must keep the same order.
void FindWindow::ChooseParities(const std::vector<char>& parities)
{
    for (size_t i = 0; i < 3; ++i)
        m_parities[i]->setChecked(std::find(parities.begin(), parities.end(), MODULE_PARITY_LETTERS[i]) != parities.end());
}

void FindWindow::StartSearch()
{
    // Rows go before the counter. Removing a selected row can fire itemSelectionChanged and so
    // Update(), which would list the old finds again if m_listed were already 0.
    m_found->setRowCount(0);
    m_listed = 0;
    std::string error;
    // A refused start shows its error and skips Update(), which would overwrite the label with the
    // search's own state text.
    if (!StartWith(Options(), error)) m_state->setText(QString::fromStdString(error));
    else Update();
}

// Starting a QTimer that is already running restarts it, so a new wait replaces the old one.
void FindWindow::ArmTimer(int ms)
{
    m_timeout->start(ms);
}

void FindWindow::StopTimer()
{
    m_timeout->stop();
}

void FindWindow::Update()
{
    const bool running = Search().Running();
    const auto& found = Search().Found();
    // Appends only what is new, which keeps earlier rows and the user's selection. With m_listed
    // at 2 and three finds, one row is added. This relies on the found list growing at its end
    // during a search.
    for (; m_listed < found.size(); ++m_listed) {
        const int row = m_found->rowCount();
        m_found->insertRow(row);
        const auto cells = FoundModuleCells(found[m_listed]);
        for (int col = 0; col < 5; ++col)
            m_found->setItem(row, col, new QTableWidgetItem(QString::fromStdString(cells[static_cast<size_t>(col)])));
    }
    const size_t total = Search().Total();
    // A total of 0 is raised to 1 to keep the bar out of Qt's busy mode.
    m_progress->setRange(0, static_cast<int>(std::max<size_t>(total, 1)));
    m_progress->setValue(static_cast<int>(Search().Done()));
    m_state->setText(QString::fromStdString(SearchStateText(Search())));
    m_find->setEnabled(!running);
    m_cancel->setEnabled(running);
    // Use waits for the search to end and needs at least one find.
    m_use->setEnabled(!running && !found.empty());
}

std::string FindWindow::StateText() const
{
    return m_state->text().toStdString();
}

int FindWindow::Rows() const
{
    return m_found->rowCount();
}
