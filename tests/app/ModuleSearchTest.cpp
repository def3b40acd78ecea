// Find module's walk on a line of the test's own: what it asks, when, and what it takes for a
// module. The line records the requests and the armed time-outs; the test plays the module.
#include "Crc16.h"
#include "ModuleSearch.h"
#include "ModuleSelections.h"
#include "SearchLease.h"
#include "SearchView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

class RecordingLine : public SearchLine {
public:
    bool SwitchTo(uint32_t baud, char parity, std::string&) override
    {
        switches.push_back({baud, parity});
        return true;
    }
    void Send(const uint8_t* bytes, size_t count) override { sent.emplace_back(bytes, bytes + count); }
    void ArmTimeout(int ms) override { armed.push_back(ms); }
    void Finished() override { finished = true; }

    std::vector<std::pair<uint32_t, char>> switches;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<int> armed;
    bool finished = false;
};

// A reply of function 3 from `id` carrying `regs`, with its check bytes.
std::vector<uint8_t> RegistersReply(uint8_t id, std::vector<uint16_t> regs)
{
    std::vector<uint8_t> frame = {id, 0x03, static_cast<uint8_t>(regs.size() * 2)};
    for (uint16_t r : regs) {
        frame.push_back(static_cast<uint8_t>(r >> 8));
        frame.push_back(static_cast<uint8_t>(r & 0xFF));
    }
    const uint16_t check = Crc16(frame.data(), static_cast<uint8_t>(frame.size()));
    frame.push_back(static_cast<uint8_t>(check >> 8));
    frame.push_back(static_cast<uint8_t>(check & 0xFF));
    return frame;
}

void Feed(ModuleSearch& search, const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes) search.ByteReceived(b);
}

SearchOptions OneSetting(int firstId, int lastId)
{
    SearchOptions o;
    o.bauds = {9600};
    o.parities = {'N'};
    o.firstId = firstId;
    o.lastId = lastId;
    return o;
}

TEST(ModuleSearchWalk, TheFirstQuestionWaitsForAQuietLineAndALateInputsReplyIsNoModule)
{
    RecordingLine line;
    ModuleSearch search(line);
    ASSERT_TRUE(search.Start(OneSetting(1, 1)));
    // The line is at the first setting, but nothing is asked before it has been quiet.
    ASSERT_EQ(line.switches.size(), 1u);
    EXPECT_TRUE(line.sent.empty());
    ASSERT_EQ(line.armed.size(), 1u);
    // A poll's late reply: inputs 1, 3, 0, 0 read exactly like ID 1's parameters.
    Feed(search, RegistersReply(1, {1, 3, 0, 0}));
    EXPECT_TRUE(line.sent.empty());
    EXPECT_EQ(line.armed.size(), 1u + 13u) << "silence is measured from the last byte heard";
    EXPECT_EQ(search.Discarded(), 13u);
    search.TimedOut();
    ASSERT_EQ(line.sent.size(), 1u);
    EXPECT_EQ(line.sent[0], (std::vector<uint8_t>{0x01, 0x03, 0x00, 0xA0, 0x00, 0x04, 0x44, 0x2B}));
    // Only a reply to the question itself makes a module.
    search.TimedOut();
    EXPECT_TRUE(line.finished);
    EXPECT_TRUE(search.Found().empty());
}

TEST(ModuleSearchWalk, AModuleThatAnswersItsQuestionIsFoundAtItsSetting)
{
    RecordingLine line;
    ModuleSearch search(line);
    ASSERT_TRUE(search.Start(OneSetting(6, 7)));
    search.TimedOut(); // the line was quiet
    ASSERT_EQ(line.sent.size(), 1u);
    search.TimedOut(); // ID 6 is silent
    ASSERT_EQ(line.sent.size(), 2u);
    EXPECT_EQ(line.sent[1][0], 7);
    Feed(search, RegistersReply(7, {7, 3, 0, 1}));
    // Taken once the line's silence after it (3.5 characters at 9600 baud: 3.65 ms) has passed:
    // a second module at the ID would answer within it.
    EXPECT_TRUE(search.Found().empty());
    EXPECT_FALSE(line.finished);
    EXPECT_EQ(line.armed.back(), 4);
    search.TimedOut();
    ASSERT_EQ(search.Found().size(), 1u);
    EXPECT_EQ(search.Found()[0].parameters.id, 7);
    EXPECT_EQ(search.Found()[0].parameters.mode, Mode::FourToTwenty);
    EXPECT_EQ(search.Found()[0].baud, 9600u);
    EXPECT_TRUE(line.finished);
}

// What cannot be one module at the ID asked is not listed: two answering at once, or one whose
// ID register names another address.
TEST(ModuleSearchWalk, TwoModulesAtOneIdOrAnIdRegisterThatNamesAnotherAreNoModuleFound)
{
    const std::vector<uint8_t> answers[] = {
        [] {
            auto both = RegistersReply(7, {7, 3, 0, 1});
            const auto second = RegistersReply(7, {7, 3, 2, 0});
            both.insert(both.end(), second.begin(), second.end());
            return both;
        }(),
        RegistersReply(7, {9, 3, 0, 1})};
    for (const auto& answer : answers) {
        RecordingLine line;
        ModuleSearch search(line);
        ASSERT_TRUE(search.Start(OneSetting(7, 7)));
        search.TimedOut(); // the line was quiet
        Feed(search, answer);
        search.TimedOut(); // the silence after it
        EXPECT_TRUE(line.finished);
        EXPECT_TRUE(search.Found().empty());
    }
}

