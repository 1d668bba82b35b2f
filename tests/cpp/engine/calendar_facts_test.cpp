/*
 * Checks how the engine turns a birth instant and local time into chart facts: solar and lunar
 * pillars, the effective lunar year and month under each leap strategy, days from the previous
 * jie, a month's ordinal in its group year, and fact equality. Most tests swap five calendar
 * bridge entries for scripted functions that answer from, and record into, one global
 * CalendarScript, which SetUp resets so each case sets exactly what the bridge returns. Sentinel
 * values show that failing calls write nothing. A reference test reads births through the real
 * calendar table, and the series tests require CalendarFactsSeries to match a standalone
 * compute_calendar_facts birth by birth.
 */
#include "ziwei_astrology/engine/calendar_facts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <limits>
#include <vector>

#include "calendar/calendar_reference_data.hpp"
#include "engine/calendar_bridge_fixture.hpp"
#include "engine/chart_tables_fixture.hpp"
#include "morvek/status.hpp"
#include "ziwei_astrology/engine/natal_chart.hpp"

namespace morvek::ziwei {
namespace {

using test_support::beijing_instant;
using test_support::civil;

// The int32 extremes, used to check that effective years at the edges of the range are either kept
// or refused with an error status.
constexpr std::int32_t kMaxYear = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMinYear = std::numeric_limits<std::int32_t>::min();

// Builds a LunarDate whose group year equals its lunar year and whose month is 30 days long, so
// day 31 is out of range; name_code goes into month_name, and zero for both is_leap and name_code
// gives an ordinary month.
LunarDate lunar_date(std::int32_t year, std::uint8_t month, std::uint8_t day,
                     std::uint8_t is_leap = 0, std::uint8_t name_code = 0) {
    LunarDate date;
    date.year = year;
    date.group_year = year;
    date.month = month;
    date.day = day;
    date.is_leap = is_leap;
    date.month_days = 30;
    date.month_name = name_code;
    return date;
}

// Packs a pillar into one byte, with the stem in the high four bits and the branch in the low
// four: packed(6, 6) is 6 * 16 + 6 = 102. A stem of 10 or a branch of 12 still fits, which lets
// tests build invalid pillars.
constexpr std::uint8_t packed(int stem, int branch) { return std::uint8_t(stem * 16 + branch); }

// What the scripted calendar entries answer, and what they were asked.
struct CalendarScript {
    // The defaults answer a plain first month, day 29, of 2024 with status OK; each test
    // overwrites only what it needs.
    LunarDate lunar = lunar_date(2024, 1, 29);
    std::int32_t lunar_status = MORVEK_OK;
    // Year, month, day and hour pillars, each with a stem and branch of matching parity, which the
    // scripted four_pillars returns whatever it is asked.
    FourPillars pillars{packed(0, 4), packed(2, 2), packed(0, 0), packed(6, 6)};
    // Left empty here; SetUp places the previous jie at 10:23 on 5 March 2024, UTC+8.
    SplitJulianDate jie{};
    std::int32_t jie_status = MORVEK_OK;
    // The months of the lunar year tables, across all group years, in order.
    std::vector<LunarMonthEntry> months;
    // Called after each lunar year table is filled, with the number of earlier table calls as the
    // probe index, so a test can corrupt one probe's rows or all of them.
    std::function<void(int probe, LunarYearTable*)> adjust_table;
    // Counts lunar year table calls; it supplies the probe index and shows whether a function
    // consulted the calendar at all.
    int table_calls = 0;

    // The solar date last passed to solar_to_lunar, which reveals the civil day a birth was
    // counted on.
    SolarDate asked_date{};
    // -99 lies outside the modes the tests use, 0 to 2, so it shows whether four_pillars was
    // reached.
    std::int32_t asked_rat_hour_mode = -99;
};
// The scripted entries are plain function pointers whose user pointer is ignored, so they read and
// write this one global, and SetUp replaces it wholesale for each test.
CalendarScript script;

// Records the asked date before answering; on a failing status the output is left unwritten and
// the status is returned unchanged, which lets bridge errors reach the code under test as they
// are.
std::int32_t scripted_solar_to_lunar(const ChineseCalendarContext*, const SolarDate* date,
                                     LunarDate* out, void*) {
    script.asked_date = *date;
    if (script.lunar_status == MORVEK_OK) *out = script.lunar;
    return script.lunar_status;
}

// Ignores the instant and time and keeps only the rat-hour mode it was asked with; it always
// succeeds with the scripted pillars.
std::int32_t scripted_four_pillars(const ChineseCalendarContext*, const SplitJulianDate*,
                                   const CalendarDateTime*, std::int32_t rat_hour_mode,
                                   FourPillars* out, void*) {
    script.asked_rat_hour_mode = rat_hour_mode;
    *out = script.pillars;
    return MORVEK_OK;
}

// Writes the scripted jie whatever jie_status says; a test that sets a failing status relies on
// the caller stopping at the status.
std::int32_t scripted_previous_jie(const ChineseCalendarContext*, const SplitJulianDate*,
                                   SolarTermInfo*, SplitJulianDate* out, void*) {
    *out = script.jie;
    return script.jie_status;
}

// The rows of the group year whose months span the instant's civil day.
std::int32_t scripted_lunar_year_table(const ChineseCalendarContext*, SplitJulianDate instant,
                                       LunarYearTable* out, void*) {
    // The group year is that of the last month starting on or before the instant's civil day, and
    // an instant before every month keeps the first month's group year. With the rows from
    // three_group_years, any day from 2458860 to 2459249 picks group year 2020.
    const std::int64_t day = civil_day_number(instant);
    std::int32_t group_year = script.months.front().group_year;
    for (const LunarMonthEntry& month : script.months) {
        if (month.start_day <= day) group_year = month.group_year;
    }
    // Rows are appended from out->month_count onward, so the table must arrive empty; every row of
    // the chosen group year, the leap month included, is copied in order.
    for (const LunarMonthEntry& month : script.months) {
        if (month.group_year == group_year) out->months[out->month_count++] = month;
    }
    // The hook runs before the count is incremented, so the first probe sees index 0.
    if (script.adjust_table) script.adjust_table(script.table_calls, out);
    ++script.table_calls;
    return MORVEK_OK;
}

// Finds the row with the same group year, month and leap flag and returns the civil date of its
// start day; a month the script lacks, such as a leap fifth month of 2020, gives
// MORVEK_ERROR_INVALID_ARGUMENT.
std::int32_t scripted_lunar_to_solar(const ChineseCalendarContext*, const LunarDate* date,
                                     SolarDate* out, void*) {
    for (const LunarMonthEntry& month : script.months) {
        if (month.group_year == date->group_year && month.month == date->month &&
            month.is_leap == date->is_leap) {
            const SplitJulianDate noon{month.start_day, 0.0};
            CalendarDateTime start;
            calendar_bridge_julian_to_civil(&noon, &start);
            *out = SolarDate{start.year, std::uint8_t(start.month), std::uint8_t(start.day)};
            return MORVEK_OK;
        }
    }
    return MORVEK_ERROR_INVALID_ARGUMENT;
}

// Group years 2019, 2020 (with a leap fourth month) and 2021, months 30 days apart.
std::vector<LunarMonthEntry> three_group_years() {
    // Months follow each other every 30 days from day 2458500: 2019's twelve, then 2020's thirteen
    // with the leap fourth month at day 2458980, then 2021's from day 2459250, 37 rows in all.
    std::vector<LunarMonthEntry> months;
    std::int64_t start_day = 2458500;
    for (std::int32_t year : {2019, 2020, 2021}) {
        for (std::uint8_t month = 1; month <= 12; ++month) {
            // The inner loop runs twice only for 2020's fourth month, adding its leap copy right
            // after the ordinary one.
            for (std::uint8_t is_leap = 0; is_leap <= (year == 2020 && month == 4 ? 1 : 0); ++is_leap) {
                LunarMonthEntry entry;
                entry.year = year;
                entry.group_year = year;
                entry.month = month;
                entry.is_leap = is_leap;
                // A leap month carries name code 1 and an ordinary one 0.
                entry.month_name = is_leap;
                // Month 1 gets branch 2 and month 12 gets (12 + 1) % 12 = 1; a leap month shares
                // the branch of its ordinary month.
                entry.month_branch = std::uint8_t((month + 1) % 12);
                entry.start_day = start_day;
                start_day += 30;
                months.push_back(entry);
            }
        }
    }
    return months;
}

// Every test starts from a fresh script with five entries scripted; the base TearDown puts the
// real table back afterwards.
class CalendarFactsTest : public test_support::CalendarBridgeTest {
protected:
    void SetUp() override {
        // The base SetUp installs table_ by address, so the entries assigned below still take
        // effect for every later call.
        CalendarBridgeTest::SetUp();
        // Resetting the global keeps one test's answers, hooks and counters from leaking into the
        // next.
        script = CalendarScript{};
        script.jie = beijing_instant(civil(2024, 3, 5, 10, 23));
        script.months = three_group_years();
        table_.solar_to_lunar = &scripted_solar_to_lunar;
        table_.four_pillars = &scripted_four_pillars;
        table_.previous_jie = &scripted_previous_jie;
        table_.lunar_year_table = &scripted_lunar_year_table;
        table_.lunar_to_solar = &scripted_lunar_to_solar;
    }

