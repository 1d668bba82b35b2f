/*
 * Tests how flow facts and flow layers are computed for one fixed birth against a natal chart
 * built from sealed fixture tables. The FlowCalendarTest fixture builds the natal facts and then
 * the chart in SetUp; every later helper converts a civil Beijing time to an instant before
 * calling the engine, so the local time and the instant always agree. Calendar functions reached
 * through table_ can be replaced per test to inject statuses or bad pillars. That shows which
 * paths reach the calendar, in what order, and which results pass through unchanged.
 */
#include "ziwei_astrology/engine/flow_calendar.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "calendar/chinese_calendar_entries.hpp"
#include "engine/calendar_bridge_fixture.hpp"
#include "engine/flow_chart_fixture.hpp"
#include "morvek/status.hpp"
#include "ziwei_astrology/engine/calendar_facts.hpp"

namespace morvek::ziwei {
namespace {

using test_support::beijing_instant;
using test_support::civil;

// Kept apart from -1, -3 and the MORVEK codes, so a test can tell a status passed through from the
// calendar apart from the engine's own refusals.
constexpr std::int32_t kStubStatus = -5001;

// A man born 1990-06-15 10:30 in Beijing: lunar 1990, month 5, day 23, at the
// si hour, in a geng-wu year. Life palace chou (1), body palace hai (11), fire
// bureau 6; a yang year for a man, so the decades run forward.
class FlowCalendarTest : public test_support::CalendarBridgeTest {
protected:
    // The order matters: the calendar facts fill natal_.anchors and natal_.body_palace, and
    // build_natal_chart reads both of them.
    void SetUp() override {
        CalendarBridgeTest::SetUp();
        // A null result means sealing failed. The ASSERT stops SetUp before *tables_ is
        // dereferenced below.
        tables_ = CompiledTables::seal(test_support::flow_fixture_tables());
        ASSERT_NE(tables_, nullptr);
        ASSERT_EQ(compute_calendar_facts_local(context(), birth_instant(), birth_local(), 0, BirthOptions{}, &natal_), 0);
        ASSERT_EQ(build_natal_chart(natal_, natal_.anchors, natal_.body_palace, ChartOptions{}, *tables_, &chart_), 0);
        // These checks guard the birth described above (month 5, si hour 5, life palace chou 1,
        // fire bureau 6). Every expected number in the case tables is derived from them.
        ASSERT_EQ(natal_.effective_lunar_month, 5);
        ASSERT_EQ(natal_.solar_pillars[kHourPillar].branch, 5);
        ASSERT_EQ(chart_.anchors.life_branch(), 1);
        ASSERT_EQ(chart_.anchors.bureau, kFire6);
    }

    // The birth minute in local time. FlowBeforeTheBirthIsRefused checks times one second on
    // either side of it.
    static CalendarDateTime birth_local() { return civil(1990, 6, 15, 10, 30); }
    static SplitJulianDate birth_instant() { return beijing_instant(birth_local()); }

    // Starts from the defaults and overrides the four fields under test. Trailing arguments left
    // out stay at zero, so options(1) is lunar flow with every other mode at zero.
    static FlowOptions options(std::uint8_t flow_mode, std::uint8_t month_numbering = 0,
                               std::int32_t rat_hour_mode = 0, std::uint8_t childhood_mode = 0) {
        FlowOptions options = default_flow_options();
        options.flow_mode = flow_mode;
        options.month_numbering = month_numbering;
        options.rat_hour_mode = rat_hour_mode;
        options.childhood_mode = childhood_mode;
        return options;
    }

    // A null natal or chart falls back to the fixture's own, so one case can swap in spoiled facts
    // or a derived chart without touching the fixture state.
    std::int32_t compute(const CalendarDateTime& local, const FlowOptions& flow_options, FlowFacts* facts,
                         const ChartFacts* natal = nullptr, const NatalChart* chart = nullptr) const {
        return compute_flow_facts_local(context(), natal ? *natal : natal_, chart ? *chart : chart_,
                                        beijing_instant(local), local, flow_options, facts, nullptr);
    }

    // Uses EXPECT rather than ASSERT because ASSERT cannot return from a function that yields a
    // value. If the call fails, the returned facts are whatever compute left in them.
    FlowFacts facts_at(const CalendarDateTime& local, const FlowOptions& flow_options) const {
        FlowFacts facts;
        EXPECT_EQ(compute(local, flow_options, &facts), 0);
        return facts;
    }

    // Always uses lunar flow with default sub-modes. Null tables mean the fixture's sealed tables;
    // other tables let a case give a different fingerprint.
    std::int32_t apply(const CalendarDateTime& local, std::uint8_t level, ChartFlowState* state,
                       FlowFacts* facts, const CompiledTables* tables = nullptr) const {
        return apply_flow_calendar_local(context(), natal_, beijing_instant(local), local, options(1), level,
                                         tables ? *tables : *tables_, state, facts, nullptr);
    }

