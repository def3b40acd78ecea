/*
 * Compares complete request frames, as hex, with fixed expected bytes, then checks rules that hold
 * across the kinds of request. A ModuleSelections value carries list indexes, BuildRequestFrame
 * turns them and a RequestKind into eight bytes, and Crc16 or RequestFrameText is run over the
 * result. Ids go out as index plus one, while baud rate and mode go out as the index itself.
 */
#include "Crc16.h"
#include "ModuleRequest.h"
#include "support/HexBytes.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

std::string FrameHex(const RequestFrame& f)
{
    return Hex(std::vector<uint8_t>(f.begin(), f.end()));
}

struct FrameCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    RequestKind kind;
    ModuleSelections selections;
    const char* frame;
};

class RequestFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(RequestFrames, AreByteExact)
{
    EXPECT_EQ(FrameHex(BuildRequestFrame(GetParam().kind, GetParam().selections)), GetParam().frame);
}

// The pointer to member lets a table row change one selection and keep the start values for the
// rest. Index 253 in moduleId, for example, gives the address byte 253 + 1 = 0xFE.
ModuleSelections With(int ModuleSelections::*field, int value)
{
    ModuleSelections s; // the dialog's start selections
    s.*field = value;
    return s;
}

// The first seven rows are the frames of the dialog's start selections.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestFrames,
    ::testing::Values(
        FrameCase{"CallModule", ReadParameters, {}, "010300A00004442B"},
        FrameCase{"CallModuleV10", ReadParameters, With(&ModuleSelections::model, 1), "010300A0000305E9"},
        FrameCase{"SetId", SetId, {}, "010600A000014828"},
        FrameCase{"SetBaud", SetBaud, {}, "010600A100039829"},
        FrameCase{"SetParity", SetParity, {}, "010600A200002828"},
        FrameCase{"Read", ReadInputs, {}, "0103000000044409"},
        FrameCase{"SetMode", SetMode, {}, "010600A3000079E8"},
        FrameCase{"NewId254", SetId, With(&ModuleSelections::newId, 253), "010600A000FE0868"},
        FrameCase{"ModBaud115200IsIndex7", SetBaud, With(&ModuleSelections::modBaud, 7), "010600A1000799EA"},
        FrameCase{"ModuleId254Read", ReadInputs, With(&ModuleSelections::moduleId, 253), "FE03000000045006"},
        FrameCase{"ModuleId254CallModule", ReadParameters, With(&ModuleSelections::moduleId, 253), "FE0300A000045024"},
        FrameCase{"NoModelSelectedAsksThree", ReadParameters, With(&ModuleSelections::model, -1), "010300A0000305E9"},
        FrameCase{"NoModuleIdSelectedAddressesZero", ReadInputs, With(&ModuleSelections::moduleId, -1), "00030000000445D8"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestFrames, ModuleIdOfEveryRequestIsTheAddressByte)
{
    ModuleSelections s;
    s.moduleId = 253;
    for (RequestKind kind : {SetId, SetBaud, SetParity, ReadParameters, ReadInputs, SetMode})
        EXPECT_EQ(BuildRequestFrame(kind, s)[0], 0xFE) << int(kind);
}

TEST(RequestFrames, EveryFrameChecksItself)
{
    ModuleSelections s;
    // Steps through 0, 17 and so on up to 238, so id + 1 fits the address byte. newId runs the
    // other way, from 253 down to 15, and never equals id, so a mix-up of the two shows in byte 0.
    for (int id = 0; id < 254; id += 17) {
        s.moduleId = id;
        s.newId = 253 - id;
        for (RequestKind kind : {SetId, SetBaud, SetParity, ReadParameters, ReadInputs, SetMode}) {
            const RequestFrame f = BuildRequestFrame(kind, s);
            EXPECT_EQ(f[0], id + 1);
            // A CRC run over data followed by its own check bytes leaves zero, so no expected
            // check value is needed.
            EXPECT_EQ(Crc16(f.data(), 8), 0) << FrameHex(f);
        }
    }
}

TEST(RequestFrames, TextIs24CharactersWithATrailingBlank)
{
    EXPECT_EQ(RequestFrameText(BuildRequestFrame(ReadParameters, {})), "01 03 00 A0 00 04 44 2B ");
}

} // namespace

namespace {

// Indexes far outside the lists (the functions take any int): the low 8 bits of index + 1 go
// out, without overflow.
TEST(RequestFramesAtTheEdges, ExtremeIndexesTakeTheLow8BitsOfIndexPlusOne)
{
    ModuleSelections s;
    s.moduleId = INT_MAX; // INT_MAX + 1 = 0x80000000 -> 0x00
    s.newId = INT_MAX;
    EXPECT_EQ(BuildRequestFrame(SetId, s)[0], 0x00);
    EXPECT_EQ(BuildRequestFrame(SetId, s)[5], 0x00);
    s.moduleId = INT_MIN; // INT_MIN + 1 = 0x80000001 -> 0x01
    // The baud rate goes out without the added one: the low 8 bits of INT_MIN itself are 0x00,
    // where index plus one would give 0x01.
    s.modBaud = INT_MIN;
    EXPECT_EQ(BuildRequestFrame(SetBaud, s)[0], 0x01);
    EXPECT_EQ(BuildRequestFrame(SetBaud, s)[5], 0x00);
    // As 32 bits, -1 is 0xFFFFFFFF, so the low byte sent is 0xFF.
    s.mode = -1;
    EXPECT_EQ(BuildRequestFrame(SetMode, s)[5], 0xFF);
}

} // namespace
