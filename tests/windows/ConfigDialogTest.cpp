// What is the Windows build's own in the configuration dialog, under Wine: the machine's COM
// ports, the templates' styles, the window menu, the version block and icon, the lists' cached
// selection and the dialog manager's keyboard path, and end to end against the Linux simulator
// at COM<SIM>. What the dialog does on the line is tested once for both platforms
// (tests/app/ConfigDlgTest.cpp).
#include "ConfigApp.h"
#include "CompanionWindows.h"
#include "ConfigDlg.h"
#include "PanelWindow.h"
#include "Resources.h"
#include "TextConversion.h"
#include "resource.h"
#include "support/HexBytes.h"
#include "windows/BoxWatcher.h"
#include "windows/ComPeer.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdlib>
#include <fstream>

#include <memory>

namespace {

const unsigned kDialogCom = ComFromEnvironment("VELMOR_TEST_COM_A", 7);
const unsigned kPeerCom = ComFromEnvironment("VELMOR_TEST_COM_B", 8);
const unsigned kSimulatorCom = ComFromEnvironment("VELMOR_TEST_SIM_COM", 0);

class WindowsDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ConfigApp.SetAppName("velmor-config");
        StartDialog();
    }
    void TearDown() override
    {
        watcher.reset();
        g_ConfigApp.m_pMainWnd = nullptr;
        dlg.reset();
    }
    void StartDialog()
    {
        watcher.reset();
        dlg = std::make_unique<CConfigDlg>();
        g_ConfigApp.m_pMainWnd = dlg.get();
        ASSERT_TRUE(dlg->Create());
        ::ShowWindow(dlg->GetSafeHwnd(), SW_SHOW);
        ::SetForegroundWindow(dlg->GetSafeHwnd());
        Pump(50);
        watcher = std::make_unique<BoxWatcher>(dlg->GetSafeHwnd());
    }

    void Pump(DWORD ms) { dlg->PumpMessagesUntil([] { return false; }, ms); }
    bool PumpUntil(const std::function<bool()>& done, DWORD ms = 3000)
    {
        dlg->PumpMessagesUntil(done, ms);
        return done();
    }
    HWND Item(int id) { return dlg->Control(id); }
    std::string Text(int id) { return dlg->GetDlgItemText(id); }
    int Selected(int id) { return static_cast<int>(::SendMessageW(Item(id), CB_GETCURSEL, 0, 0)); }
    std::vector<std::string> Entries(int id)
    {
        CComboBox list;
        list.Attach(Item(id));
        std::vector<std::string> out;
        for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetLBText(i));
        return out;
    }
    // A click as the button's owner sees it.
    void Click(int id)
    {
        ::SendMessageW(Item(id), BM_CLICK, 0, 0);
        Pump(20);
    }
    void SelectPort(unsigned com)
    {
        const std::wstring name = WideFromUtf8("COM" + std::to_string(com));
        ASSERT_NE(::SendMessageW(Item(IDC_PORT), CB_SELECTSTRING, static_cast<WPARAM>(-1),
                                 reinterpret_cast<LPARAM>(name.c_str())),
                  CB_ERR);
    }
    // A key pressed and released on the focused control, through the dialog manager.
    void Key(WORD key)
    {
        HWND focus = ::GetFocus();
        ASSERT_NE(focus, nullptr);
        ::PostMessageW(focus, WM_KEYDOWN, key, 1);
        ::PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
        Pump(30);
    }
    std::string FocusedCaption() { return WindowTextOf(::GetFocus()); }
    // Focus moved as the dialog manager moves it (a push button with focus is the default one).
    void Focus(int id)
    {
        ::SendMessageW(dlg->GetSafeHwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(id)), TRUE);
        Pump(10);
    }

    std::unique_ptr<CConfigDlg> dlg;
    std::unique_ptr<BoxWatcher> watcher;
};

