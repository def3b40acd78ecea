/*
 * Builds the loop check's widgets and moves values between them and LoopCheckWindow, the base
 * class whose methods the buttons and the poll timer call. Form() reads the fields into a
 * LoopCheckForm and SetForm() writes one back, while Redraw() takes what the base's View() holds
 * and shows it, and also sets which fields and buttons are enabled. The results of a check stay in
 * the base: the table and labels are copies, and m_rowsShown only remembers how many rows the last
 * drawing had. The widget pointers have no value until the constructor sets them, so it creates
 * each widget before it calls SetForm() and Redraw().
 */
#include "QtLoopCheckWindow.h"

#include "ConfigDlg.h"
#include "ReportPicture.h"

#include <QBrush>
#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>


namespace {

// The base's strings are taken as UTF-8, which is what fromStdString() reads and toStdString()
// gives back in Form(), so a unit or a name outside ASCII survives the way there and back.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The object name is the key by which Shown() finds the label, so changing a name here makes that
// lookup return an empty string. The label is handed back so that it can be created, named and
// stored in one expression.
QLabel* Named(QLabel* label, const char* name)
{
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

// The dialog is the Qt parent and deletes this window with itself; Qt::Window still makes it a
// window of its own and not a pane inside the dialog. The child widgets belong to the window or to
// the group box in turn, so no destructor is needed for them.
QtLoopCheckWindow::QtLoopCheckWindow(CConfigDlg& dialog) : QWidget(&dialog, Qt::Window), LoopCheckWindow(dialog)
{
    setWindowTitle(QStringLiteral("Loop check"));
    setObjectName(QStringLiteral("LoopCheckWindow"));
    // The timer is left repeating: one ArmPollTimer() keeps PollTick() coming at that interval
    // until StopPollTimer().
    m_poll = new QTimer(this);
    connect(m_poll, &QTimer::timeout, this, [this] { PollTick(); });

    auto* top = new QVBoxLayout(this);
    m_header = Named(new QLabel(this), "header");
    QFont bold = m_header->font();
    bold.setBold(true);
    m_header->setFont(bold);
    top->addWidget(m_header);
    auto* setup = new QGroupBox(QStringLiteral("Check"), this);
    auto* grid = new QGridLayout(setup);
    auto* inputs = new QHBoxLayout;
    // The index is the input's number throughout: m_inputs[2], m_tags[2], m_ranges[2] and
    // m_live[2] all belong to AI2, as they do in the form's arrays.
    for (size_t k = 0; k < 4; ++k) {
        m_inputs[k] = new QCheckBox(QStringLiteral("AI%1").arg(k), setup);
        m_tags[k] = new QLineEdit(setup);
        m_tags[k]->setPlaceholderText(QStringLiteral("loop tag"));
        inputs->addWidget(m_inputs[k]);
        inputs->addWidget(m_tags[k]);
    }
    grid->addWidget(new QLabel(QStringLiteral("Inputs"), setup), 0, 0);
    // The grid has six columns, 0 to 5; a row of its own starts at column 1 and spans five, beside
    // its label in column 0.
    grid->addLayout(inputs, 0, 1, 1, 5);
    auto* ranges = new QHBoxLayout;
    for (size_t k = 0; k < 4; ++k) {
        m_ranges[k] = new QLineEdit(setup);
        m_ranges[k]->setPlaceholderText(QStringLiteral("AI%1 range, e.g. 0..250 m3/h").arg(k));
        ranges->addWidget(m_ranges[k]);
    }
    // Grid rows go by number and not by the order of these calls: the ranges stand in row 9, below
    // the record folder in row 8. The Tab key follows the order of creation, so it comes to the
    // ranges right after the inputs.
    grid->addWidget(new QLabel(QStringLiteral("Ranges"), setup), 9, 0);
    grid->addLayout(ranges, 9, 1, 1, 5);
    m_points = new QLineEdit(setup);
    m_down = new QCheckBox(QStringLiteral("and back down"), setup);
    grid->addWidget(new QLabel(QStringLiteral("Points (% of span)"), setup), 1, 0);
    grid->addWidget(m_points, 1, 1);
    grid->addWidget(m_down, 1, 2);
    m_auto = new QCheckBox(QStringLiteral("Capture when stable"), setup);
    grid->addWidget(m_auto, 1, 3);
    m_tolerance = new QLineEdit(setup);
    m_tolerance2 = new QLineEdit(setup);
    m_settle = new QLineEdit(setup);
    grid->addWidget(new QLabel(QStringLiteral("Tolerance (% of span)"), setup), 2, 0);
    grid->addWidget(m_tolerance, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Adjust band (% of span)"), setup), 2, 2);
    grid->addWidget(m_tolerance2, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("Settle (s)"), setup), 2, 4);
    grid->addWidget(m_settle, 2, 5);
    // Who, for which work, with what: the loop sheet's fields.
    const auto field = [&](const char* label, int row, int column, int span = 1) {
        auto* edit = new QLineEdit(setup);
        grid->addWidget(new QLabel(QString::fromUtf8(label), setup), row, column);
        // The edit stands one column right of its label. A label in column 4 puts its edit in
        // column 5, the last one, and Equipment, in column 0 with a span of 5, fills columns 1 to
        // 5.
        grid->addWidget(edit, row, column + 1, 1, span);
        return edit;
    };
    m_technician = field("Technician", 3, 0);
    m_witness = field("Witness", 3, 2);
    m_approver = field("Approver", 3, 4);
    m_workOrder = field("Work order", 4, 0);
    m_asset = field("Asset", 4, 2);
    m_equipment = field("Equipment", 5, 0, 5);
    m_equipment->setPlaceholderText(QStringLiteral("the calibrator as free text"));
    m_equipmentModel = field("Calibrator model", 6, 0);
    m_equipmentSerial = field("Serial", 6, 2);
    m_equipmentCertificate = field("Certificate", 6, 4);
    m_equipmentDue = field("Calibration due", 7, 0);
    m_equipmentDue->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    m_allowOverdue = new QCheckBox(QStringLiteral("Allow overdue"), setup);
    grid->addWidget(m_allowOverdue, 7, 2, 1, 2);
    // How each point is judged: the calibrator's accuracy gives its uncertainty.
    m_accuracy = field("Calibrator accuracy", 10, 0);
    m_accuracy->setPlaceholderText(QStringLiteral("k=2, e.g. 0.01%rdg+0.002mA"));
    m_guardBand = new QCheckBox(QStringLiteral("Guard band (ILAC G8)"), setup);
    grid->addWidget(m_guardBand, 10, 2, 1, 2);
    m_askControlSystem = new QCheckBox(QStringLiteral("Ask the control system"), setup);
    grid->addWidget(m_askControlSystem, 10, 4, 1, 2);
    m_folder = new QLineEdit(setup);
    auto* browse = new QPushButton(QStringLiteral("..."), setup);
    // The chooser opens at the folder already in the field. Cancelling it gives an empty string,
    // and the field then keeps its text.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen =
            QFileDialog::getExistingDirectory(this, QStringLiteral("Record folder"), m_folder->text());
        if (!chosen.isEmpty()) m_folder->setText(chosen);
    });
    grid->addWidget(new QLabel(QStringLiteral("Record folder"), setup), 8, 0);
    grid->addWidget(m_folder, 8, 1, 1, 4);
    grid->addWidget(browse, 8, 5);
    top->addWidget(setup);