    // Starts from the natal chart with no layers and applies 2020-06-01 noon up to the given
    // level. This gives the refusal tests a known state to compare against.
    ChartFlowState state_with(std::uint8_t level) const {
        ChartFlowState state{chart_, {}};
        EXPECT_EQ(apply(civil(2020, 6, 1, 12), level, &state, nullptr), 0);
        return state;
    }

    std::shared_ptr<const CompiledTables> tables_;
    ChartFacts natal_;
    NatalChart chart_;
};

// The calendar's four pillars with one packed pillar replaced.
template <std::uint8_t FourPillars::*pillar, std::uint8_t packed>
std::int32_t real_pillars_but(const ChineseCalendarContext* context, const SplitJulianDate* instant,
                              const CalendarDateTime* local, std::int32_t rat_hour_mode, FourPillars* out,
                              void* aux) {
    // The real calendar runs first, and then one packed pillar is overwritten while its status is
    // kept. The packing puts the stem in the high nibble: 10 * 16 + 0 is stem 10, branch 0. A -3
    // result can therefore only come from the engine's own pillar check.
    const std::int32_t status = calendar::four_pillars(context, instant, local, rat_hour_mode, out, aux);
    out->*pillar = packed;
    return status;
}

// The layer counts are compared with ASSERT first, so indexing b by k is always in range. Only the
// coordinates and palace stars are compared; level and fingerprint are left out.
void expect_same_layers(const ChartFlowState& a, const ChartFlowState& b) {
    ASSERT_EQ(a.flow_layers.size(), b.flow_layers.size());
    for (std::size_t k = 0; k < a.flow_layers.size(); ++k) {
        EXPECT_EQ(a.flow_layers[k].coordinate_stem, b.flow_layers[k].coordinate_stem) << k;
        EXPECT_EQ(a.flow_layers[k].coordinate_branch, b.flow_layers[k].coordinate_branch) << k;
        EXPECT_EQ(a.flow_layers[k].palace_stars, b.flow_layers[k].palace_stars) << k;
    }
}

// The default is lunar flow months (mode 1). Mode 0 counts months from the solar month pillar.
TEST_F(FlowCalendarTest, DefaultOptions) {
    const FlowOptions defaults = default_flow_options();
    EXPECT_EQ(defaults.flow_mode, 1);
    EXPECT_EQ(defaults.rat_hour_mode, 0);
    EXPECT_EQ(defaults.childhood_mode, 0);
    EXPECT_EQ(defaults.month_numbering, 0);
}

// Strategy 0 never moves a leap month to the next month, strategy 1 moves all of it, and strategy
// 2 moves only its second half (day 10 stays in 4, day 20 goes to 5). Numbering 0 counts the
// palace by month sequence; numbering 1 counts it by effective month.
TEST_F(FlowCalendarTest, LunarFlowMonthsCountLeapMonthsInTheirYear) {
    // 2020 has a leap fourth month (2020-05-23 .. 06-20); 2023 a leap second
    // month. Flow month 1 of 2020 stands in chou for this birth, of 2023 in chen.
    const struct Case {
        const char* name;
        CalendarDateTime local;
        std::uint8_t strategy, numbering;
        std::int32_t lunar_year, year;
        std::uint8_t month, sequence, day, effective_month;
        bool leap;
        std::uint8_t count, branch, stem;
    } cases[] = {
        {"leap 4, day 10, by sequence", civil(2020, 6, 1, 12), 2, 0, 2020, 2020, 4, 5, 10, 4, true, 5, 5, 7},
        {"leap 4, day 10, by effective month", civil(2020, 6, 1, 12), 2, 1, 2020, 2020, 4, 5, 10, 4, true, 4, 4, 7},
        {"leap 4, day 10, whole leap month moved", civil(2020, 6, 1, 12), 1, 1, 2020, 2020, 4, 5, 10, 5, true, 5, 5, 8},
        {"leap 4, day 20, second half moved", civil(2020, 6, 11, 12), 2, 1, 2020, 2020, 4, 5, 20, 5, true, 5, 5, 8},
        {"leap 4, day 20, never moved", civil(2020, 6, 11, 12), 0, 1, 2020, 2020, 4, 5, 20, 4, true, 4, 4, 7},
        {"month 5 after the leap month", civil(2020, 6, 25, 12), 2, 0, 2020, 2020, 5, 6, 5, 5, false, 6, 6, 8},
        {"month 12 of the group year", civil(2021, 1, 20, 12), 2, 0, 2020, 2020, 12, 13, 8, 12, false, 13, 1, 5},
        {"leap 2 of 2023", civil(2023, 3, 25, 12), 2, 0, 2023, 2023, 2, 3, 4, 2, true, 3, 6, 1},
    };
    // The leap strategy is set on a copy of the natal facts, so each case starts from the
    // fixture's facts. Strategy 2 still passes the natal check in
    // NatalFactsOfAnotherBirthAreRefusedBeforeTheCalendarIsAsked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChartFacts natal = natal_;
        natal.leap_month_strategy = c.strategy;
        FlowFacts facts;
        ASSERT_EQ(compute(c.local, options(1, c.numbering), &facts, &natal), 0);
        EXPECT_EQ(facts.effective_birth_year, 1990);
        EXPECT_EQ(facts.effective_target_year, c.year);
        EXPECT_EQ(facts.target_month, c.month);
        EXPECT_EQ(facts.target_month_sequence, c.sequence);
        EXPECT_EQ(facts.target_month_is_leap, c.leap);
        // A month name of 1 marks a leap month and 0 a regular one.
        EXPECT_EQ(facts.target_month_name, c.leap ? 1 : 0);
        EXPECT_EQ(facts.target_day, c.day);
        const MonthlyFlow& month = facts.month_flow;
        EXPECT_EQ(month.year, c.lunar_year);
        EXPECT_EQ(month.effective_year, c.year);
        EXPECT_EQ(month.effective_month, c.effective_month);
        EXPECT_EQ(month.month_sequence, c.sequence);
        EXPECT_EQ(month.building_branch, facts.target_month_building_branch);
        // Month flow 1 of 2020 sits in chou (1), so the branch is (1 + count - 1) % 12. For
        // example, count 13 gives branch 1. In 2023 month 1 sits in chen (4), so count 3 gives 4 +
        // 2 = 6. For the first case the day branch is (5 + 10 - 1) % 12 = 2.
        EXPECT_EQ(month.palace_month_index, c.count);
        EXPECT_EQ(month.position.branch, c.branch);
        EXPECT_EQ(month.position.stem, c.stem);
        // Day 1 stands in the month's palace.
        EXPECT_EQ(facts.day_flow.position.branch, (c.branch + c.day - 1) % 12);
    }
}

// Solar months take their number from the building branch: yin (2) is month 1, chou (1) is 12 and
// zi (0) is 11. Chou falls before lichun, so the year is still 2020. The day counts from the jie
// day as day 1: from 2021-02-03, the 20th is day 18.
TEST_F(FlowCalendarTest, SolarFlowMonthsFollowTheMonthPillar) {
    // Jie: lichun 2021-02-03, xiaohan 2021-01-05, daxue 2020-12-07 (Beijing).
    const struct Case {
        const char* name;
        CalendarDateTime local;
        std::int32_t year;
        std::uint8_t month, building_branch, day;
        std::uint8_t branch, stem;
    } cases[] = {
        {"yin month is month 1", civil(2021, 2, 20, 12), 2021, 1, 2, 18, 2, 6},
        {"chou month is month 12, before the year changes", civil(2021, 1, 20, 12), 2020, 12, 1, 16, 0, 5},
        {"zi month is month 11", civil(2020, 12, 20, 12), 2020, 11, 0, 14, 11, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Solar flow never has leap months, so the sequence, palace index and month number all
        // match.
        const FlowFacts facts = facts_at(c.local, options(0));
        EXPECT_EQ(facts.effective_birth_year, 1990);
        EXPECT_EQ(facts.effective_target_year, c.year);
        EXPECT_EQ(facts.target_month, c.month);
        EXPECT_EQ(facts.target_month_sequence, c.month);
        EXPECT_EQ(facts.target_month_building_branch, c.building_branch);
        EXPECT_EQ(facts.target_day, c.day);
        EXPECT_EQ(facts.target_month_name, 0);
        EXPECT_FALSE(facts.target_month_is_leap);
        EXPECT_EQ(facts.month_flow.effective_month, c.month);
        EXPECT_EQ(facts.month_flow.palace_month_index, c.month);
        EXPECT_EQ(facts.month_flow.is_leap, 0);
        EXPECT_EQ(facts.month_flow.position.branch, c.branch);
        EXPECT_EQ(facts.month_flow.position.stem, c.stem);
        // Worked example for month 1: (2 + 18 - 1) % 12 = 7.
        EXPECT_EQ(facts.day_flow.position.branch, (c.branch + c.day - 1) % 12);
    }
}

// With mode 0, both 23:30 and 00:30 give segment 1. With mode 1, 23:30 gives 3 and 00:30 gives 2.
// With mode 2, 23:30 gives 3. Hours other than zi give segment 0, and 22:59 is still hai (11).
TEST_F(FlowCalendarTest, RatHourSegmentOfTheFlowHour) {
    const struct Case {
        CalendarDateTime local;
        std::int32_t rat_hour_mode;
        std::uint8_t hour_branch, segment;
    } cases[] = {
        {civil(2020, 6, 1, 23, 30), 0, 0, 1}, {civil(2020, 6, 2, 0, 30), 0, 0, 1},
        {civil(2020, 6, 1, 23, 30), 1, 0, 3}, {civil(2020, 6, 2, 0, 30), 1, 0, 2},
        {civil(2020, 6, 1, 23, 30), 2, 0, 3}, {civil(2020, 6, 1, 10, 30), 1, 5, 0},
        {civil(2020, 6, 1, 22, 59), 0, 11, 0}, {civil(2020, 6, 2, 1, 0), 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.local.hour << ":" << c.local.minute << " mode " << c.rat_hour_mode);
        // The hour result must not depend on the flow mode, so each case runs under both modes.
        for (std::uint8_t flow_mode : {0, 1}) {
            const FlowFacts facts = facts_at(c.local, options(flow_mode, 0, c.rat_hour_mode));
            EXPECT_EQ(facts.target_hour_index, c.hour_branch);
            EXPECT_EQ(facts.target_rat_hour_segment, c.segment);
            EXPECT_EQ(facts.hour_flow.hour_branch, c.hour_branch);
            EXPECT_EQ(facts.hour_flow.rat_segment, c.segment);
            // The hour flow counts from the day flow's palace: zi adds 0, and si adds 5.
            EXPECT_EQ(facts.hour_flow.position.branch, (facts.day_flow.position.branch + c.hour_branch) % 12);
        }
    }
}

// Fire bureau 6 starts decade 1 at virtual age 6 in the life palace chou (1), moving forward. Ages
// 26 to 35 form decade 3 in branch 3. The small limit starts in chen (4) at age 1, so age 31 gives
// (4 + 30) % 12 = 10. Childhood mode 0 puts age 2 in branch 9; mode 1 puts it one palace past
// life, in 2.
TEST_F(FlowCalendarTest, LimitsOfTheFlowYear) {
    const struct Case {
        const char* name;
        CalendarDateTime local;
        std::uint8_t childhood_mode;
        std::uint16_t decade;
        std::uint8_t decade_branch;
        std::int32_t age;
        std::uint8_t small_branch;
    } cases[] = {
        // Small limits of a wu year start in chen (4) and run forward for a man.
        {"third decade", civil(2020, 6, 1, 12), 0, 3, 3, 31, 10},
        {"birth year", civil(1990, 8, 1, 12), 0, 0, 1, 1, 4},
        {"age 2 by the childhood table", civil(1991, 8, 1, 12), 0, 0, 9, 2, 5},
        {"age 2 one palace on", civil(1991, 8, 1, 12), 1, 0, 2, 2, 5},
        {"first decade at age 6", civil(1995, 8, 1, 12), 1, 1, 1, 6, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FlowFacts facts = facts_at(c.local, options(1, 0, 0, c.childhood_mode));
        EXPECT_EQ(facts.decade.index, c.decade);
        EXPECT_EQ(facts.decade.is_childhood, c.decade == 0);
        EXPECT_EQ(facts.decade.position.branch, c.decade_branch);
        // The decade's stem is whatever the chart gives its palace, not a separate computation.
        EXPECT_EQ(facts.decade.position.stem, chart_.palace_stems[c.decade_branch]);
        EXPECT_EQ(facts.small_limit.virtual_age, c.age);
        EXPECT_EQ(facts.small_limit.branch, c.small_branch);
        EXPECT_EQ(facts.year_flow.year, facts.effective_target_year);
    }
    const FlowFacts facts = facts_at(civil(2020, 6, 1, 12), options(1));
    // Virtual age 26 falls in 2015 and age 35 in 2024, so decade 3 runs 2015 to 2024. 2020 is
    // geng-zi: stem 6, branch 0.
    EXPECT_EQ(facts.decade.start_year, 2015);
    EXPECT_EQ(facts.decade.end_year, 2024);
    EXPECT_EQ(facts.year_flow.position.stem, 6);
    EXPECT_EQ(facts.year_flow.position.branch, 0);
    // flow_positions collects the per-level positions in level order. Its index k is the level k
    // that layers report.
    const auto positions = flow_positions(facts);
    EXPECT_EQ(positions[kDecadeFlow].branch, facts.decade.position.branch);
    EXPECT_EQ(positions[kYearFlow].branch, facts.year_flow.position.branch);
    EXPECT_EQ(positions[kMonthFlow].branch, facts.month_flow.position.branch);
    EXPECT_EQ(positions[kDayFlow].branch, facts.day_flow.position.branch);
    EXPECT_EQ(positions[kHourFlow].branch, facts.hour_flow.position.branch);
    for (std::uint8_t level = 0; level < kFlowLevelCount; ++level) EXPECT_EQ(positions[level].level, level);
}

// The 4242 sentinel shows that a refusal leaves the facts untouched. The birth minute itself is
// accepted as age 1, in the childhood decade, on lunar day 23.
TEST_F(FlowCalendarTest, FlowBeforeTheBirthIsRefused) {
    FlowFacts facts;
    facts.effective_birth_year = 4242;
    const CalendarDateTime second_before = civil(1990, 6, 15, 10, 29, 59.0);
    EXPECT_EQ(compute(second_before, options(1), &facts), -1);
    EXPECT_EQ(compute(second_before, options(0), &facts), -1);
    EXPECT_EQ(facts.effective_birth_year, 4242);

    ASSERT_EQ(compute(birth_local(), options(1), &facts), 0);
    EXPECT_TRUE(facts.decade.is_childhood);
    EXPECT_EQ(facts.small_limit.virtual_age, 1);
    EXPECT_EQ(facts.target_day, 23);
}

// Each option just past its accepted range is refused with -1. So are a null context, null output
// facts and an instant whose fraction is NaN.
TEST_F(FlowCalendarTest, RefusalsOfOptionsAndArguments) {
    const CalendarDateTime local = civil(2020, 6, 1, 12);
    const SplitJulianDate instant = beijing_instant(local);
    const struct Case {
        const char* name;
        FlowOptions options;
    } cases[] = {
        {"flow mode 2", options(2)},
        {"month numbering 2", options(1, 2)},
        {"rat-hour mode 3", options(1, 0, 3)},
        {"rat-hour mode -1", options(1, 0, -1)},
        {"childhood mode 2", options(1, 0, 0, 2)},
    };
    for (const Case& c : cases) {
        FlowFacts facts;
        EXPECT_EQ(compute(local, c.options, &facts), -1) << c.name;
    }
    FlowFacts facts;
    EXPECT_EQ(compute_flow_facts_local(nullptr, natal_, chart_, instant, local, options(1), &facts, nullptr), -1);
    EXPECT_EQ(compute_flow_facts_local(context(), natal_, chart_, instant, local, options(1), nullptr, nullptr), -1);
    const SplitJulianDate not_an_instant{instant.day, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(compute_flow_facts_local(context(), natal_, chart_, not_an_instant, local, options(1), &facts, nullptr),
              -1);
}

// Every calendar call is stubbed to return kStubStatus. A -1 result therefore proves that the
// natal facts were checked against the chart before any calendar call. The chart's own facts get
// through and reach the stub. Strategy 3 is out of range, while strategy 0 is accepted even though
// it differs from the chart's.
TEST_F(FlowCalendarTest, NatalFactsOfAnotherBirthAreRefusedBeforeTheCalendarIsAsked) {
    table_.normalize_civil = [](const CalendarDateTime*, CalendarDateTime*) { return kStubStatus; };
    table_.four_pillars = [](const ChineseCalendarContext*, const SplitJulianDate*, const CalendarDateTime*,
                             std::int32_t, FourPillars*, void*) { return kStubStatus; };
    table_.solar_to_lunar = [](const ChineseCalendarContext*, const SolarDate*, LunarDate*, void*) {
        return kStubStatus;
    };
    const struct Case {
        const char* name;
        std::function<void(ChartFacts&)> spoil;
        std::int32_t status;
    } cases[] = {
        {"the chart's own birth", [](ChartFacts&) {}, kStubStatus},
        {"another gender", [](ChartFacts& f) { f.gender = 1; }, -1},
        {"another body palace", [](ChartFacts& f) { f.body_palace = (f.body_palace + 1) % 12; }, -1},
        {"another bureau", [](ChartFacts& f) { f.anchors.bureau = (f.anchors.bureau + 1) % 5; }, -1},
        {"other palace branches", [](ChartFacts& f) { std::swap(f.anchors.palace_branches[0], f.anchors.palace_branches[1]); }, -1},
        {"another ziwei branch", [](ChartFacts& f) { f.anchors.ziwei = (f.anchors.ziwei + 1) % 12; }, -1},
        {"other anchor pillars", [](ChartFacts& f) { f.anchors.solar_pillars[kDayPillar] = {0, 0}; }, -1},
        {"another lunar day", [](ChartFacts& f) { f.lunar_day += 1; }, -1},
        {"another instant", [](ChartFacts& f) { f.instant_utc.fraction /= 2; }, -1},
        {"leap-month strategy 3", [](ChartFacts& f) { f.leap_month_strategy = 3; }, -1},
        {"another leap-month strategy", [](ChartFacts& f) { f.leap_month_strategy = 0; }, kStubStatus},
    };
    for (const Case& c : cases) {
        ChartFacts natal = natal_;
        // The facts are spoiled on a copy, so every case starts from the fixture's facts.
        c.spoil(natal);
        FlowFacts facts;
        EXPECT_EQ(compute(civil(2020, 6, 1, 12), options(1), &facts, &natal), c.status) << c.name;
    }
}

// chart_of rebuilds the anchors and the chart from the changed year pillar, so facts and chart
// stay consistent and only the year-pillar check can fail. Solar mode accepts the birth's own
// solar year or the year before it (ji-si, 1989) and refuses others. Lunar mode always uses the
// effective lunar year 1990.
TEST_F(FlowCalendarTest, ABirthYearPillarOfAnotherYearIsABadArgument) {
    // Facts as a caller may give them, with the anchors and the chart that follow from them.
    const auto chart_of = [&](Pillar year_pillar, ChartFacts* natal, NatalChart* chart) {
        *natal = natal_;
        natal->solar_pillars[kYearPillar] = year_pillar;
        ASSERT_EQ(compute_anchors(*natal, ChartOptions{}, &natal->anchors, &natal->body_palace), 0);
        ASSERT_EQ(build_natal_chart(*natal, natal->anchors, natal->body_palace, ChartOptions{}, *tables_, chart),
                  0);
    };
    const struct Case {
        const char* name;
        Pillar year_pillar;
        std::int32_t solar_status;
        std::int32_t birth_year;  // of solar flow months
    } cases[] = {
        {"geng-wu, the birth's own year", {6, 6}, 0, 1990},
        {"ji-si, a birth before the spring jie", {5, 5}, 0, 1989},
        {"jia-zi, a year six years earlier", {0, 0}, -1, 0},
        {"xin-wei, the year after", {7, 7}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChartFacts natal;
        NatalChart chart;
        chart_of(c.year_pillar, &natal, &chart);
        // Each case is checked at both 2020 and 2100, so the result does not depend on how far the
        // target lies from the birth.
        for (const CalendarDateTime& local : {civil(2020, 6, 1, 12), civil(2100, 6, 1, 12)}) {
            FlowFacts facts;
            ASSERT_EQ(compute(local, options(0), &facts, &natal, &chart), c.solar_status);
            if (c.solar_status == 0) {
                EXPECT_EQ(facts.effective_birth_year, c.birth_year);
            }
            // Lunar flow months count from the effective lunar year, whatever the solar pillar.
            EXPECT_EQ(compute(local, options(1), &facts, &natal, &chart), 0);
            EXPECT_EQ(facts.effective_birth_year, 1990);
        }
    }
}

// A derived chart keeps its first-built chart in original. Rebuilding the facts must then return
// the first-built anchors and body palace, with the given leap strategy 2 applied.
TEST_F(FlowCalendarTest, DerivedChartsAreCheckedAgainstTheChartAsFirstBuilt) {
    const auto first_built = std::make_shared<const NatalChart>(chart_);
    // As a life-palace shift leaves a chart: palaces rotated, pillars kept.
    NatalChart shifted = chart_;
    std::rotate(shifted.anchors.palace_branches.begin(), shifted.anchors.palace_branches.begin() + 1,
                shifted.anchors.palace_branches.end());
    shifted.original = first_built;
    // As a modification with another bureau leaves it.
    NatalChart modified = chart_;
    modified.anchors.bureau = kWater2;
    modified.original = first_built;

    for (const NatalChart* derived : {&shifted, &modified}) {
        const ChartFacts rebuilt = flow_natal_facts(*derived, 2);
        EXPECT_TRUE(chart_facts_equal(rebuilt, natal_));
        EXPECT_EQ(rebuilt.leap_month_strategy, 2);
        EXPECT_EQ(rebuilt.body_palace, natal_.body_palace);
        EXPECT_EQ(rebuilt.anchors.palace_branches, natal_.anchors.palace_branches);
        EXPECT_EQ(rebuilt.anchors.bureau, natal_.anchors.bureau);
    }

    FlowFacts facts;
    // Flows are positioned on the derived chart. The shifted life palace moves decade 3 two
    // palaces past it, and water bureau 2 starts decades at ages 2, 12 and 22.
    ASSERT_EQ(compute(civil(2020, 6, 1, 12), options(1), &facts, &natal_, &shifted), 0);
    // The third decade counts from the shifted life palace.
    EXPECT_EQ(facts.decade.position.branch, (shifted.anchors.life_branch() + 2) % 12);
    ASSERT_EQ(compute(civil(2020, 6, 1, 12), options(1), &facts, &natal_, &modified), 0);
    EXPECT_EQ(facts.decade.start_age, 22) << "decades of water 2";

    // Natal facts must carry the first-built anchors, not the derived ones.
    ChartFacts shifted_natal = natal_;
    shifted_natal.anchors = shifted.anchors;
    // The natal facts must match the first-built chart. Facts carrying the shifted anchors, or an
    // original whose lunar day differs, are both refused.
    EXPECT_EQ(compute(civil(2020, 6, 1, 12), options(1), &facts, &shifted_natal, &shifted), -1);

    NatalChart other_original = chart_;
    other_original.facts.lunar_day += 1;
    shifted.original = std::make_shared<const NatalChart>(other_original);
    EXPECT_EQ(compute(civil(2020, 6, 1, 12), options(1), &facts, &natal_, &shifted), -1);
}

// A failing calendar status is returned unchanged. Pillars that are missing, have a stem of 10 or
// more, or pair stem and branch of mixed parity give -3.
TEST_F(FlowCalendarTest, BridgeStatusesAndBadPillars) {
    const struct Case {
        const char* name;
        decltype(CalendarApi::four_pillars) four_pillars;
        std::int32_t status;
    } cases[] = {
        {"status passed through",
         [](const ChineseCalendarContext*, const SplitJulianDate*, const CalendarDateTime*, std::int32_t,
            FourPillars*, void*) { return kStubStatus; },
         kStubStatus},
        {"missing hour pillar", &real_pillars_but<&FourPillars::hour, chinese_calendar::kMissingPillar>, -3},
        {"day stem 10", &real_pillars_but<&FourPillars::day, 10 * 16 + 0>, -3},
        {"month pillar of mixed parity", &real_pillars_but<&FourPillars::month, 1 * 16 + 2>, -3},
    };
    for (const Case& c : cases) {
        table_.four_pillars = c.four_pillars;
        FlowFacts facts;
        EXPECT_EQ(compute(civil(2020, 6, 1, 12), options(1), &facts), c.status) << c.name;
    }
}

// Lunar mode never asks for the previous jie, so the stub only affects solar mode. A jie 40 days
// back cannot start a real solar month, so solar mode reports an internal error instead of a day
// number.
TEST_F(FlowCalendarTest, OnlySolarFlowMonthsCountJieDays) {
    table_.previous_jie = [](const ChineseCalendarContext*, const SplitJulianDate*, SolarTermInfo*,
                             SplitJulianDate*, void*) { return kStubStatus; };
    FlowFacts facts;
    EXPECT_EQ(compute(civil(2020, 6, 1, 12), options(1), &facts), 0);
    EXPECT_EQ(compute(civil(2020, 6, 1, 12), options(0), &facts), kStubStatus);

    // No solar month lasts 40 days: a jie that far back is the calendar's fault.
    table_.previous_jie = [](const ChineseCalendarContext*, const SplitJulianDate* instant,
                             SolarTermInfo*, SplitJulianDate* out, void*) -> std::int32_t {
        *out = calendar_bridge_add_days_value(instant, -40.0);
        return MORVEK_OK;
    };
    EXPECT_EQ(compute(civil(2020, 6, 1, 12), options(1), &facts), 0);
    EXPECT_EQ(compute(civil(2020, 6, 1, 12), options(0), &facts), MORVEK_ERROR_INTERNAL);
}

// Applying up to level L leaves exactly L + 1 layers, each holding that level's flow position and
// the fingerprint of the tables used.
TEST_F(FlowCalendarTest, ApplyBuildsLayersUpToTheLevel) {
    for (std::uint8_t level = 0; level < kFlowLevelCount; ++level) {
        SCOPED_TRACE(int(level));
        ChartFlowState state{chart_, {}};
        FlowFacts facts;
        ASSERT_EQ(apply(civil(2020, 6, 1, 12), level, &state, &facts), 0);
        ASSERT_EQ(state.flow_layers.size(), level + 1u);
        const auto positions = flow_positions(facts);
        for (std::uint8_t k = 0; k <= level; ++k) {
            const FlowLayer& layer = state.flow_layers[k];
            EXPECT_EQ(layer.level, k);
            EXPECT_EQ(layer.coordinate_stem, positions[k].stem);
            EXPECT_EQ(layer.coordinate_branch, positions[k].branch);
            EXPECT_EQ(layer.fingerprint, tables_->fingerprint);
        }
        EXPECT_EQ(facts.effective_target_year, 2020);
    }

    // Reapplying at year level on a state that holds hour layers cuts it back to two layers and
    // recomputes them. 2021-02-20 falls after lichun, so it is xin-chou (branch 1).
    ChartFlowState state = state_with(kHourFlow);
    ASSERT_EQ(apply(civil(2021, 2, 20, 12), kYearFlow, &state, nullptr), 0);
    ASSERT_EQ(state.flow_layers.size(), 2u);
    EXPECT_EQ(state.flow_layers[kYearFlow].coordinate_branch, 1) << "xin-chou year";

    ChartFlowState all{chart_, {}};
    ASSERT_EQ(apply_flow_calendar_all(context(), natal_, beijing_instant(civil(2020, 6, 1, 12)),
                                      civil(2020, 6, 1, 12), options(1), *tables_, &all, nullptr, nullptr),
              0);
    // apply_flow_calendar_all gives the same layers as applying up to the hour level.
    expect_same_layers(all, state_with(kHourFlow));
}

// A copy of the tables with a different fingerprint makes the layer append fail. Each failure must
// leave both the state layers and the facts as they were.
TEST_F(FlowCalendarTest, FailedApplyLeavesStateAndFactsAlone) {
    CompiledTables other_fingerprint = *tables_;
    other_fingerprint.fingerprint += 1;
    const struct Case {
        const char* name;
        std::uint8_t held_level;
        CalendarDateTime local;
        std::uint8_t level;
        const CompiledTables* tables;
    } cases[] = {
        {"flow before the birth", kHourFlow, civil(1990, 6, 15, 10, 29), kMonthFlow, nullptr},
        {"append refused by the tables", kMonthFlow, civil(2021, 2, 20, 12), kHourFlow, &other_fingerprint},
        {"append refused, one layer held", kDecadeFlow, civil(2021, 2, 20, 12), kDecadeFlow, &other_fingerprint},
        {"level 5", kDayFlow, civil(2021, 2, 20, 12), 5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChartFlowState before = state_with(c.held_level);
        ChartFlowState state = before;
        FlowFacts facts;
        facts.effective_birth_year = 4242;
        EXPECT_EQ(apply(c.local, c.level, &state, &facts, c.tables), -1);
        expect_same_layers(state, before);
        EXPECT_EQ(facts.effective_birth_year, 4242);
    }
    // A null state is refused.
    EXPECT_EQ(apply(civil(2021, 2, 20, 12), kHourFlow, nullptr, nullptr), -1);
}

// A zone-time clock with offset 0 must give the same facts and layers as the local path at the
// same Beijing time. With rat-hour mode 1 at 23:30, that means the late rat segment.
TEST_F(FlowCalendarTest, ClockedFormsReadTheLocalTimeFromTheClock) {
    const CalendarDateTime local = civil(2020, 6, 1, 23, 30);
    const SplitJulianDate instant = beijing_instant(local);
    const ChartClock zone_time{kZoneTime, 0.0};
    for (std::uint8_t flow_mode : {0, 1}) {
        SCOPED_TRACE(int(flow_mode));
        FlowFacts clocked;
        ASSERT_EQ(compute_flow_facts_clocked(context(), natal_, chart_, instant, zone_time, options(flow_mode, 0, 1),
                                             &clocked, nullptr),
                  0);
        const FlowFacts local_facts = facts_at(local, options(flow_mode, 0, 1));
        EXPECT_EQ(clocked.target_day, local_facts.target_day);
        EXPECT_EQ(clocked.target_month, local_facts.target_month);
        EXPECT_EQ(clocked.target_rat_hour_segment, kLateRatHour);
        EXPECT_EQ(clocked.hour_flow.position.branch, local_facts.hour_flow.position.branch);
    }

    ChartFlowState clocked_state{chart_, {}};
    ASSERT_EQ(apply_flow_calendar_clocked(context(), natal_, instant, zone_time, options(1), kHourFlow, *tables_,
                                          &clocked_state, nullptr, nullptr),
              0);
    ChartFlowState local_state{chart_, {}};
    ASSERT_EQ(apply(local, kHourFlow, &local_state, nullptr), 0);
    expect_same_layers(clocked_state, local_state);

    // A clock kind of -1 is refused by both clocked forms. The state applied above still holds its
    // five layers afterwards.
    const ChartClock no_clock{-1, 0.0};
    FlowFacts facts;
    EXPECT_EQ(compute_flow_facts_clocked(context(), natal_, chart_, instant, no_clock, options(1), &facts, nullptr),
              -1);
    EXPECT_EQ(apply_flow_calendar_clocked(context(), natal_, instant, no_clock, options(1), kHourFlow, *tables_,
                                          &local_state, nullptr, nullptr),
              -1);
    EXPECT_EQ(local_state.flow_layers.size(), 5u);
}

}  // namespace
}  // namespace morvek::ziwei