    // The facts of a birth at `local` (UTC+8) without a clock.
    std::int32_t facts_at(const CalendarDateTime& local, ChartFacts* facts,
                          BirthOptions options = default_birth_options(), std::uint8_t gender = 0) {
        // The instant is the local time read in UTC+8, so the instant and the local time always
        // agree here; gender defaults to 0.
        return compute_calendar_facts_local(context(), beijing_instant(local), local, gender,
                                            options, facts);
    }

    ChartFacts facts_at(const CalendarDateTime& local, BirthOptions options = default_birth_options()) {
        ChartFacts facts;
        // This overload expects success and returns the facts, for tests that only inspect the
        // results.
        EXPECT_EQ(facts_at(local, &facts, options), 0);
        return facts;
    }
};

BirthOptions with_rat_hour_mode(std::int32_t mode) {
    // Only the rat-hour mode differs from default-constructed options.
    BirthOptions options;
    options.rat_hour_mode = mode;
    return options;
}

// A recognisable record, to show that a failure wrote nothing.
ChartFacts sentinel_facts() {
    // A failing call must leave these two values, and the zero lunar_month that is_sentinel also
    // checks, in place.
    ChartFacts facts;
    facts.lunar_year = 1234;
    facts.solar_day_from_previous_jie = 77;
    return facts;
}

bool is_sentinel(const ChartFacts& facts) {
    return facts.lunar_year == 1234 && facts.solar_day_from_previous_jie == 77 &&
           facts.lunar_month == 0;
}

TEST_F(CalendarFactsTest, FactsOfABirth) {
    script.lunar = lunar_date(2024, 1, 29);
    // The local time carries 61.5 seconds, which normalises to 18:01:01.5, the same moment as the
    // instant passed in.
    const CalendarDateTime local = civil(2024, 3, 9, 18, 0, 61.5);
    ChartFacts facts;
    ASSERT_EQ(compute_calendar_facts_local(context(), beijing_instant(civil(2024, 3, 9, 18, 1, 1.5)),
                                           local, 0, default_birth_options(), &facts),
              0);
    EXPECT_EQ(facts.virtual_time.minute, 1);  // normalised
    EXPECT_DOUBLE_EQ(facts.virtual_time.second, 1.5);
    EXPECT_EQ(facts.lunar_year, 2024);
    EXPECT_EQ(facts.lunar_month, 1);
    EXPECT_EQ(facts.lunar_day, 29);
    EXPECT_EQ(facts.effective_lunar_year, 2024);
    EXPECT_EQ(facts.effective_lunar_month, 1);
    EXPECT_EQ(facts.solar_pillars[kYearPillar].stem, 0);
    EXPECT_EQ(facts.solar_pillars[kYearPillar].branch, 4);
    EXPECT_EQ(facts.solar_pillars[kHourPillar].stem, 6);
    // The jie's own day, 5 March, counts as day 1, so 9 March is day 9 - 5 + 1 = 5.
    EXPECT_EQ(facts.solar_day_from_previous_jie, 5);
    // Default birth options give leap strategy 2 and pass rat-hour mode 0 through to four_pillars.
    EXPECT_EQ(facts.leap_month_strategy, 2);
    EXPECT_EQ(script.asked_rat_hour_mode, 0);
    // The anchors follow from the facts.
    ChartAnchors anchors;
    std::uint8_t body = 0;
    // compute_anchors run on the finished facts reproduces, byte for byte, the anchors and body
    // palace already stored in them.
    ASSERT_EQ(compute_anchors(facts, default_chart_options(), &anchors, &body), 0);
    EXPECT_EQ(std::memcmp(&anchors, &facts.anchors, sizeof anchors), 0);
    EXPECT_EQ(body, facts.body_palace);
}

TEST_F(CalendarFactsTest, LunarPillarsOfTheEffectiveYearAndMonth) {
    const struct {
        const char* name;
        LunarDate lunar;
        std::uint8_t strategy;
        std::int32_t year;
        std::uint8_t month;
        Pillar year_pillar, month_pillar;
    } cases[] = {
        {"jia-zi year 64, month 1", lunar_date(64, 1, 5), 2, 64, 1, {0, 0}, {2, 2}},
        {"year -1", lunar_date(-1, 1, 5), 2, -1, 1, {5, 7}, {2, 2}},
        {"leap 4th month, day 20", lunar_date(2020, 4, 20, 1, 1), 2, 2020, 5, {6, 0}, {8, 6}},
        {"leap 4th month, day 10", lunar_date(2020, 4, 10, 1, 1), 2, 2020, 4, {6, 0}, {7, 5}},
    };
    // Year pillars count from year 64 as stem 0, branch 0: year -1 is 65 years earlier, giving
    // stem -65 mod 10 = 5 and branch -65 mod 12 = 7, and 2020 is 1956 years later, giving 6 and 0.
    // A year with stem s starts its month stems at (2s + 2) mod 10, so 2020's fifth month has stem
    // 4 + 4 = 8 and branch 5 + 1 = 6.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script.lunar = c.lunar;
        BirthOptions options;
        options.leap_month_strategy = c.strategy;
        // The solar pillars stay the scripted ones, so only the lunar year and month pillars
        // reflect each case.
        const ChartFacts facts = facts_at(civil(2024, 3, 9, 18, 0), options);
        EXPECT_EQ(facts.effective_lunar_year, c.year);
        EXPECT_EQ(facts.effective_lunar_month, c.month);
        EXPECT_EQ(facts.lunar_pillars[kYearPillar].stem, c.year_pillar.stem);
        EXPECT_EQ(facts.lunar_pillars[kYearPillar].branch, c.year_pillar.branch);
        EXPECT_EQ(facts.lunar_pillars[kMonthPillar].stem, c.month_pillar.stem);
        EXPECT_EQ(facts.lunar_pillars[kMonthPillar].branch, c.month_pillar.branch);
        // The lunar day and hour pillars must be the solar ones unchanged.
        EXPECT_TRUE(pillars_equal({facts.lunar_pillars[2], facts.lunar_pillars[3], {}, {}},
                                  {facts.solar_pillars[2], facts.solar_pillars[3], {}, {}}));
    }
}

TEST_F(CalendarFactsTest, EffectiveYearsCountByTheGroupYear) {
    // A leap twelfth month of lunar year 2023 filed under group year 2024; day 20 is past 15, so
    // under the default strategy 2 it moves on.
    script.lunar = lunar_date(2023, 12, 20, 1, 1);
    script.lunar.group_year = 2024;
    const ChartFacts facts = facts_at(civil(2024, 3, 9, 18, 0));
    // lunar_year keeps the date's own year, while the effective year counts from the group year:
    // 2024 + 1 = 2025.
    EXPECT_EQ(facts.lunar_year, 2023);
    EXPECT_EQ(facts.lunar_group_year, 2024);
    // A leap twelfth month after day 15 moves into month 1 of the next group year.
    EXPECT_EQ(facts.effective_lunar_year, 2025);
    EXPECT_EQ(facts.effective_lunar_month, 1);
}

TEST_F(CalendarFactsTest, BridgePillarsThatAreNotPillarsAreInternalErrors) {
    const struct {
        const char* name;
        std::uint8_t byte;
    } faults[] = {{"missing", 0xFF}, {"stem 10", packed(10, 0)}, {"branch 12", packed(0, 12)},
                  {"parities differ", packed(1, 2)}};
    // Each fault goes into each of the four pillars in turn: 0xFF, stem 10, branch 12, and stem 1
    // with branch 2, whose parities differ. Every one must give -3 and leave the facts untouched.
    for (const auto& fault : faults) {
        for (int position = 0; position < 4; ++position) {
            SCOPED_TRACE(testing::Message() << fault.name << " at " << position);
            // The pillars are reset on each round because the round before corrupted one of them.
            script.pillars = FourPillars{packed(0, 4), packed(2, 2), packed(0, 0), packed(6, 6)};
            std::uint8_t* bytes[] = {&script.pillars.year, &script.pillars.month,
                                     &script.pillars.day, &script.pillars.hour};
            *bytes[position] = fault.byte;
            ChartFacts facts = sentinel_facts();
            EXPECT_EQ(facts_at(civil(2024, 3, 9, 18, 0), &facts), -3);
            EXPECT_TRUE(is_sentinel(facts));
        }
    }
}

TEST_F(CalendarFactsTest, AnUnusableLunarDateIsTheBridgesFault) {
    // Month 14, month 0, day 31 in a 30-day month and leap flag 2 are each beyond what the bridge
    // may return, so they count as internal errors (-3) rather than argument errors.
    for (const LunarDate& lunar : {lunar_date(2024, 14, 1), lunar_date(2024, 0, 1),
                                   lunar_date(2024, 1, 31), lunar_date(2024, 3, 1, 2)}) {
        script.lunar = lunar;
        ChartFacts facts = sentinel_facts();
        EXPECT_EQ(facts_at(civil(2024, 3, 9, 18, 0), &facts), -3);
        EXPECT_TRUE(is_sentinel(facts));
    }
}

TEST_F(CalendarFactsTest, ArgumentChecks) {
    // Builds default options with one change applied.
    const auto options_with = [](auto change) {
        BirthOptions options;
        change(options);
        return options;
    };
    const struct {
        const char* name;
        BirthOptions options;
        std::uint8_t gender;
    } cases[] = {
        {"gender 2", {}, 2},
        {"rat hour mode -1", with_rat_hour_mode(-1), 0},
        {"rat hour mode 3", with_rat_hour_mode(3), 0},
        {"leap strategy 3", options_with([](BirthOptions& o) { o.leap_month_strategy = 3; }), 0},
        {"wu hu dun 2", options_with([](BirthOptions& o) { o.chart_options.wu_hu_dun_boundary = 2; }), 1},
        {"sihua 2", options_with([](BirthOptions& o) { o.chart_options.sihua_boundary = 2; }), 1},
        {"body master 2", options_with([](BirthOptions& o) { o.chart_options.body_master_boundary = 2; }), 1},
        {"chart mode 3", options_with([](BirthOptions& o) { o.chart_options.chart_mode = 3; }), 1},
    };
    // Each case makes exactly one argument invalid; the option cases use gender 1 so that only the
    // option can cause the -1, and the facts must stay untouched.
    for (const auto& c : cases) {
        ChartFacts facts = sentinel_facts();
        EXPECT_EQ(facts_at(civil(2024, 3, 9, 18, 0), &facts, c.options, c.gender), -1) << c.name;
        EXPECT_TRUE(is_sentinel(facts)) << c.name;
    }
    const CalendarDateTime local = civil(2024, 3, 9, 18, 0);
    ChartFacts facts = sentinel_facts();
    // A null context, a null output or a NaN fraction in the instant are argument errors as well,
    // and none of them may write the facts.
    EXPECT_EQ(compute_calendar_facts_local(nullptr, beijing_instant(local), local, 0, {}, &facts), -1);
    EXPECT_EQ(compute_calendar_facts_local(context(), beijing_instant(local), local, 0, {}, nullptr), -1);
    EXPECT_EQ(compute_calendar_facts_local(context(), SplitJulianDate{0, std::numeric_limits<double>::quiet_NaN()}, local, 0, {}, &facts), -1);
    EXPECT_TRUE(is_sentinel(facts));
}

TEST_F(CalendarFactsTest, BridgeStatusesPassThrough) {
    ChartFacts facts = sentinel_facts();
    // Bridge statuses come back unchanged, and a failing jie lookup after a successful lunar
    // lookup still writes nothing.
    script.lunar_status = MORVEK_EPHEMERIS_ERROR_COVERAGE_GAP;
    EXPECT_EQ(facts_at(civil(2024, 3, 9, 18, 0), &facts), -1002);
    script.lunar_status = MORVEK_OK;
    script.jie_status = MORVEK_EPHEMERIS_ERROR_LOAD_FAILED;
    EXPECT_EQ(facts_at(civil(2024, 3, 9, 18, 0), &facts), -1003);
    EXPECT_TRUE(is_sentinel(facts));
}

TEST_F(CalendarFactsTest, LateEveningUnderEachRatHourMode) {
    // Jie at 10:23 on 5 March; the birth at 23:30 on 9 March.
    const struct {
        std::int32_t rat_hour_mode;
        std::uint8_t asked_day;
        std::uint16_t jie_days;
    } cases[] = {{0, 10, 6}, {1, 9, 5}, {2, 9, 5}};
    // Mode 0 counts hour 23 as the next day, so the solar date asked for is 10 March and the jie
    // count is 10 - 5 + 1 = 6; modes 1 and 2 stay on 9 March with 5. The chart's virtual_time
    // keeps day 9 in every mode.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rat_hour_mode);
        const ChartFacts facts = facts_at(civil(2024, 3, 9, 23, 30), with_rat_hour_mode(c.rat_hour_mode));
        EXPECT_EQ(script.asked_date.day, c.asked_day);
        EXPECT_EQ(script.asked_rat_hour_mode, c.rat_hour_mode);
        EXPECT_EQ(facts.solar_day_from_previous_jie, c.jie_days);
        EXPECT_EQ(facts.virtual_time.day, 9);
    }
    LunarDate lunar;
    // The next-day rule rolls over the month and the year: 23:00 on 31 December 2024 asks for 1
    // January 2025, while 22:59 still asks for the 31st, so the boundary lies at exactly 23:00.
    ASSERT_EQ(local_time_to_lunar_date(context(), civil(2024, 12, 31, 23, 0), 0, &lunar), 0);
    EXPECT_EQ(script.asked_date.year, 2025);
    EXPECT_EQ(script.asked_date.month, 1);
    EXPECT_EQ(script.asked_date.day, 1);
    ASSERT_EQ(local_time_to_lunar_date(context(), civil(2024, 12, 31, 22, 59), 0, &lunar), 0);
    EXPECT_EQ(script.asked_date.day, 31);
}

