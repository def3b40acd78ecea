// The verdict of each input read as the dialog makes them (requests that never wait), and what
// it leaves in the counts, the trend's store and the session log.
#include "ReadRecorder.h"

#include "Crc16.h"
#include "support/HexBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Appends the check bytes (high byte first, as the line carries them).
std::vector<uint8_t> Framed(std::vector<uint8_t> bytes)
{
    const uint16_t check = Crc16(bytes.data(), static_cast<uint8_t>(bytes.size()));
    bytes.push_back(static_cast<uint8_t>(check >> 8));
    bytes.push_back(static_cast<uint8_t>(check & 0xFF));
    return bytes;
}

std::vector<uint8_t> InputsReply(uint8_t id, uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    std::vector<uint8_t> bytes{id, 0x03, 0x08};
    for (uint16_t v : {a, b, c, d}) {
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    return Framed(bytes);
}

// The dialog's side of its reads and the channel's numbers: each request is queued as the next
// block, the channel takes it to the line at once, and each byte comes from the line with the
// block that was out when it came.
struct DialogSide {
    ReadRecorder recorder{1000};
    ModuleSelections selections;
    int64_t now = 1'000'000;
    uint64_t queued = 0; // the channel's QueuedBlock
    uint64_t sent = 0;   // and SentBlock

    // A read queued `after` ms after the last thing; the channel takes it at once unless told.
    void Send(int after = 500, bool taken = true)
    {
        const ReadContext read{"COM3", selections, 9600, 'N'};
        recorder.RequestQueued(++queued, &read, sent, now += after);
        if (taken) sent = queued;
    }
    // Another request (Call module, Set ID, ...).
    void SendOther(int after = 500)
    {
        recorder.RequestQueued(++queued, nullptr, sent, now += after);
        sent = queued;
    }
    void TakeQueued() { sent = queued; }
    void Receive(const std::vector<uint8_t>& bytes)
    {
        for (uint8_t byte : bytes) recorder.LineByte(byte, sent, now += 1);
    }
    // The dialog closes the port.
    void Close() { recorder.Interrupt(sent); }
};

struct VerdictCase {
    const char* name;
    std::vector<uint8_t> bytes;
    uint64_t ReadCounts::*count;
    const char* status;
};

TEST(ReadRecorder, EachReadGetsOneVerdictOnceItIsKnown)
{
    const VerdictCase cases[] = {
        {"inputs reply", InputsReply(1, 1000, 2000, 3000, 4000), &ReadCounts::replies, "ok"},
        {"silence", {}, &ReadCounts::noResponse, "no response"},
        {"damaged reply", [] { auto b = InputsReply(1, 1, 2, 3, 4); b[5] ^= 0x10; return b; }(),
         &ReadCounts::checkFailures, "check failure"},
        {"noise", Bytes("FF 00 12"), &ReadCounts::checkFailures, "check failure"},
        {"another module's reply", InputsReply(2, 1, 2, 3, 4), &ReadCounts::checkFailures, "check failure"},
        {"exception reply", Framed({0x01, 0x83, 0x02}), &ReadCounts::exceptions, "exception 02"},
        {"another module's exception", Framed({0x05, 0x83, 0x02}), &ReadCounts::checkFailures, "check failure"},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.name);
        DialogSide side;
        side.Send();
        side.Receive(c.bytes);
        side.Send(); // the next tick: once it is on the line, the first read's verdict is in
        side.recorder.LineMovedOn(side.sent);
        const ReadCounts& counts = side.recorder.Counts();
        EXPECT_EQ(counts.replies + counts.noResponse + counts.checkFailures + counts.exceptions, 1u);
        EXPECT_EQ(counts.*c.count, 1u);
        EXPECT_EQ(side.recorder.Store().Size(), c.count == &ReadCounts::replies ? 1u : 0u);
    }
}

TEST(ReadRecorder, ASampleIsInEngineeringUnitsOfTheModelAndModeWithItsMarks)
{
    DialogSide side;
    side.selections.mode = 1; // 4~20mA: 4 + raw x 16 / 20000
    side.Send();
    side.Receive(InputsReply(1, 0, 10000, 20000, static_cast<uint16_t>(-500)));
    ASSERT_EQ(side.recorder.Store().Size(), 1u);
    const TrendSample& s = side.recorder.Store().At(0);
    EXPECT_FLOAT_EQ(s.value[0], 4.0f);
    EXPECT_FLOAT_EQ(s.value[1], 12.0f);
    EXPECT_FLOAT_EQ(s.value[2], 20.0f);
    EXPECT_FLOAT_EQ(s.value[3], 3.6f);
    EXPECT_EQ(s.mark[3], RangeMark::FailureLow);
    EXPECT_EQ(s.mark[2], RangeMark::InRange);
    EXPECT_TRUE(side.recorder.FourToTwentyMode());
    EXPECT_EQ(side.recorder.Unit(), InputUnit::MilliAmpere);

    side.selections.model = 1; // V10: raw / 1000 V
    side.Send();
    side.Receive(InputsReply(1, 2500, 0, 0, 10000));
    EXPECT_FLOAT_EQ(side.recorder.Store().At(1).value[0], 2.5f);
    EXPECT_EQ(side.recorder.Unit(), InputUnit::Volt);
    EXPECT_FALSE(side.recorder.FourToTwentyMode());
}

