/*
 * Shows a panel's plan as a table with its buttons and hands each click, cell edit and timer shot
 * to PanelWindow, the base class that holds the rows and the run. Redraw() copies the base's state
 * back into the table, the message and the buttons. Because filling the table raises the same
 * signal as a user's edit, m_drawing tells the two apart. Closing the window cancels the run, and
 * the destructor ends it before the widgets go.
 */
#include "QtPanelWindow.h"

#include "ConfigDlg.h"
#include "LoopCheckView.h"
#include "ReportPicture.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <iterator>

namespace {

// Both ends are included: 3 and 5 give 3, 4, 5. The two spin boxes do not limit each other, and a
// first ID above the last gives an empty list.
std::vector<int> IdsFrom(int first, int last)
{
    std::vector<int> ids;
    for (int id = first; id <= last; ++id) ids.push_back(id);
    return ids;
}

} // namespace

QtPanelWindow::QtPanelWindow(CConfigDlg& dialog) : QWidget(&dialog, Qt::Window), PanelWindow(dialog)
{
    setWindowTitle(QStringLiteral("Panel"));
    setObjectName(QStringLiteral("PanelWindow"));
    m_timer = new QTimer(this);
    // One ArmTimer() gives one TimerFired(); the next step has to arm it again.
    m_timer->setSingleShot(true);
    // The live table's next read waits out the line's silence, a millisecond or two.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { TimerFired(); });

    auto* top = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    m_open = new QPushButton(QStringLiteral("Open plan..."), this);
    m_newPlan = new QPushButton(QStringLiteral("New plan"), this);
    m_savePlan = new QPushButton(QStringLiteral("Save plan..."), this);
    m_check = new QPushButton(QStringLiteral("Check line"), this);
    m_next = new QPushButton(QStringLiteral("Commission next"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_report = new QPushButton(QStringLiteral("Panel report..."), this);
    m_openReport = new QPushButton(QStringLiteral("Open report"), this);
    // The IDs Check line asks for modules the plan does not have.
    m_firstId = new QSpinBox(this);
    m_lastId = new QSpinBox(this);
    // The range comes before the values: a spin box starts out with 0 to 99 and cuts a value to
    // its range, so 254 set first would end up as 99.
    for (QSpinBox* box : {m_firstId, m_lastId}) box->setRange(1, 254);
    m_firstId->setValue(1);
    m_lastId->setValue(254);
    for (QPushButton* b : {m_open, m_newPlan, m_savePlan}) buttons->addWidget(b);
    buttons->addSpacing(12);
    buttons->addWidget(m_check);
    buttons->addWidget(new QLabel(QStringLiteral("IDs"), this));
    buttons->addWidget(m_firstId);
    buttons->addWidget(new QLabel(QStringLiteral("to"), this));
    buttons->addWidget(m_lastId);
    buttons->addSpacing(12);
    for (QPushButton* b : {m_next, m_cancel, m_report, m_openReport}) buttons->addWidget(b);
    buttons->addStretch();
    top->addLayout(buttons);
    m_table = new QTableWidget(0, static_cast<int>(std::size(kPanelColumns)), this);
    m_table->setAccessibleName(QStringLiteral("Panel modules"));
    QStringList heads;
    for (const char* head : kPanelColumns) heads << QString::fromLatin1(head);
    m_table->setHorizontalHeaderLabels(heads);
    // This only says how an edit is begun. Whether a given cell opens is decided by its item's
    // flag, which Redraw() sets.
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    top->addWidget(m_table, 1);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setWordWrap(true);
    auto* answer = new QHBoxLayout;
    answer->addWidget(m_message, 1);
    m_yes = new QPushButton(QStringLiteral("Yes"), this);
    m_no = new QPushButton(QStringLiteral("No"), this);
    answer->addWidget(m_yes);
    answer->addWidget(m_no);
    top->addLayout(answer);
    // Wide enough for a module's row with its live values, on the screens panels are commissioned with.
    setMinimumSize(1200, 300);

    connect(m_open, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open plan"), QString(),
                                                          QStringLiteral("Plans (*.csv);;All files (*)"));
        if (!path.isEmpty()) OpenPlan(path.toStdString());
    });
    connect(m_newPlan, &QPushButton::clicked, this, [this] { NewPlan(); });
    connect(m_savePlan, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save plan"), QString::fromStdString(PlanPath()),
                                                          QStringLiteral("Plans (*.csv)"));
        if (!path.isEmpty()) SavePlan(path.toStdString());
    });
    connect(m_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Setting a text or a flag in Redraw() raises itemChanged as well. Without this test each
        // drawing would come back as an edit and start another drawing.
        if (m_drawing) return;
        EditCell(static_cast<size_t>(item->row()), item->column(), item->text().trimmed().toStdString());
        Redraw(); // the plan as it stands, the edit or not
    });
    // The IDs are read at the click, so the list is fixed for this check.
    connect(m_check, &QPushButton::clicked, this, [this] { CheckLine(IdsFrom(m_firstId->value(), m_lastId->value())); });
    connect(m_next, &QPushButton::clicked, this, [this] { CommissionNext(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Cancel(); });
    connect(m_report, &QPushButton::clicked, this, [this] { WriteReport(); });
    connect(m_openReport, &QPushButton::clicked, this, [this] { OpenReport(); });
    connect(m_yes, &QPushButton::clicked, this, [this] { Answer(true); });
    connect(m_no, &QPushButton::clicked, this, [this] { Answer(false); });
    Redraw();
}

