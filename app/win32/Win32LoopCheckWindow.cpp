/*
 * Puts a loop check on screen as plain Win32 controls and passes what the user does to the
 * inherited check. The constructor makes the controls, places them, fills them from a default
 * LoopCheckForm and draws the first state. After that, button clicks and poll ticks arrive in
 * HandleMessage and go to inherited methods such as Start, CaptureNow and PollTick, while Redraw
 * copies the view's texts, rows and allowed actions back into the controls. Form and SetForm carry
 * the entries between the controls and a LoopCheckForm. The control IDs tie these parts together,
 * and m_rowsShown remembers what the table holds so that it is rewritten only on a change.
 */
#include "Win32LoopCheckWindow.h"

#include "ConfigDlg.h"
#include "SaveFileDialog.h"
#include "TextConversion.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The numbers matter, not just their being distinct. Families of four are reached as base + k with
// k from 0 to 3, so 300..303, 310..313, 354..357 and 396..399 must stay unbroken. Redraw also
// locks whole spans during a run: 300..335, 370..386 and 395..399. A new control whose ID falls in
// one of these spans is locked with it; one that must stay usable during a run, like the remark at
// 390..392, needs an ID outside them.
enum : int {
    IDC_INPUT0 = 300, // ..303
    IDC_TAG0 = 310,   // ..313
    IDC_POINTS_LABEL = 320,
    IDC_POINTS = 321,
    IDC_DOWN = 322,
    IDC_AUTO = 323,
    IDC_TOLERANCE_LABEL = 324,
    IDC_TOLERANCE = 325,
    IDC_TOLERANCE2_LABEL = 326,
    IDC_TOLERANCE2 = 327,
    IDC_SETTLE_LABEL = 328,
    IDC_SETTLE = 329,
    IDC_TECHNICIAN_LABEL = 330,
    IDC_TECHNICIAN = 331,
    IDC_EQUIPMENT_LABEL = 332,
    IDC_EQUIPMENT = 333,
    IDC_FOLDER_LABEL = 334,
    IDC_FOLDER = 335,
    IDC_START = 340,
    IDC_AS_LEFT = 341,
    IDC_CAPTURE = 342,
    IDC_SKIP = 343,
    IDC_REPEAT = 344,
    IDC_STOP = 345,
    IDC_SAVE = 346,
    IDC_OPEN_REPORT = 347,
    IDC_ASK = 350,
    IDC_EXPECTED = 351,
    IDC_ERROR = 352,
    IDC_STABILITY = 353,
    IDC_LIVE0 = 354, // ..357
    IDC_POINTS_TABLE = 360,
    IDC_VERDICT = 361,
    IDC_MESSAGE = 362,
    // The loop sheet's fields: who, for which work, with what; and a point's remark.
    IDC_WITNESS_LABEL = 370,
    IDC_WITNESS = 371,
    IDC_APPROVER_LABEL = 372,
    IDC_APPROVER = 373,
    IDC_WORK_ORDER_LABEL = 374,
    IDC_WORK_ORDER = 375,
    IDC_ASSET_LABEL = 376,
    IDC_ASSET = 377,
    IDC_EQUIPMENT_MODEL_LABEL = 378,
    IDC_EQUIPMENT_MODEL = 379,
    IDC_EQUIPMENT_SERIAL_LABEL = 380,
    IDC_EQUIPMENT_SERIAL = 381,
    IDC_EQUIPMENT_CERT_LABEL = 382,
    IDC_EQUIPMENT_CERT = 383,
    IDC_EQUIPMENT_DUE_LABEL = 384,
    IDC_EQUIPMENT_DUE = 385,
    IDC_ALLOW_OVERDUE = 386,
    IDC_REMARK_LABEL = 390,
    IDC_REMARK = 391,
    IDC_ADD_REMARK = 392,
    IDC_HEADER = 393,
    IDC_RANGES_LABEL = 395,
    IDC_RANGE0 = 396, // ..399
    // How each point is judged, and the control system's reading.
    IDC_ACCURACY_LABEL = 400,
    IDC_ACCURACY = 401,
    IDC_GUARD_BAND = 402,
    IDC_ASK_CONTROL_SYSTEM = 403,
    IDC_CONTROL_SYSTEM_LABEL = 404,
    IDC_CONTROL_SYSTEM = 405,
    IDC_ENTER_READING = 406,
};

