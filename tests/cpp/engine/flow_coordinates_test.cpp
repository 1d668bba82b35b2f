/*
 * Tests how the flow functions turn a natal chart into year, month, day and hour flow positions,
 * and how they reject bad input. The fixture builds one chart from the flow fixture tables, with
 * its life palace in branch 5. Each level builds on the one above it: a monthly record feeds
 * daily_flow, and a daily record feeds the hourly functions. Refusal cases check that the call
 * returns -1 and leaves the output record as it was. The last test spoils one field of a copied
 * chart and expects every entry point to refuse it.
 */
#include "ziwei_astrology/engine/flow_coordinates.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "engine/flow_chart_fixture.hpp"

namespace morvek::ziwei {
namespace {

// Palace branches run backwards from this branch, so branch b is palace (5 - b) mod 12.
constexpr std::uint8_t kLife = 5;

class FlowCoordinatesTest : public ::testing::Test {
protected:
    // The chart is built only when sealing succeeded; otherwise it stays default and SetUp stops
    // the test before anything dereferences a null table pointer.
    FlowCoordinatesTest()
        : tables_(CompiledTables::seal(test_support::flow_fixture_tables())),
          chart_(tables_ ? test_support::shaped_chart({.life = kLife}, *tables_) : NatalChart{}) {}
    void SetUp() override { ASSERT_NE(tables_, nullptr); }

    // Inverse of palaces_from for this chart: for example, branch 7 gives (5 - 7 + 12) % 12 = 10.
    static std::uint8_t palace_index(std::uint8_t branch) {
        return static_cast<std::uint8_t>((kLife - branch + 12) % 12);
    }

    // Also checks that the palace index agrees with the branch through the chart's palace order,
    // not only with level, stem and branch.
    void expect_position(const FlowPosition& position, std::uint8_t level, std::uint8_t stem,
                         std::uint8_t branch) const {
        EXPECT_EQ(position.level, level);
        EXPECT_EQ(position.stem, stem);
        EXPECT_EQ(position.branch, branch);
        EXPECT_EQ(position.palace_index, palace_index(branch));
    }

    // A flow month of 2020 (geng-zi) for a birth in month 1 at hour branch
    // `birth_hour`: month 1 stands in that branch.
    MonthlyFlow month_of(std::uint8_t birth_hour, std::uint8_t count) const {
        // Year 2020 has branch 0, and the birth month is 1, so the first month's branch equals
        // birth_hour; `count` is both the month and the count, and the leap flag is 0.
        MonthlyFlow month;
        EXPECT_EQ(monthly_flow(chart_, 2020, count, count, 0, 1, birth_hour, &month), 0);
        return month;
    }

    // The month comes from month_of(3, 1), so it stands in mao (3), and day d then stands in (3 +
    // d - 1) % 12.
    DailyFlow day_at(std::uint8_t day_stem, std::uint8_t day) const {
        DailyFlow flow;
        EXPECT_EQ(daily_flow(chart_, month_of(3, 1), day, day_stem, &flow), 0);
        return flow;
    }