TEST_F(CalendarFactsTest, DaysFromThePreviousJie) {
    const struct {
        const char* name;
        CalendarDateTime jie, birth;
        std::int32_t rat_hour_mode;
        std::int32_t status;
        std::uint16_t days;
    } cases[] = {
        {"later on the jie's day", civil(2024, 3, 5, 10, 23), civil(2024, 3, 5, 10, 24), 1, 0, 1},
        {"the next day", civil(2024, 3, 5, 10, 23), civil(2024, 3, 6, 0, 5), 1, 0, 2},
        {"a jie at 23:10 counts from the next day", civil(2024, 3, 5, 23, 10),
         civil(2024, 3, 6, 0, 5), 0, 0, 1},
        {"but not under mode 2", civil(2024, 3, 5, 23, 10), civil(2024, 3, 6, 0, 5), 2, 0, 2},
        {"a jie after the birth", civil(2024, 3, 7, 1, 0), civil(2024, 3, 6, 0, 5), 1, -3, 0},
        {"the largest count", civil(1844, 10, 2, 10, 0), civil(2024, 3, 6, 12, 0), 1, 0, 65535},
        {"a count beyond 16 bits", civil(1844, 10, 1, 10, 0), civil(2024, 3, 6, 12, 0), 1, -3, 0},
    };
    // The jie's day is day 1. A jie at 23:10 under mode 0 counts on the next day, so a birth at
    // 00:05 then is also day 1, while under mode 2 the jie stays on 5 March and the birth is day
    // 2. A jie later than the birth, or a count past 65535, the largest uint16, gives -3 and
    // leaves days untouched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script.jie = beijing_instant(c.jie);
        const SplitJulianDate instant = beijing_instant(c.birth);
        std::uint16_t days = 999;
        EXPECT_EQ(count_days_from_previous_jie(context(), instant, c.birth, c.rat_hour_mode, nullptr, &days),
                  c.status);
        EXPECT_EQ(days, c.status == 0 ? c.days : 999);
        // Under a zone clock the jie's chart time is the same local time.
        const ChartClock zone{kZoneTime, 0.0};
        days = 999;
        EXPECT_EQ(count_days_from_previous_jie(context(), instant, c.birth, c.rat_hour_mode, &zone, &days),
                  c.status);
        EXPECT_EQ(days, c.status == 0 ? c.days : 999);
    }
    std::uint16_t days = 0;
    // A null context or a null output is an argument error.
    EXPECT_EQ(count_days_from_previous_jie(nullptr, script.jie, civil(2024, 3, 6), 0, nullptr, &days), -1);
    EXPECT_EQ(count_days_from_previous_jie(context(), script.jie, civil(2024, 3, 6), 0, nullptr, nullptr), -1);
}

