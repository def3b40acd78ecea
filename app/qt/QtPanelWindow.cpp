#include "QtPanelWindow.h"

#include "ConfigDlg.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <iterator>

namespace {

std::vector<int> EveryId()
{
    std::vector<int> ids;
    for (int id = 1; id <= 254; ++id) ids.push_back(id);
    return ids;
}

} // namespace

QtPanelWindow::QtPanelWindow(CConfigDlg& dialog) : QWidget(&dialog, Qt::Window), PanelWindow(dialog)
{
    setWindowTitle(QStringLiteral("Panel"));
    setObjectName(QStringLiteral("PanelWindow"));
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // The live table's next read waits out the line's silence, a millisecond or two.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { TimerFired(); });

    auto* top = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    m_open = new QPushButton(QStringLiteral("Open plan..."), this);
    m_check = new QPushButton(QStringLiteral("Check line"), this);
    m_next = new QPushButton(QStringLiteral("Commission next"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_report = new QPushButton(QStringLiteral("Panel report..."), this);
    for (QPushButton* b : {m_open, m_check, m_next, m_cancel, m_report}) buttons->addWidget(b);
    buttons->addStretch();
    top->addLayout(buttons);
    m_table = new QTableWidget(0, static_cast<int>(std::size(kPanelColumns)), this);
    m_table->setAccessibleName(QStringLiteral("Panel modules"));
    QStringList heads;
    for (const char* head : kPanelColumns) heads << QString::fromLatin1(head);
    m_table->setHorizontalHeaderLabels(heads);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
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
    connect(m_check, &QPushButton::clicked, this, [this] { CheckLine(EveryId()); });
    connect(m_next, &QPushButton::clicked, this, [this] { CommissionNext(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { Cancel(); });
    connect(m_report, &QPushButton::clicked, this, [this] { WriteReport(); });
    connect(m_yes, &QPushButton::clicked, this, [this] { Answer(true); });
    connect(m_no, &QPushButton::clicked, this, [this] { Answer(false); });
    Redraw();
}

QtPanelWindow::~QtPanelWindow()
{
    EndRun();
}

void QtPanelWindow::closeEvent(QCloseEvent* event)
{
    // Closing gives the port back as it was.
    Cancel();
    event->accept();
}

void QtPanelWindow::ArmTimer(int ms)
{
    m_timer->start(ms < 1 ? 1 : ms);
}

void QtPanelWindow::AskYesNo(const std::string&)
{
    // The question is the window's message; Yes and No show beside it (Redraw).
}

void QtPanelWindow::Redraw()
{
    const auto& rows = Rows();
    m_table->setRowCount(static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
        const PanelCells cells = CellsOf(rows[r]);
        for (size_t c = 0; c < cells.size(); ++c) {
            QTableWidgetItem* item = m_table->item(static_cast<int>(r), static_cast<int>(c));
            if (!item) {
                item = new QTableWidgetItem;
                m_table->setItem(static_cast<int>(r), static_cast<int>(c), item);
            }
            item->setText(QString::fromStdString(cells[c]));
        }
    }
    m_table->resizeColumnsToContents();
    m_message->setText(QString::fromStdString(Message()));
    const bool running = Running();
    m_open->setEnabled(!running);
    m_check->setEnabled(!running && !PlanPath().empty());
    m_next->setEnabled(!running && !PlanPath().empty());
    m_cancel->setEnabled(running);
    m_report->setEnabled(!running && !PlanPath().empty());
    m_yes->setVisible(AwaitsAnswer());
    m_no->setVisible(AwaitsAnswer());
}
