/*
 * Shows a module search in widgets and leaves its course to the DialogSearch base, which works
 * through the overrides here. Choices() and ShowChoices() carry the settings out of and into the
 * boxes, ClearFound() empties the table, ShowState() sets the text line, and Redraw() brings rows,
 * progress and buttons up to date with Search(). The base's ArmTimer() and StopTimer() calls run
 * one QTimer, whose expiry goes back to Search().TimedOut(). ClearFound() and Redraw() share
 * m_listed, the number of finds already shown as rows.
 */
#include "QtFindWindow.h"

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

QtFindWindow::QtFindWindow(CConfigDlg& dialog) : QWidget(&dialog, Qt::Window), DialogSearch(dialog)
{
    setWindowTitle(QStringLiteral("Find module"));
    setObjectName(QStringLiteral("FindWindow"));
    m_timeout = new QTimer(this);
    // Each wait ends in one TimedOut() at most; the next wait needs a new ArmTimer().
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, [this] { Search().TimedOut(); });

    auto* top = new QVBoxLayout(this);
    auto* bauds = new QGroupBox(QStringLiteral("Baud rates"), this);
    auto* baudRow = new QHBoxLayout(bauds);
    for (size_t i = 0; i < 8; ++i) {
        // Box i stands for MODULE_BAUD_RATES[i], and Choices() and ShowChoices() pass that same
        // position i on.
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
    // One empty step shows an idle bar; 0 to 0 would be Qt's busy animation.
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
    // Only the selection is read here, as a row or -1 for none. SearchRowToUse() also gets the row
    // count and settles which row UseFound() receives.
    connect(m_use, &QPushButton::clicked, this, [this] {
        const auto rows = m_found->selectionModel()->selectedRows();
        UseFound(SearchRowToUse(rows.isEmpty() ? -1 : rows.front().row(), m_found->rowCount()));
    });
    connect(m_found, &QTableWidget::itemSelectionChanged, this, [this] { Redraw(); });
    // Has to come last, since it writes to widgets made above. During construction the call
    // resolves to this class's own Redraw().
    Redraw();
}

QtFindWindow::~QtFindWindow()
{
    // Ends the search before the QWidget base deletes the child timer and labels, and while the
    // overrides of this class can still be called.
    EndSearch();
}

// Copies the boxes by position, without turning them into rates or letters. modelIndex is the raw
// combo index, so the first entry is 0 here.
SearchChoices QtFindWindow::Choices() const
{
    SearchChoices c;
    for (size_t i = 0; i < m_bauds.size(); ++i) c.bauds[i] = m_bauds[i]->isChecked();
    for (size_t i = 0; i < m_parities.size(); ++i) c.parities[i] = m_parities[i]->isChecked();
    c.firstId = m_firstId->value();
    c.lastId = m_lastId->value();
    c.modelIndex = m_model->currentIndex();
    return c;
}

// The reverse of Choices(). IDs outside 1..254 are clamped by the spin boxes, so 0 would read back
// as 1; IDs within the range come back unchanged.
void QtFindWindow::ShowChoices(const SearchChoices& c)
{
    for (size_t i = 0; i < m_bauds.size(); ++i) m_bauds[i]->setChecked(c.bauds[i]);
    for (size_t i = 0; i < m_parities.size(); ++i) m_parities[i]->setChecked(c.parities[i]);
    m_firstId->setValue(c.firstId);
    m_lastId->setValue(c.lastId);
    m_model->setCurrentIndex(c.modelIndex);
}

void QtFindWindow::ClearFound()
{
    // The table is emptied while m_listed still has its old value, because losing a selected row
    // can trigger Redraw() through itemSelectionChanged. With the counter already at 0, that call
    // would add the old finds again.
    m_found->setRowCount(0);
    m_listed = 0;
}

// The text lasts until the next Redraw(), which writes the search's state to the same label.
void QtFindWindow::ShowState(const std::string& text)
{
    m_state->setText(QString::fromStdString(text));
}

void QtFindWindow::ArmTimer(int ms)
{
    // A timer still running is restarted with the new time, so two waits never overlap.
    m_timeout->start(ms);
}

void QtFindWindow::StopTimer()
{
    m_timeout->stop();
}

// Runs on selection changes too, so it must be harmless to repeat: with no new finds the loop adds
// nothing and the rest is set to current values.
void QtFindWindow::Redraw()
{
    const auto& found = Search().Found();
    // Finds before m_listed already have rows and are left alone, along with the selection. If two
    // of five are listed, rows 2, 3 and 4 are added.
    for (; m_listed < found.size(); ++m_listed) {
        const int row = m_found->rowCount();
        m_found->insertRow(row);
        const auto cells = FoundModuleCells(found[m_listed]);
        for (int col = 0; col < 5; ++col)
            m_found->setItem(row, col, new QTableWidgetItem(QString::fromStdString(cells[static_cast<size_t>(col)])));
    }
    const size_t total = Search().Total();
    // With a total of 0 the range becomes 0 to 1, not the 0 to 0 that Qt draws as busy.
    m_progress->setRange(0, static_cast<int>(std::max<size_t>(total, 1)));
    m_progress->setValue(static_cast<int>(Search().Done()));
    m_state->setText(QString::fromStdString(SearchStateText(Search())));
    // The three button states come from one call on the search, so the rule for them is kept
    // outside the window.
    const SearchButtons buttons = SearchButtonsOf(Search());
    m_find->setEnabled(buttons.find);
    m_cancel->setEnabled(buttons.cancel);
    m_use->setEnabled(buttons.use);
}

std::string QtFindWindow::StateText() const
{
    return m_state->text().toStdString();
}

int QtFindWindow::Rows() const
{
    return m_found->rowCount();
}