TEST_F(CalendarFactsTest, ClockedFactsUseTheChartTime) {
    // The clock's chart time, not a UTC+8 reading of the instant, sets virtual_time: the instant
    // is 20:00 in UTC+8, but the facts show 18:00.
    const ChartClock clock{kLocalMeanTime, 3.141592653589793 / 2};
    const SplitJulianDate instant = beijing_instant(civil(2024, 3, 9, 20, 0));  // 12:00 UTC
    ChartFacts facts;
    ASSERT_EQ(compute_calendar_facts_clocked(context(), instant, clock, 1, {}, &facts), 0);
    EXPECT_EQ(facts.virtual_time.hour, 18);
    EXPECT_EQ(facts.gender, 1);
    ChartFacts untouched = sentinel_facts();
    // Clock mode 5 is refused as an argument error and nothing is written.
    EXPECT_EQ(compute_calendar_facts_clocked(context(), instant, {5, 0.0}, 1, {}, &untouched), -1);
    EXPECT_TRUE(is_sentinel(untouched));
}

TEST_F(CalendarFactsTest, NatalChartFromTheCalendar) {
    const CompiledTables tables = test_support::generated_catalog(40);
    const CalendarDateTime local = civil(2024, 3, 9, 18, 0);
    NatalChart chart;
    // Without a clock, the natal chart's facts, anchors and body palace equal those computed on
    // their own for the same birth.
    ASSERT_EQ(compute_natal_chart(context(), beijing_instant(local), local, nullptr, 0, {}, tables, &chart), 0);
    const ChartFacts facts = facts_at(local);
    EXPECT_TRUE(chart_facts_equal(chart.facts, facts));
    EXPECT_EQ(std::memcmp(&chart.anchors, &facts.anchors, sizeof facts.anchors), 0);
    EXPECT_EQ(chart.body_palace, facts.body_palace);

    // With a clock the chart time of the instant is used, not the local time given.
    const ChartClock zone{kZoneTime, 0.0};
    NatalChart clocked;
    // The local time 1 January 1999 is ignored; the zone clock's chart time for the instant yields
    // the same facts as 18:00 local time.
    ASSERT_EQ(compute_natal_chart(context(), beijing_instant(local), civil(1999, 1, 1), &zone, 0, {}, tables, &clocked), 0);
    EXPECT_TRUE(chart_facts_equal(clocked.facts, facts));

    // A null chart is refused; gender 2 is refused as well and leaves the chart's gender at 7.
    EXPECT_EQ(compute_natal_chart(context(), beijing_instant(local), local, nullptr, 0, {}, tables, nullptr), -1);
    NatalChart untouched;
    untouched.gender = 7;
    EXPECT_EQ(compute_natal_chart(context(), beijing_instant(local), local, nullptr, 2, {}, tables, &untouched), -1);
    EXPECT_EQ(untouched.gender, 7);
}

