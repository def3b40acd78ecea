// What the dialog shows of the machine's ports on Linux, where the process's port map (links
// to terminals) is what it lists, and the Qt window menu: the parts of the dialog that differ by
// platform (the Windows counterparts are in tests/windows). What the dialog does on the line
// is tested once for both platforms in ConfigDlgTest.cpp.
#include "ConfigApp.h"
#include "ConfigDlg.h"
#include "PortMap.h"
#include "TtyDevice.h"
#include "Resources.h"
#include "resource.h"
#include "support/ModalWatcher.h"
#include "support/PtyPair.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The dialog as it starts, with pseudo-terminals at COM3 and COM12 as the only ports.
class PortList : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ConfigApp.SetAppName("velmor-config");
        PortMap map;
        map.Assign(3, com3.SlavePath());
        map.Assign(12, com12.SlavePath());
        PortMap::InstallForProcess(map);
        StartDialog();
    }
    void TearDown() override
    {
        g_ConfigApp.m_pMainWnd = nullptr;
        dlg.reset();
    }
    void StartDialog()
    {
        dlg = std::make_unique<CConfigDlg>();
        g_ConfigApp.m_pMainWnd = dlg.get();
        dlg->Create();
        dlg->show();
        QApplication::processEvents();
    }

    QComboBox* Combo(int id) { return qobject_cast<QComboBox*>(dlg->Control(id)); }
    std::string Text(int id) { return dlg->GetDlgItemText(id); }
    void Click(int id) { QTest::mouseClick(dlg->Control(id), Qt::LeftButton); }
    std::vector<std::string> Entries(int id)
    {
        std::vector<std::string> out;
        for (int i = 0; i < Combo(id)->count(); ++i) out.push_back(Combo(id)->itemText(i).toStdString());
        return out;
    }
    std::vector<std::string> BoxTexts()
    {
        std::vector<std::string> out;
        for (const auto& seen : watcher.TakeSeen()) out.push_back(seen.text);
        return out;
    }
    // Whether the device behind COM<number> can be taken now (nobody holds it).
    static bool PortIsFree(unsigned number)
    {
        TtyDevice probe;
        return probe.Open(PortMap::Process().PathOf(number).value_or(std::string()));
    }
    PtyPair com3, com12;
    ModalWatcher watcher;
    std::unique_ptr<CConfigDlg> dlg;
};

std::vector<std::string> Numbers1To254()
{
    std::vector<std::string> out;
    for (int i = 1; i <= 254; ++i) out.push_back(std::to_string(i));
    return out;
}

TEST_F(PortList, StartsWithEveryListFilledAndSelected)
{
    const std::vector<std::string> bauds = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
    const std::vector<std::string> parities = {"None", "Odd", "Even"};
    struct ListCase {
        int id;
        std::vector<std::string> entries;
        int selected;
    } lists[] = {
        {IDC_PORT, {"COM3", "COM12"}, 0},
        {IDC_PC_BAUD, bauds, 3},
        {IDC_PC_PARITY, parities, 0},
        {IDC_MODE, {"0~20mA", "4~20mA"}, 0},
        {IDC_MODEL, {"KVT-6150-I20", "KVT-6150-V10"}, 0},
        {IDC_MODULE_ID, Numbers1To254(), 0},
        {IDC_MOD_BAUD, bauds, 3},
        {IDC_MOD_PARITY, parities, 0},
        {IDC_NEW_ID, Numbers1To254(), 0},
    };
    for (const ListCase& list : lists) {
        EXPECT_EQ(Entries(list.id), list.entries) << list.id;
        EXPECT_EQ(Combo(list.id)->currentIndex(), list.selected) << list.id;
    }
    EXPECT_EQ(Text(IDC_STATUS), "");
    EXPECT_EQ(Text(IDC_PORT_INFO), "");
    EXPECT_EQ(Text(IDC_SEND_AREA), "");
    EXPECT_EQ(Text(IDC_RECV_AREA), "");
    for (int id : {IDC_AI0, IDC_AI1, IDC_AI2, IDC_AI3}) EXPECT_EQ(Text(id), "0");
    EXPECT_EQ(Text(IDC_OPEN), "Open");
    EXPECT_EQ(Text(IDC_POLLING), "Polling");
    EXPECT_EQ(dlg->windowTitle().toStdString(), "Velmor Configuration - KVT-6150-C V1.0");
    EXPECT_EQ(Combo(IDC_PORT)->itemData(1, Qt::ToolTipRole).toString().toStdString(),
              std::filesystem::canonical(com12.SlavePath()).string());
    EXPECT_EQ(dlg->Reply().kind, 0);
    EXPECT_TRUE(BoxTexts().empty());
    // The probe left both ports closed.
    EXPECT_TRUE(PortIsFree(3));
    EXPECT_TRUE(PortIsFree(12));
}

