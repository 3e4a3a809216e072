// Plan files as spreadsheets save them, and the refusals a technician can
// act on: each names the plan's line and field and what was expected.
#include "provision_plan.h"

#include <gtest/gtest.h>

namespace rezuz::ctl {
namespace {

TEST(Plan, ReadsWhatASpreadsheetSaves) {
    // A byte-order mark, CRLF line ends, quoted fields (one with a comma as
    // the decimal point), names in other letter cases.
    const Plan plan = parsePlan(
        "\xEF\xBB\xBF"
        "Address,Baud,Parity,Type,Low,High,Offset\r\n"
        "\"10\",19200,EVEN,pt100,-50,150,\"0,5\"\r\n"
        "# spare\r\n"
        "\r\n"
        "11,9600,None,tc_j,0,600,-1\r\n");
    ASSERT_EQ(plan.error, "");
    ASSERT_EQ(plan.rows.size(), 2U);
    const PlanRow& first = plan.rows[0];
    EXPECT_EQ(first.planLine, 2);
    EXPECT_EQ(first.row, 1);
    EXPECT_EQ(first.address, 10);
    // Parity is matched without regard to case, so EVEN reads as Parity::Even.
    EXPECT_EQ(first.setting, (LineSetting{19200, Parity::Even}));
    // The type is stored as a number, here 8 for pt100.
    EXPECT_EQ(first.measurement, (Measurement{8, -50, 150}));
    // "0,5" is half a degree, kept as 5 tenths.
    EXPECT_EQ(first.offsetTenths, 5);
    // key() writes parity in lower case, the type in its canonical spelling and the offset with a
    // decimal point, so "0,5" becomes 0.5 and -1 becomes -1.0.
    EXPECT_EQ(first.key(), "10,19200,even,Pt100,-50,150,0.5");
    EXPECT_EQ(plan.rows[1].planLine, 5);
    EXPECT_EQ(plan.rows[1].key(), "11,9600,none,TC_J,0,600,-1.0");
}

// Low 150 above high -50 is refused by default; allowReversedRange lets it through with the ends
// kept in the order given.
TEST(Plan, AReversedRangeIsWrittenOnlyWhenForced) {
    const char* text = "10,9600,none,Pt100,150,-50,0\n";
    EXPECT_NE(parsePlan(text).error.find("plan line 1, fields low and high: the range 150..-50"),
              std::string::npos)
        << parsePlan(text).error;
    const Plan forced = parsePlan(text, {.allowReversedRange = true});
    ASSERT_EQ(forced.error, "");
    EXPECT_EQ(forced.rows[0].measurement, (Measurement{8, 150, -50}));
}

TEST(Plan, OverARawTcpLineEveryRowKeepsTheServersSetting) {
    const PlanRules rawTcp{.fixedSetting = LineSetting{9600, Parity::None}};
    EXPECT_EQ(parsePlan("10,9600,none,Pt100,-50,150,0\n", rawTcp).error, "");
    const Plan moving =
        parsePlan("10,9600,none,Pt100,-50,150,0\n11,19200,even,Pt100,0,100,0\n", rawTcp);
    EXPECT_NE(moving.error.find("plan line 2, fields baud and parity: 19200/even cannot be "
                                "reached over a tcp:// line: it stays at its server's "
                                "setting, 9600/none for the bench"),
              std::string::npos)
        << moving.error;
}

// says is a fragment that must appear somewhere in the error.
struct BadPlan {
    const char* name;
    const char* text;
    const char* says;
};

class PlanErrors : public ::testing::TestWithParam<BadPlan> {};

// Any error leaves no rows at all, never a partial plan.
TEST_P(PlanErrors, NameTheLineTheFieldAndWhatWasExpected) {
    const Plan plan = parsePlan(GetParam().text);
    EXPECT_TRUE(plan.rows.empty());
    EXPECT_NE(plan.error.find(GetParam().says), std::string::npos) << plan.error;
}

INSTANTIATE_TEST_SUITE_P(
    Plans, PlanErrors,
    ::testing::Values(
        BadPlan{"Empty", "address,baud,parity,type,low,high,offset\r\n", "no rows"},
        BadPlan{"Fields", "10,19200,even,Pt100,-50,150\n", "line 1: 7 fields expected"},
        BadPlan{"Address", "\n0,9600,none,Pt100,0,100,0\n",
                "plan line 2, field address: '0' is outside 1..247"},
        BadPlan{"Baud", "10,9601,none,Pt100,0,100,0\n",
                "field baud: '9601' is not one of 1200 2400"},
        BadPlan{"Parity", "10,9600,mark,Pt100,0,100,0\n", "field parity: 'mark' is not none"},
        BadPlan{"Type", "10,9600,none,Pt1000,0,100,0\n",
                "field type: 'Pt1000' is not an input type (TC_K"},
        BadPlan{"RangeEnd", "10,9600,none,Pt100,0,40000,0\n",
                "field high: '40000' is outside -32768..32767"},
        BadPlan{"RangeFraction", "10,9600,none,Pt100,0.5,100,0\n",
                "field low: '0.5' is not a whole number"},
        BadPlan{"OffsetText", "10,9600,none,Pt100,0,100,x\n",
                "field offset: 'x' is not a number of degrees"},
        BadPlan{"OffsetRange", "10,9600,none,Pt100,0,100,3276.8\n",
                "field offset: 3276.8 is outside -3276.8..3276.7"},
        BadPlan{"Twice", "10,9600,none,Pt100,0,100,0\n10,9600,none,Pt100,0,100,0\n",
                "plan line 2, field address: 10 is planned already on line 1"},
        BadPlan{"UnclosedQuote", "10,9600,none,\"Pt100,0,100,0\n",
                "line 1: a quoted field is not closed"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rezuz::ctl