TEST(CalendarFacts, EffectiveLunarMonth) {
    const struct {
        const char* name;
        LunarDate date;
        std::uint8_t strategy;
        std::int32_t year;
        std::uint8_t month;
    } cases[] = {
        {"leap 4, day 10, strategy 0", lunar_date(2020, 4, 10, 1, 1), 0, 2020, 4},
        {"leap 4, day 10, strategy 1", lunar_date(2020, 4, 10, 1, 1), 1, 2020, 5},
        {"leap 4, day 10, strategy 2", lunar_date(2020, 4, 10, 1, 1), 2, 2020, 4},
        {"leap 4, day 15, strategy 2", lunar_date(2020, 4, 15, 1, 1), 2, 2020, 4},
        {"leap 4, day 16, strategy 2", lunar_date(2020, 4, 16, 1, 1), 2, 2020, 5},
        {"leap 12, day 20, strategy 2", lunar_date(2020, 12, 20, 1, 1), 2, 2021, 1},
        {"leap 6 named 2, strategy 1", lunar_date(2020, 6, 3, 1, 2), 1, 2021, 7},
        {"month 13", lunar_date(2020, 13, 20, 0, 2), 1, 2020, 12},
        // An ordinary month never moves, whatever its day.
        {"ordinary month 4, day 20, strategy 2", lunar_date(2020, 4, 20), 2, 2020, 4},
        {"ordinary month 12, day 30, strategy 1", lunar_date(2020, 12, 30), 1, 2020, 12},
        {"ordinary month, largest year", lunar_date(kMaxYear, 12, 30), 2, kMaxYear, 12},
    };
    // Strategy 0 keeps a leap month's number, strategy 1 moves it to the next month, and strategy
    // 2 moves it only after day 15. A leap twelfth month that moves on wraps into month 1 of the
    // next year. A leap month with name code 2 moves into the next year, and month 13 with code 2
    // reads as month 12.
    for (const auto& c : cases) {
        std::int32_t year = 0;
        std::uint8_t month = 0;
        ASSERT_EQ(compute_effective_lunar_month(c.date, c.strategy, &year, &month), 0) << c.name;
        EXPECT_EQ(year, c.year) << c.name;
        EXPECT_EQ(month, c.month) << c.name;
    }
    const struct {
        const char* name;
        LunarDate date;
        std::uint8_t strategy;
    } refused[] = {
        {"month 0", lunar_date(2020, 0, 1), 0},
        {"month 14", lunar_date(2020, 14, 1), 0},
        {"day 0", lunar_date(2020, 1, 0), 0},
        {"day 31", lunar_date(2020, 1, 31), 0},
        {"strategy 3", lunar_date(2020, 1, 1), 3},
        {"leap flag 2", lunar_date(2020, 1, 1, 2), 0},
        {"leap 12 in the largest year", lunar_date(kMaxYear, 12, 20, 1, 1), 2},
        {"name code 2 in the largest year", lunar_date(kMaxYear, 5, 20, 1, 2), 1},
    };
    // Refused inputs, including a leap twelfth month or name code 2 that would need the year after
    // the largest int32 year, return -1 and leave both outputs at 5.
    for (const auto& c : refused) {
        std::int32_t year = 5;
        std::uint8_t month = 5;
        EXPECT_EQ(compute_effective_lunar_month(c.date, c.strategy, &year, &month), -1) << c.name;
        EXPECT_EQ(year, 5) << c.name;
        EXPECT_EQ(month, 5) << c.name;
    }
    std::uint8_t month = 0;
    // A null year output is refused.
    EXPECT_EQ(compute_effective_lunar_month(lunar_date(2020, 1, 1), 0, nullptr, &month), -1);
}

TEST(CalendarFacts, EffectiveYearFromYearPillar) {
    const struct {
        std::int32_t year;
        Pillar pillar;
        std::int32_t status, result;
    } cases[] = {
        {64, {0, 0}, 0, 64},
        {64, {9, 11}, 0, 63},
        {64, {1, 1}, -3, 0},
        {2024, {1, 2}, -1, 0},
        {2024, {10, 0}, -1, 0},
        {2024, {0, 12}, -1, 0},
        {2024, {0, 4}, 0, 2024},
        {2024, {9, 3}, 0, 2023},
        {-1, {5, 7}, 0, -1},
        {kMaxYear, {3, 3}, 0, kMaxYear},
        {kMinYear, {8, 0}, 0, kMinYear},
        // The year before the smallest year has no number.
        {kMinYear, {7, 11}, -3, 0},
    };
    // The pillar may name the lunar year itself or the year before it; any other valid pillar is
    // an internal error (-3) and an invalid pillar is an argument error (-1). Counting from 64 as
    // 0/0, 2024 is 1960 years on, giving stem 0 and branch 4, so 9/3 names 2023. The largest year
    // gives 3/3 and the smallest 8/0, and 7/11 would need the year before the smallest.
    for (const auto& c : cases) {
        std::int32_t result = 0;
        EXPECT_EQ(effective_year_from_year_pillar(c.year, c.pillar, &result), c.status) << c.year;
        EXPECT_EQ(result, c.result) << c.year;
    }
    // A null result is refused.
    EXPECT_EQ(effective_year_from_year_pillar(64, {0, 0}, nullptr), -1);
}

TEST_F(CalendarFactsTest, MonthOrdinalsInAYearWithALeapMonth) {
    const struct {
        LunarDate month;
        std::uint8_t ordinal, name_code, branch;
    } cases[] = {
        {lunar_date(2020, 1, 1), 1, 0, 2},
        {lunar_date(2020, 4, 1), 4, 0, 5},
        {lunar_date(2020, 4, 1, 1, 1), 5, 1, 5},
        {lunar_date(2020, 5, 1), 6, 0, 6},
        {lunar_date(2020, 12, 1), 13, 0, 1},
        {lunar_date(2021, 1, 1), 1, 0, 2},
    };
    // The ordinal counts a leap month as a month of its own: in 2020 the leap fourth month is
    // fifth, the fifth month sixth and the twelfth thirteenth. The name code and branch come from
    // the matched row, and the answer must not depend on the instant the search starts from.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.month.group_year << "/" << int(c.month.month) << " leap " << int(c.month.is_leap));
        // Probing from an instant in the month's own year and from one far outside it.
        for (const CalendarDateTime& from : {civil(2020, 7, 1), civil(2021, 2, 1)}) {
            std::uint8_t ordinal = 0, name_code = 9, branch = 99;
            std::int32_t group_year = 0;
            ASSERT_EQ(month_sequence_in_year(context(), beijing_instant(from), c.month, &ordinal,
                                             &group_year, &name_code, &branch),
                      0);
            EXPECT_EQ(ordinal, c.ordinal);
            EXPECT_EQ(group_year, c.month.group_year);
            EXPECT_EQ(name_code, c.name_code);
            EXPECT_EQ(branch, c.branch);
        }
    }
}