TEST_F(PortList, WithoutPortsTheListIsEmptyAndNoClosingCallIsMade)
{
    // COM65 is a device here: a closing call would open and hold it.
    PtyPair com65;
    PortMap map;
    map.Assign(65, com65.SlavePath());
    PortMap::InstallForProcess(map);
    StartDialog();
    EXPECT_EQ(Combo(IDC_PORT)->count(), 0);
    EXPECT_EQ(Combo(IDC_PORT)->currentIndex(), -1);
    EXPECT_EQ(Combo(IDC_MODULE_ID)->count(), 254);
    EXPECT_TRUE(PortIsFree(65));
    Click(IDC_OPEN); // nothing to open: no message
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(Text(IDC_OPEN), "Open");
}

TEST_F(PortList, AnEmptyPortListSaysWhyInItsTooltip)
{
    PtyPair held;
    TtyDevice holder; // another program holds COM4
    ASSERT_TRUE(holder.Open(held.SlavePath()));
    PortMap map;
    map.Assign(2, "/nonexistent/ttyUSB7");
    map.Assign(4, held.SlavePath());
    PortMap::InstallForProcess(map);
    StartDialog();
    EXPECT_EQ(Combo(IDC_PORT)->count(), 0);
    // A port held elsewhere is a likelier reason than a link to nothing.
    EXPECT_EQ(Combo(IDC_PORT)->toolTip().toStdString(), "COM4 " + held.SlavePath() + ": busy (held by another program)");

    PortMap none;
    PortMap::InstallForProcess(none);
    StartDialog();
    EXPECT_NE(Combo(IDC_PORT)->toolTip().toStdString().find("No serial port found"), std::string::npos);
}

TEST_F(PortList, TheProbeEndsWithTheClosingCallWhichOpensNothing)
{
    PtyPair com65;
    PortMap map;
    map.Assign(3, com3.SlavePath());
    map.Assign(65, com65.SlavePath());
    PortMap::InstallForProcess(map);
    StartDialog();
    EXPECT_EQ(Entries(IDC_PORT), std::vector<std::string>{"COM3"}); // 65 is never listed
    EXPECT_EQ(dlg->SerialPort().GetPortNumber(), 65u);       // the closing call was made
    EXPECT_FALSE(dlg->SerialPort().IsPortHeld());
    EXPECT_TRUE(PortIsFree(65)); // and took no device, though COM65 names one
}

TEST_F(PortList, TheWindowMenuEndsWithASeparatorTheAboutItemAndTheCompanionWindows)
{
    std::unique_ptr<QMenu> menu(dlg->BuildSystemMenu(dlg.get()));
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 7);
    EXPECT_TRUE(actions[actions.size() - 7]->isSeparator());
    EXPECT_EQ(actions[actions.size() - 5]->text().toStdString(), "Trend...");
    EXPECT_EQ(actions[actions.size() - 4]->text().toStdString(), "Log to CSV...");
    EXPECT_EQ(actions[actions.size() - 3]->text().toStdString(), "Find module...");
    EXPECT_EQ(actions[actions.size() - 2]->text().toStdString(), "Loop check...");
    EXPECT_EQ(actions[actions.size() - 1]->text().toStdString(), "Panel...");
    QAction* about = actions[actions.size() - 6];
    EXPECT_EQ(about->text().toStdString(), "关于 Velmor Configuration(&A)...");
    about->trigger();
    const auto seen = watcher.TakeSeen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "About Velmor Configuration- - KVT-6150-C V1.0");
}

TEST_F(PortList, F1InTheAboutBoxShowsItsOwnHelp)
{
    // F1 in the About box: its own topic, in a box over it (the watcher is busy with the About
    // box meanwhile, so the help box is read and closed here).
    std::string helpCaption, helpText;
    watcher.onDialog = [&](QDialog* about) {
        QTimer::singleShot(50, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                helpCaption = box->windowTitle().toStdString();
                helpText = box->text().toStdString();
                box->done(QMessageBox::Ok);
            }
        });
        QTest::keyClick(about, Qt::Key_F1);
        about->done(QDialog::Accepted);
    };
    Click(IDC_HELP_BUTTON);
    EXPECT_EQ(watcher.TakeSeen().size(), 1u);
    EXPECT_EQ(helpCaption, "velmor-config Help");
    EXPECT_EQ(helpText, LoadResourceString(IDS_HELP_ABOUT));
    EXPECT_TRUE(dlg->isVisible());
}

} // namespace
