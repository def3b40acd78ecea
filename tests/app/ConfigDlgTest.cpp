#include "ConfigApp.h"
#include "ConfigDlg.h"
#include "PortMap.h"
#include "TtyDevice.h"
#include "Resources.h"
#include "resource.h"
#include "support/HexBytes.h"
#include "support/ModalWatcher.h"
#include "support/PtyPair.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <termios.h>

#include <memory>

namespace {

const int kRequestButtons[] = {IDC_CALL_MODULE, IDC_SET_PARITY, IDC_SET_BAUD, IDC_SET_MODE, IDC_SET_ID, IDC_READ};

// The dialog as it starts, with pseudo-terminals at COM3 and COM12 as the only ports.
class ConfigDialog : public ::testing::Test {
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
    QPushButton* Button(int id) { return qobject_cast<QPushButton*>(dlg->Control(id)); }
    QLineEdit* Box(int id) { return qobject_cast<QLineEdit*>(dlg->Control(id)); }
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
    void OpenCom3()
    {
        Click(IDC_OPEN);
        ASSERT_EQ(Text(IDC_OPEN), "Close");
    }
    // Sends `reply` for the request the dialog just sent, and waits for the status line.
    void Answer(const std::string& expectedRequest, const std::string& reply, const std::string& status)
    {
        EXPECT_EQ(Hex(com3.Read(8)), expectedRequest);
        com3.Write(Bytes(reply));
        EXPECT_TRUE(ProcessEventsUntil([&] { return Text(IDC_STATUS) == status; })) << Text(IDC_STATUS);
    }
    // True when another opener can take the port: nothing holds it.
    // Whether the device behind COM<number> can be taken now (nobody holds it).
    static bool PortIsFree(unsigned number)
    {
        TtyDevice probe;
        return probe.Open(PortMap::Process().PathOf(number).value_or(std::string()));
    }
    struct TestPortOwner : ISerialPortOwner {
        void PostToOwnerThread(std::function<void()>) override {}
        void OnSerialNotification(unsigned, uintptr_t, intptr_t) override {}
        void ShowCommError(const std::string&) override {}
    };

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

TEST_F(ConfigDialog, StartsWithEveryListFilledAndSelected)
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

TEST_F(ConfigDialog, WithoutPortsTheListIsEmptyAndNoClosingCallIsMade)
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

TEST_F(ConfigDialog, AnEmptyPortListSaysWhyInItsTooltip)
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

TEST_F(ConfigDialog, TheProbeEndsWithTheClosingCallWhichOpensNothing)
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

TEST_F(ConfigDialog, OpenUsesTheChosenSettingsAndShowsThem)
{
    Combo(IDC_PC_BAUD)->setCurrentIndex(4);   // 19200
    Combo(IDC_PC_PARITY)->setCurrentIndex(2); // Even
    Click(IDC_OPEN);
    EXPECT_EQ(Text(IDC_PORT_INFO), "19200,E,8,1");
    EXPECT_EQ(Text(IDC_OPEN), "Close");
    EXPECT_TRUE(dlg->SerialPort().IsMonitorAlive());
    termios t{};
    ASSERT_EQ(tcgetattr(com3.Master(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_EQ(t.c_cflag & PARODD, 0u);
    EXPECT_EQ(dlg->SerialPort().GetDCB().parity, 'E');
    EXPECT_EQ(dlg->SerialPort().GetPortNumber(), 3u);
    EXPECT_TRUE(BoxTexts().empty());

    Click(IDC_OPEN);
    EXPECT_EQ(Text(IDC_OPEN), "Open");
    EXPECT_EQ(Text(IDC_PORT_INFO), "");
    EXPECT_TRUE(PortIsFree(3));
}

TEST_F(ConfigDialog, OpenOnAnOccupiedPortSaysSoInTheApplicationsBox)
{
    TestPortOwner other;
    CSerialPort holder;
    ASSERT_TRUE(holder.OpenPort(&other, 3, 9600, 'N', 8, 1, EV_RXCHAR, 16));
    Click(IDC_OPEN);
    const auto seen = watcher.TakeSeen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "The serial port has been occupied!");
    EXPECT_EQ(seen[0].caption, "velmor-config");
    EXPECT_EQ(Text(IDC_OPEN), "Open");
    EXPECT_EQ(Text(IDC_PORT_INFO), "");
}

TEST_F(ConfigDialog, PollingWithoutAnOpenPortAsksForOne)
{
    Click(IDC_POLLING);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Please open the communication port (Serial port)!"});
    EXPECT_EQ(dlg->ArmedTimerInterval(POLL_TIMER_ID), 0u);
    EXPECT_EQ(Text(IDC_POLLING), "Polling");
}

TEST_F(ConfigDialog, PollingDisablesTheSixButtonsAndEachTickSendsOneRead)
{
    OpenCom3();
    Click(IDC_POLLING);
    EXPECT_EQ(Text(IDC_POLLING), "Stop Poll");
    EXPECT_EQ(dlg->ArmedTimerInterval(POLL_TIMER_ID), 500u);
    for (int id : kRequestButtons) EXPECT_FALSE(Button(id)->isEnabled()) << id;
    for (int id : {IDC_OPEN, IDC_QUIT, IDC_HELP_BUTTON, IDC_POLLING}) EXPECT_TRUE(Button(id)->isEnabled()) << id;
    EXPECT_TRUE(com3.Drain(100).empty()); // nothing is sent when polling starts

    for (int tick = 0; tick < 3; ++tick) {
        dlg->OnTimer(POLL_TIMER_ID);
        EXPECT_EQ(Hex(com3.Read(8)), "0103000000044409");
        EXPECT_TRUE(com3.Drain(50).empty());
        EXPECT_EQ(Text(IDC_STATUS), "No response!");
        EXPECT_EQ(dlg->Reply().kind, ReadInputs);
    }

    Click(IDC_POLLING);
    EXPECT_EQ(Text(IDC_POLLING), "Polling");
    EXPECT_EQ(dlg->ArmedTimerInterval(POLL_TIMER_ID), 0u);
    for (int id : kRequestButtons) EXPECT_TRUE(Button(id)->isEnabled()) << id;
}

TEST_F(ConfigDialog, ThePollingTimerSendsOneReadEvery500Ms)
{
    OpenCom3();
    Click(IDC_POLLING);
    // The real timer and event loop: ticks at 500 and 1000 ms, the next not before 1500.
    QTest::qWait(1250);
    EXPECT_EQ(Hex(com3.Drain(20)), "01030000000444090103000000044409");
    Click(IDC_POLLING);
}

TEST_F(ConfigDialog, CloseWhilePollingStopsPollingAndAsksForAPortAgain)
{
    OpenCom3();
    Click(IDC_POLLING);
    Click(IDC_OPEN);
    EXPECT_EQ(Text(IDC_OPEN), "Open");
    EXPECT_EQ(Text(IDC_POLLING), "Polling");
    EXPECT_EQ(Text(IDC_PORT_INFO), "");
    EXPECT_EQ(dlg->ArmedTimerInterval(POLL_TIMER_ID), 0u);
    for (int id : kRequestButtons) EXPECT_TRUE(Button(id)->isEnabled()) << id;
    Click(IDC_POLLING);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Please open the communication port (Serial port)!"});
}

TEST_F(ConfigDialog, CallModuleReadsTheParametersIntoTheLists)
{
    OpenCom3();
    Click(IDC_CALL_MODULE);
    EXPECT_EQ(Text(IDC_SEND_AREA), "01 03 00 A0 00 04 44 2B ");
    EXPECT_EQ(Text(IDC_STATUS), "No response!");
    Answer("010300A00004442B", "01030800050005000200016CD7", "[parameter] read success!");
    EXPECT_EQ(Combo(IDC_NEW_ID)->currentIndex(), 4);
    EXPECT_EQ(Combo(IDC_MOD_BAUD)->currentIndex(), 5);
    EXPECT_EQ(Combo(IDC_MOD_PARITY)->currentIndex(), 2);
    EXPECT_EQ(Combo(IDC_MODE)->currentIndex(), 1);
    EXPECT_EQ(Combo(IDC_MODULE_ID)->currentIndex(), 0);
    EXPECT_EQ(Text(IDC_RECV_AREA), "01 03 08 00 05 00 05 00 02 00 01 6C D7 ");
}

TEST_F(ConfigDialog, EveryWriteIsSentAndItsEchoConfirmed)
{
    OpenCom3();
    struct WriteCase {
        int button;
        const char* frame;
        const char* status;
    } writes[] = {
        {IDC_SET_ID, "010600A000014828", "[ID] write success!"},
        {IDC_SET_BAUD, "010600A100039829", "[Baud] write success!"},
        {IDC_SET_PARITY, "010600A200002828", "[Parity] write success!"},
        {IDC_SET_MODE, "010600A3000079E8", "[Conversion mode]write success!"},
    };
    for (const WriteCase& w : writes) {
        Click(w.button);
        Answer(w.frame, w.frame, w.status);
    }
    // A module that answers from another address fails the write.
    Click(IDC_SET_BAUD);
    Answer("010600A100039829", "020600A10003981A", "[Baud] write failure!");
}

TEST_F(ConfigDialog, ReadShowsTheFourInputsScaled)
{
    OpenCom3();
    Click(IDC_READ);
    Answer("0103000000044409", "0103080FA004D2FFFF00010DEF", "[AI] read success!");
    EXPECT_EQ(Text(IDC_AI0), "4");
    EXPECT_EQ(Text(IDC_AI1), "1.234");
    EXPECT_EQ(Text(IDC_AI2), "65.535");
    EXPECT_EQ(Text(IDC_AI3), "0.001");
    EXPECT_EQ(dlg->RawInputs(), (std::array<uint32_t, 4>{4000, 1234, 65535, 1}));
}

TEST_F(ConfigDialog, ExceptionReplyShowsTheFailureOfThePendingRequest)
{
    OpenCom3();
    Click(IDC_READ);
    Answer("0103000000044409", "018302C0F1", "[AI] read failure!");
    EXPECT_EQ(Text(IDC_AI0), "0");
}

TEST_F(ConfigDialog, RequestWithoutAPortStillShowsItsFrame)
{
    Click(IDC_SET_BAUD);
    EXPECT_EQ(Text(IDC_SEND_AREA), "01 06 00 A1 00 03 98 29 ");
    EXPECT_EQ(Text(IDC_STATUS), "No response!");
    EXPECT_EQ(Text(IDC_RECV_AREA), "");
    EXPECT_TRUE(com3.Drain(100).empty());
}

TEST_F(ConfigDialog, ValueBoxWithLettersPromptsButTheRequestGoesOutUnchanged)
{
    OpenCom3();
    Box(IDC_AI1)->setText("abc");
    Click(IDC_READ);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"请键入一个数。"});
    EXPECT_EQ(Hex(com3.Read(8)), "0103000000044409");
    EXPECT_EQ(dlg->focusWidget(), Box(IDC_AI1));
    EXPECT_EQ(Box(IDC_AI1)->selectedText().toStdString(), "abc");
}

TEST_F(ConfigDialog, ReceivedBytesAreEchoedEvenWhenTheExchangeRefusesAValueBox)
{
    OpenCom3();
    Click(IDC_READ);
    EXPECT_EQ(Hex(com3.Read(8)), "0103000000044409");
    Box(IDC_AI0)->setText("x");
    com3.Write(Bytes("0103080FA004D2FFFF00010DEF"));
    EXPECT_TRUE(ProcessEventsUntil([&] { return Text(IDC_STATUS) == "[AI] read success!"; }));
    EXPECT_EQ(Text(IDC_RECV_AREA), "01 03 08 0F A0 04 D2 FF FF 00 01 0D EF ");
    EXPECT_FALSE(BoxTexts().empty());
}

TEST_F(ConfigDialog, TypingInTheReceiveAreaBetweenReceivedBytesLosesNothing)
{
    OpenCom3();
    Click(IDC_READ);
    EXPECT_EQ(Hex(com3.Read(8)), "0103000000044409");
    com3.Write(Bytes("0102"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Text(IDC_RECV_AREA) == "01 02 "; }));
    QWidget* area = dlg->Control(IDC_RECV_AREA);
    area->setFocus();
    QTest::keyClick(area, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(area, "x");
    com3.Write(Bytes("03"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return dlg->ReceivedText().size() == 10; }));
    EXPECT_EQ(Text(IDC_RECV_AREA), "01 02 x03 ");
    EXPECT_EQ(dlg->ReceivedText(), "01 02 x03 ");
    // Typed in the middle while bytes keep coming.
    QTest::keyClick(area, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(area, "y");
    for (int i = 0; i < 50; ++i) com3.Write(Bytes("A5"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return dlg->ReceivedText().size() == 11 + 150; }));
    EXPECT_EQ(Text(IDC_RECV_AREA), dlg->ReceivedText());
    EXPECT_EQ(dlg->ReceivedText().substr(0, 11), "y01 02 x03 ");
}

TEST_F(ConfigDialog, EnterOutsideAPushButtonIsOkAndEscIsCancel)
{
    dlg->activateWindow();
    Combo(IDC_MODEL)->setFocus();
    QTest::keyClick(Combo(IDC_MODEL), Qt::Key_Return);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), IDOK);

    StartDialog();
    dlg->Control(IDC_SEND_AREA)->setFocus();
    QTest::keyClick(dlg->Control(IDC_SEND_AREA), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(dlg->result(), IDOK);

    StartDialog();
    QTest::keyClick(Combo(IDC_PORT), Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), IDCANCEL);

    StartDialog();
    dlg->close(); // the close box
    EXPECT_EQ(dlg->result(), IDCANCEL);
}