// Done here and not left to the base's destructor, where calls to ArmTimer() or Redraw() would no
// longer reach this class.
QtPanelWindow::~QtPanelWindow()
{
    EndRun();
}

void QtPanelWindow::closeEvent(QCloseEvent* event)
{
    // Closing gives the port back as it was.
    Cancel();
    // Accepting only hides the window; it is not deleted on close and can be shown again with its
    // plan.
    event->accept();
}

// QTimer does not take a negative interval, so a wait already over, such as -3, becomes 0 and
// fires when control returns to the event loop. Arming again replaces a shot still pending.
void QtPanelWindow::ArmTimer(int ms)
{
    m_timer->start(ms < 0 ? 0 : ms);
}

// Returns at once without an answer. The answer comes later through Answer(), from one of the two
// buttons, and the event loop keeps running meanwhile.
void QtPanelWindow::AskYesNo(const std::string&)
{
    // The question is the window's message; Yes and No show beside it (Redraw).
}

// Writes the same HTML as a PDF next to the HTML report; on failure it returns false with the
// reason in error.
bool QtPanelWindow::WriteMore(const std::string& htmlPath, const std::string& html, std::string& error)
{
    return WriteReportPdf(WithExtension(htmlPath, ".pdf"), html, error);
}

void QtPanelWindow::Redraw()
{
    // Stays set until the last cell has its text and flags, as either can raise itemChanged.
    m_drawing = true;
    const auto& rows = Rows();
    m_table->setRowCount(static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
        const PanelCells cells = CellsOf(rows[r]);
        for (size_t c = 0; c < cells.size(); ++c) {
            QTableWidgetItem* item = m_table->item(static_cast<int>(r), static_cast<int>(c));
            // A row just added has no items yet; the table owns each one after setItem().
            if (!item) {
                item = new QTableWidgetItem;
                m_table->setItem(static_cast<int>(r), static_cast<int>(c), item);
            }
            item->setText(QString::fromStdString(cells[c]));
            // Three things must hold: the row belongs to the plan and is not an extra module, the
            // column is one that may be edited, and no run is going on.
            const bool editable = !rows[r].extra && EditableColumn(static_cast<int>(c)) && !Running();
            // Only the editable bit changes, so the cell can still be selected while it is locked.
            item->setFlags(editable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
        }
    }
    m_drawing = false;
    m_table->resizeColumnsToContents();
    m_message->setText(QString::fromStdString(Message()));
    const bool running = Running();
    m_open->setEnabled(!running);
    m_newPlan->setEnabled(!running);
    // Saving needs rows but no path, because the file dialog supplies one. The line check, the
    // next module and the report need a plan that has a path.
    m_savePlan->setEnabled(!running && !Rows().empty());
    m_check->setEnabled(!running && !PlanPath().empty());
    m_next->setEnabled(!running && !PlanPath().empty());
    m_cancel->setEnabled(running);
    m_report->setEnabled(!running && !PlanPath().empty());
    m_openReport->setEnabled(!ReportPath().empty());
    // Hidden and not just disabled, so the two buttons appear only while a question stands in the
    // message.
    m_yes->setVisible(AwaitsAnswer());
    m_no->setVisible(AwaitsAnswer());
}