TEST_F(CalendarFactsTest, MonthOrdinalWhenTablesDisagreeOnAMonthsName) {
    // Probing from mid-September, the first two probes both reach group year
    // 2020. The first names the leap month as an ordinary fifth month; the
    // second names it as the target, which then replaces it.
    script.adjust_table = [](int probe, LunarYearTable* table) {
        // Only the first table call is altered; later probes see the script's true rows.
        if (probe != 0) return;
        for (std::size_t k = 0; k < table->month_count; ++k) {
            if (table->months[k].is_leap == 1) {
                table->months[k].is_leap = 0;
                table->months[k].month_name = 0;
                table->months[k].month = 5;
            }
        }
    };
    std::uint8_t ordinal = 0, name_code = 0, branch = 0;
    std::int32_t group_year = 0;
    ASSERT_EQ(month_sequence_in_year(context(), beijing_instant(civil(2020, 9, 10)),
                                     lunar_date(2020, 4, 1, 1, 1), &ordinal, &group_year, &name_code, &branch),
              0);
    // The ordinal and name code are those of the leap row from the later probe.
    EXPECT_EQ(ordinal, 5);
    EXPECT_EQ(name_code, 1);
}

TEST_F(CalendarFactsTest, MonthOrdinalFailuresWriteNothing) {
    const struct {
        const char* name;
        std::function<void(int, LunarYearTable*)> adjust;
        LunarDate target;
        std::int32_t status;
    } cases[] = {
        {"a row count above 14", [](int, LunarYearTable* t) { t->month_count = 15; }, lunar_date(2020, 5, 1), -3},
        {"a month branch of 12", [](int, LunarYearTable* t) {
             for (auto& m : t->months) m.month_branch = 12;
         }, lunar_date(2020, 5, 1), -3},
        {"no row starts on the target's first day", [](int, LunarYearTable* t) {
             for (auto& m : t->months) m.start_day += 1;
         }, lunar_date(2020, 5, 1), -3},
        {"no rows at all", [](int, LunarYearTable* t) { t->month_count = 0; }, lunar_date(2020, 5, 1), -3},
        {"a target the calendar does not know", nullptr, lunar_date(2020, 5, 1, 1, 1), -1},
        {"a target whose name code no row carries", nullptr, lunar_date(2020, 5, 1, 0, 2), -3},
        {"an ordinal above 15", [](int, LunarYearTable* t) {
             // Every row of every probe counts in group year 2020: 24 rows
             // before its twelfth month.
             for (std::size_t k = 0; k < t->month_count; ++k) t->months[k].group_year = 2020;
         }, lunar_date(2020, 12, 1), -3},
    };
    // Each case must return its status and leave all four outputs at 99. More than 14 rows, an
    // invalid branch, no row starting on the target's first day, no rows at all, a name code no
    // row carries, and an ordinal past 15 are internal errors, while a target that lunar_to_solar
    // cannot place is an argument error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script.adjust_table = c.adjust;
        std::uint8_t ordinal = 99, name_code = 99, branch = 99;
        std::int32_t group_year = 99;
        EXPECT_EQ(month_sequence_in_year(context(), beijing_instant(civil(2020, 7, 1)), c.target,
                                         &ordinal, &group_year, &name_code, &branch),
                  c.status);
        EXPECT_EQ(ordinal, 99);
        EXPECT_EQ(group_year, 99);
        EXPECT_EQ(name_code, 99);
        EXPECT_EQ(branch, 99);
    }
    // Every output is required, and nothing is asked of the calendar without them.
    std::uint8_t byte = 0;
    std::int32_t year = 0;
    // The counter is reset so that the final check sees only the calls made by the null-argument
    // cases below.
    script.table_calls = 0;
    const SplitJulianDate from = beijing_instant(civil(2020, 7, 1));
    const LunarDate target = lunar_date(2020, 5, 1);
    EXPECT_EQ(month_sequence_in_year(context(), from, target, nullptr, &year, &byte, &byte), -1);
    EXPECT_EQ(month_sequence_in_year(context(), from, target, &byte, nullptr, &byte, &byte), -1);
    EXPECT_EQ(month_sequence_in_year(context(), from, target, &byte, &year, nullptr, &byte), -1);
    EXPECT_EQ(month_sequence_in_year(context(), from, target, &byte, &year, &byte, nullptr), -1);
    EXPECT_EQ(month_sequence_in_year(nullptr, from, target, &byte, &year, &byte, &byte), -1);
    // All five calls must fail before any lunar year table is requested.
    EXPECT_EQ(script.table_calls, 0);
}

TEST_F(CalendarFactsTest, FactsEquality) {
    const ChartFacts facts = facts_at(civil(2024, 3, 9, 18, 0));
    ChartFacts other = facts;
    // Leap strategy, anchors and body palace are left out of the comparison, so changing them
    // keeps the facts equal.
    other.leap_month_strategy = 0;
    other.anchors.bureau = 4;
    other.anchors.palace_branches[0] = 11;
    other.body_palace = 3;
    EXPECT_TRUE(chart_facts_equal(facts, other));

    const std::function<void(ChartFacts&)> changes[] = {
        [](ChartFacts& f) { f.virtual_time.second += 0.5; },
        [](ChartFacts& f) { f.virtual_time.day += 1; },
        [](ChartFacts& f) { f.instant_utc.fraction += 1e-3; },
        [](ChartFacts& f) { f.gender = 1; },
        [](ChartFacts& f) { f.lunar_group_year += 1; },
        [](ChartFacts& f) { f.lunar_month_name = 2; },
        [](ChartFacts& f) { f.solar_pillars[kHourPillar].stem = 8; },
        [](ChartFacts& f) { f.lunar_pillars[kMonthPillar].branch = 5; },
        [](ChartFacts& f) { f.effective_lunar_year += 1; },
        [](ChartFacts& f) { f.effective_lunar_month += 1; },
        [](ChartFacts& f) { f.solar_day_from_previous_jie += 1; },
    };
    // Each single change in the list must make the facts unequal.
    for (const auto& change : changes) {
        ChartFacts changed = facts;
        change(changed);
        EXPECT_FALSE(chart_facts_equal(facts, changed));
    }
    for (std::size_t k = 0; k < 4; ++k) {
        std::array<Pillar, 4> changed = facts.solar_pillars;
        // Shifting a branch by 2 keeps its parity, so the changed pillar is still a valid stem and
        // branch pairing that differs from the original.
        changed[k].branch = std::uint8_t((changed[k].branch + 2) % 12);
        EXPECT_FALSE(pillars_equal(facts.solar_pillars, changed)) << k;
    }
    EXPECT_TRUE(pillars_equal(facts.solar_pillars, facts.solar_pillars));
}


namespace reference = calendar::reference;

