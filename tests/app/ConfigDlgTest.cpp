// The main dialog on the line, on the backend of each platform: the Qt widgets on Linux, the
// Win32 controls under Wine (tests/support/DialogDriver.h), with the channel on a real line
// (tests/support/TestLines.h) whose other end the test plays.
#include "ConfigApp.h"
#include "ConfigDlg.h"
#include "Resources.h"
#include "resource.h"
#include "support/ConfigDialogHost.h"
#include "support/DialogDriver.h"
#include "support/HexBytes.h"
#include "support/TestLines.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

using namespace dialog_driver;

// The buttons that polling locks as a group. IDC_OPEN, IDC_QUIT, IDC_HELP_BUTTON and IDC_POLLING
// are left out because they stay usable while polling runs.
const int kRequestButtons[] = {IDC_CALL_MODULE, IDC_SET_PARITY, IDC_SET_BAUD, IDC_SET_MODE, IDC_SET_ID, IDC_READ};

// The dialog as it starts, with line 0's port chosen in its port list.
class ConfigDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but GoogleTest still calls TearDown, so
        // host.Stop() also runs when no dialog was started.
        ASSERT_TRUE(lines.Ready(0)) << "line 0 has no far end";
        StartDialog();
    }
    void TearDown() override { host.Stop(); }
    // A failed ASSERT returns from this helper alone; the caller carries on with its next
    // statement.
    void StartDialog() { ASSERT_TRUE(host.Start(com)); }

    std::string Text(int id) { return dlg->GetDlgItemText(id); }
    void Click(int id) { dialog_driver::Click(*dlg, id); }
    // Taking the boxes also empties the watcher's list, so each call reports the boxes shown since
    // the last take.
    std::vector<std::string> BoxTexts()
    {
        std::vector<std::string> out;
        for (const auto& seen : watcher->TakeSeen()) out.push_back(seen.text);
        return out;
    }
    // IDC_OPEN is a toggle whose caption names the next action, so "Close" proves that the port
    // was opened. A second click would close it again.
    void OpenLine()
    {
        Click(IDC_OPEN);
        ASSERT_EQ(Text(IDC_OPEN), "Close");
    }
    // Sends `reply` for the request the dialog just sent, and waits for the status line.
    void Answer(const std::string& expectedRequest, const std::string& reply, const std::string& status)
    {
        // The request is taken off the line before the reply is written, eight bytes being the
        // length of each request here. A sent request first sets the status to "No response!", so
        // waiting for `status` cannot be satisfied by the text of an earlier exchange.
        EXPECT_EQ(Hex(lines.Read(0, 8)), expectedRequest);
        lines.Write(0, Bytes(reply));
        EXPECT_TRUE(PumpUntil(*dlg, [&] { return Text(IDC_STATUS) == status; })) << Text(IDC_STATUS);
    }

    // Declaration order matters: `com` is initialised from `lines`, and the two references bind to
    // members of `host`. Destruction runs in reverse, so the host goes before the line it uses. As
    // references, `dlg` and `watcher` also follow whatever StartDialog puts in the host later.
    TestLines lines;
    const unsigned com = lines.Com(0);
    ConfigDialogHost host;
    std::unique_ptr<CConfigDlg>& dlg = host.dlg;
    std::unique_ptr<BoxWatch>& watcher = host.watcher;
};

// Gives a second CSerialPort the owner it needs for occupying the port; its notifications are
// dropped.
struct TestPortOwner : ISerialPortOwner {
    void PostToOwnerThread(std::function<void()>) override {}
    void OnSerialNotification(unsigned, uintptr_t, intptr_t) override {}
    void ShowCommError(const std::string&) override {}
};