TEST(ReadRecorder, BytesWithNoReadPendingChangeNothingAndResetForgetsCounts)
{
    DialogSide side;
    side.Receive(InputsReply(1, 1, 2, 3, 4)); // nothing sent
    side.Send();
    side.Receive(InputsReply(1, 1, 2, 3, 4));
    side.Receive(InputsReply(1, 9, 9, 9, 9)); // a second reply to the same read
    side.Close();
    side.Close();
    EXPECT_EQ(side.recorder.Counts().replies, 1u);
    EXPECT_EQ(side.recorder.Counts().noResponse, 0u);
    EXPECT_EQ(side.recorder.Store().Size(), 1u);

    side.recorder.Reset();
    EXPECT_EQ(side.recorder.Counts().replies, 0u);
    EXPECT_EQ(side.recorder.Store().Size(), 0u);
    EXPECT_EQ(side.recorder.Store().Stats(0).count, 0u);
}

TEST(ReadRecorder, RepliesTheDialogGetsToLateStillBelongToTheReadsTheyAnswer)
{
    // The dialog's thread was held (a file dialog opening): the next poll is queued before the
    // reply that came long ago is handed over, and the channel takes the poll only after it.
    DialogSide side;
    side.Send();
    side.Send(1000, false);
    side.Receive(InputsReply(1, 1, 2, 3, 4));
    side.TakeQueued();
    side.Receive(InputsReply(1, 5, 6, 7, 8));
    side.Send();
    side.recorder.LineMovedOn(side.sent);
    const ReadCounts& counts = side.recorder.Counts();
    EXPECT_EQ(counts.replies, 2u);
    EXPECT_EQ(counts.noResponse + counts.checkFailures + counts.exceptions + counts.interrupted, 0u);
    ASSERT_EQ(side.recorder.Store().Size(), 2u);
    EXPECT_FLOAT_EQ(side.recorder.Store().At(0).value[0], 0.001f);
    EXPECT_FLOAT_EQ(side.recorder.Store().At(1).value[0], 0.005f);
}

TEST(ReadRecorder, AReadTheDialogEndsBeforeItsReplyIsDueIsInterruptedNotUnanswered)
{
    // At 9600 baud a reply is due within the request's 8 ms and 39 ms more.
    struct Case {
        const char* name;
        int ms;    // from the read to what ends it
        bool close; // the port closes (else the next request goes out)
        uint64_t ReadCounts::*count;
    };
    const Case cases[] = {
        {"next request at once", 10, false, &ReadCounts::interrupted},
        {"next request after the reply was due", 100, false, &ReadCounts::noResponse},
        {"closed at once", 10, true, &ReadCounts::interrupted},
        // Its reply may wait for the dialog's thread: the dialog ended it.
        {"closed after the reply was due", 100, true, &ReadCounts::interrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogSide side;
        side.Send();
        if (c.close) {
            side.now += c.ms;
            side.Close();
        } else {
            side.SendOther(c.ms);
            side.recorder.LineMovedOn(side.sent);
        }
        const ReadCounts& counts = side.recorder.Counts();
        EXPECT_EQ(counts.*c.count, 1u);
        EXPECT_EQ(counts.noResponse + counts.checkFailures + counts.interrupted, 1u);
        EXPECT_FALSE(side.recorder.ReadPending());
    }
}

TEST(ReadRecorder, EveryVerdictIsARowOfTheLogInOrder)
{
    const fs::path path = fs::temp_directory_path() /
                          ("velmor-recorder-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".csv");
    DialogSide side;
    std::string error;
    ASSERT_TRUE(side.recorder.StartLog(path.string(), error)) << error;
    side.selections.moduleId = 6; // ID 7
    side.Send();
    side.Receive(InputsReply(7, 12000, 0, 0, 0));
    side.Send();
    side.Send();
    side.Receive(Framed({0x07, 0x83, 0x04}));
    side.recorder.StopLog();

    std::stringstream text;
    {
        std::ifstream in(path, std::ios::binary);
        text << in.rdbuf();
    }
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(text, line)) lines.push_back(line);
    fs::remove(path);
    ASSERT_EQ(lines.size(), 4u) << text.str();
    // The system's one sample format, byte for byte as velmor read --csv writes it.
    SampleRow expected;
    expected.port = "COM3";
    expected.id = 7;
    expected.status = "ok";
    SetSampleInputs(expected, Model::I20, Mode::ZeroToTwenty, {12000, 0, 0, 0});
    const size_t time = IsoUtcMs(0).size();
    EXPECT_EQ(lines[1].substr(time) + "\n", SampleCsvRow(expected).substr(time));
    EXPECT_NE(lines[1].find(",COM3,7,KVT-6150-I20,0~20mA,12000,0,0,0,12,0,0,0,mA,,ok\r"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(",COM3,7,KVT-6150-I20,0~20mA,,,,,,,,,,,no response\r"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(",exception 04\r"), std::string::npos) << lines[3];
}

TEST(ReadRecorder, ALogThatCannotBeWrittenStopsOnceWithItsReason)
{
    DialogSide side;
    std::string error;
    const fs::path missing = fs::temp_directory_path() / "velmor-no-such-folder" / "log.csv";
    EXPECT_FALSE(side.recorder.StartLog(missing.string(), error));
    EXPECT_FALSE(side.recorder.Logging());
    EXPECT_NE(error.find(missing.string()), std::string::npos);
    EXPECT_EQ(side.recorder.TakeLogFailure(), "");
}

} // namespace