// Lunar dates in a month whose start the reference marks fragile, or in the
// month before one, may be a day off: they are not compared.
class FragileLunarDays {
public:
    // Holds a reference to the month rows, so the vector must outlive this object, and the rows
    // must be sorted by start_day for the binary search.
    explicit FragileLunarDays(const std::vector<reference::MonthRow>& months) : months_(months) {}

    bool contains(std::int64_t civil_day) const {
        // upper_bound finds the first month starting after the day, so the month before it holds
        // the day. A day before the first month, or on or after the last month's start, has no
        // known pair of months around it and counts as fragile.
        const auto after = std::upper_bound(
            months_.begin(), months_.end(), civil_day,
            [](std::int64_t day, const reference::MonthRow& month) { return day < month.start_day; });
        if (after == months_.begin() || after == months_.end()) return true;
        return std::prev(after)->borderline || after->borderline;
    }

private:
    const std::vector<reference::MonthRow>& months_;
};

std::int64_t civil_day_of(const CalendarDateTime& time) {
    // The Julian day number of the date fields alone; the time of day plays no part.
    return calendar::julian_day_number(time.year, time.month, time.day);
}

// The UTC+8 civil day a birth or a jie counts on: under rat_hour_mode 0 the
// hour 23 belongs to the next day.
std::int64_t counted_day(CalendarDateTime time, std::int32_t rat_hour_mode) {
    // For example, 23:30 on 9 March under mode 0 gets the day number of 10 March; under modes 1
    // and 2 it stays on the 9th.
    return civil_day_of(time) + (rat_hour_mode == 0 && time.hour == 23 ? 1 : 0);
}