TEST_F(ConfigDialog, OpenUsesTheChosenSettingsAndShowsThem)
{
    Choose(*dlg, IDC_PC_BAUD, 4);   // 19200
    Choose(*dlg, IDC_PC_PARITY, 2); // Even
    Click(IDC_OPEN);
    EXPECT_EQ(Text(IDC_PORT_INFO), "19200,E,8,1");
    EXPECT_EQ(Text(IDC_OPEN), "Close");
    EXPECT_TRUE(dlg->SerialPort().IsMonitorAlive());
    lines.ExpectDeviceAt(0, 19200, 'E');
    EXPECT_EQ(dlg->SerialPort().GetDCB().baud, 19200u);
    EXPECT_EQ(dlg->SerialPort().GetDCB().parity, 'E');
    EXPECT_EQ(dlg->SerialPort().GetPortNumber(), com);
    EXPECT_TRUE(BoxTexts().empty());

    Click(IDC_OPEN);
    EXPECT_EQ(Text(IDC_OPEN), "Open");
    EXPECT_EQ(Text(IDC_PORT_INFO), "");
    EXPECT_FALSE(dlg->SerialPort().IsPortHeld());
}

TEST_F(ConfigDialog, OpenOnAnOccupiedPortSaysSoInTheApplicationsBox)
{
    // A null result means that the platform can refuse a second open; otherwise the returned text
    // becomes the reason for skipping.
    if (const char* why = TestLines::WhyNoExclusiveOpen()) GTEST_SKIP() << why;
    // Declared before `holder` so that it outlives the port that was given its address.
    TestPortOwner other;
    CSerialPort holder;
    ASSERT_TRUE(holder.OpenPort(&other, com, 9600, 'N', 8, 1, EV_RXCHAR, 16));
    Click(IDC_OPEN);
    const auto seen = watcher->TakeSeen();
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
    // An interval of 0 stands for a timer that is not armed.
    EXPECT_EQ(dlg->ArmedTimerInterval(POLL_TIMER_ID), 0u);
    EXPECT_EQ(Text(IDC_POLLING), "Polling");
}

TEST_F(ConfigDialog, PollingDisablesTheSixButtonsAndEachTickSendsOneRead)
{
    OpenLine();
    Click(IDC_POLLING);
    EXPECT_EQ(Text(IDC_POLLING), "Stop Poll");
    EXPECT_EQ(dlg->ArmedTimerInterval(POLL_TIMER_ID), 500u);
    for (int id : kRequestButtons) EXPECT_FALSE(IsEnabled(*dlg, id)) << id;
    for (int id : {IDC_OPEN, IDC_QUIT, IDC_HELP_BUTTON, IDC_POLLING}) EXPECT_TRUE(IsEnabled(*dlg, id)) << id;
    EXPECT_TRUE(lines.Drain(0, 100).empty()); // nothing is sent when polling starts

    for (int tick = 0; tick < 3; ++tick) {
        // The tick is called directly, so the test needs no waiting and can tie one request to one
        // tick.
        dlg->OnTimer(POLL_TIMER_ID);
        // Address 01, function 03, first register 0000, count 0004, then the check bytes 44 09.
        // The drain that follows proves that no second request went out with it.
        EXPECT_EQ(Hex(lines.Read(0, 8)), "0103000000044409");
        EXPECT_TRUE(lines.Drain(0, 50).empty());
        EXPECT_EQ(Text(IDC_STATUS), "No response!");
        EXPECT_EQ(dlg->Reply().kind, ReadInputs);
    }

    Click(IDC_POLLING);
    EXPECT_EQ(Text(IDC_POLLING), "Polling");
    EXPECT_EQ(dlg->ArmedTimerInterval(POLL_TIMER_ID), 0u);
    for (int id : kRequestButtons) EXPECT_TRUE(IsEnabled(*dlg, id)) << id;
}

TEST_F(ConfigDialog, ThePollingTimerSendsOneReadEvery500Ms)
{
    OpenLine();
    Click(IDC_POLLING);
    // The real timer and event loop: ticks at 500 and 1000 ms, the next not before 1500.
    Pump(*dlg, 1250);
    Click(IDC_POLLING);
    EXPECT_EQ(Hex(lines.Drain(0, 20)), "01030000000444090103000000044409");
}