TEST_F(WindowsDialog, StartsWithTheComPortsOfTheMachineAndEveryListSelected)
{
    EXPECT_EQ(WindowTextOf(dlg->GetSafeHwnd()), "Velmor Configuration - KVT-6150-C V1.0");
    const auto ports = Entries(IDC_PORT);
    ASSERT_GE(ports.size(), 2u);
    EXPECT_EQ(ports[0], "COM" + std::to_string(kDialogCom));
    EXPECT_EQ(ports[1], "COM" + std::to_string(kPeerCom));
    EXPECT_EQ(Selected(IDC_PORT), 0);
    // The tooltip names what stands behind the number.
    CWnd port;
    port.Attach(Item(IDC_PORT));
    EXPECT_FALSE(port.GetToolTip().empty());
    EXPECT_EQ(Entries(IDC_PC_BAUD),
              (std::vector<std::string>{"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
    EXPECT_EQ(Selected(IDC_PC_BAUD), 3);
    EXPECT_EQ(Entries(IDC_PC_PARITY), (std::vector<std::string>{"None", "Odd", "Even"}));
    EXPECT_EQ(Entries(IDC_MODULE_ID).size(), 254u);
    EXPECT_EQ(Text(IDC_MODEL), "KVT-6150-I20");
    EXPECT_EQ(Text(IDC_OPEN), "Open");
    EXPECT_EQ(Text(IDC_AI0), "0");
    // The probe closed every port again: the null-modem end is free for the test.
    ComPeer peer(kDialogCom);
    EXPECT_TRUE(peer.Valid());
}

TEST_F(WindowsDialog, TheTemplatesStylesReachTheWindows)
{
    auto exStyle = [](HWND w) { return static_cast<DWORD>(::GetWindowLongPtrW(w, GWL_EXSTYLE)); };
    auto style = [](HWND w) { return static_cast<DWORD>(::GetWindowLongPtrW(w, GWL_STYLE)); };
    EXPECT_TRUE(exStyle(dlg->GetSafeHwnd()) & WS_EX_APPWINDOW);
    for (int area : {IDC_SEND_AREA, IDC_RECV_AREA}) EXPECT_TRUE(exStyle(Item(area)) & WS_EX_STATICEDGE) << area;
    for (int group : {IDC_SEND_GROUP, IDC_RECV_GROUP}) EXPECT_TRUE(exStyle(Item(group)) & WS_EX_DLGMODALFRAME) << group;
    EXPECT_FALSE(exStyle(Item(IDC_COMM_GROUP)) & WS_EX_DLGMODALFRAME);
    EXPECT_TRUE(style(Item(IDC_STATUS)) & WS_GROUP);
    EXPECT_FALSE(style(Item(IDC_HELP_BUTTON)) & WS_TABSTOP);
    // The dialog's font: the template's face, in the default weight and character set.
    LOGFONTW font{};
    ASSERT_TRUE(::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(dlg->GetSafeHwnd(), WM_GETFONT, 0, 0)), sizeof font,
                             &font));
    EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
    // A label starts a group: the arrow keys on a push button stay within its group and do
    // not walk the whole dialog.
    EXPECT_EQ(::GetNextDlgGroupItem(dlg->GetSafeHwnd(), Item(IDC_QUIT), FALSE), Item(IDC_POLLING));
    EXPECT_NE(::GetNextDlgGroupItem(dlg->GetSafeHwnd(), Item(IDC_OPEN), FALSE), Item(IDC_SET_ID));
}

TEST_F(WindowsDialog, TheSystemMenuEndsWithASeparatorTheAboutItemAndTheCompanionWindows)
{
    HMENU menu = ::GetSystemMenu(dlg->GetSafeHwnd(), FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = ::GetMenuItemCount(menu);
    ASSERT_GE(count, 7);
    MENUITEMINFOW separator{};
    separator.cbSize = sizeof separator;
    separator.fMask = MIIM_FTYPE;
    ASSERT_TRUE(::GetMenuItemInfoW(menu, static_cast<UINT>(count - 7), TRUE, &separator));
    EXPECT_TRUE(separator.fType & MFT_SEPARATOR);
    const auto itemText = [&](int position) {
        wchar_t text[128] = {};
        ::GetMenuStringW(menu, static_cast<UINT>(position), text, 128, MF_BYPOSITION);
        return Utf8FromWide(text);
    };
    EXPECT_EQ(::GetMenuItemID(menu, count - 6), IDM_ABOUT);
    EXPECT_EQ(itemText(count - 6), LoadResourceString(IDS_ABOUT_ITEM));
    EXPECT_EQ(::GetMenuItemID(menu, count - 5), IDM_TREND);
    EXPECT_EQ(itemText(count - 5), "Trend...");
    EXPECT_EQ(::GetMenuItemID(menu, count - 4), IDM_LOG);
    EXPECT_EQ(itemText(count - 4), "Log to CSV...");
    EXPECT_EQ(::GetMenuItemID(menu, count - 3), IDM_FIND);
    EXPECT_EQ(itemText(count - 3), "Find module...");
    EXPECT_EQ(::GetMenuItemID(menu, count - 2), IDM_LOOP);
    EXPECT_EQ(itemText(count - 2), "Loop check...");
    EXPECT_EQ(::GetMenuItemID(menu, count - 1), IDM_PANEL);
    EXPECT_EQ(itemText(count - 1), "Panel...");
    // The window carries the program's icon.
    EXPECT_NE(::SendMessageW(dlg->GetSafeHwnd(), WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(::SendMessageW(dlg->GetSafeHwnd(), WM_GETICON, ICON_SMALL, 0), 0);
    // And drags it when minimised.
    EXPECT_EQ(::SendMessageW(dlg->GetSafeHwnd(), WM_QUERYDRAGICON, 0, 0),
              ::SendMessageW(dlg->GetSafeHwnd(), WM_GETICON, ICON_BIG, 0));
}

// The Panel's list view draws again only the cells that changed: what it shows, and what the
// screen shows of it, is still every row's cells, after a plan of more rows, one of fewer, one
// of as many with a cell or two changed, and an empty one.
TEST_F(WindowsDialog, ThePanelListShowsTheRowsOfEachPlanItOpens)
{
    ::SendMessageW(dlg->GetSafeHwnd(), WM_SYSCOMMAND, IDM_PANEL, 0);
    Pump(100);
    PanelWindow& panel = *dlg->Companions()->Panel();
    HWND window = ::FindWindowExW(nullptr, nullptr, L"VelmorCompanionWindow", L"Panel");
    ASSERT_NE(window, nullptr);
    HWND list = ::FindWindowExW(window, nullptr, WC_LISTVIEWW, nullptr);
    ASSERT_NE(list, nullptr);
    const auto shown = [&] {
        std::vector<PanelCells> rows(static_cast<size_t>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)));
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t col = 0; col < rows[r].size(); ++col) {
                wchar_t text[256] = {};
                LVITEMW cell{};
                cell.iSubItem = static_cast<int>(col);
                cell.pszText = text;
                cell.cchTextMax = 256;
                ::SendMessageW(list, LVM_GETITEMTEXTW, r, reinterpret_cast<LPARAM>(&cell));
                rows[r][col] = Utf8FromWide(text);
            }
        return rows;
    };
    const auto expected = [&] {
        std::vector<PanelCells> rows;
        for (const PanelRow& row : panel.Rows()) rows.push_back(panel.CellsOf(row));
        return rows;
    };
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::string path = Utf8FromWide(temp) + "velmor-panel-list-test.csv";
    struct Plan {
        const char* name;
        std::vector<std::string> modules; // tag,id,baud,parity,model,mode
    };
    const std::vector<Plan> plans = {
        {"three modules", {"FT-101,1,9600,none,I20,4-20mA", "FT-102,2,9600,none,I20,4-20mA", "PT-7,7,19200,even,V10,"}},
        {"five, the first two as before", {"FT-101,1,9600,none,I20,4-20mA", "FT-102,2,9600,none,I20,4-20mA",
                                           "TT-3,3,9600,none,I20,0-20mA", "TT-4,4,9600,none,I20,0-20mA", "LT-9,9,9600,odd,V10,"}},
        {"two, each unlike the rows before", {"LT-9,9,9600,odd,V10,", "FT-101,12,115200,none,I20,0-20mA"}},
        {"two again, one changed only in its tag", {"LT-10,9,9600,odd,V10,", "FT-101,12,115200,none,I20,0-20mA"}},
        {"two again, the other changed in its mode", {"LT-10,9,9600,odd,V10,", "FT-101,12,115200,none,I20,4-20mA"}},
        {"two again, both changed", {"LT-11,9,9600,odd,V10,", "FT-101,12,115200,none,I20,0-20mA"}},
    };
    // The list as the screen shows it, against the same list drawn whole: what changed was drawn.
    const auto picture = [&] {
        RECT client{};
        ::GetClientRect(list, &client);
        HDC screen = ::GetDC(list);
        HDC memory = ::CreateCompatibleDC(screen);
        HBITMAP bitmap = ::CreateCompatibleBitmap(screen, client.right, client.bottom);
        HGDIOBJ old = ::SelectObject(memory, bitmap);
        ::BitBlt(memory, 0, 0, client.right, client.bottom, screen, 0, 0, SRCCOPY);
        ::SelectObject(memory, old);
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), client.right, -client.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        std::vector<uint32_t> pixels(static_cast<size_t>(client.right) * static_cast<size_t>(client.bottom));
        ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(client.bottom), pixels.data(), &info, DIB_RGB_COLORS);
        ::DeleteObject(bitmap);
        ::DeleteDC(memory);
        ::ReleaseDC(list, screen);
        return pixels;
    };
    for (const Plan& plan : plans) {
        {
            std::ofstream out(WideFromUtf8(path).c_str());
            out << "module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3,factory_id\n";
            for (const std::string& m : plan.modules) out << m << ",,,,,200\n";
        }
        ASSERT_TRUE(panel.OpenPlan(path)) << plan.name << ": " << panel.Message();
        Pump(20);
        ASSERT_EQ(panel.Rows().size(), plan.modules.size()) << plan.name;
        EXPECT_EQ(shown(), expected()) << plan.name;
        if (plan.modules.size() == 3) {
            // The list's own search over the tags the window keeps: asked, and by a key typed.
            struct Find {
                const wchar_t* text;
                UINT flags;
                int found;
            };
            for (const Find& f : {Find{L"pt", LVFI_PARTIAL | LVFI_STRING, 2}, Find{L"FT-102", LVFI_STRING, 1},
                                  Find{L"FT", LVFI_STRING, -1}, Find{L"zz", LVFI_PARTIAL | LVFI_STRING, -1}}) {
                LVFINDINFOW info{};
                info.flags = f.flags;
                info.psz = f.text;
                EXPECT_EQ(::SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&info)), f.found)
                    << Utf8FromWide(f.text);
            }
            ::SetFocus(list);
            ::SendMessageW(list, WM_CHAR, L'p', 1);
            EXPECT_EQ(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
        }
        const std::vector<uint32_t> drawn = picture();
        ::InvalidateRect(list, nullptr, TRUE);
        ::UpdateWindow(list);
        EXPECT_TRUE(drawn == picture()) << plan.name << ": a changed cell was not drawn again";
    }
    panel.NewPlan();
    Pump(20);
    EXPECT_EQ(shown(), expected());
    ::DeleteFileW(WideFromUtf8(path).c_str());
    ::SendMessageW(window, WM_CLOSE, 0, 0);
}