    std::shared_ptr<const CompiledTables> tables_;
    NatalChart chart_;
};

// Expected pillars are (year - 4) mod 10 and (year - 4) mod 12 as non-negative remainders of the
// exact difference. For example, -1 gives -5, so stem 5 and branch 7. At INT32_MIN the difference
// -2147483652 is a multiple of 12, which gives branch 0 and stem 8.
TEST_F(FlowCoordinatesTest, YearlyFlowFollowsTheYearPillar) {
    const struct Case {
        std::int32_t year;
        std::uint8_t stem, branch;
    } cases[] = {
        {4, 0, 0},    {3, 9, 11},   {-1, 5, 7},
        {63, 9, 11},  {2020, 6, 0}, {std::numeric_limits<std::int32_t>::min(), 8, 0},
        {std::numeric_limits<std::int32_t>::max(), 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        YearlyFlow flow;
        ASSERT_EQ(yearly_flow(chart_, c.year, &flow), 0);
        expect_position(flow.position, kYearFlow, c.stem, c.branch);
        EXPECT_EQ(flow.year, c.year);
    }
    // A null output is refused even for a valid year.
    EXPECT_EQ(yearly_flow(chart_, 4, nullptr), -1);
}

// The first month's branch is the year branch minus (birth month - 1) plus the birth hour: 2024 is
// chen (4), so 4 - 11 + 11 = 4. The month's branch is first + count - 1, so 4 + 11 = 15 gives 3.
// The stem is ((year stem % 5) * 2 + 2 + count - 1) % 10: a jia year gives 2 + 11 = 13, so 3.
TEST_F(FlowCoordinatesTest, MonthlyFlowCountsFromTheBirthMonthAndHour) {
    const struct Case {
        const char* name;
        std::int32_t year;
        std::uint8_t birth_month, birth_hour, count;
        std::uint8_t first, branch, stem;
    } cases[] = {
        {"zi year, month 1 at zi", 2020, 1, 0, 1, 0, 0, 4},
        {"birth month 3 at yin", 2020, 3, 2, 1, 0, 0, 4},
        {"birth month 2 at zi", 2020, 2, 0, 1, 11, 11, 4},
        {"fifth month", 2020, 1, 0, 5, 0, 4, 8},
        {"count 13 where 1 is, two stems on", 2020, 1, 0, 13, 0, 0, 6},
        {"jia year opens with bing", 1984, 1, 0, 1, 0, 0, 2},
        {"chen year, month 12 at hai", 2024, 12, 11, 12, 4, 3, 3},
        {"year -1", -1, 1, 0, 1, 7, 7, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Count 13 is accepted, but the month itself cannot exceed 12, so this case passes month
        // 12.
        const std::uint8_t month = c.count > 12 ? 12 : c.count;
        MonthlyFlow flow;
        ASSERT_EQ(monthly_flow(chart_, c.year, month, c.count, 7, c.birth_month, c.birth_hour, &flow), 0);
        expect_position(flow.position, kMonthFlow, c.stem, c.branch);
        EXPECT_EQ(flow.first_month_branch, c.first);
        EXPECT_EQ(flow.year, c.year);
        EXPECT_EQ(flow.effective_year, c.year);
        EXPECT_EQ(flow.month, month);
        EXPECT_EQ(flow.effective_month, month);
        EXPECT_EQ(flow.month_sequence, c.count);
        EXPECT_EQ(flow.palace_month_index, c.count);
        // Count 1 has building branch 2 (yin), and count 12 wraps to 1.
        EXPECT_EQ(flow.building_branch, (c.count + 1) % 12);
        EXPECT_EQ(flow.is_leap, 7) << "the leap flag is carried, not examined";
    }
}

// Each case puts one argument out of range: month and birth month must be 1..12, count 1..13 and
// birth hour 0..11. The year 4242 left in place shows that a refusal writes nothing.
TEST_F(FlowCoordinatesTest, MonthlyFlowRangeChecks) {
    const struct Case {
        std::uint8_t month, count, birth_month, birth_hour;
    } cases[] = {
        {0, 1, 1, 0}, {13, 1, 1, 0}, {1, 0, 1, 0}, {1, 14, 1, 0},
        {1, 1, 0, 0}, {1, 1, 13, 0}, {1, 1, 1, 12},
    };
    for (const Case& c : cases) {
        MonthlyFlow flow;
        flow.year = 4242;
        EXPECT_EQ(monthly_flow(chart_, 2020, c.month, c.count, 0, c.birth_month, c.birth_hour, &flow), -1)
            << int(c.month) << " " << int(c.count) << " " << int(c.birth_month) << " " << int(c.birth_hour);
        EXPECT_EQ(flow.year, 4242);
    }
    EXPECT_EQ(monthly_flow(chart_, 2020, 1, 1, 0, 1, 0, nullptr), -1);
}

// The first month follows the effective year, not the year: 2020 has branch 0, so 0 - (5 - 1) + 5
// = 1, while 2019 (branch 11) would give 0.
TEST_F(FlowCoordinatesTest, LunarMonthlyFlowByNumberingAndLeapFlag) {
    // Year 2020 with a birth in month 5 at the si hour: month 1 stands in chou.
    const struct Case {
        const char* name;
        std::uint8_t month, effective, sequence, leap, building, numbering;
        std::uint8_t branch, stem, count;
    } cases[] = {
        {"leap month by its effective month", 4, 4, 5, 1, 5, 1, 4, 7, 4},
        {"leap month by its sequence", 4, 4, 5, 1, 5, 0, 5, 7, 5},
        {"leap month counted as the next", 4, 5, 5, 1, 5, 1, 5, 8, 5},
        {"ordinary month by its sequence", 5, 5, 6, 0, 6, 0, 6, 8, 6},
        {"ordinary month by its effective month", 5, 5, 6, 0, 6, 1, 5, 8, 5},
        {"yin month has month index 0", 1, 1, 1, 0, 2, 0, 1, 4, 1},
        {"chou month has month index 11", 12, 12, 13, 0, 1, 0, 1, 5, 13},
        {"sequence 15 comes round", 12, 12, 15, 0, 1, 0, 3, 5, 15},
        {"only bit 0 marks a leap month", 4, 4, 5, 2, 6, 0, 5, 8, 5},
        {"bit 0 of a wider flag", 4, 4, 5, 3, 6, 0, 5, 7, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonthlyFlow flow;
        // Numbering 1 counts by the effective month and 0 by the sequence, and the branch is 1 +
        // count - 1. A leap month (bit 0 of the flag set) takes its stem from the effective month:
        // with leap 3 and effective month 4 the stem is 4 + 3 = 7. Otherwise the stem comes from
        // the building branch's index from yin: with leap 2 and building branch 6 the stem is 4 +
        // 4 = 8.
        ASSERT_EQ(lunar_monthly_flow(chart_, 2019, 2020, c.month, c.effective, c.sequence, c.leap,
                                     c.building, c.numbering, 5, 5, &flow),
                  0);
        expect_position(flow.position, kMonthFlow, c.stem, c.branch);
        EXPECT_EQ(flow.first_month_branch, 1);
        EXPECT_EQ(flow.palace_month_index, c.count);
        EXPECT_EQ(flow.year, 2019);
        EXPECT_EQ(flow.effective_year, 2020);
        EXPECT_EQ(flow.month, c.month);
        EXPECT_EQ(flow.effective_month, c.effective);
        EXPECT_EQ(flow.month_sequence, c.sequence);
        EXPECT_EQ(flow.is_leap, c.leap);
        EXPECT_EQ(flow.building_branch, c.building);
    }
}

// Each case breaks one range: building branch 0..11, numbering 0 or 1, months 1..12, sequence
// 1..15, birth month from 1, birth hour 0..11.
TEST_F(FlowCoordinatesTest, LunarMonthlyFlowRangeChecks) {
    const struct Case {
        const char* name;
        std::uint8_t month, effective, sequence, building, numbering, birth_month, birth_hour;
    } cases[] = {
        {"building branch 12", 1, 1, 1, 12, 0, 1, 0}, {"numbering 2", 1, 1, 1, 2, 2, 1, 0},
        {"month 0", 0, 1, 1, 2, 0, 1, 0},             {"month 13", 13, 1, 1, 2, 0, 1, 0},
        {"effective month 0", 1, 0, 1, 2, 0, 1, 0},   {"effective month 13", 1, 13, 1, 2, 0, 1, 0},
        {"sequence 0", 1, 1, 0, 2, 0, 1, 0},          {"sequence 16", 1, 1, 16, 2, 0, 1, 0},
        {"birth month 0", 1, 1, 1, 2, 0, 0, 0},       {"birth hour 12", 1, 1, 1, 2, 0, 1, 12},
    };
    for (const Case& c : cases) {
        MonthlyFlow flow;
        flow.year = 4242;
        EXPECT_EQ(lunar_monthly_flow(chart_, 2020, 2020, c.month, c.effective, c.sequence, 0,
                                     c.building, c.numbering, c.birth_month, c.birth_hour, &flow),
                  -1)
            << c.name;
        EXPECT_EQ(flow.year, 4242) << c.name;
    }
    EXPECT_EQ(lunar_monthly_flow(chart_, 2020, 2020, 1, 1, 1, 0, 2, 0, 1, 0, nullptr), -1);
}

TEST_F(FlowCoordinatesTest, DailyFlowCountsOnFromTheMonthPalace) {
    // The birth hour is 0 and the count 5, so the first month is zi and month 5 is 0 + 4 = chen.
    const MonthlyFlow month = month_of(0, 5);  // stands in chen (4)
    const struct Case {
        std::uint8_t day, branch;
    } cases[] = {{1, 4}, {2, 5}, {12, 3}, {13, 4}, {33, 0}};
    // A day stands in the month branch + day - 1: day 12 gives 15 % 12 = 3, and day 33 gives 36 %
    // 12 = 0. The day stem is copied as given.
    for (const Case& c : cases) {
        DailyFlow flow;
        ASSERT_EQ(daily_flow(chart_, month, c.day, 7, &flow), 0) << int(c.day);
        expect_position(flow.position, kDayFlow, 7, c.branch);
        EXPECT_EQ(flow.day, c.day);
    }

    MonthlyFlow not_a_month = month;
    not_a_month.position.level = kYearFlow;
    MonthlyFlow bad_stem = month;
    bad_stem.position.stem = 10;
    MonthlyFlow bad_branch = month;
    bad_branch.position.branch = 12;
    // Each case holds a reference to a month record that lives for the whole loop, so each variant
    // is spoiled in one field only.
    const struct Refusal {
        const char* name;
        const MonthlyFlow& month;
        std::uint8_t day, day_stem;
    } refusals[] = {
        {"day 0", month, 0, 7},          {"day 34", month, 34, 7},
        {"day stem 10", month, 1, 10},   {"a year record", not_a_month, 1, 7},
        {"month stem 10", bad_stem, 1, 7}, {"month branch 12", bad_branch, 1, 7},
    };
    for (const Refusal& r : refusals) {
        DailyFlow flow;
        flow.day = 99;
        EXPECT_EQ(daily_flow(chart_, r.month, r.day, r.day_stem, &flow), -1) << r.name;
        EXPECT_EQ(flow.day, 99) << r.name;
    }
    EXPECT_EQ(daily_flow(chart_, month, 1, 7, nullptr), -1);
}

TEST_F(FlowCoordinatesTest, HourlyFlowNeedsAMatchingRatSegment) {
    // day_at(4, 3) puts month 1 in mao (3) and day 3 in 3 + 2 = 5.
    const DailyFlow day = day_at(4, 3);  // month 1 in mao (3), day 3 in si (5)
    ASSERT_EQ(day.position.branch, 5);
    const struct Case {
        const char* name;
        std::uint8_t stem, branch, segment;
        bool accepted;
    } cases[] = {
        {"zi hour as one rat hour", 0, 0, 1, true},
        {"early rat hour", 0, 0, 2, true},
        {"late rat hour", 2, 0, 3, true},
        {"zi hour without a segment", 0, 0, 0, false},
        {"segment 4", 0, 0, 4, false},
        {"si hour", 1, 5, 0, true},
        {"si hour with a rat segment", 1, 5, 1, false},
        {"hai hour", 9, 11, 0, true},
        {"pillar of mixed parity", 1, 2, 0, false},
        {"stem 10", 10, 0, 1, false},
        {"branch 12", 0, 12, 0, false},
    };
    // The zi hour needs rat segment 1..3, any other hour needs segment 0, and a stem and branch of
    // different parity are refused. Zi-hour stems 0 and 2 are both accepted on the same day, so
    // these cases do not test the stem against the day.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HourlyFlow flow;
        flow.hour_branch = 99;
        const std::int32_t status = hourly_flow(chart_, day, c.stem, c.branch, c.segment, &flow);
        if (!c.accepted) {
            EXPECT_EQ(status, -1);
            EXPECT_EQ(flow.hour_branch, 99);
            continue;
        }
        ASSERT_EQ(status, 0);
        // The hour stands in the day's branch plus the hour branch: hai (11) gives 16 % 12 = 4.
        expect_position(flow.position, kHourFlow, c.stem, (5 + c.branch) % 12);
        EXPECT_EQ(flow.hour_branch, c.branch);
        EXPECT_EQ(flow.rat_segment, c.segment);
    }
    DailyFlow not_a_day = day;
    not_a_day.position.level = kMonthFlow;
    HourlyFlow flow;
    EXPECT_EQ(hourly_flow(chart_, not_a_day, 0, 0, 1, &flow), -1);
    EXPECT_EQ(hourly_flow(chart_, day, 0, 0, 1, nullptr), -1);
}

TEST_F(FlowCoordinatesTest, HourlyFlowFromBranchTakesTheFiveRatsStem) {
    const struct Case {
        std::uint8_t day_stem, hour_branch, stem, segment;
    } cases[] = {{0, 0, 0, 1}, {5, 0, 0, 1}, {3, 5, 1, 0}, {9, 11, 9, 0}, {1, 1, 3, 0}};
    for (const Case& c : cases) {
        const DailyFlow day = day_at(c.day_stem, 1);  // stands in mao (3)
        HourlyFlow flow;
        ASSERT_EQ(hourly_flow_from_branch(chart_, day, c.hour_branch, &flow), 0);
        expect_position(flow.position, kHourFlow, c.stem, (3 + c.hour_branch) % 12);
        EXPECT_EQ(flow.hour_branch, c.hour_branch);
        EXPECT_EQ(flow.rat_segment, c.segment);
    }
    const DailyFlow day = day_at(0, 1);
    DailyFlow not_a_day = day;
    not_a_day.position.level = kHourFlow;
    HourlyFlow flow;
    EXPECT_EQ(hourly_flow_from_branch(chart_, day, 12, &flow), -1);
    EXPECT_EQ(hourly_flow_from_branch(chart_, not_a_day, 0, &flow), -1);
    EXPECT_EQ(hourly_flow_from_branch(chart_, day, 0, nullptr), -1);
}

TEST_F(FlowCoordinatesTest, UnusableChartsAreRefusedEverywhere) {
    // These records come from the intact chart, so each refusal below can come only from the
    // spoiled chart.
    const MonthlyFlow month = month_of(0, 1);
    const DailyFlow day = day_at(0, 1);
    // Each spoiler puts one field out of range: gender 2, palace stem 10, body palace 12 or palace
    // branch 12.
    const std::function<void(NatalChart&)> spoilers[] = {
        [](NatalChart& c) { c.gender = 2; },
        [](NatalChart& c) { c.palace_stems[0] = 10; },
        [](NatalChart& c) { c.body_palace = 12; },
        [](NatalChart& c) { c.anchors.palace_branches[0] = 12; },
    };
    for (const auto& spoil : spoilers) {
        // Spoiling a copy keeps chart_ intact for the next spoiler.
        NatalChart chart = chart_;
        spoil(chart);
        YearlyFlow year;
        MonthlyFlow month_out;
        DailyFlow day_out;
        HourlyFlow hour_out;
        EXPECT_EQ(yearly_flow(chart, 2020, &year), -1);
        EXPECT_EQ(monthly_flow(chart, 2020, 1, 1, 0, 1, 0, &month_out), -1);
        EXPECT_EQ(lunar_monthly_flow(chart, 2020, 2020, 1, 1, 1, 0, 2, 0, 1, 0, &month_out), -1);
        EXPECT_EQ(daily_flow(chart, month, 1, 0, &day_out), -1);
        EXPECT_EQ(hourly_flow(chart, day, 0, 0, 1, &hour_out), -1);
        EXPECT_EQ(hourly_flow_from_branch(chart, day, 0, &hour_out), -1);
    }
}

}  // namespace
}  // namespace morvek::ziwei