// Noise on the line, or a byte that looks like the start of a long frame, never hides the reply
// behind it.
TEST(ModuleSearchWalk, AReplyBehindNoiseOrAFalseStartIsStillFound)
{
    const std::vector<uint8_t> before[] = {{0xFF, 0x00}, {0x07, 0x03, 0xF0}, {0x07, 0x83}};
    for (const auto& noise : before) {
        SCOPED_TRACE(noise.size());
        RecordingLine line;
        ModuleSearch search(line);
        ASSERT_TRUE(search.Start(OneSetting(7, 7)));
        search.TimedOut(); // the line was quiet
        ASSERT_EQ(line.sent.size(), 1u);
        Feed(search, noise);
        Feed(search, RegistersReply(7, {7, 3, 0, 1}));
        search.TimedOut(); // the silence after it
        ASSERT_EQ(search.Found().size(), 1u);
        EXPECT_EQ(search.Found()[0].parameters.id, 7);
    }
}

TEST(ModuleSearchWalk, AfterAReplyTheNextQuestionWaitsForTheLinesSilence)
{
    struct Case {
        uint32_t baud;
        char parity;
        int gapMs; // the frame gap, rounded up to the timer's milliseconds
    };
    const Case cases[] = {{1200, 'N', 30}, {9600, 'E', 5}, {19200, 'N', 2}, {115200, 'N', 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        RecordingLine line;
        auto now = std::chrono::steady_clock::now();
        ModuleSearch search(line, [&] { return now; });
        SearchOptions o = OneSetting(1, 2);
        o.bauds = {c.baud};
        o.parities = {c.parity};
        ASSERT_TRUE(search.Start(o));
        search.TimedOut(); // the line was quiet
        // The reply after the quiet wait, halfway through its own wait: after the request's time
        // on the wire (67 ms at 1200 baud).
        now += std::chrono::milliseconds(line.armed.front() + line.armed.back() / 2);
        const uint16_t parityIndex = c.parity == 'E' ? 2 : 0;
        Feed(search, RegistersReply(1, {1, static_cast<uint16_t>(ModuleBaudIndex(c.baud)), parityIndex, 0}));
        EXPECT_EQ(line.sent.size(), 1u) << "ID 2 is not asked at once";
        EXPECT_EQ(line.armed.back(), c.gapMs);
        search.TimedOut();
        ASSERT_EQ(search.Found().size(), 1u);
        ASSERT_EQ(line.sent.size(), 2u);
        EXPECT_EQ(line.sent[1][0], 2);
    }
}

// The window's rules, the same on both backends: the checked settings asked most common first,
// the buttons by the search's state, and the row "Use" takes.
TEST(SearchWindowRules, TheChecksAskTheirSettingsInTheSearchOrderAndUseTakesTheSelectedOrOnlyRow)
{
    SearchChoices choices;
    CheckSearchBauds(choices, {1200, 115200, 9600});
    CheckSearchParities(choices, {'E', 'N'});
    choices.firstId = 3;
    choices.lastId = 9;
    choices.modelIndex = 2;
    const SearchOptions o = SearchOptionsOf(choices);
    EXPECT_EQ(o.bauds, (std::vector<uint32_t>{9600, 115200, 1200}));
    EXPECT_EQ(o.parities, (std::vector<char>{'N', 'E'}));
    EXPECT_EQ(o.firstId, 3);
    EXPECT_EQ(o.lastId, 9);
    EXPECT_EQ(o.model, Model::V10) << "the list's Either is no model";

    struct Use {
        int selected, rows, taken;
    };
    for (const Use& u : {Use{-1, 0, -1}, Use{-1, 1, 0}, Use{-1, 3, -1}, Use{2, 3, 2}, Use{5, 3, -1}})
        EXPECT_EQ(SearchRowToUse(u.selected, u.rows), u.taken) << u.selected << " of " << u.rows;

    RecordingLine line;
    ModuleSearch search(line);
    SearchButtons b = SearchButtonsOf(search);
    EXPECT_TRUE(b.find && !b.cancel && !b.use) << "before a search";
    ASSERT_TRUE(search.Start(OneSetting(1, 2)));
    b = SearchButtonsOf(search);
    EXPECT_TRUE(!b.find && b.cancel && !b.use) << "while it runs";
    search.TimedOut();
    Feed(search, RegistersReply(1, {1, 3, 0, 0}));
    search.TimedOut(); // the silence after it: ID 1 is found, ID 2 asked
    search.Cancel();
    b = SearchButtonsOf(search);
    EXPECT_TRUE(b.find && !b.cancel && b.use) << "ended with a module found";
}

// The port lent to a search: one search at a time, the line's bytes to it only while it holds
// the port, and a cancel that ends the search, which gives the port back from inside it.
TEST(SearchLease, OneSearchHoldsThePortAndGivesItBackAsItWas)
{
    SearchLease lease;
    std::vector<uint8_t> got;
    EXPECT_FALSE(lease.Deliver(1)) << "no search: the byte is the dialog's";
    PortBeforeSearch before;
    before.port = 5;
    before.open = true;
    before.baud = 19200;
    before.polling = true;
    ASSERT_TRUE(lease.Take(before, [&](uint8_t b) { got.push_back(b); }, [&] { lease.GiveBack(); }));
    EXPECT_FALSE(lease.Take({}, nullptr, nullptr)) << "a second search while one runs";
    EXPECT_TRUE(lease.Deliver(0x11));
    EXPECT_EQ(got, std::vector<uint8_t>{0x11});
    lease.CancelSearch();
    EXPECT_FALSE(lease.Held());
    EXPECT_FALSE(lease.Deliver(0x22));
    EXPECT_EQ(lease.Before().port, 5u);
    EXPECT_EQ(lease.Before().baud, 19200u);
    EXPECT_TRUE(lease.Before().polling);
    EXPECT_FALSE(lease.GiveBack()) << "given back once";
}

} // namespace