// The program is aware of each monitor's DPI: a companion window moved to a monitor of twice the
// DPI takes the frame the system suggests, a font of that DPI, and lays itself out at twice the
// scale (the system sends WM_DPICHANGED; Wine's screen has one DPI, so the test sends it).
TEST_F(WindowsDialog, ACompanionWindowLaysItselfOutAgainAtANewMonitorsDpi)
{
    ::SendMessageW(dlg->GetSafeHwnd(), WM_SYSCOMMAND, IDM_PANEL, 0);
    Pump(100);
    HWND panel = ::FindWindowExW(nullptr, nullptr, L"VelmorCompanionWindow", L"Panel");
    ASSERT_NE(panel, nullptr);
    HWND list = ::FindWindowExW(panel, nullptr, WC_LISTVIEWW, nullptr);
    ASSERT_NE(list, nullptr);
    const auto placeOf = [&] {
        RECT r{};
        ::GetWindowRect(list, &r);
        ::MapWindowPoints(nullptr, panel, reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    const auto fontHeight = [&] {
        LOGFONTW font{};
        ::GetObjectW(reinterpret_cast<HGDIOBJ>(::SendMessageW(list, WM_GETFONT, 0, 0)), sizeof font, &font);
        return std::abs(font.lfHeight);
    };
    const RECT before = placeOf();
    const long heightBefore = fontHeight();
    ASSERT_GT(before.left, 0);
    ASSERT_GT(heightBefore, 0);
    const UINT dpi = ::GetDpiForWindow(panel);
    ASSERT_GT(dpi, 0u);

    RECT frame{};
    ::GetWindowRect(panel, &frame);
    RECT suggested{frame.left, frame.top, frame.left + 2 * (frame.right - frame.left), frame.top + 2 * (frame.bottom - frame.top)};
    ::SendMessageW(panel, WM_DPICHANGED, MAKEWPARAM(2 * dpi, 2 * dpi), reinterpret_cast<LPARAM>(&suggested));
    Pump(50);
    // The frame as suggested (no larger than the screen, which Wine's window manager keeps to).
    RECT now{};
    ::GetWindowRect(panel, &now);
    EXPECT_GT(now.right - now.left, frame.right - frame.left);
    EXPECT_GT(now.bottom - now.top, frame.bottom - frame.top);
    const RECT after = placeOf();
    EXPECT_NEAR(after.left, 2 * before.left, 1);
    EXPECT_NEAR(after.top, 2 * before.top, 1);
    EXPECT_GE(fontHeight(), 2 * heightBefore - 1);
    ::SendMessageW(panel, WM_CLOSE, 0, 0);
}

TEST(WindowsResources, TheManifestDeclaresEachMonitorsDpi)
{
    HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_NE(found, nullptr);
    const char* text = static_cast<const char*>(::LockResource(::LoadResource(nullptr, found)));
    const std::string manifest(text, ::SizeofResource(nullptr, found));
    EXPECT_NE(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos) << manifest;
}

std::string VersionString(const std::vector<BYTE>& block, const char* name)
{
    void* value = nullptr;
    UINT size = 0;
    const std::wstring path = WideFromUtf8(std::string("\\StringFileInfo\\080404b0\\") + name);
    if (!::VerQueryValueW(block.data(), path.c_str(), &value, &size) || size == 0) return {};
    return Utf8FromWide(static_cast<const wchar_t*>(value));
}

TEST(WindowsResources, TheProgramCarriesItsVersionBlockAndIcon)
{
    // The test program carries the same resources as velmor-config.exe.
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(self, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(self, 0, size, block.data()));
    EXPECT_EQ(VersionString(block, "ProductName"), "Velmor Configuration \xE5\xBA\x94\xE7\x94\xA8\xE7\xA8\x8B\xE5\xBA\x8F");
    EXPECT_EQ(VersionString(block, "ProductVersion"), "1, 0, 0, 1");
    EXPECT_EQ(VersionString(block, "FileVersion"), "1, 0, 0, 1");
    EXPECT_EQ(VersionString(block, "InternalName"), "Velmor Configuration");
    EXPECT_EQ(VersionString(block, "OriginalFilename"), "velmor-config.exe");
    EXPECT_EQ(VersionString(block, "CompanyName"), "");
    // The strings are Simplified Chinese in UTF-16, and the translation says so.
    WORD* translation = nullptr;
    UINT translationSize = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                                 &translationSize));
    ASSERT_EQ(translationSize, 4u);
    EXPECT_EQ(translation[0], 0x0804);
    EXPECT_EQ(translation[1], 1200);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_NE(LoadAppIcon(), nullptr);
    // Icon 128: two images, 32 x 32 and 16 x 16, 16 colours each.
    HRSRC group = ::FindResourceW(nullptr, MAKEINTRESOURCEW(128), MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    const auto* directory = static_cast<const BYTE*>(::LockResource(::LoadResource(nullptr, group)));
    ASSERT_NE(directory, nullptr);
    const WORD count = *reinterpret_cast<const WORD*>(directory + 4);
    ASSERT_EQ(count, 2);
    for (int i = 0; i < count; ++i) {
        const BYTE* entry = directory + 6 + 14 * i; // width, height, colours, -, planes, bits, size, id
        EXPECT_EQ(entry[0], i == 0 ? 32 : 16);
        EXPECT_EQ(entry[2], 16);
        EXPECT_EQ(*reinterpret_cast<const WORD*>(entry + 6), 4);
    }
}

class WindowsDialogOnTheLine : public WindowsDialog {
protected:
    void SetUp() override
    {
        WindowsDialog::SetUp();
        ASSERT_TRUE(peer.Valid()) << "COM" << kPeerCom << " is not linked";
    }
    ComPeer peer{kPeerCom};
};

TEST_F(WindowsDialogOnTheLine, OpenUsesWhatTheListsShowAlsoWhenSetByTheirMessages)
{
    SelectPort(kDialogCom);
    Click(IDC_OPEN);
    EXPECT_EQ(Text(IDC_PORT_INFO), "9600,N,8,1");
    Click(IDC_OPEN);
    // Set by the lists' own messages, which send no notification.
    ::SendMessageW(Item(IDC_PC_BAUD), CB_SETCURSEL, 7, 0);
    ::SendMessageW(Item(IDC_PC_PARITY), CB_SETCURSEL, 1, 0);
    Click(IDC_OPEN);
    EXPECT_EQ(Text(IDC_PORT_INFO), "115200,O,8,1");
    EXPECT_EQ(dlg->SerialPort().GetDCB().baud, 115200u);
}

TEST_F(WindowsDialogOnTheLine, AListTheOperatorChangesByKeyIsReadAnew)
{
    // The exchange keeps what it read of a list until the list hears something that may
    // change it: here the operator's arrow key, between two reads.
    SelectPort(kDialogCom);
    Click(IDC_OPEN);
    EXPECT_EQ(Text(IDC_PORT_INFO), "9600,N,8,1");
    Click(IDC_OPEN);
    Focus(IDC_PC_BAUD);
    Key(VK_DOWN);
    ASSERT_EQ(Selected(IDC_PC_BAUD), 4);
    Focus(IDC_PC_PARITY);
    Key(VK_DOWN);
    Click(IDC_OPEN);
    EXPECT_EQ(Text(IDC_PORT_INFO), "19200,O,8,1");
}

TEST_F(WindowsDialogOnTheLine, TheOperatorsKeyboardPathSendsTheRequest)
{
    // Focus on the port list, Tab to Open, Space, Tab to Call module, Space.
    SelectPort(kDialogCom);
    Focus(IDC_PORT);
    for (int tabs = 0; tabs < 10 && ::GetFocus() != Item(IDC_OPEN); ++tabs) Key(VK_TAB);
    ASSERT_EQ(::GetFocus(), Item(IDC_OPEN)) << FocusedCaption();
    Key(VK_SPACE);
    ASSERT_EQ(Text(IDC_OPEN), "Close");
    for (int tabs = 0; tabs < 10 && ::GetFocus() != Item(IDC_CALL_MODULE); ++tabs) Key(VK_TAB);
    ASSERT_EQ(::GetFocus(), Item(IDC_CALL_MODULE)) << FocusedCaption();
    Key(VK_SPACE);
    EXPECT_EQ(Hex(peer.Read(8)), "010300A00004442B");
    EXPECT_FALSE(dlg->IsEnded());
}

TEST(WindowsDialogEndToEnd, OpenCallModuleAndReadAgainstTheSimulator)
{
    if (kSimulatorCom == 0) GTEST_SKIP() << "no simulator linked (VELMOR_TEST_SIM_COM)";
    g_ConfigApp.SetAppName("velmor-config");
    CConfigDlg dlg;
    g_ConfigApp.m_pMainWnd = &dlg;
    ASSERT_TRUE(dlg.Create());
    ::ShowWindow(dlg.GetSafeHwnd(), SW_SHOW);
    const std::wstring name = WideFromUtf8("COM" + std::to_string(kSimulatorCom));
    ASSERT_NE(::SendMessageW(dlg.Control(IDC_PORT), CB_SELECTSTRING, static_cast<WPARAM>(-1),
                             reinterpret_cast<LPARAM>(name.c_str())),
              CB_ERR);
    auto click = [&](int id) { ::SendMessageW(dlg.Control(id), BM_CLICK, 0, 0); };
    auto waitForStatus = [&](const std::string& status) {
        dlg.PumpMessagesUntil([&] { return dlg.GetDlgItemText(IDC_STATUS) == status; }, 3000);
        return dlg.GetDlgItemText(IDC_STATUS) == status;
    };
    click(IDC_OPEN);
    ASSERT_EQ(dlg.GetDlgItemText(IDC_OPEN), "Close");
    click(IDC_CALL_MODULE);
    EXPECT_TRUE(waitForStatus("[parameter] read success!")) << dlg.GetDlgItemText(IDC_STATUS);
    click(IDC_READ);
    EXPECT_TRUE(waitForStatus("[AI] read success!")) << dlg.GetDlgItemText(IDC_STATUS);
    EXPECT_EQ(dlg.GetDlgItemText(IDC_RECV_AREA).size() % 3, 0u);
    EXPECT_FALSE(dlg.GetDlgItemText(IDC_AI0).empty());
    click(IDC_OPEN);
    EXPECT_EQ(dlg.GetDlgItemText(IDC_OPEN), "Open");
    g_ConfigApp.m_pMainWnd = nullptr;
}

} // namespace