// Names the poll timer for SetTimer and KillTimer, and lets WM_TIMER tell its ticks from those of
// another timer on the same window.
constexpr UINT_PTR kPollTimer = 1;
// Layout works with these in logical units; Logical turns the client size in pixels into the same
// units before each call.
constexpr int kMargin = 8;
constexpr int kRow = 22;
constexpr int kWidth = 760, kHeight = 820;

} // namespace

// Without a window the constructor stops here, leaving no controls; SetForm, Redraw, the timer
// methods, ShowMessage and CloseWindow therefore test m_hWnd first. The virtual calls made further
// down (SetForm, Redraw) run this class's versions, since its bases are already built.
Win32LoopCheckWindow::Win32LoopCheckWindow(CConfigDlg& dialog) : LoopCheckWindow(dialog)
{
    if (!CreateTopLevel(dialog.GetSafeHwnd(), "Loop check", kWidth, kHeight)) return;
    AddControl(L"STATIC", "", SS_LEFT | SS_CENTERIMAGE, IDC_HEADER);
    for (int k = 0; k < 4; ++k) {
        AddControl(L"BUTTON", "AI" + std::to_string(k), BS_AUTOCHECKBOX | WS_TABSTOP, IDC_INPUT0 + k);
        AddControl(L"EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, IDC_TAG0 + k, WS_EX_CLIENTEDGE);
    }
    AddControl(L"STATIC", "Ranges", SS_LEFT | SS_CENTERIMAGE, IDC_RANGES_LABEL);
    for (int k = 0; k < 4; ++k) AddControl(L"EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, IDC_RANGE0 + k, WS_EX_CLIENTEDGE);
    // Makes a caption and its edit field as a pair. The caption has an ID of its own because
    // Layout places it and Redraw greys it along with the field.
    const auto field = [&](int label, const char* caption, int edit) {
        AddControl(L"STATIC", caption, SS_LEFT | SS_CENTERIMAGE, label);
        AddControl(L"EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, edit, WS_EX_CLIENTEDGE);
    };
    field(IDC_POINTS_LABEL, "Points (% of span)", IDC_POINTS);
    AddControl(L"BUTTON", "and back down", BS_AUTOCHECKBOX | WS_TABSTOP, IDC_DOWN);
    AddControl(L"BUTTON", "Capture when stable", BS_AUTOCHECKBOX | WS_TABSTOP, IDC_AUTO);
    field(IDC_TOLERANCE_LABEL, "Tolerance (% of span)", IDC_TOLERANCE);
    field(IDC_TOLERANCE2_LABEL, "Adjust band (% of span)", IDC_TOLERANCE2);
    field(IDC_SETTLE_LABEL, "Settle (s)", IDC_SETTLE);
    field(IDC_TECHNICIAN_LABEL, "Technician", IDC_TECHNICIAN);
    field(IDC_EQUIPMENT_LABEL, "Equipment", IDC_EQUIPMENT);
    field(IDC_WITNESS_LABEL, "Witness", IDC_WITNESS);
    field(IDC_APPROVER_LABEL, "Approver", IDC_APPROVER);
    field(IDC_WORK_ORDER_LABEL, "Work order", IDC_WORK_ORDER);
    field(IDC_ASSET_LABEL, "Asset", IDC_ASSET);
    field(IDC_EQUIPMENT_MODEL_LABEL, "Calibrator model", IDC_EQUIPMENT_MODEL);
    field(IDC_EQUIPMENT_SERIAL_LABEL, "Serial", IDC_EQUIPMENT_SERIAL);
    field(IDC_EQUIPMENT_CERT_LABEL, "Certificate", IDC_EQUIPMENT_CERT);
    field(IDC_EQUIPMENT_DUE_LABEL, "Calibration due", IDC_EQUIPMENT_DUE);
    AddControl(L"BUTTON", "Allow overdue", BS_AUTOCHECKBOX | WS_TABSTOP, IDC_ALLOW_OVERDUE);
    field(IDC_ACCURACY_LABEL, "Calibrator accuracy", IDC_ACCURACY);
    AddControl(L"BUTTON", "Guard band (ILAC G8)", BS_AUTOCHECKBOX | WS_TABSTOP, IDC_GUARD_BAND);
    AddControl(L"BUTTON", "Ask the control system", BS_AUTOCHECKBOX | WS_TABSTOP, IDC_ASK_CONTROL_SYSTEM);
    field(IDC_CONTROL_SYSTEM_LABEL, "Control system", IDC_CONTROL_SYSTEM);
    AddControl(L"BUTTON", "Enter reading", BS_PUSHBUTTON | WS_TABSTOP, IDC_ENTER_READING);
    field(IDC_REMARK_LABEL, "Remark", IDC_REMARK);
    AddControl(L"BUTTON", "Add remark", BS_PUSHBUTTON | WS_TABSTOP, IDC_ADD_REMARK);
    field(IDC_FOLDER_LABEL, "Record folder", IDC_FOLDER);
    const std::pair<int, const char*> buttons[] = {{IDC_START, "Start"},   {IDC_AS_LEFT, "Check again (as left)"},
                                                   {IDC_CAPTURE, "Capture"}, {IDC_SKIP, "Skip"},
                                                   {IDC_REPEAT, "Repeat"}, {IDC_STOP, "Stop"},
                                                   {IDC_SAVE, "Save record..."}, {IDC_OPEN_REPORT, "Open report"}};
    for (const auto& [id, caption] : buttons) AddControl(L"BUTTON", caption, BS_PUSHBUTTON | WS_TABSTOP, id);
    for (const int id : {IDC_ASK, IDC_EXPECTED, IDC_ERROR, IDC_STABILITY, IDC_VERDICT, IDC_MESSAGE})
        AddControl(L"STATIC", "", SS_LEFT, id);
    for (int k = 0; k < 4; ++k) AddControl(L"STATIC", "", SS_LEFT, IDC_LIVE0 + k);
    HWND table = AddControl(WC_LISTVIEWW, "", LVS_REPORT | LVS_SHOWSELALWAYS, IDC_POINTS_TABLE, WS_EX_CLIENTEDGE);
    ::SendMessageW(table, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    // One list column for each entry of kLoopColumns, in the same order as the cells of a LoopRow,
    // which Redraw relies on when it fills them by index. Columns 6, 7 and 9 get 110, the others
    // 70, scaled to pixels because the list view takes its widths in pixels.
    for (int col = 0; col < static_cast<int>(kLoopColumnCount); ++col) {
        // A writable copy, because pszText is not const; it has to live until the message below
        // has been sent.
        std::wstring head = WideFromUtf8(kLoopColumns[col]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = Scaled(col == 6 || col == 7 || col == 9 ? 110 : 70);
        column.pszText = head.data();
        ::SendMessageW(table, LVM_INSERTCOLUMNW, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&column));
    }
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // Places everything now that all the controls exist, from the client size as it is, rather
    // than waiting for the next WM_SIZE.
    Layout(Logical(client.right), Logical(client.bottom));
    // Fills in the defaults of a fresh form before the first Redraw, which then sets the live
    // texts and which controls are enabled.
    SetForm(LoopCheckForm());
    Redraw();
}

Win32LoopCheckWindow::~Win32LoopCheckWindow()
{
    // Called from a destructor this is this class's own version, and it does nothing if there is
    // no window.
    StopPollTimer();
}

// Stacks the rows from the top with y as the running position, in logical units; each block must
// move y on by its own height before the next is placed. At a width of 760, inner is 744, a
// quarter 186 and a third 248, so the second input's tag starts at 8 + 186 + 52 = 246 and is 126
// wide.
void Win32LoopCheckWindow::Layout(int width, int height)
{
    const int inner = width - 2 * kMargin;
    int y = kMargin;
    Place(IDC_HEADER, kMargin, y, inner, kRow);
    y += kRow + 4;
    const int quarter = inner / 4;
    for (int k = 0; k < 4; ++k) {
        Place(IDC_INPUT0 + k, kMargin + k * quarter, y, 50, kRow);
        Place(IDC_TAG0 + k, kMargin + k * quarter + 52, y, quarter - 60, kRow);
    }
    y += kRow + 6;
    Place(IDC_RANGES_LABEL, kMargin, y, 50, kRow);
    for (int k = 0; k < 4; ++k) Place(IDC_RANGE0 + k, kMargin + k * quarter + 52, y, quarter - 60, kRow);
    y += kRow + 6;
    Place(IDC_POINTS_LABEL, kMargin, y, 120, kRow);
    Place(IDC_POINTS, kMargin + 124, y, 150, kRow);
    Place(IDC_DOWN, kMargin + 284, y, 120, kRow);
    Place(IDC_AUTO, kMargin + 414, y, 160, kRow);
    y += kRow + 6;
    Place(IDC_TOLERANCE_LABEL, kMargin, y, 120, kRow);
    Place(IDC_TOLERANCE, kMargin + 124, y, 60, kRow);
    Place(IDC_TOLERANCE2_LABEL, kMargin + 200, y, 140, kRow);
    Place(IDC_TOLERANCE2, kMargin + 344, y, 60, kRow);
    Place(IDC_SETTLE_LABEL, kMargin + 420, y, 70, kRow);
    Place(IDC_SETTLE, kMargin + 494, y, 60, kRow);
    y += kRow + 6;
    // Three label-and-field pairs a row.
    const int third = inner / 3;
    // Places one row and moves y on, which it captures by reference. A pair whose first ID is 0
    // leaves its third of the row empty, as in the work order row, which has only two pairs.
    const auto row3 = [&](const std::array<std::pair<int, int>, 3>& pairs) {
        for (size_t k = 0; k < pairs.size(); ++k) {
            if (!pairs[k].first) continue;
            const int x0 = kMargin + static_cast<int>(k) * third;
            Place(pairs[k].first, x0, y, 100, kRow);
            Place(pairs[k].second, x0 + 102, y, third - 110, kRow);
        }
        y += kRow + 6;
    };
    row3({{{IDC_TECHNICIAN_LABEL, IDC_TECHNICIAN}, {IDC_WITNESS_LABEL, IDC_WITNESS}, {IDC_APPROVER_LABEL, IDC_APPROVER}}});
    row3({{{IDC_WORK_ORDER_LABEL, IDC_WORK_ORDER}, {IDC_ASSET_LABEL, IDC_ASSET}, {0, 0}}});
    Place(IDC_EQUIPMENT_LABEL, kMargin, y, 100, kRow);
    Place(IDC_EQUIPMENT, kMargin + 102, y, inner - 102, kRow);
    y += kRow + 6;
    row3({{{IDC_EQUIPMENT_MODEL_LABEL, IDC_EQUIPMENT_MODEL},
           {IDC_EQUIPMENT_SERIAL_LABEL, IDC_EQUIPMENT_SERIAL},
           {IDC_EQUIPMENT_CERT_LABEL, IDC_EQUIPMENT_CERT}}});
    Place(IDC_EQUIPMENT_DUE_LABEL, kMargin, y, 100, kRow);
    Place(IDC_EQUIPMENT_DUE, kMargin + 102, y, third - 110, kRow);
    Place(IDC_ALLOW_OVERDUE, kMargin + third, y, 160, kRow);
    y += kRow + 6;
    Place(IDC_ACCURACY_LABEL, kMargin, y, 100, kRow);
    Place(IDC_ACCURACY, kMargin + 102, y, third - 110, kRow);
    Place(IDC_GUARD_BAND, kMargin + third, y, 170, kRow);
    Place(IDC_ASK_CONTROL_SYSTEM, kMargin + 2 * third, y, 180, kRow);
    y += kRow + 6;
    Place(IDC_FOLDER_LABEL, kMargin, y, 120, kRow);
    Place(IDC_FOLDER, kMargin + 124, y, inner - 124 - 110, kRow);
    Place(IDC_OPEN_REPORT, kMargin + inner - 100, y, 100, kRow + 2);
    y += kRow + 10;
    const int ids[] = {IDC_START, IDC_AS_LEFT, IDC_CAPTURE, IDC_SKIP, IDC_REPEAT, IDC_STOP, IDC_SAVE};
    int x = kMargin;
    // Widths follow the captions, with 6 between buttons: Start is at 8, the as-left button at 94
    // and, being 150 wide, puts Capture at 250. The whole row takes 702 of the 744 available at a
    // width of 760.
    for (const int id : ids) {
        const int w = id == IDC_AS_LEFT ? 150 : id == IDC_SAVE ? 110 : 80;
        Place(id, x, y, w, kRow + 2);
        x += w + 6;
    }
    y += kRow + 8;
    Place(IDC_REMARK_LABEL, kMargin, y, 100, kRow);
    Place(IDC_REMARK, kMargin + 102, y, inner - 102 - 110, kRow);
    Place(IDC_ADD_REMARK, kMargin + inner - 100, y, 100, kRow + 2);
    y += kRow + 6;
    Place(IDC_CONTROL_SYSTEM_LABEL, kMargin, y, 100, kRow);
    Place(IDC_CONTROL_SYSTEM, kMargin + 102, y, inner - 102 - 110, kRow);
    Place(IDC_ENTER_READING, kMargin + inner - 100, y, 100, kRow + 2);
    y += kRow + 10;
    Place(IDC_ASK, kMargin, y, inner, kRow);
    y += kRow + 2;
    Place(IDC_EXPECTED, kMargin, y, 180, kRow);
    Place(IDC_ERROR, kMargin + 190, y, 200, kRow);
    Place(IDC_STABILITY, kMargin + 400, y, 150, kRow);
    y += kRow + 2;
    for (int k = 0; k < 4; ++k) Place(IDC_LIVE0 + k, kMargin + k * quarter, y, quarter - 8, kRow);
    y += kRow + 6;
    // The table takes what the window has left.
    Place(IDC_POINTS_TABLE, kMargin, y, inner, std::max(60, height - y - 2 * kRow - 2 * kMargin));
    // The verdict and the message are measured from the bottom edge, not from y, so they stay
    // there as the table grows. With the rows above, the table starts at y = 512; at a height of
    // 820 it gets 820 - 512 - 44 - 16 = 248 and ends at 760, one margin above the verdict at 768.
    // Below a height of 632 the minimum of 60 applies. A row added above needs no change here, but
    // takes its height from the table.
    Place(IDC_VERDICT, kMargin, height - 2 * kRow - kMargin, inner, kRow);
    Place(IDC_MESSAGE, kMargin, height - kRow - kMargin, inner, kRow);
}

std::string Win32LoopCheckWindow::Text(int id) const
{
    return WindowTextOf(Control(id));
}

// Takes UTF-8 and hands Windows UTF-16, so texts beyond ASCII survive. It can be const because
// only the control changes, not this object.
void Win32LoopCheckWindow::SetText(int id, const std::string& text) const
{
    ::SetWindowTextW(Control(id), WideFromUtf8(text).c_str());
}

// Takes the entries just as they stand: numbers, lists and dates are left as text, with no parsing
// or range check here, so an empty or malformed field comes through unchanged. SetForm is its
// mirror, and a field added to LoopCheckForm has to be added to both or it is lost on the way in
// or out.
LoopCheckForm Win32LoopCheckWindow::Form() const
{
    LoopCheckForm form;
    for (int k = 0; k < 4; ++k) {
        form.inputs[static_cast<size_t>(k)] = Checked(Control(IDC_INPUT0 + k));
        form.tags[static_cast<size_t>(k)] = Text(IDC_TAG0 + k);
        form.ranges[static_cast<size_t>(k)] = Text(IDC_RANGE0 + k);
    }
    form.points = Text(IDC_POINTS);
    form.down = Checked(Control(IDC_DOWN));
    form.tolerance = Text(IDC_TOLERANCE);
    form.tolerance2 = Text(IDC_TOLERANCE2);
    form.settle = Text(IDC_SETTLE);
    form.autoCapture = Checked(Control(IDC_AUTO));
    form.technician = Text(IDC_TECHNICIAN);
    form.witness = Text(IDC_WITNESS);
    form.approver = Text(IDC_APPROVER);
    form.workOrder = Text(IDC_WORK_ORDER);
    form.asset = Text(IDC_ASSET);
    form.equipment = Text(IDC_EQUIPMENT);
    form.equipmentModel = Text(IDC_EQUIPMENT_MODEL);
    form.equipmentSerial = Text(IDC_EQUIPMENT_SERIAL);
    form.equipmentCertificate = Text(IDC_EQUIPMENT_CERT);
    form.equipmentDue = Text(IDC_EQUIPMENT_DUE);
    form.allowOverdue = Checked(Control(IDC_ALLOW_OVERDUE));
    form.remark = Text(IDC_REMARK);
    form.recordFolder = Text(IDC_FOLDER);
    form.equipmentAccuracy = Text(IDC_ACCURACY);
    form.guardBand = Checked(Control(IDC_GUARD_BAND));
    form.askControlSystem = Checked(Control(IDC_ASK_CONTROL_SYSTEM));
    form.controlSystemReading = Text(IDC_CONTROL_SYSTEM);
    return form;
}

// Overwrites every entry, including the remark and the control system reading, so a caller that
// wants to change one field should start from Form() and pass the rest back.
void Win32LoopCheckWindow::SetForm(const LoopCheckForm& form)
{
    if (!m_hWnd) return;
    for (int k = 0; k < 4; ++k) {
        Check(Control(IDC_INPUT0 + k), form.inputs[static_cast<size_t>(k)]);
        SetText(IDC_TAG0 + k, form.tags[static_cast<size_t>(k)]);
        SetText(IDC_RANGE0 + k, form.ranges[static_cast<size_t>(k)]);
    }
    SetText(IDC_POINTS, form.points);
    Check(Control(IDC_DOWN), form.down);
    SetText(IDC_TOLERANCE, form.tolerance);
    SetText(IDC_TOLERANCE2, form.tolerance2);
    SetText(IDC_SETTLE, form.settle);
    Check(Control(IDC_AUTO), form.autoCapture);
    SetText(IDC_TECHNICIAN, form.technician);
    SetText(IDC_WITNESS, form.witness);
    SetText(IDC_APPROVER, form.approver);
    SetText(IDC_WORK_ORDER, form.workOrder);
    SetText(IDC_ASSET, form.asset);
    SetText(IDC_EQUIPMENT, form.equipment);
    SetText(IDC_EQUIPMENT_MODEL, form.equipmentModel);
    SetText(IDC_EQUIPMENT_SERIAL, form.equipmentSerial);
    SetText(IDC_EQUIPMENT_CERT, form.equipmentCertificate);
    SetText(IDC_EQUIPMENT_DUE, form.equipmentDue);
    Check(Control(IDC_ALLOW_OVERDUE), form.allowOverdue);
    SetText(IDC_REMARK, form.remark);
    SetText(IDC_FOLDER, form.recordFolder);
    SetText(IDC_ACCURACY, form.equipmentAccuracy);
    Check(Control(IDC_GUARD_BAND), form.guardBand);
    Check(Control(IDC_ASK_CONTROL_SYSTEM), form.askControlSystem);
    SetText(IDC_CONTROL_SYSTEM, form.controlSystemReading);
}

// Brings the window in line with the view and may be called as often as wanted. The short texts
// are set each time; the table is touched only when its rows differ from m_rowsShown, since
// rewriting it loses the user's selection and scroll position.
void Win32LoopCheckWindow::Redraw()
{
    if (!m_hWnd) return;
    const LoopCheckView& v = View();
    SetText(IDC_HEADER, HeaderText());
    SetText(IDC_ASK, v.AskText());
    SetText(IDC_EXPECTED, "Expected " + v.ExpectedText());
    SetText(IDC_ERROR, "Error " + v.ErrorText());
    SetText(IDC_STABILITY, "Input " + v.StabilityText());
    for (int k = 0; k < 4; ++k) SetText(IDC_LIVE0 + k, "AI" + std::to_string(k) + " " + v.LiveText(k));
    SetText(IDC_VERDICT, v.VerdictText());
    HWND table = Control(IDC_POINTS_TABLE);
    const std::vector<LoopRow> rows = v.Rows();
    if (rows != m_rowsShown) {
        // Rows go (Repeat) as well as come, and a point's control system reading comes later:
        // the list is written anew.
        const bool more = rows.size() > m_rowsShown.size();
        // Kept only after the sizes have been compared above: more must be worked out against the
        // old rows. Going from 4 rows to 5 scrolls to the new one, while a Repeat that drops to 3,
        // or a reading filled into an existing row, leaves the view alone.
        m_rowsShown = rows;
        ::SendMessageW(table, LVM_DELETEALLITEMS, 0, 0);
        for (size_t r = 0; r < rows.size(); ++r) {
            std::wstring first = WideFromUtf8(rows[r][0]);
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(r);
            item.pszText = first.data();
            // Column 0 is the item itself, so it is inserted first; the other cells are then set
            // as subitems of the index the list returns.
            const int row = static_cast<int>(::SendMessageW(table, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
            for (int col = 1; col < static_cast<int>(kLoopColumnCount); ++col) {
                std::wstring text = WideFromUtf8(rows[r][static_cast<size_t>(col)]);
                LVITEMW cell{};
                cell.iSubItem = col;
                cell.pszText = text.data();
                ::SendMessageW(table, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
            }
        }
        // The newest point in view as it comes.
        if (more && !rows.empty()) ::SendMessageW(table, LVM_ENSUREVISIBLE, rows.size() - 1, FALSE);
    }
    // From here on the state of the check decides what can be used. The settings are locked during
    // a run, while the remark and control system fields are left alone so that they can be filled
    // in as points are taken.
    const bool running = v.Running();
    // The span has gaps, such as 304..309, where Control finds nothing; the test skips them.
    for (int id = IDC_INPUT0; id <= IDC_FOLDER; ++id)
        if (HWND control = Control(id)) ::EnableWindow(control, !running);
    for (int id = IDC_WITNESS_LABEL; id <= IDC_ALLOW_OVERDUE; ++id)
        if (HWND control = Control(id)) ::EnableWindow(control, !running);
    for (int id = IDC_RANGES_LABEL; id <= IDC_RANGE0 + 3; ++id)
        if (HWND control = Control(id)) ::EnableWindow(control, !running);
    ::EnableWindow(Control(IDC_ADD_REMARK), !rows.empty());
    // Listed one by one because the IDs that follow, 404..406, belong to the control system's
    // reading and must not be locked with them.
    for (const int id : {IDC_ACCURACY_LABEL, IDC_ACCURACY, IDC_GUARD_BAND, IDC_ASK_CONTROL_SYSTEM})
        ::EnableWindow(Control(id), !running);
    ::EnableWindow(Control(IDC_ENTER_READING), !v.ControlSystemAskText().empty());
    ::EnableWindow(Control(IDC_START), !running);
    ::EnableWindow(Control(IDC_AS_LEFT), v.CanStartAsLeft());
    // The reverse of Start and the settings: these act on a run and are open only while there is
    // one. Repeat, below, depends on there being rows instead, so it can also be used after the
    // run has ended.
    for (const int id : {IDC_CAPTURE, IDC_SKIP, IDC_STOP}) ::EnableWindow(Control(id), running);
    ::EnableWindow(Control(IDC_REPEAT), !rows.empty());
    ::EnableWindow(Control(IDC_SAVE), v.HasRecord());
    ::EnableWindow(Control(IDC_OPEN_REPORT), !ReportPath().empty());
}

// Arming again with the same ID replaces the earlier timer rather than adding a second one. A
// Windows timer repeats, so ticks keep coming at this interval until StopPollTimer.
void Win32LoopCheckWindow::ArmPollTimer(int ms)
{
    if (m_hWnd) ::SetTimer(m_hWnd, kPollTimer, static_cast<UINT>(ms), nullptr);
}

void Win32LoopCheckWindow::StopPollTimer()
{
    if (m_hWnd) ::KillTimer(m_hWnd, kPollTimer);
}

void Win32LoopCheckWindow::ShowMessage(const std::string& text)
{
    if (m_hWnd) SetText(IDC_MESSAGE, text);
}

// Takes the same way as the user's own close, so a running check is stopped there too. SendMessage
// returns only when WM_CLOSE has been handled.
void Win32LoopCheckWindow::CloseWindow()
{
    if (m_hWnd) ::SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

LRESULT Win32LoopCheckWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        // WM_SIZE carries the new client size in pixels, width in the low word and height in the
        // high word.
        Layout(Logical(LOWORD(lParam)), Logical(HIWORD(lParam)));
        return 0;
    case WM_NOTIFY: {
        // A failed point stands out.
        auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
        // Every notification begins with an NMHDR, so the sender and code can be read through this
        // pointer whatever was sent; the custom draw fields may be read only once this test has
        // passed.
        if (draw->nmcd.hdr.idFrom != IDC_POINTS_TABLE || draw->nmcd.hdr.code != NM_CUSTOMDRAW) break;
        // The list asks about single rows only if told to here; without this answer the
        // ITEMPREPAINT stage below would not come.
        if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            const std::vector<LoopRow> rows = View().Rows();
            const size_t row = draw->nmcd.dwItemSpec;
            // For a list view dwItemSpec is the row's index. The rows are fetched afresh and may
            // be fewer than the list still shows until the next Redraw, hence the bounds test.
            // Setting clrTextBk is enough: the list uses it when it goes on to draw the row
            // itself.
            if (row < rows.size() && LoopRowFailed(rows[row])) draw->clrTextBk = RGB(255, 205, 205);
            return CDRF_DODEFAULT;
        }
        break;
    }
    case WM_TIMER:
        if (wParam != kPollTimer) break;
        PollTick();
        return 0;
    case WM_CLOSE:
        // The window polls only while it is open: closing it stops the run, keeping what it took.
        if (View().Running()) StopCheck();
        // Breaks instead of returning, so that CompanionWindow still gets the message and handles
        // the close.
        break;
    case WM_COMMAND:
        // Edit fields report through WM_COMMAND as well, for instance on each change of text; only
        // clicks are dealt with here. A click on a checkbox matches no case below and goes on to
        // the base class, its state being read later by Form.
        if (HIWORD(wParam) != BN_CLICKED) break;
        switch (LOWORD(wParam)) {
        case IDC_START: Start(); return 0;
        case IDC_AS_LEFT: StartAsLeft(); return 0;
        case IDC_CAPTURE: CaptureNow(); return 0;
        case IDC_SKIP: SkipStep(); return 0;
        case IDC_REPEAT: RepeatStep(); return 0;
        case IDC_STOP: StopCheck(); return 0;
        case IDC_ADD_REMARK: AddRemark(); return 0;
        case IDC_ENTER_READING: EnterControlSystemReading(); return 0;
        case IDC_SAVE: {
            // The filter is a list of strings each ended by a null, a description and then its
            // pattern; the literal's own terminator supplies the second null that closes the list.
            // An empty path means there is nothing to save to, and the record is left unwritten.
            const std::string path = AskSaveFile(m_hWnd, L"Save record", L"Loop check records (*.json)\0*.json\0",
                                                 L"json", SaveName());
            if (!path.empty()) SaveRecord(path);
            return 0;
        }
        case IDC_OPEN_REPORT: OpenReport(); return 0;
        default: break;
        }
        break;
    default: break;
    }
    return CompanionWindow::HandleMessage(message, wParam, lParam);
}