TEST(CalendarFactsReference, BirthsReadInTheRealCalendar) {
    // The real calendar table is installed directly, and this test builds its own UTC+8 context
    // without any scripted entries.
    install_calendar_api(&calendar::calendar_api_table());
    const auto context = calendar::make_chinese_calendar_context(480);
    const std::vector<reference::MonthRow> months = reference::load_months();
    const FragileLunarDays fragile(months);
    int compared_lunar = 0, compared_jie = 0, mismatches = 0;
    std::string first_mismatches;
    // Every mismatch is counted, but only the text of the first ten is kept, which bounds the
    // failure message.
    const auto mismatch = [&](const std::string& what) {
        if (++mismatches <= 10) first_mismatches += what + "\n";
    };

    for (const reference::InstantRow& row : reference::load_instants()) {
        for (std::int32_t rat_hour_mode : {0, 1, 2}) {
            const std::string where = row.text + " mode " + std::to_string(rat_hour_mode);
            ChartFacts facts;
            BirthOptions options;
            options.rat_hour_mode = rat_hour_mode;
            const std::int32_t status =
                compute_calendar_facts_local(context.get(), row.utc, row.local, 0, options, &facts);
            if (status != 0) {
                mismatch(where + ": status " + std::to_string(status));
                continue;
            }
            // Under mode 0, a birth at hour 23 is read on the next day, so its day pillar and
            // lunar day are those of the next day.
            const bool next_day = rat_hour_mode == 0 && row.local.hour == 23;
            const auto pillar_is = [&](int k, reference::Pillar expected, const char* name) {
                const Pillar got = facts.solar_pillars[k];
                if (got.stem != expected.stem || got.branch != expected.branch) mismatch(where + ": " + name + " pillar");
            };
            pillar_is(kDayPillar, next_day ? row.next_day : row.day, "day");
            // Mode 2 takes the reference's same-day hour stem in place of the usual one.
            pillar_is(kHourPillar, {rat_hour_mode == 2 ? row.hour_stem_same_day : row.hour_stem, row.hour_branch}, "hour");
            // Births near a jie are left out of the year, month and jie-day checks.
            if (!row.near_jie) {
                pillar_is(kYearPillar, row.year, "year");
                pillar_is(kMonthPillar, row.month, "month");
                CalendarDateTime jie_local;
                // Adding a third of a day moves the jie's instant by eight hours, to its UTC+8
                // civil time.
                calendar::instant_to_civil(calendar_bridge_add_days_value(&row.previous_jie, 1.0 / 3.0), &jie_local);
                // Counted days apart plus one: a jie counted on 5 March and a birth on 9 March
                // give 5.
                const std::int64_t days = counted_day(row.local, rat_hour_mode) - counted_day(jie_local, rat_hour_mode) + 1;
                // A jie late on the birth's own counted day can lie after the birth itself.
                if (days >= 1) {
                    ++compared_jie;
                    if (facts.solar_day_from_previous_jie != days) mismatch(where + ": jie days " + std::to_string(facts.solar_day_from_previous_jie));
                }
            }
            // The lunar date of the counted day: the next lunar day where the
            // reference knows it.
            if (fragile.contains(civil_day_of(row.local)) || (next_day && row.lunar_day == row.month_days)) continue;
            ++compared_lunar;
            const int day = row.lunar_day + (next_day ? 1 : 0);
            int effective_year = row.lunar_year;
            int effective_month = row.lunar_month;
            // The effective month follows strategy 2: short-circuit evaluation increments it only
            // for a leap month past day 15, and month 13 wraps to month 1 of the next year.
            if (row.leap && day > 15 && ++effective_month == 13) {
                effective_month = 1;
                ++effective_year;
            }
            if (facts.lunar_year != row.lunar_year || facts.lunar_month != row.lunar_month ||
                facts.lunar_day != day || (facts.lunar_is_leap == 1) != row.leap ||
                facts.effective_lunar_year != effective_year ||
                facts.effective_lunar_month != effective_month) {
                mismatch(where + ": lunar date " + std::to_string(facts.lunar_month) + "/" +
                         std::to_string(facts.lunar_day) + " effective " +
                         std::to_string(facts.effective_lunar_month));
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << first_mismatches;
    // Minimum comparison counts keep the skips above from emptying the test.
    EXPECT_GT(compared_lunar, 4000);
    EXPECT_GT(compared_jie, 2000);
}
// A series remembers the chart time of the jie its births count from; each of
// its facts must still be those of the birth alone, in whatever order the
// births come and whichever jie they count from.
class CalendarFactsSeriesTest : public test_support::CalendarBridgeTest {
protected:
    // No clock, zone time and true solar time.
    std::array<const ChartClock*, 3> clocks() const { return {nullptr, &zone_time_, &true_solar_}; }

    static std::string name_of(const ChartClock* clock) {
        return clock == nullptr ? std::string("no clock")
                                : "clock mode " + std::to_string(clock->mode);
    }

    // The local time a birth is given: the clock's chart time of it, or
    // without a clock the instant moved by `offset_days`.
    CalendarDateTime local_time_of(const SplitJulianDate& birth, const ChartClock* clock,
                                   double offset_days) const {
        CalendarDateTime local;
        // Without a clock, the local time is the instant shifted by offset_days and read as a
        // civil time; with a clock, it is the clock's chart time and the offset is ignored.
        if (clock == nullptr) {
            const SplitJulianDate shifted = calendar_bridge_add_days_value(&birth, offset_days);
            EXPECT_TRUE(calendar_bridge_julian_to_civil(&shifted, &local));
        } else {
            EXPECT_EQ(instant_to_chart_time(context(), *clock, birth, &local), 0);
        }
        return local;
    }

    // The jie that follow `from`, one after another.
    std::vector<SplitJulianDate> jie_after(SplitJulianDate from, int count) const {
        std::vector<SplitJulianDate> jie;
        for (int k = 0; k < count; ++k) {
            SolarTermInfo term;
            // Each next_jie call writes the jie it finds back into from, so the next call searches
            // after it and the list holds consecutive jie.
            EXPECT_EQ(calendar::calendar_api_table().next_jie(context(), &from, &term, &from, nullptr),
                      0);
            jie.push_back(from);
        }
        return jie;
    }

private:
    const ChartClock zone_time_{kZoneTime, 0.0};
    const ChartClock true_solar_{kTrueSolarTime, 2.0};
};

bool same_facts_and_anchors(const ChartFacts& a, const ChartFacts& b) {
    // chart_facts_equal leaves out the anchors and body palace, so they are compared here too.
    return chart_facts_equal(a, b) && a.anchors.palace_branches == b.anchors.palace_branches &&
           a.anchors.bureau == b.anchors.bureau && a.anchors.ziwei == b.anchors.ziwei &&
           a.anchors.tianfu == b.anchors.tianfu && a.body_palace == b.body_palace;
}

TEST_F(CalendarFactsSeriesTest, EveryBirthReadsAsOnItsOwn) {
    // Hourly from late December over the lunar new year, lichun and jingzhe,
    // every hour of the day with the rat hours, then the same births
    // backwards, and the jie instants themselves.
    std::vector<SplitJulianDate> births;
    // 1800 hourly births from 28 December 2022, then the same births in reverse order, then the
    // next three jie: 3603 in all.
    const SplitJulianDate first = beijing_instant(civil(2022, 12, 28, 0, 0));
    for (int hour = 0; hour < 75 * 24; ++hour) {
        births.push_back(calendar_bridge_add_days_value(&first, hour / 24.0));
    }
    births.insert(births.end(), births.rbegin(), births.rend());
    const std::vector<SplitJulianDate> jie = jie_after(first, 3);
    births.insert(births.end(), jie.begin(), jie.end());
    for (const ChartClock* clock : clocks()) {
        const std::string where = name_of(clock);
        // Each clock gets a new series, so its run starts with nothing remembered.
        CalendarFactsSeries series(context(), clock);
        int mismatches = 0;
        for (std::size_t k = 0; k < births.size(); ++k) {
            // Without a clock the local time is that of UTC or of UTC+8 by turns.
            const CalendarDateTime local =
                local_time_of(births[k], clock, k % 2 == 0 ? 0.0 : 8.0 / 24.0);
            for (std::int32_t rat_hour_mode = 0; rat_hour_mode <= 2; ++rat_hour_mode) {
                const BirthOptions options = with_rat_hour_mode(rat_hour_mode);
                ChartFacts alone;
                ChartFacts in_series;
                // All three rat-hour modes go through the same series, so the mode changes between
                // consecutive calls.
                ASSERT_EQ(compute_calendar_facts(context(), births[k], local, 1, options, clock, &alone), 0);
                ASSERT_EQ(series.compute(births[k], local, 1, options, &in_series), 0) << where;
                if (!same_facts_and_anchors(alone, in_series)) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0) << where;
    }
}

TEST_F(CalendarFactsSeriesTest, OneRatHourModeHeldOverJieAndChangingOffsets) {
    // Under one rat-hour mode the series keeps the day of the jie from birth
    // to birth: it has to let it go when the births pass into the next solar
    // month, and without a clock when the local time stands at another offset
    // from the instant than before. The changing offsets span 26 hours, so
    // that the jie's own local day moves between births. Births seven hours
    // apart from late December over xiaohan, lichun and jingzhe, with a
    // minute either side of each jie.
    const SplitJulianDate first = beijing_instant(civil(2023, 12, 20, 0, 0));
    std::vector<SplitJulianDate> births;
    // 90 * 24 / 7 is 308 in integer arithmetic: births seven hours apart over about 90 days.
    for (int step = 0; step < 90 * 24 / 7; ++step) {
        births.push_back(calendar_bridge_add_days_value(&first, step * 7.0 / 24.0));
    }
    // Births a minute before, at, and a minute after each of the next three jie.
    for (const SplitJulianDate& jie : jie_after(first, 3)) {
        for (double minutes : {-1.0, 0.0, 1.0}) {
            births.push_back(calendar_bridge_add_days_value(&jie, minutes / 1440.0));
        }
    }
    // Sorting places the jie births among the others, so the series meets every birth in time
    // order.
    std::sort(births.begin(), births.end(), [](const SplitJulianDate& a, const SplitJulianDate& b) {
        return calendar_bridge_before(&a, &b);
    });
    // Without a clock one offset held, then offsets changing at every birth;
    // the clocks have no use for an offset.
    const struct {
        const ChartClock* clock;
        std::vector<double> offset_hours;
    } runs[] = {{nullptr, {8.0}},
                {nullptr, {8.0, -12.0, 14.0, 0.0, 5.5}},
                {clocks()[1], {0.0}},
                {clocks()[2], {0.0}}};
    // The second no-clock run cycles through offsets of 8, -12, 14, 0 and 5.5 hours, so the offset
    // changes at every birth.
    for (const auto& [clock, offset_hours] : runs) {
        for (std::int32_t rat_hour_mode = 0; rat_hour_mode <= 2; ++rat_hour_mode) {
            const std::string offsets = clock != nullptr          ? ""
                                        : offset_hours.size() == 1 ? ", one offset"
                                                                   : ", offsets changing";
            const std::string where =
                name_of(clock) + offsets + ", rat hour mode " + std::to_string(rat_hour_mode);
            const BirthOptions options = with_rat_hour_mode(rat_hour_mode);
            // A fresh series for each run and mode, held across all births, so one rat-hour mode
            // is kept throughout.
            CalendarFactsSeries series(context(), clock);
            int mismatches = 0;
            std::string first_mismatch;
            for (std::size_t k = 0; k < births.size(); ++k) {
                const double offset_days = offset_hours[k % offset_hours.size()] / 24.0;
                const CalendarDateTime local = local_time_of(births[k], clock, offset_days);
                ChartFacts alone;
                ChartFacts in_series;
                ASSERT_EQ(
                    compute_calendar_facts(context(), births[k], local, 0, options, clock, &alone), 0);
                const std::int32_t status =
                    series.compute(births[k], local, 0, options, &in_series);
                // A failing status counts as a mismatch, just as differing facts do.
                const bool same = status == 0 && same_facts_and_anchors(alone, in_series);
                // The post-increment compares the old count, so only the first mismatch is
                // described.
                if (!same && mismatches++ == 0) {
                    first_mismatch = "birth " + std::to_string(k) + ": status " +
                                     std::to_string(status) + ", " +
                                     std::to_string(in_series.solar_day_from_previous_jie) +
                                     " days from the jie, alone " +
                                     std::to_string(alone.solar_day_from_previous_jie);
                }
            }
            EXPECT_EQ(mismatches, 0) << where << "; first " << first_mismatch;
        }
    }
}
}  // namespace
}  // namespace morvek::ziwei
