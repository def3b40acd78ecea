/*
 * Keeps the two dialogs and the program's texts as plain data. Each template function hands out
 * one constant table, which gives the window's own settings and then its controls, tied to the
 * code that handles them by the numbers in resource.h. Texts are looked up by number in the same
 * way. The icon's image is loaded elsewhere, per platform; only its number appears here, in the
 * about box.
 */
#include "Resources.h"

#include "resource.h"

namespace {

using K = ControlKind;

} // namespace

// The main window. The left group holds the PC's line settings and the ID of the module to talk
// to, the right one the settings to write to a module, where each list (at 161) stands beside its
// own Set button (at 209). Drop-down lists and value boxes carry no text here, so they stay blank
// until code fills them.
const DialogTemplate& ConfigDialogTemplate()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid. A control that code has to find needs a number of its own: among the labels
    // only the status line and the port text have one, the rest share -1. The four numbers after a
    // text are left, top, width and height in dialog units, which scale with the font, so another
    // font resizes the whole window. The input rows are 20 units apart (value boxes at 151, 171,
    // 191 and 211).
    static const DialogTemplate t{
        IDD_CONFIG_DIALOG,
        "Velmor Configuration - KVT-6150-C V1.0",
        357,
        276,
        "Verdana",
        8,
        true, // minimize box
        true, // centred on the screen
        {
            {K::DropDownList, IDC_PORT, "", 57, 20, 46, 91},
            {K::GroupBox, IDC_COMM_GROUP, "Communication", 7, 7, 102, 84, false},
            {K::Label, -1, "Port:", 14, 21, 37, 9, false},
            {K::DropDownList, IDC_PC_BAUD, "", 57, 37, 46, 109},
            {K::Label, -1, "Baud Rate:", 14, 39, 37, 8, false},
            {K::DropDownList, IDC_PC_PARITY, "", 57, 54, 46, 64},
            {K::Label, -1, "Parity Bit:", 14, 56, 39, 8, false},
            {K::PushButton, IDC_OPEN, "Open", 62, 95, 46, 14},
            {K::GroupBox, IDC_MODULE_GROUP, "Module communication port settings", 115, 7, 233, 84, false},
            {K::Label, -1, "New ID:", 120, 21, 29, 8, false},
            {K::PushButton, IDC_SET_ID, "Set ID", 209, 19, 51, 12},
            {K::DropDownList, IDC_MOD_BAUD, "", 161, 36, 44, 115},
            {K::Label, -1, "Baud Rate:", 120, 37, 38, 8, false},
            {K::PushButton, IDC_SET_BAUD, "Set baud", 209, 36, 51, 12},
            {K::DropDownList, IDC_MOD_PARITY, "", 161, 53, 44, 70},
            {K::Label, -1, "Parity Bit:", 120, 55, 36, 8, false},
            {K::PushButton, IDC_SET_PARITY, "Set parity", 209, 54, 51, 12},
            {K::PushButton, IDC_CALL_MODULE, "Call module", 284, 68, 57, 15},
            {K::GroupBox, IDC_SEND_GROUP, "Send Data Area", 7, 113, 147, 61, false, 0, true},
            {K::GroupBox, IDC_RECV_GROUP, "Receive Data Area", 7, 182, 147, 84, false, 0, true},
            {K::DataArea, IDC_SEND_AREA, "", 13, 127, 135, 40},
            {K::DataArea, IDC_RECV_AREA, "", 13, 196, 135, 62},
            {K::Label, -1, "Module ID", 14, 73, 36, 8, false},
            {K::DropDownList, IDC_MODULE_ID, "", 57, 71, 46, 122},
            {K::DropDownList, IDC_NEW_ID, "", 161, 19, 44, 80},
            {K::Label, IDC_STATUS, "SHOW1", 169, 251, 139, 8, false},
            {K::Label, IDC_PORT_INFO, "SHOW2", 9, 99, 52, 9, false},
            {K::GroupBox, IDC_AI_GROUP, "Analog input", 169, 111, 113, 129, false},
            {K::Label, -1, "AI0:", 178, 153, 14, 8, false},
            {K::ValueBox, IDC_AI0, "", 205, 151, 45, 12},
            {K::Label, -1, "AI1:", 178, 173, 16, 8, false},
            {K::ValueBox, IDC_AI1, "", 205, 171, 45, 12},
            {K::Label, -1, "AI2:", 178, 193, 17, 8, false},
            {K::ValueBox, IDC_AI2, "", 205, 191, 45, 12},
            {K::Label, -1, "AI3:", 178, 213, 15, 8, false},
            {K::ValueBox, IDC_AI3, "", 205, 211, 45, 12},
            {K::PushButton, IDC_READ, "Read", 203, 129, 45, 13},
            {K::PushButton, IDC_QUIT, "Quit", 289, 159, 57, 15},
            {K::PushButton, IDC_POLLING, "Polling", 289, 115, 57, 15},
            {K::PushButton, IDC_HELP_BUTTON, "Help", 289, 137, 57, 15, false},
            {K::Label, -1, "mA/V", 259, 181, 19, 11, false},
            {K::Label, -1, "Mode:", 120, 72, 27, 8, false},
            {K::DropDownList, IDC_MODE, "", 161, 70, 44, 70},
            {K::PushButton, IDC_SET_MODE, "Set mode", 209, 71, 51, 12},
            {K::Label, -1, "The first step, please choose the model", 274, 20, 69, 21, false},
            {K::DropDownList, IDC_MODEL, "", 275, 52, 67, 80},
        },
        true, // an extended template
        true, // the program's window on the taskbar
    };
    return t;
}

