// A panel's plan written as the window saves it reads back as the same plan, whatever its
// cells hold.
#include "PanelPlan.h"

#include <gtest/gtest.h>

namespace {

// Parses a CSV plan, writes it out with PanelPlanCsv and parses that output again, then compares
// the two plans module by module and field by field. The two rows hold what is easily lost in
// writing: a comma, doubled quotes and a line break inside quoted cells, a negative range bound,
// and cells left empty.
TEST(PanelPlan, APlanWrittenReadsBackAsTheSamePlan)
{
    const std::string original =
        "module,id,baud,parity,model,mode,ai0,ai1,ai2,ai3,range0,range3,factory_id,factory_baud,factory_parity,"
        "work_order,asset\n"
        "\"AI, 01\",11,19200,even,I20,4-20mA,FT-101,,,\"TT \"\"104\"\"\",-10..10 V,0..2.5 bar,7,19200,odd,WO-1,\n"
        "AI-02,12,115200,none,V10,,,PT-102,,,,,,,,,\"asset\nwith a line\"\n";
    std::vector<PlannedModule> plan;
    PlanError error;
    ASSERT_TRUE(ParsePanelPlan(original, plan, error)) << error.Text("plan");
    std::vector<PlannedModule> again;
    ASSERT_TRUE(ParsePanelPlan(PanelPlanCsv(plan), again, error)) << error.Text("written") << PanelPlanCsv(plan);
    ASSERT_EQ(again.size(), plan.size());
    for (size_t i = 0; i < plan.size(); ++i) {
        SCOPED_TRACE(plan[i].tag);
        const PlannedModule &a = plan[i], &b = again[i];
        EXPECT_EQ(a.tag, b.tag);
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.baud, b.baud);
        EXPECT_EQ(a.parity, b.parity);
        EXPECT_EQ(a.model, b.model);
        EXPECT_EQ(a.mode, b.mode);
        EXPECT_EQ(a.loops, b.loops);
        // Equal sizes, with each input of a found in b, prove that both maps have the same inputs;
        // at() throws on one that b lacks.
        ASSERT_EQ(a.ranges.size(), b.ranges.size());
        for (const auto& [input, range] : a.ranges) {
            EXPECT_DOUBLE_EQ(range.low, b.ranges.at(input).low);
            EXPECT_DOUBLE_EQ(range.high, b.ranges.at(input).high);
            EXPECT_EQ(range.unit, b.ranges.at(input).unit);
        }
        EXPECT_EQ(a.factoryId, b.factoryId);
        EXPECT_EQ(a.factoryBaud, b.factoryBaud);
        EXPECT_EQ(a.factoryParity, b.factoryParity);
        EXPECT_EQ(a.workOrder, b.workOrder);
        EXPECT_EQ(a.asset, b.asset);
    }
    // Literal values, since comparing the two plans alone would miss a misreading that both parses
    // share.
    EXPECT_EQ(again[0].tag, "AI, 01");
    EXPECT_EQ(again[0].loops.at(3), "TT \"104\"");
    EXPECT_EQ(again[1].asset, "asset\nwith a line");
}

} // namespace
