/*
 * Gives the dialogs, strings, icon, menu commands and controls the numbers by which code and
 * resources refer to the same item, so a number changed here has to change in the resources too.
 */
#pragma once
// Resource numbers of the application.

constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUT_ITEM = 101;
constexpr int IDD_CONFIG_DIALOG = 102;
// LoadAppIcon asks Windows for the program's icon by this number, so the icon in app.rc must carry
// it as well.
constexpr int IDI_APP_ICON = 128;
// The help topics that F1 shows for each dialog.
constexpr int IDS_HELP_CONFIG = 200;
constexpr int IDS_HELP_ABOUT = 201;

// Window menu commands stay multiples of 0x10 below 0xF000: Windows keeps the low four bits of a
// WM_SYSCOMMAND for itself, so 0x0025 masked with 0xFFF0 would read as 0x0020, IDM_TREND.
constexpr unsigned IDM_ABOUT = 0x0010;
// The companion windows' items, after About in the window menu.
constexpr unsigned IDM_TREND = 0x0020;
constexpr unsigned IDM_LOG = 0x0030;
constexpr unsigned IDM_FIND = 0x0040;
constexpr unsigned IDM_LOOP = 0x0050;
constexpr unsigned IDM_PANEL = 0x0060;

constexpr int IDC_PORT = 1001;
constexpr int IDC_COMM_GROUP = 1003;
constexpr int IDC_PC_BAUD = 1004;
constexpr int IDC_PC_PARITY = 1005;
constexpr int IDC_OPEN = 1006;
constexpr int IDC_MODULE_GROUP = 1007;
constexpr int IDC_SET_ID = 1009;
constexpr int IDC_MOD_BAUD = 1010;
constexpr int IDC_SET_BAUD = 1011;
constexpr int IDC_MOD_PARITY = 1012;
constexpr int IDC_SET_PARITY = 1013;
constexpr int IDC_CALL_MODULE = 1014;
constexpr int IDC_MODE = 1015;
constexpr int IDC_SEND_GROUP = 1016;
constexpr int IDC_RECV_GROUP = 1017;
constexpr int IDC_SEND_AREA = 1018;
constexpr int IDC_RECV_AREA = 1019;
constexpr int IDC_NEW_ID = 1020;
constexpr int IDC_MODULE_ID = 1021;
constexpr int IDC_STATUS = 1022;
constexpr int IDC_PORT_INFO = 1023;
constexpr int IDC_SET_MODE = 1024;
constexpr int IDC_MODEL = 1025;
constexpr int IDC_AI_GROUP = 1035;
// The four inputs are numbered without a gap: IDC_AI0 + 2 is 1038, IDC_AI2.
constexpr int IDC_AI0 = 1036;
constexpr int IDC_AI1 = 1037;
constexpr int IDC_AI2 = 1038;
constexpr int IDC_AI3 = 1039;
constexpr int IDC_READ = 1044;
constexpr int IDC_QUIT = 1056;
constexpr int IDC_POLLING = 1084;
constexpr int IDC_HELP_BUTTON = 1085;