// The about box. Its title and its first label repeat the version that the main window's title
// carries, so a new version means changing three texts.
const DialogTemplate& AboutDialogTemplate()
{
    // The OK button's number 1 is Windows' IDOK, which Enter also sends. A line of text takes
    // about 8 units of height, so the 31 units of the product text hold three lines, and a longer
    // text needs a taller label. The two mode texts describe different scales: 12 mA reads 12000
    // on the first and 10000 on the second.
    static const DialogTemplate t{
        IDD_ABOUTBOX,
        "About Velmor Configuration- - KVT-6150-C V1.0",
        275,
        201,
        "Verdana",
        8,
        false,
        false, // centred over its owner
        {
            {K::Icon, -1, "", 11, 17, 20, 20, false, IDI_APP_ICON},
            {K::Label, -1, "Velmor Configuration  - KVT-6150-C V1.0", 38, 17, 154, 8, false},
            {K::DefPushButton, 1, "OK", 218, 7, 50, 14},
            {K::Label, -1,
             "This software is KVT-6150-C/KVT-6150S-C remote IO product debugging tool, KVT-6150-I20 supports 4 "
             "channel 0-20mA/4-20mA current input, KVT-6150-V10 supports 4 channel 0-10V voltage input.",
             19, 42, 242, 31, false},
            {K::Label, -1, "1. Open: open the serial port before the software and module communication", 29, 90, 228,
             17, false},
            {K::Label, -1,
             "2, Call module: reads the module's communication parameters and module ID, before Call module must "
             "choose the model",
             29, 110, 228, 22, false},
            {K::Label, -1, "3, New ID: select module ID when you need to change", 29, 136, 207, 11, false},
            {K::Label, -1,
             "4. Mode: 0~20mA, input the 4mA current, the read value is 4000, when the input 20mA current, the read "
             "value is 20000",
             29, 151, 207, 19, false},
            {K::Label, -1,
             "4~20mA, the input 4~20mA is converted to 0~20000, the input 4mA read value is 0, and the input 20mA "
             "read value is 20000",
             29, 169, 207, 21, false},
            {K::Label, -1, "Help:", 20, 79, 20, 13, false},
        },
        false, // a standard template
    };
    return t;
}

std::string LoadResourceString(int id)
{
    // The ampersand makes A the menu item's access key. The text is not plain ASCII, so its bytes
    // depend on the encoding this file is saved and compiled in.
    if (id == IDS_ABOUT_ITEM) return "关于 Velmor Configuration(&A)...";
    // The polling interval and the steps are written out as text, so a change to either in the
    // dialog's behaviour has to be repeated here.
    if (id == IDS_HELP_CONFIG)
        return "Velmor Configuration sets up and checks a KVT-6150 module on a serial line.\n\n"
               "1. Choose the port, its baud rate and parity, then Open.\n"
               "2. Choose the module's ID and click Call module: its baud rate, parity, mode and model "
               "fill the lists.\n"
               "3. Set ID, Set baud, Set parity and Set mode each write one setting; the status line "
               "says whether the module confirmed it.\n"
               "4. Read reads the four inputs once; Polling reads them every 500 ms until clicked again.\n\n"
               "Every byte sent and received is shown as hex text in the two areas.";
    if (id == IDS_HELP_ABOUT) return "The program's name and version. OK, Enter or Esc closes the box.";
    // An unknown number raises no error: a newly added string number shows up as a blank text
    // until it gets a branch above.
    return {};
}