TEST_F(ConfigDialog, EnterOnAPushButtonClicksItAndARefusedValueKeepsTheDialogOpen)
{
    Button(IDC_READ)->setFocus();
    QTest::keyClick(Button(IDC_READ), Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(Text(IDC_SEND_AREA), "01 03 00 00 00 04 44 09 ");

    Box(IDC_AI2)->setText("");
    Box(IDC_AI0)->setFocus();
    QTest::keyClick(Box(IDC_AI0), Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"请键入一个数。"});
    EXPECT_EQ(dlg->focusWidget(), Box(IDC_AI2));
}

TEST_F(ConfigDialog, HelpButtonAndTheMenuItemOpenTheAboutBox)
{
    Click(IDC_HELP_BUTTON);
    auto seen = watcher.TakeSeen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "About Velmor Configuration- - KVT-6150-C V1.0");

    std::unique_ptr<QMenu> menu(dlg->BuildSystemMenu(dlg.get()));
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    QAction* about = actions.back();
    EXPECT_EQ(about->text().toStdString(), "关于 Velmor Configuration(&A)...");
    about->trigger();
    seen = watcher.TakeSeen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "About Velmor Configuration- - KVT-6150-C V1.0");

    dlg->OnSysCommand(IDM_ABOUT | 0x000F, 0); // the low four bits do not count
    EXPECT_EQ(watcher.TakeSeen().size(), 1u);
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(ConfigDialog, F1ShowsTheHelpOfTheActiveDialogWhereverTheFocusIs)
{
    // F1 on a list of the main dialog: the dialog does not handle it, the application does.
    QTest::keyClick(Combo(IDC_PORT), Qt::Key_F1);
    auto seen = watcher.TakeSeen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "velmor-config Help");
    EXPECT_EQ(seen[0].text, LoadResourceString(IDS_HELP_CONFIG));
    EXPECT_NE(seen[0].text.find("Call module"), std::string::npos);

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

TEST_F(ConfigDialog, QuitWhilePollingClosesThePortAndEndsTheDialog)
{
    OpenCom3();
    Click(IDC_POLLING);
    Click(IDC_QUIT);
    EXPECT_EQ(Text(IDC_POLLING), "Polling");
    EXPECT_EQ(dlg->ArmedTimerInterval(POLL_TIMER_ID), 0u);
    for (int id : kRequestButtons) EXPECT_FALSE(Button(id)->isEnabled()) << id; // not enabled again
    EXPECT_TRUE(PortIsFree(3));
    EXPECT_TRUE(ProcessEventsUntil([&] { return !dlg->isVisible(); }));
}

} // namespace