TEST_F(ConfigDialog, CloseWhilePollingStopsPollingAndAsksForAPortAgain)
{
    OpenLine();
    Click(IDC_POLLING);
    Click(IDC_OPEN);
    EXPECT_EQ(Text(IDC_OPEN), "Open");
    EXPECT_EQ(Text(IDC_POLLING), "Polling");
    EXPECT_EQ(Text(IDC_PORT_INFO), "");
    EXPECT_EQ(dlg->ArmedTimerInterval(POLL_TIMER_ID), 0u);
    // Closing the port gives the request buttons back, unlike quitting, which leaves them
    // disabled.
    for (int id : kRequestButtons) EXPECT_TRUE(IsEnabled(*dlg, id)) << id;
    Click(IDC_POLLING);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Please open the communication port (Serial port)!"});
}

TEST_F(ConfigDialog, CallModuleReadsTheParametersIntoTheLists)
{
    OpenLine();
    Click(IDC_CALL_MODULE);
    EXPECT_EQ(Text(IDC_SEND_AREA), "01 03 00 A0 00 04 44 2B ");
    EXPECT_EQ(Text(IDC_STATUS), "No response!");
    // After 01 03 and the byte count 08 come four registers: 0005, 0005, 0002 and 0001, for ID,
    // baud, parity and mode; 6C D7 are the check bytes.
    Answer("010300A00004442B", "01030800050005000200016CD7", "[parameter] read success!");
    // The ID list starts at 1, so ID 5 is row 4. The other three registers are used as row numbers
    // unchanged.
    EXPECT_EQ(Selected(*dlg, IDC_NEW_ID), 4);
    EXPECT_EQ(Selected(*dlg, IDC_MOD_BAUD), 5);
    EXPECT_EQ(Selected(*dlg, IDC_MOD_PARITY), 2);
    EXPECT_EQ(Selected(*dlg, IDC_MODE), 1);
    // The ID that was read goes to IDC_NEW_ID; the list IDC_MODULE_ID keeps its row.
    EXPECT_EQ(Selected(*dlg, IDC_MODULE_ID), 0);
    EXPECT_EQ(Text(IDC_RECV_AREA), "01 03 08 00 05 00 05 00 02 00 01 6C D7 ");
}

TEST_F(ConfigDialog, EveryWriteIsSentAndItsEchoConfirmed)
{
    OpenLine();
    struct WriteCase {
        int button;
        const char* frame;
        // Function 06 writes one register, and the four buttons cover A0 to A3, the same block
        // that Call module reads. A successful write is answered by an identical frame, which is
        // why one string serves as request and reply below.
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
    // The check bytes 98 1A are right for this frame, so it is the address 02 that makes the write
    // fail, not a damaged reply.
    Answer("010600A100039829", "020600A10003981A", "[Baud] write failure!");
}

TEST_F(ConfigDialog, ReadShowsTheFourInputsScaled)
{
    OpenLine();
    Click(IDC_READ);
    // Each register is an unsigned 16-bit value shown divided by 1000 without trailing zeros: 0FA0
    // is 4000 and shows "4", 04D2 is 1234 and shows "1.234", FFFF is 65535 and shows "65.535", not
    // a negative number.
    Answer("0103000000044409", "01088F5EF52DFA0A8366E1D439", "[AI] read success!");
    EXPECT_EQ(Text(IDC_AI0), "4");
    EXPECT_EQ(Text(IDC_AI1), "1.234");
    EXPECT_EQ(Text(IDC_AI2), "65.535");
    EXPECT_EQ(Text(IDC_AI3), "0.001");
    EXPECT_EQ(dlg->RawInputs(), (std::array<uint32_t, 4>{4000, 1234, 65535, 1}));
}

TEST_F(ConfigDialog, ExceptionReplyShowsTheFailureOfThePendingRequest)
{
    OpenLine();
    Click(IDC_READ);
    // 83 is function 03 with its high bit set, the mark of an exception, and 02 is the exception
    // code. The frame has five bytes, and the input boxes keep their values.
    Answer("0103000000044409", "018302C0F1", "[AI] read failure!");
    EXPECT_EQ(Text(IDC_AI0), "0");
}

TEST_F(ConfigDialog, RequestWithoutAPortStillShowsItsFrame)
{
    Click(IDC_SET_BAUD);
    EXPECT_EQ(Text(IDC_SEND_AREA), "01 06 00 A1 00 03 98 29 ");
    EXPECT_EQ(Text(IDC_STATUS), "No response!");
    EXPECT_EQ(Text(IDC_RECV_AREA), "");
    // The frame is built and displayed without a port, but no byte may reach the line.
    EXPECT_TRUE(lines.Drain(0, 100).empty());
}

TEST_F(ConfigDialog, ValueBoxWithLettersPromptsButTheRequestGoesOutUnchanged)
{
    OpenLine();
    SetText(*dlg, IDC_AI1, "abc");
    Click(IDC_READ);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"请键入一个数。"});
    EXPECT_EQ(Hex(lines.Read(0, 8)), "0103000000044409");
    // The refused box gets the focus with its whole text selected, so typing replaces it.
    EXPECT_TRUE(HasFocus(*dlg, IDC_AI1));
    EXPECT_EQ(SelectedText(*dlg, IDC_AI1), "abc");
}

