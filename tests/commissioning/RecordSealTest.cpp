// A record is sealed by the SHA-256 of its canonical JSON: any reader can tell a record changed
// after it was written, however consistently, from one only laid out anew; a record without a
// digest is not sealed. Digest vectors: FIPS 180-4's examples; the block-boundary lengths were
// worked out with Python's hashlib.
#include "LoopRecord.h"
#include "LoopRecordFile.h"
#include "LoopReport.h"
#include "Sha256.h"
#include "support/TestJson.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Checks the SHA-256 code against known digests, then the seal built on it, first through SealOf
// and then through ParseLoopRecord and the report. FailedRecord runs a small loop check and
// returns its JSON, the starting text for the seal tests, which read it back, edit it or lay it
// out again. The state of the seal travels in SavedLoopRecord beside the digest, and both are
// handed to LoopReportHtml.
TEST(Sha256, DigestsOfTheStandardsExamplesAndEachBlockBoundary)
{
    struct Case {
        std::string message;
        const char* digest;
    };
    // Padding adds a 0x80 byte and an 8-byte length, so 55 bytes just fill one 64-byte block (55 +
    // 9 = 64) and 56 need a second; 119 fill two (119 + 9 = 128) and 120 need a third. At 64 the
    // message fills a block and its padding takes another.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Sha256Hex(c.message), c.digest) << c.message.size() << " bytes";
}

// A check of AI0 at 0 and 100 %, the second point 0.1 mA off (0.5 % of span: it fails).
std::string FailedRecord()
{
    LoopCheckSettings s;
    s.inputs = {0};
    s.pointsPct = {0, 100};
    s.wireBreak = false;
    LoopCheck check(s);
    int64_t now = 0;
    for (const uint16_t raw : {uint16_t{0}, uint16_t{19900}}) {
        // Ten samples of a steady raw value, 250 ms apart; now ends one step past the last, so the
        // first point is captured at 2500 ms and the second starts from there, with time never
        // running back.
        for (const int64_t end = now + 2250; now <= end; now += 250) check.Sample(now, {raw, 0, 0, 0});
        check.Capture(now);
    }
    LoopRecordHeader header;
    header.port = "COM5";
    header.technician = "A. Tech";
    return LoopRecordJson(header, check);
}

TEST(RecordSeal, ARecordIsSealedAsWrittenAndLaidOutAnew)
{
    const std::string record = FailedRecord();
    std::string held;
    EXPECT_EQ(SealOf(record, &held), RecordSeal::Sealed);
    // SHA-256 gives 32 bytes, so 64 hex characters, and they must be the record's own digest
    // member.
    EXPECT_EQ(held.size(), 64u);
    EXPECT_EQ(Json::parse(record)["digest"].get<std::string>(), held);
    // Another program's layout of the same content (its keys in another order, other spacing).
    EXPECT_EQ(SealOf(Json::parse(record).dump(7)), RecordSeal::Sealed);
}

TEST(RecordSeal, AnyChangeAfterWritingIsTold)
{
    struct Case {
        const char* name;
        void (*edit)(Json&);
        RecordSeal seal;
    };
    const Case cases[] = {
        {"a reading edited with its result", [](Json& r) {
             // The 100 % point's reading, error and result change together with the input's and
             // the record's result, so the edited figures agree with each other and the digest has
             // to give the edit away.
             r["points"][1]["reading"] = 20.0;
             r["points"][1]["error_pct"] = 0.0;
             r["points"][1]["result"] = "pass";
             r["inputs"][0]["result"] = "pass";
             r["result"] = "pass";
         }, RecordSeal::Altered},
        {"the technician renamed", [](Json& r) { r["technician"] = "B. Other"; }, RecordSeal::Altered},
        {"a member added", [](Json& r) { r["approved"] = true; }, RecordSeal::Altered},
        {"the digest replaced by another", [](Json& r) { r["digest"] = std::string(64, '0'); }, RecordSeal::Altered},
        {"the digest no text", [](Json& r) { r["digest"] = 1; }, RecordSeal::Altered},
        {"no digest (an earlier program's record)", [](Json& r) { r.erase("digest"); }, RecordSeal::NotSealed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, so no edit carries into the next.
        Json record = Json::parse(FailedRecord());
        c.edit(record);
        const std::string text = record.dump(2);
        EXPECT_EQ(SealOf(text), c.seal);
        SavedLoopRecord saved;
        std::string error;
        // An altered or unsealed record is still read, even with a number as its digest; the state
        // of its seal comes back in saved.seal, not as an error.
        ASSERT_TRUE(ParseLoopRecord(text, saved, error)) << error;
        EXPECT_EQ(saved.seal, c.seal);
    }
}

TEST(RecordSeal, TheReportPrintsTheDigestOrSaysTheRecordWasAltered)
{
    const std::string record = FailedRecord();
    SavedLoopRecord saved;
    std::string error;
    ASSERT_TRUE(ParseLoopRecord(record, saved, error)) << error;
    std::unique_ptr<LoopCheck> found, left;
    ASSERT_TRUE(RebuildLoopChecks(saved, found, left, error)) << error;
    const std::string sealed = LoopReportHtml(saved.header, *found, left.get(), {saved.seal, saved.digest});
    EXPECT_NE(sealed.find("digest " + saved.digest.substr(0, 16)), std::string::npos);
    EXPECT_NE(sealed.find("<p class=\"verdict fail\">FAIL</p>"), std::string::npos);
    // The report a program writes beside its record names that record's digest.
    EXPECT_NE(LoopReportHtml(saved.header, *found).find("digest " + saved.digest.substr(0, 16)), std::string::npos);
    // The same check with only the seal's state changed: the report goes by the state it is given
    // and then prints neither verdict.
    const std::string altered = LoopReportHtml(saved.header, *found, left.get(), {RecordSeal::Altered, saved.digest});
    EXPECT_NE(altered.find("ALTERED AFTER IT WAS WRITTEN"), std::string::npos);
    EXPECT_EQ(altered.find("PASS"), std::string::npos);
    EXPECT_EQ(altered.find(">FAIL<"), std::string::npos);
    EXPECT_NE(LoopReportHtml(saved.header, *found, left.get(), {RecordSeal::NotSealed, ""}).find("Not sealed"),
              std::string::npos);
}

} // namespace
