// The module catalogue: every surface's names and spellings of a model and a mode, the
// dialog's list indexes, the parameter registers and the spans come from one table.

#include "ModuleCatalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Names and list indexes are checked in both directions, so a model must survive the trip through
// its text and through its list position.
TEST(ModuleCatalogue, EachModelIsNamedReadAndListedAsEverySurfaceHasIt)
{
    struct Case {
        Model model;
        const char* name;
        const char* shortName;
        int listIndex;
        int registers;
        bool hasMode;
        InputUnit unit;
    };
    const Case cases[] = {
        {Model::I20, "KVT-6150-I20", "I20", 0, 4, true, InputUnit::MilliAmpere},
        {Model::V10, "KVT-6150-V10", "V10", 1, 3, false, InputUnit::Volt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::string(ModelName(c.model)), c.name);
        EXPECT_EQ(SpecOf(c.model).parameterRegisters, c.registers);
        EXPECT_EQ(SpecOf(c.model).hasMode, c.hasMode);
        EXPECT_EQ(SpecOf(c.model).unit, c.unit);
        EXPECT_EQ(ModelIndex(c.model), c.listIndex);
        EXPECT_EQ(ModelAt(c.listIndex), c.model);
        for (const char* text : {c.name, c.shortName}) {
            // Starts from the other model, so a parse that returns true without writing its output
            // fails the check on parsed.
            Model parsed = c.model == Model::I20 ? Model::V10 : Model::I20;
            EXPECT_TRUE(ParseModelName(text, parsed)) << text;
            EXPECT_EQ(parsed, c.model) << text;
        }
    }
    // A refused text must leave the output argument alone. Matching is exact: lower case, a name
    // without its model suffix and a trailing blank are all refused.
    Model untouched = Model::V10;
    for (const char* text : {"", "i20", "KVT-6150", "KVT-6150-I20 "}) EXPECT_FALSE(ParseModelName(text, untouched)) << text;
    EXPECT_EQ(untouched, Model::V10);
    // The request and reply rules read any index but 0 (nothing selected, too) as the V10.
    EXPECT_EQ(ModelAt(-1), Model::V10);
}

// One number serves as register value and as list index: 4~20mA is written as 1 and sits at index
// 1, so ModeRegister and ModeAt undo each other.
TEST(ModuleCatalogue, EachModeHasTheDialogsAndVelmorsSpellingAndItsRegisterValue)
{
    struct Case {
        Mode mode;
        const char* dialog;
        const char* velmor;
        int value;
    };
    for (const Case& c : {Case{Mode::ZeroToTwenty, "0~20mA", "0-20mA", 0}, Case{Mode::FourToTwenty, "4~20mA", "4-20mA", 1}}) {
        SCOPED_TRACE(c.dialog);
        // Wrapped in std::string so that the characters are compared and not the pointers.
        EXPECT_EQ(std::string(ModeText(c.mode, ModeSpelling::Dialog)), c.dialog);
        EXPECT_EQ(std::string(ModeText(c.mode, ModeSpelling::Velmor)), c.velmor);
        EXPECT_EQ(ModeRegister(c.mode), c.value);
        EXPECT_EQ(ModeAt(c.value), c.mode);
        // The parser takes both spellings without being told which one it gets, while ModeText
        // needs the spelling named.
        for (const char* text : {c.dialog, c.velmor}) {
            Mode parsed = Mode::None;
            EXPECT_TRUE(ParseModeText(text, parsed)) << text;
            EXPECT_EQ(parsed, c.mode);
        }
        EXPECT_EQ(ModeLabel(Model::I20, c.mode, ModeSpelling::Dialog), c.dialog);
        EXPECT_EQ(ModeLabel(Model::V10, c.mode, ModeSpelling::Dialog), "") << "a V10 has no mode";
    }
    // None has no text and yields a null pointer, so a caller must test for it before building a
    // string. The indexes just outside the list, -1 and 2, map to None.
    EXPECT_EQ(ModeText(Mode::None, ModeSpelling::Velmor), nullptr);
    EXPECT_EQ(ModeAt(-1), Mode::None);
    EXPECT_EQ(ModeAt(2), Mode::None);
    Mode untouched = Mode::FourToTwenty;
    for (const char* text : {"", "4-20ma", "0..20mA", "none"}) EXPECT_FALSE(ParseModeText(text, untouched)) << text;
    EXPECT_EQ(ModeRegister(Mode::None), -1);
}

TEST(ModuleCatalogue, SpansAndSignalBandsFollowTheModelAndMode)
{
    struct Case {
        Model model;
        Mode mode;
        double low, high;
        bool bands;
    };
    // I20 with 4~20mA is the one combination here with a low limit above zero and with signal
    // bands. An I20 without a mode falls back on the span from 0 to 20.
    const Case cases[] = {
        {Model::I20, Mode::ZeroToTwenty, 0, 20, false}, {Model::I20, Mode::FourToTwenty, 4, 20, true},
        {Model::I20, Mode::None, 0, 20, false},         {Model::V10, Mode::None, 0, 10, false},
        {Model::V10, Mode::FourToTwenty, 0, 10, false}, // a V10 has no mode, whatever the list says
    };
    for (const Case& c : cases) {
        // The register number labels the mode because None has no text: ModeText would give a null
        // pointer here.
        SCOPED_TRACE(std::string(ModelName(c.model)) + " " + std::to_string(ModeRegister(c.mode)));
        EXPECT_EQ(SpanLimits(c.model, c.mode).low, c.low);
        EXPECT_EQ(SpanLimits(c.model, c.mode).high, c.high);
        EXPECT_EQ(HasSignalBands(c.model, c.mode), c.bands);
    }
}

} // namespace