TEST_F(ConfigDialog, ReceivedBytesAreEchoedEvenWhenTheExchangeRefusesAValueBox)
{
    OpenLine();
    Click(IDC_READ);
    EXPECT_EQ(Hex(lines.Read(0, 8)), "0103000000044409");
    // Set after the request has gone out, so that the refusal falls in the handling of the reply
    // and not in the click.
    SetText(*dlg, IDC_AI0, "x");
    lines.Write(0, Bytes("01088F5EF52DFA0A8366E1D439"));
    EXPECT_TRUE(PumpUntil(*dlg, [&] { return Text(IDC_STATUS) == "[AI] read success!"; }));
    EXPECT_EQ(Text(IDC_RECV_AREA), "01 03 08 0F A0 04 D2 FF FF 00 01 0D EF ");
    EXPECT_FALSE(BoxTexts().empty());
}

TEST_F(ConfigDialog, TypingInTheReceiveAreaBetweenReceivedBytesLosesNothing)
{
    OpenLine();
    Click(IDC_READ);
    EXPECT_EQ(Hex(lines.Read(0, 8)), "0103000000044409");
    lines.Write(0, Bytes("0102"));
    // Both bytes must be on display before the typing, because the caret position 6 is the end of
    // "01 02 ", three characters for each byte.
    ASSERT_TRUE(PumpUntil(*dlg, [&] { return Text(IDC_RECV_AREA) == "01 02 "; })) << Text(IDC_RECV_AREA);
    Select(*dlg, IDC_RECV_AREA, 6, 6);
    Type(*dlg, IDC_RECV_AREA, "x");
    lines.Write(0, Bytes("03"));
    // Six characters, the typed one and three for byte 03 make 10.
    ASSERT_TRUE(PumpUntil(*dlg, [&] { return dlg->ReceivedText().size() == 10; })) << dlg->ReceivedText();
    EXPECT_EQ(Text(IDC_RECV_AREA), "01 02 x03 ");
    EXPECT_EQ(dlg->ReceivedText(), "01 02 x03 ");
    // Typed at the beginning while bytes keep coming.
    Select(*dlg, IDC_RECV_AREA, 0, 0);
    Type(*dlg, IDC_RECV_AREA, "y");
    for (int i = 0; i < 50; ++i) lines.Write(0, Bytes("A5"));
    // The 11 characters so far include the typed "y"; 50 bytes add 150, so 161 in all. A lost byte
    // or keystroke would leave the size short and the wait would run out.
    ASSERT_TRUE(PumpUntil(*dlg, [&] { return dlg->ReceivedText().size() == 11 + 150; })) << dlg->ReceivedText().size();
    EXPECT_EQ(Text(IDC_RECV_AREA), dlg->ReceivedText());
    EXPECT_EQ(dlg->ReceivedText().substr(0, 11), "y01 02 x03 ");
}