    auto* buttons = new QHBoxLayout;
    m_start = new QPushButton(QStringLiteral("Start"), this);
    m_asLeft = new QPushButton(QStringLiteral("Check again (as left)"), this);
    m_capture = new QPushButton(QStringLiteral("Capture"), this);
    m_skip = new QPushButton(QStringLiteral("Skip"), this);
    m_repeat = new QPushButton(QStringLiteral("Repeat"), this);
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_save = new QPushButton(QStringLiteral("Save record..."), this);
    m_openReport = new QPushButton(QStringLiteral("Open report"), this);
    for (QPushButton* b : {m_start, m_asLeft, m_capture, m_skip, m_repeat, m_stop, m_save, m_openReport})
        buttons->addWidget(b);
    // The lambdas take this window as their context object, so the connections end with it. They
    // need no slots, and the class therefore does without Q_OBJECT.
    connect(m_start, &QPushButton::clicked, this, [this] { Start(); });
    connect(m_asLeft, &QPushButton::clicked, this, [this] { StartAsLeft(); });
    connect(m_capture, &QPushButton::clicked, this, [this] { CaptureNow(); });
    connect(m_skip, &QPushButton::clicked, this, [this] { SkipStep(); });
    connect(m_repeat, &QPushButton::clicked, this, [this] { RepeatStep(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { StopCheck(); });
    connect(m_save, &QPushButton::clicked, this, [this] { AskSavePath(); });
    connect(m_openReport, &QPushButton::clicked, this, [this] { OpenReport(); });
    top->addLayout(buttons);
    auto* remark = new QHBoxLayout;
    m_remark = new QLineEdit(this);
    m_remark->setPlaceholderText(QStringLiteral("a deficiency on the point captured last, its punch-list entry"));
    m_addRemark = new QPushButton(QStringLiteral("Add remark"), this);
    connect(m_addRemark, &QPushButton::clicked, this, [this] { AddRemark(); });
    remark->addWidget(new QLabel(QStringLiteral("Remark"), this));
    remark->addWidget(m_remark);
    remark->addWidget(m_addRemark);
    top->addLayout(remark);
    auto* shown = new QHBoxLayout;
    m_controlSystem = new QLineEdit(this);
    m_controlSystem->setPlaceholderText(QStringLiteral("what the control system shows for the point captured last"));
    m_enterReading = new QPushButton(QStringLiteral("Enter reading"), this);
    connect(m_enterReading, &QPushButton::clicked, this, [this] { EnterControlSystemReading(); });
    // Return in the field does what the button does, so a reading can be typed and entered from
    // the keyboard alone.
    connect(m_controlSystem, &QLineEdit::returnPressed, this, [this] { EnterControlSystemReading(); });
    shown->addWidget(new QLabel(QStringLiteral("Control system"), this));
    shown->addWidget(m_controlSystem);
    shown->addWidget(m_enterReading);
    top->addLayout(shown);

    m_ask = Named(new QLabel(this), "ask");
    QFont big = m_ask->font();
    // The size is relative to the desktop's font, so the point asked stands out at any setting: 10
    // points become 14.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    m_ask->setFont(big);
    top->addWidget(m_ask);
    auto* now = new QFormLayout;
    m_expected = Named(new QLabel(this), "expected");
    m_error = Named(new QLabel(this), "error");
    m_stability = Named(new QLabel(this), "stability");
    now->addRow(QStringLiteral("Expected"), m_expected);
    now->addRow(QStringLiteral("Error"), m_error);
    now->addRow(QStringLiteral("Input"), m_stability);
    auto* live = new QHBoxLayout;
    for (size_t k = 0; k < 4; ++k) {
        m_live[k] = new QLabel(this);
        // The names run from live0 to live3, so Shown("live2") gives the text for AI2.
        m_live[k]->setObjectName(QStringLiteral("live%1").arg(k));
        live->addWidget(m_live[k]);
    }
    now->addRow(QStringLiteral("Readings"), live);
    top->addLayout(now);

    // The table starts without rows; Redraw() adds them as points come. Width and headings both
    // come from the shared column list, so a new column needs no change here.
    m_table = new QTableWidget(0, static_cast<int>(kLoopColumnCount), this);
    QStringList heads;
    for (const char* head : kLoopColumns) heads << QString::fromLatin1(head);
    m_table->setHorizontalHeaderLabels(heads);
    // The cells are copies of the view's rows and the next Redraw() writes over them, so typing in
    // them would change nothing in the record.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    top->addWidget(m_table, 1);
    m_verdict = Named(new QLabel(this), "verdict");
    m_message = Named(new QLabel(this), "message");
    m_message->setWordWrap(true);
    top->addWidget(m_verdict);
    top->addWidget(m_message);

    // A default LoopCheckForm puts the starting values into the fields. This has to follow the
    // last widget's creation, since SetForm() writes to all the input fields and Redraw() to the
    // labels, table and buttons.
    SetForm(LoopCheckForm());
    resize(760, 560);
    Redraw();
}

// Numbers are handed on as the text typed, and nothing is parsed or refused here. Most texts lose
// their outer spaces, so " 0.5 " in the tolerance becomes "0.5"; the points, the three people's
// names and the free-text equipment keep theirs.
LoopCheckForm QtLoopCheckWindow::Form() const
{
    LoopCheckForm form;
    for (size_t k = 0; k < 4; ++k) {
        form.inputs[k] = m_inputs[k]->isChecked();
        form.tags[k] = m_tags[k]->text().trimmed().toStdString();
        form.ranges[k] = m_ranges[k]->text().trimmed().toStdString();
    }
    form.points = m_points->text().toStdString();
    form.down = m_down->isChecked();
    form.tolerance = m_tolerance->text().trimmed().toStdString();
    form.tolerance2 = m_tolerance2->text().trimmed().toStdString();
    form.settle = m_settle->text().trimmed().toStdString();
    form.autoCapture = m_auto->isChecked();
    form.technician = m_technician->text().toStdString();
    form.witness = m_witness->text().toStdString();
    form.approver = m_approver->text().toStdString();
    form.workOrder = m_workOrder->text().trimmed().toStdString();
    form.asset = m_asset->text().trimmed().toStdString();
    form.equipment = m_equipment->text().toStdString();
    form.equipmentModel = m_equipmentModel->text().trimmed().toStdString();
    form.equipmentSerial = m_equipmentSerial->text().trimmed().toStdString();
    form.equipmentCertificate = m_equipmentCertificate->text().trimmed().toStdString();
    form.equipmentDue = m_equipmentDue->text().trimmed().toStdString();
    form.allowOverdue = m_allowOverdue->isChecked();
    // The remark, like the control system's reading further down, concerns a captured point and
    // not the setup. Both travel in the same form, and Redraw() leaves their fields open while a
    // check runs.
    form.remark = m_remark->text().trimmed().toStdString();
    form.recordFolder = m_folder->text().trimmed().toStdString();
    form.equipmentAccuracy = m_accuracy->text().trimmed().toStdString();
    form.guardBand = m_guardBand->isChecked();
    form.askControlSystem = m_askControlSystem->isChecked();
    form.controlSystemReading = m_controlSystem->text().trimmed().toStdString();
    return form;
}

// The counterpart of Form(): a field added to one must be added to the other, or it is lost when a
// form is read and set again. Every field is overwritten, the remark and the reading included, so
// to change one value start from Form() and not from an empty LoopCheckForm.
void QtLoopCheckWindow::SetForm(const LoopCheckForm& form)
{
    for (size_t k = 0; k < 4; ++k) {
        m_inputs[k]->setChecked(form.inputs[k]);
        m_tags[k]->setText(Q(form.tags[k]));
        m_ranges[k]->setText(Q(form.ranges[k]));
    }
    m_points->setText(Q(form.points));
    m_down->setChecked(form.down);
    m_tolerance->setText(Q(form.tolerance));
    m_tolerance2->setText(Q(form.tolerance2));
    m_settle->setText(Q(form.settle));
    m_auto->setChecked(form.autoCapture);
    m_technician->setText(Q(form.technician));
    m_witness->setText(Q(form.witness));
    m_approver->setText(Q(form.approver));
    m_workOrder->setText(Q(form.workOrder));
    m_asset->setText(Q(form.asset));
    m_equipment->setText(Q(form.equipment));
    m_equipmentModel->setText(Q(form.equipmentModel));
    m_equipmentSerial->setText(Q(form.equipmentSerial));
    m_equipmentCertificate->setText(Q(form.equipmentCertificate));
    m_equipmentDue->setText(Q(form.equipmentDue));
    m_allowOverdue->setChecked(form.allowOverdue);
    m_remark->setText(Q(form.remark));
    m_folder->setText(Q(form.recordFolder));
    m_accuracy->setText(Q(form.equipmentAccuracy));
    m_guardBand->setChecked(form.guardBand);
    m_askControlSystem->setChecked(form.askControlSystem);
    m_controlSystem->setText(Q(form.controlSystemReading));
}

// The search goes through all the window's children, at any depth. An unknown name gives an empty
// string, the same as a label without text, so a misspelt name does not show as an error.
std::string QtLoopCheckWindow::Shown(const char* name) const
{
    const QLabel* label = findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text().toStdString() : std::string();
}

// Draws everything anew from View(), with no record of what changed, so it may be called after any
// change and more often than needed. The message label is left alone, as ShowMessage() owns it.
void QtLoopCheckWindow::Redraw()
{
    const LoopCheckView& v = View();
    m_ask->setText(Q(v.AskText()));
    m_expected->setText(Q(v.ExpectedText()));
    m_error->setText(Q(v.ErrorText()));
    m_stability->setText(Q(v.StabilityText()));
    // The live text goes in last, so a percent sign followed by a digit in it is not taken for a
    // place marker.
    for (int k = 0; k < 4; ++k) m_live[static_cast<size_t>(k)]->setText(QStringLiteral("AI%1 %2").arg(k).arg(Q(v.LiveText(k))));
    m_verdict->setText(Q(v.VerdictText()));
    m_header->setText(Q(HeaderText()));
    const std::vector<LoopRow> rows = v.Rows();
    // A smaller count deletes the surplus rows with their items, and a larger one adds rows whose
    // cells have no item yet.
    m_table->setRowCount(static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) {
            QTableWidgetItem* item = m_table->item(static_cast<int>(r), static_cast<int>(c));
            // An item is created once for each cell, belongs to the table from then on, and is
            // reused by later drawings.
            if (!item) m_table->setItem(static_cast<int>(r), static_cast<int>(c), item = new QTableWidgetItem);
            item->setText(Q(rows[r][c]));
            // A failed point stands out.
            item->setBackground(LoopRowFailed(rows[r]) ? QBrush(QColor(255, 205, 205)) : QBrush());
        }
    // The newest point in view as it comes.
    if (static_cast<int>(rows.size()) > m_rowsShown && !rows.empty()) m_table->scrollToBottom();
    // Kept so that the table scrolls only when it grows. Going from 4 rows to 5 shows the newest,
    // while another drawing at 5 leaves the user where they scrolled to. An emptied table sets it
    // back to 0, and the next first point scrolls again.
    m_rowsShown = static_cast<int>(rows.size());
    // The settings are locked during a run, so the fields go on showing what the check was started
    // with. Form() can still read a disabled field.
    const bool running = v.Running();
    for (QWidget* field : std::initializer_list<QWidget*>{m_points, m_down, m_tolerance, m_tolerance2, m_settle,
                                                          m_auto, m_technician, m_witness, m_approver, m_workOrder,
                                                          m_asset, m_equipment, m_equipmentModel, m_equipmentSerial,
                                                          m_equipmentCertificate, m_equipmentDue, m_allowOverdue,
                                                          m_folder, m_accuracy, m_guardBand, m_askControlSystem})
        field->setEnabled(!running);
    for (size_t k = 0; k < 4; ++k) {
        m_inputs[k]->setEnabled(!running);
        m_tags[k]->setEnabled(!running);
        m_ranges[k]->setEnabled(!running);
    }
    m_start->setEnabled(!running);
    m_asLeft->setEnabled(v.CanStartAsLeft());
    m_capture->setEnabled(running);
    m_skip->setEnabled(running);
    // Repeat does not need a running check: it stays open after the run as long as there is a
    // record with at least one point.
    m_repeat->setEnabled(v.HasRecord() && !v.Rows().empty());
    m_addRemark->setEnabled(!rows.empty());
    // An empty question means that no reading is asked for at the moment, and the button opens
    // only with a question.
    m_enterReading->setEnabled(!v.ControlSystemAskText().empty());
    m_stop->setEnabled(running);
    // Save follows the record and not the run, so it is enabled during a check too once the view
    // has a record.
    m_save->setEnabled(v.HasRecord());
    m_openReport->setEnabled(!ReportPath().empty());
}

// Starting a timer that already runs restarts it with the new interval, so arming twice does not
// double the polling.
void QtLoopCheckWindow::ArmPollTimer(int ms)
{
    m_poll->start(ms);
}

// Stopping an idle timer does nothing, so no check is needed first.
void QtLoopCheckWindow::StopPollTimer()
{
    m_poll->stop();
}

// The text stays until the next message replaces it, since Redraw() does not touch this label.
void QtLoopCheckWindow::ShowMessage(const std::string& text)
{
    m_message->setText(Q(text));
}

// CloseWindow() and the user's own closing both come through here, as close() hides the window.
// The window object lives on with its fields and table, ready to be shown again.
void QtLoopCheckWindow::hideEvent(QHideEvent* event)
{
    // The window polls only while it is open: closing it stops the run, keeping what it took.
    if (View().Running()) StopCheck();
    QWidget::hideEvent(event);
}

// The dialog proposes the name from SaveName(). Cancelling returns an empty path, and nothing is
// saved.
void QtLoopCheckWindow::AskSavePath()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save record"), Q(SaveName()),
                                                      QStringLiteral("Loop check records (*.json)"));
    if (!path.isEmpty()) SaveRecord(path.toStdString());
}

// Puts the printable report beside the JSON record as a PDF. WriteReportPdf() writes to a
// ".partial" file and renames it at the end, so a failure leaves an older PDF as it was, returns
// false and puts the reason in error; on success error is not touched.
bool QtLoopCheckWindow::SaveMore(const std::string& jsonPath, std::string& error)
{
    return WriteReportPdf(WithExtension(jsonPath, ".pdf"), View().ReportHtml(), error);
}