TEST_F(ConfigDialog, EnterOutsideAPushButtonIsOkEscAndTheCloseBoxAreCancel)
{
    Press(*dlg, IDC_MODEL, Key::Enter);
    EXPECT_TRUE(Ended(*dlg));
    EXPECT_EQ(dlg->result(), IDOK);

    // The previous key ended the dialog, so each further way of ending it needs a fresh one.
    StartDialog();
    Press(*dlg, IDC_SEND_AREA, Key::KeypadEnter);
    EXPECT_TRUE(Ended(*dlg));
    EXPECT_EQ(dlg->result(), IDOK);

    StartDialog();
    Press(*dlg, IDC_PORT, Key::Escape);
    EXPECT_TRUE(Ended(*dlg));
    EXPECT_EQ(dlg->result(), IDCANCEL);

    StartDialog();
    CloseBox(*dlg);
    EXPECT_TRUE(Ended(*dlg));
    EXPECT_EQ(dlg->result(), IDCANCEL);
}

TEST_F(ConfigDialog, EnterOnAPushButtonClicksItAndARefusedValueKeepsTheDialogOpen)
{
    // No port is open, so the frame in the send area is the evidence that Enter clicked Read
    // instead of ending the dialog.
    Press(*dlg, IDC_READ, Key::Enter);
    EXPECT_FALSE(Ended(*dlg));
    EXPECT_EQ(Text(IDC_SEND_AREA), "01 03 00 00 00 04 44 09 ");

    SetText(*dlg, IDC_AI2, "");
    // Enter is pressed in IDC_AI0, yet the focus must move to IDC_AI2, the box whose value was
    // refused.
    Press(*dlg, IDC_AI0, Key::Enter);
    EXPECT_FALSE(Ended(*dlg));
    const auto seen = watcher->TakeSeen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "velmor-config");
    EXPECT_EQ(seen[0].text, "请键入一个数。");
    EXPECT_TRUE(HasFocus(*dlg, IDC_AI2));
}

TEST_F(ConfigDialog, TheHelpButtonAndTheAboutCommandOpenTheAboutBox)
{
    Click(IDC_HELP_BUTTON);
    dlg->OnSysCommand(IDM_ABOUT, 0);
    dlg->OnSysCommand(IDM_ABOUT | 0x000F, 0); // the low four bits do not count
    const auto seen = watcher->TakeSeen();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& box : seen) EXPECT_EQ(box.caption, "About Velmor Configuration- - KVT-6150-C V1.0");
    EXPECT_FALSE(Ended(*dlg));
}

TEST_F(ConfigDialog, F1ShowsTheHelpOfTheDialogWhereverTheFocusIs)
{
    for (const int id : {IDC_PORT, IDC_OPEN, IDC_AI0}) {
        Press(*dlg, id, Key::F1);
        // Taken inside the loop so that each control is held to exactly one help box.
        const auto seen = watcher->TakeSeen();
        ASSERT_EQ(seen.size(), 1u) << id;
        EXPECT_EQ(seen[0].caption, "velmor-config Help");
        EXPECT_EQ(seen[0].text, LoadResourceString(IDS_HELP_CONFIG));
    }
    // The comparison above would also hold if both texts were empty; this shows that the resource
    // has real content.
    EXPECT_NE(LoadResourceString(IDS_HELP_CONFIG).find("Call module"), std::string::npos);
    EXPECT_FALSE(Ended(*dlg));
}

TEST_F(ConfigDialog, QuitWhilePollingClosesThePortAndEndsTheDialog)
{
    OpenLine();
    Click(IDC_POLLING);
    Click(IDC_QUIT);
    EXPECT_EQ(Text(IDC_POLLING), "Polling");
    EXPECT_EQ(dlg->ArmedTimerInterval(POLL_TIMER_ID), 0u);
    for (int id : kRequestButtons) EXPECT_FALSE(IsEnabled(*dlg, id)) << id; // not enabled again
    EXPECT_FALSE(dlg->SerialPort().IsPortHeld());
    EXPECT_FALSE(dlg->SerialPort().IsMonitorAlive());
    // The port and buttons are checked straight after the click, while the end of the dialog is
    // awaited with events being pumped.
    EXPECT_TRUE(PumpUntil(*dlg, [&] { return Ended(*dlg); }));
}

} // namespace
