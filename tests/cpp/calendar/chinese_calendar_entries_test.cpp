/*
 * Tests the Chinese calendar entries through the calendar table: their argument checks, the
 * 1800–2200 range for UTC instants and the local dates around it, the extra year served for
 * lunar-year tables and solar-time conversions, round trips between solar and lunar dates, jie
 * searches, the equation of time, and the contents of a lunar-year table. A fixture gives each
 * test a new UTC+8 context and wraps the entries with status expectations. Later tests look inside
 * the context's cache: they check that with_context reports how many years a run computed, that a
 * lunar-year table is published once and shared, and that concurrent first use computes each year
 * only once.
 */
#include "calendar/chinese_calendar_entries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <thread>
#include <tuple>
#include <vector>

#include "calendar/calendar_api_table.hpp"
#include "calendar/chinese_calendar_cache.hpp"
#include "calendar/civil_time.hpp"
#include "morvek/calendar_api.hpp"
#include "morvek/status.hpp"

namespace morvek::calendar {
namespace {

using namespace chinese_calendar;

constexpr double kMinutesPerDay = 1440.0;
// The status the calendar answers for an instant or date outside the range it covers.
constexpr std::int32_t kGap = MORVEK_EPHEMERIS_ERROR_COVERAGE_GAP;

// An instant and the status the calendar answers for it.
struct InstantCase {
    SplitJulianDate instant;
    std::int32_t status;
};

// Builds an instant from a civil time taken as UTC. A failed conversion records a test failure but
// still returns the default instant.
SplitJulianDate utc(int year, int month, int day, int hour = 0, int minute = 0, double second = 0) {
    SplitJulianDate instant;
    EXPECT_TRUE(civil_to_instant({year, month, day, hour, minute, second}, &instant));
    return instant;
}

// Month and day are narrowed to bytes unchecked, so invalid values such as month 13 reach the
// entry as given.
SolarDate solar(std::int32_t year, int month, int day) {
    return {year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

// group_year follows the year, and month_name mirrors the leap flag as lunar-year tables report
// it, so the result can be fed back to lunar_to_solar.
LunarDate lunar(std::int32_t year, int month, int day, bool is_leap = false) {
    LunarDate date;
    date.year = year;
    date.group_year = year;
    date.month = static_cast<std::uint8_t>(month);
    date.day = static_cast<std::uint8_t>(day);
    date.is_leap = is_leap ? 1 : 0;
    date.month_name = date.is_leap;
    return date;
}

class ChineseCalendarEntriesTest : public ::testing::Test {
protected:
    const ChineseCalendarContext* context() const { return context_.get(); }

    LunarDate to_lunar(const SolarDate& date) const {
        LunarDate out;
        // The date is returned even when the status check fails, so a later expectation may also
        // fail on it.
        EXPECT_EQ(api_.solar_to_lunar(context(), &date, &out, nullptr), MORVEK_OK);
        return out;
    }

    // previous picks previous_jie and otherwise next_jie; info is optional, and a local record
    // takes the output when none is given.
    SplitJulianDate jie(bool previous, const SplitJulianDate& instant,
                        SolarTermInfo* info = nullptr) const {
        SolarTermInfo ignored;
        SplitJulianDate out;
        const auto entry = previous ? api_.previous_jie : api_.next_jie;
        EXPECT_EQ(entry(context(), &instant, info != nullptr ? info : &ignored, &out, nullptr),
                  MORVEK_OK);
        return out;
    }

    SplitJulianDate solar_time(bool to_true, const SplitJulianDate& instant,
                               double longitude_rad) const {
        SplitJulianDate out;
        const auto entry = to_true ? api_.mean_to_true_solar : api_.true_to_mean_solar;
        EXPECT_EQ(entry(context(), instant, &out, longitude_rad, nullptr), MORVEK_OK);
        return out;
    }

    // The word is seeded with 12345, so a result of 0 shows that with_context overwrote it.
    std::uint32_t years_computed_by(CalendarCallback callback, void* user_data,
                                    std::int32_t expected_status = MORVEK_OK) const {
        std::uint32_t word = 12345;
        EXPECT_EQ(api_.with_context(context(), callback, user_data, &word), expected_status);
        return word;
    }

    // gtest builds a new fixture for every test, so each test starts with a context at 480 minutes
    // east (UTC+8) whose cache is empty; the counts checked in later tests rely on this.
    ChineseCalendarContextHandle context_ = make_chinese_calendar_context(480);
    const CalendarApi& api_ = calendar_api_table();
};

TEST_F(ChineseCalendarEntriesTest, RefusesBadArguments) {
    // A default-built context carries no cache, and entries must refuse it.
    const ChineseCalendarContext foreign_context;  // no cache: not made by the calendar
    const SplitJulianDate instant = utc(2000, 6, 1);
    const SplitJulianDate not_finite{2451545, std::numeric_limits<double>::quiet_NaN()};
    const CalendarDateTime local{2000, 6, 1, 8, 0, 0.0};
    const CalendarDateTime hour_24{2000, 6, 1, 24, 0, 0.0};
    SolarDate solar_out;
    LunarDate lunar_out;
    LunarYearTable table;
    SolarTermInfo info;
    SplitJulianDate instant_out;
    FourPillars pillars;
    // 29 February of the non-leap year 2001, month 13, month 0, 31 April and day 0.
    const SolarDate solar_dates[] = {solar(2001, 2, 29), solar(2000, 13, 1), solar(2000, 0, 1),
                                     solar(2000, 4, 31), solar(2000, 1, 0)};
    for (const SolarDate& date : solar_dates) {
        EXPECT_EQ(api_.solar_to_lunar(context(), &date, &lunar_out, nullptr),
                  MORVEK_ERROR_INVALID_ARGUMENT)
            << date.year << "-" << int{date.month} << "-" << int{date.day};
    }
    const LunarDate lunar_dates[] = {
        lunar(2023, 3, 1, true),  // 2023 has a leap second month, not a leap third
        lunar(2023, 1, 30),       // month 1 of 2023 has 29 days
        lunar(2023, 13, 1),      lunar(2023, 0, 1), lunar(2023, 1, 0), lunar(2023, 1, 31),
    };
    for (const LunarDate& date : lunar_dates) {
        EXPECT_EQ(api_.lunar_to_solar(context(), &date, &solar_out, nullptr),
                  MORVEK_ERROR_INVALID_ARGUMENT)
            << int{date.month} << "/" << int{date.day} << " leap " << int{date.is_leap};
    }
    LunarDate leap_flag_2 = lunar(2023, 2, 1);
    // The leap flag accepts only 0 and 1, so 2 is refused.
    leap_flag_2.is_leap = 2;
    EXPECT_EQ(api_.lunar_to_solar(context(), &leap_flag_2, &solar_out, nullptr),
              MORVEK_ERROR_INVALID_ARGUMENT);

    const SolarDate date = solar(2000, 6, 1);
    EXPECT_EQ(api_.solar_to_lunar(nullptr, &date, &lunar_out, nullptr),
              MORVEK_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(api_.solar_to_lunar(&foreign_context, &date, &lunar_out, nullptr),
              MORVEK_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(api_.solar_to_lunar(context(), nullptr, &lunar_out, nullptr),
              MORVEK_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(api_.solar_to_lunar(context(), &date, nullptr, nullptr),
              MORVEK_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(api_.lunar_to_solar(context(), nullptr, &solar_out, nullptr),
              MORVEK_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(api_.lunar_year_table(context(), instant, nullptr, nullptr),
              MORVEK_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(api_.lunar_year_table(context(), not_finite, &table, nullptr),
              MORVEK_ERROR_INVALID_ARGUMENT);
    for (const auto entry : {api_.previous_jie, api_.next_jie}) {
        EXPECT_EQ(entry(context(), nullptr, &info, &instant_out, nullptr),
                  MORVEK_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(entry(context(), &instant, nullptr, &instant_out, nullptr),
                  MORVEK_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(entry(context(), &instant, &info, nullptr, nullptr),
                  MORVEK_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(entry(context(), &not_finite, &info, &instant_out, nullptr),
                  MORVEK_ERROR_INVALID_ARGUMENT);
    }
    // The pillar modes accepted are 0 to 2, as the coverage test below uses them; -1 and 3 lie on
    // either side.
    for (const std::int32_t mode : {-1, 3}) {
        EXPECT_EQ(api_.four_pillars(context(), &instant, &local, mode, &pillars, nullptr),
                  MORVEK_ERROR_INVALID_ARGUMENT);
    }
    EXPECT_EQ(api_.four_pillars(context(), &instant, &hour_24, 0, &pillars, nullptr),
              MORVEK_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(api_.four_pillars(context(), &instant, nullptr, 0, &pillars, nullptr),
              MORVEK_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(api_.four_pillars(context(), &instant, &local, 0, nullptr, nullptr),
              MORVEK_ERROR_INVALID_ARGUMENT);
    for (const auto entry : {api_.mean_to_true_solar, api_.true_to_mean_solar}) {
        for (const double longitude :
             {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
            EXPECT_EQ(entry(context(), instant, &instant_out, longitude, nullptr),
                      MORVEK_ERROR_INVALID_ARGUMENT);
        }
        EXPECT_EQ(entry(context(), instant, nullptr, 0.0, nullptr), MORVEK_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(entry(context(), not_finite, &instant_out, 0.0, nullptr),
                  MORVEK_ERROR_INVALID_ARGUMENT);
    }
    // with_context refuses a null callback, although its word may be null.
    EXPECT_EQ(api_.with_context(context(), nullptr, nullptr, nullptr),
              MORVEK_ERROR_INVALID_ARGUMENT);
}

TEST_F(ChineseCalendarEntriesTest, CoversUtcDatesFrom1800To2200) {
    SolarTermInfo info;
    SplitJulianDate instant_out;
    FourPillars pillars;
    // Each boundary is probed a tenth of a second outside and at the edge itself, plus two
    // instants far away.
    const InstantCase cases[] = {
        {utc(1799, 12, 31, 23, 59, 59.9), kGap}, {utc(1800, 1, 1), MORVEK_OK},
        {utc(2200, 12, 31, 23, 59, 59.9), MORVEK_OK}, {utc(2201, 1, 1), kGap},
        {utc(-4000, 1, 1), kGap},                 {utc(30000, 1, 1), kGap},
    };
    for (const InstantCase& c : cases) {
        SCOPED_TRACE(c.instant.day);
        EXPECT_EQ(api_.previous_jie(context(), &c.instant, &info, &instant_out, nullptr), c.status);
        EXPECT_EQ(api_.next_jie(context(), &c.instant, &info, &instant_out, nullptr), c.status);
        // The local time may fall on the day before or after the UTC date.
        for (const int zone_hours : {-12, 14}) {
            CalendarDateTime local;
            ASSERT_TRUE(add_days(c.instant, zone_hours / 24.0, &instant_out));
            ASSERT_TRUE(instant_to_civil(instant_out, &local));
            for (std::int32_t mode = 0; mode < 3; ++mode) {
                EXPECT_EQ(api_.four_pillars(context(), &c.instant, &local, mode, &pillars, nullptr),
                          c.status)
                    << zone_hours << " h, mode " << mode;
            }
        }
    }
}

TEST_F(ChineseCalendarEntriesTest, ServesTheLocalDatesOfCoveredInstants) {
    LunarDate lunar_out;
    SolarDate solar_out;
    // West of Greenwich the first instants of 1800 still fall on 1799-12-31,
    // far east the last ones of 2200 already on 2201-01-01; a zone a minute
    // short of a day from UTC puts them on 1799-12-30 and 2201-01-01, and
    // the late rat hour of the latter counts 2201-01-02.
    for (const SolarDate& date : {solar(1799, 12, 29), solar(2201, 1, 3), solar(-4000, 1, 1)}) {
        // Two days beyond either edge no covered instant falls locally, so these dates are
        // refused.
        EXPECT_EQ(api_.solar_to_lunar(context(), &date, &lunar_out, nullptr), kGap) << date.year;
    }
    struct Edge {
        SolarDate outer;  // the local date beyond the UTC dates
        SolarDate inner;  // its neighbour inside them
    };
    // Each outer date lies outside the UTC dates but is served, because some covered instant falls
    // on it in a local zone.
    for (const Edge& edge : {Edge{solar(1799, 12, 31), solar(1800, 1, 1)},
                             Edge{solar(1799, 12, 30), solar(1799, 12, 31)},
                             Edge{solar(2201, 1, 1), solar(2200, 12, 31)},
                             Edge{solar(2201, 1, 2), solar(2201, 1, 1)}}) {
        SCOPED_TRACE(edge.outer.year);
        const LunarDate outer = to_lunar(edge.outer);
        const LunarDate inner = to_lunar(edge.inner);
        // Tuple comparison orders the pair by date, so the one-day step can be checked whichever
        // side the outer date lies on.
        const bool outer_first = std::tie(edge.outer.year, edge.outer.month, edge.outer.day) <
                                 std::tie(edge.inner.year, edge.inner.month, edge.inner.day);
        const LunarDate& earlier = outer_first ? outer : inner;
        const LunarDate& later = outer_first ? inner : outer;
        EXPECT_EQ(later.month, earlier.month);  // no month begins on these days
        EXPECT_EQ(later.day, earlier.day + 1);
        ASSERT_EQ(api_.lunar_to_solar(context(), &outer, &solar_out, nullptr), MORVEK_OK);
        EXPECT_EQ(solar_out.year, edge.outer.year);
        EXPECT_EQ(solar_out.month, edge.outer.month);
        EXPECT_EQ(solar_out.day, edge.outer.day);
        // The month holding the date is served whole, from its first day to its last.
        for (const std::uint8_t day : {std::uint8_t{1}, outer.month_days}) {
            LunarDate in_month = outer;
            in_month.day = day;
            EXPECT_EQ(api_.lunar_to_solar(context(), &in_month, &solar_out, nullptr), MORVEK_OK)
                << int{day};
        }
    }
    // 1799-12-31 lies in the twelfth month of 1799, 2201-01-01 in the eleventh
    // of 2200: the months before and after them hold no served date.
    for (const LunarDate& date : {lunar(1799, 11, 1), lunar(2200, 12, 1), lunar(2201, 1, 1)}) {
        EXPECT_EQ(api_.lunar_to_solar(context(), &date, &solar_out, nullptr), kGap)
            << date.year << "-" << int{date.month};
    }
}

// Lunar-year tables and solar-time conversions reach one year further on each side: from
// 1799-01-01 to the end of 2201.
TEST_F(ChineseCalendarEntriesTest, ReachesAYearBeyondTheRangeForLookUpsAroundIt) {
    LunarYearTable table;
    SplitJulianDate instant_out;
    const InstantCase cases[] = {
        {utc(1798, 12, 31, 23, 59, 59.9), kGap}, {utc(1799, 1, 1), MORVEK_OK},
        {utc(2201, 12, 31, 23, 59, 59.9), MORVEK_OK}, {utc(2202, 1, 1), kGap},
    };
    for (const InstantCase& c : cases) {
        SCOPED_TRACE(c.instant.day);
        EXPECT_EQ(api_.lunar_year_table(context(), c.instant, &table, nullptr), c.status);
        EXPECT_EQ(api_.mean_to_true_solar(context(), c.instant, &instant_out, 0.0, nullptr),
                  c.status);
    }
    // The solar-time conversions check the UT instant behind the local time:
    // west of Greenwich it is later. The inverse checks those behind the true
    // solar time and behind its mean time, which at the year's turn runs
    // about three minutes ahead.
    const SplitJulianDate late = utc(2201, 12, 31, 22, 0);
    // At -π/2 the UT behind 22:00 local mean time is six hours later, 04:00 on 2202-01-01, which
    // is beyond the range; at +π/2 it is 16:00, which is inside.
    EXPECT_EQ(
        api_.mean_to_true_solar(context(), late, &instant_out, -std::numbers::pi / 2, nullptr),
        kGap);
    EXPECT_EQ(api_.mean_to_true_solar(context(), late, &instant_out, std::numbers::pi / 2, nullptr),
              MORVEK_OK);
    // At longitude 0 a true time of 23:59 on 2201-12-31 has a mean time about three minutes later,
    // already in 2202, while 23:50 stays inside.
    const InstantCase true_times[] = {
        {utc(1798, 12, 31, 23, 59, 59.9), kGap}, {utc(1799, 1, 1), MORVEK_OK},
        {utc(2201, 12, 31, 23, 50), MORVEK_OK}, {utc(2201, 12, 31, 23, 59), kGap},
    };
    for (const InstantCase& c : true_times) {
        EXPECT_EQ(api_.true_to_mean_solar(context(), c.instant, &instant_out, 0.0, nullptr),
                  c.status)
            << c.instant.day << " + " << c.instant.fraction;
    }
}

TEST_F(ChineseCalendarEntriesTest, ListsWholeLunarYearsAroundTheEdgesOfTheRange) {
    // A flow date's neighbouring lunar years are looked up 220 days away.
    struct Case {
        SplitJulianDate instant;
        std::int32_t lunar_year;
    };
    // 1800-01-01 comes before that year's lunar new year and so belongs to lunar 1799; 2201-08-08
    // lies in lunar 2201, beyond the solar range.
    const Case cases[] = {
        {utc(1799, 5, 26), 1799},
        {utc(1800, 1, 1), 1799},
        {utc(2200, 12, 31, 23, 59), 2200},
        {utc(2201, 8, 8), 2201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lunar_year);
        LunarYearTable table;
        ASSERT_EQ(api_.lunar_year_table(context(), c.instant, &table, nullptr), MORVEK_OK);
        // A year has 13 months with a leap month and 12 without. The lunations hold one more entry
        // than the months, because the next new year closes the last month.
        ASSERT_EQ(table.month_count, table.leap_month != 0 ? 13 : 12);
        ASSERT_EQ(table.lunation_count, table.month_count + 1);
        EXPECT_EQ(table.months[0].year, c.lunar_year);
        EXPECT_EQ(table.months[0].month, 1);
        EXPECT_EQ(table.months[table.month_count - 1].month, 12);
        for (std::size_t i = 0; i < table.month_count; ++i) {
            EXPECT_EQ(table.months[i].year, c.lunar_year) << i;
            // Consecutive lunation days differ by exactly the month's length.
            EXPECT_EQ(table.lunations[i + 1].civil_day - table.lunations[i].civil_day,
                      table.months[i].month_days)
                << i;
        }
        // The year runs from one lunar new year to the next, between 21 January and 20 February.
        for (const std::size_t i : {std::size_t{0}, std::size_t{table.month_count}}) {
            const CivilDate new_year = civil_date_of_julian_day_number(table.lunations[i].civil_day);
            // January and February days are counted from 1 January, so 20 February gives 31 + 20 =
            // 51 and 21 January gives 21. Index 0 is this year's new year and index month_count
            // the next year's.
            const int day_of_year = new_year.month == 1 ? new_year.day : 31 + new_year.day;
            EXPECT_GE(day_of_year, 21) << i;
            EXPECT_LE(day_of_year, 51) << i;
        }
    }
}

TEST_F(ChineseCalendarEntriesTest, LunarToSolarInvertsSolarToLunarOnEveryDay) {
    // Years with a leap month, and the first and last covered years.
    for (const std::int32_t year : {1800, 2020, 2023, 2033, 2200}) {
        SCOPED_TRACE(year);
        int leap_days = 0;
        for (std::int64_t day = julian_day_number(year, 1, 1);
             day <= julian_day_number(year, 12, 31); ++day) {
            const CivilDate civil = civil_date_of_julian_day_number(day);
            const SolarDate date = solar(year, civil.month, civil.day);
            const LunarDate lunar_date = to_lunar(date);
            // is_leap is 0 or 1, so the sum counts the days that fall in a leap month.
            leap_days += lunar_date.is_leap;
            SolarDate back;
            ASSERT_EQ(api_.lunar_to_solar(context(), &lunar_date, &back, nullptr), MORVEK_OK)
                << civil.month << "-" << civil.day;
            EXPECT_EQ(back.year, date.year);
            EXPECT_EQ(back.month, date.month);
            EXPECT_EQ(back.day, date.day);
        }
        if (year == 2020 || year == 2023 || year == 2033) {
            EXPECT_GT(leap_days, 0);
        }
    }
}

TEST_F(ChineseCalendarEntriesTest, FindsTheJieAtAndAfterItsExactInstant) {
    // Walks 30 successive jie forward from 1 March 1955.
    SplitJulianDate instant = utc(1955, 3, 1);
    for (int k = 0; k < 30; ++k) {
        SolarTermInfo info;
        const SplitJulianDate jie_instant = jie(false, instant, &info);
        SCOPED_TRACE(info.sun_longitude_deg);
        EXPECT_EQ(info.is_jie, 1);
        EXPECT_EQ(info.term_index % 2, 0);
        // A jie has an even term index and a longitude of 315° + 15° × index, taken mod 360: index
        // 0 is 315° and index 2 is 345°. The values are compared exactly.
        EXPECT_EQ(std::fmod(315.0 + 15.0 * info.term_index, 360.0), info.sun_longitude_deg);
        EXPECT_EQ(info.instant.day, jie_instant.day);
        EXPECT_EQ(info.instant.fraction, jie_instant.fraction);

        SolarTermInfo at_info;
        // previous_jie is inclusive: at the exact instant it returns that same jie.
        const SplitJulianDate at = jie(true, jie_instant, &at_info);
        EXPECT_EQ(at.day, jie_instant.day);
        EXPECT_EQ(at.fraction, jie_instant.fraction);
        EXPECT_EQ(at_info.term_index, info.term_index);

        SplitJulianDate just_before;
        // One millisecond earlier, the previous jie is the one before, 29 to 32 days back.
        ASSERT_TRUE(add_seconds(jie_instant, -1e-3, &just_before));
        const double month_before = difference_days(jie_instant, jie(true, just_before));
        EXPECT_GT(month_before, 29.0);
        EXPECT_LT(month_before, 32.0);

        // next_jie is exclusive: at a jie instant it returns the following jie, about a month
        // later.
        const SplitJulianDate next = jie(false, jie_instant);
        const double month_after = difference_days(next, jie_instant);
        EXPECT_GT(month_after, 29.0);
        EXPECT_LT(month_after, 32.0);
        instant = jie_instant;
    }
}

TEST_F(ChineseCalendarEntriesTest, SolarTimeConversionsInvertEachOther) {
    struct LocalMeanTime {
        SplitJulianDate mean;
        double longitude;
    };
    std::vector<LocalMeanTime> times;
    const auto at_every_longitude = [&times](const SplitJulianDate& mean) {
        for (const double longitude : {0.0, 2.1, -std::numbers::pi, std::numbers::pi}) {
            times.push_back({mean, longitude});
        }
    };
    for (const std::int32_t year : {1800, 2024, 2200}) {
        // Steps of 0.93 days from 2 January 03:17 sample about 390 instants a year at drifting
        // times of day.
        for (double offset_days = 0.0; offset_days < 363.0; offset_days += 0.93) {
            SplitJulianDate instant;
            ASSERT_TRUE(add_days(utc(year, 1, 2, 3, 17), offset_days, &instant));
            at_every_longitude(instant);
        }
        // Around the December solstice one year's tables hand over to the next.
        const SplitJulianDate solstice =
            year_tables(*context(), year).terms[kSuiClosingSolstice].instant;
        for (double offset_seconds = -1.0; offset_seconds <= 1.0; offset_seconds += 0.125) {
            SplitJulianDate instant;
            ASSERT_TRUE(add_seconds(solstice, offset_seconds, &instant));
            at_every_longitude(instant);
        }
    }
    // The first and last instants of the range, whose local mean times lie up
    // to half a day beyond it and whose inverse starts beyond it.
    for (const SplitJulianDate& ut : {utc(1800, 1, 1), utc(2200, 12, 31, 23, 59, 59.9)}) {
        for (const double longitude : {-std::numbers::pi, -1.0, 1.0, std::numbers::pi}) {
            SplitJulianDate mean;
            // The local mean time is UT + longitude / 2π days, so longitude π gives UT + 0.5 day.
            ASSERT_TRUE(add_days(ut, longitude / (2 * std::numbers::pi), &mean));
            times.push_back({mean, longitude});
        }
    }
    for (const auto& [mean, longitude] : times) {
        const SplitJulianDate back =
            solar_time(false, solar_time(true, mean, longitude), longitude);
        // The round trip must land within 1e-12 days of the start, with the fraction normalised
        // into [0, 1).
        EXPECT_LT(std::fabs(difference_days(back, mean)), 1e-12)
            << mean.day << " + " << mean.fraction << " at " << longitude;
        EXPECT_GE(back.fraction, 0.0);
        EXPECT_LT(back.fraction, 1.0);
    }
}

TEST_F(ChineseCalendarEntriesTest, TrueSolarTimeStaysWithinTheEquationOfTimesRange) {
    // Today's range; the extremes drift by some 10 s a century.
    double lowest_minutes = 0.0;
    double highest_minutes = 0.0;
    // Thirty years from 2000 are sampled every 0.61 days, and the minutes by which true solar time
    // runs ahead of mean time are tracked.
    for (double offset_days = 0.0; offset_days < 30 * 365.25; offset_days += 0.61) {
        SplitJulianDate mean;
        ASSERT_TRUE(add_days(utc(2000, 1, 1), offset_days, &mean));
        const double minutes = difference_days(solar_time(true, mean, 0.0), mean) * kMinutesPerDay;
        lowest_minutes = std::min(lowest_minutes, minutes);
        highest_minutes = std::max(highest_minutes, minutes);
    }
    EXPECT_NEAR(lowest_minutes, -14.25, 0.08);
    EXPECT_NEAR(highest_minutes, 16.45, 0.08);
}

TEST_F(ChineseCalendarEntriesTest, EvaluatesTheEquationOfTimeAtTheUniversalTime) {
    // A local mean time east of Greenwich belongs to an earlier UT instant.
    const SplitJulianDate ut = utc(2021, 2, 11, 6);
    const double longitude = 2.0;
    SplitJulianDate mean;
    // Longitude 2 rad puts the local mean time 2 / 2π ≈ 0.318 of a day after the UT.
    ASSERT_TRUE(add_days(ut, longitude / (2 * std::numbers::pi), &mean));
    const double at_greenwich = difference_days(solar_time(true, ut, 0.0), ut);
    const double east = difference_days(solar_time(true, mean, longitude), mean);
    // The offsets agree to 1e-15 days, so the equation of time is taken at the UT and not at the
    // local mean instant treated as UT.
    EXPECT_NEAR(east, at_greenwich, 1e-15);
    EXPECT_NEAR(at_greenwich * kMinutesPerDay, -14.2, 0.1);  // mid-February
}

TEST_F(ChineseCalendarEntriesTest, ListsTheMonthsOfTheLunarYearHoldingAnInstant) {
    struct Case {
        SplitJulianDate instant;
        std::int32_t lunar_year;
        std::uint8_t leap_month;
        std::int64_t new_year_day;
    };
    // 2023 has a leap second month and began on 22 January. The 2034-01-05 case still lies in
    // lunar 2033, which has a leap eleventh month.
    const Case cases[] = {
        {utc(2023, 6, 1), 2023, 2, julian_day_number(2023, 1, 22)},
        // 17:00 UTC on 2023-01-21 is already the lunar new year's day in UTC+8.
        {utc(2023, 1, 21, 17), 2023, 2, julian_day_number(2023, 1, 22)},
        {utc(2023, 1, 21, 15), 2022, 0, julian_day_number(2022, 2, 1)},
        {utc(2034, 1, 5), 2033, 11, julian_day_number(2033, 1, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lunar_year);
        LunarYearTable table;
        api_.init_lunar_year_table(&table);
        ASSERT_EQ(api_.lunar_year_table(context(), c.instant, &table, nullptr), MORVEK_OK);
        ASSERT_EQ(table.month_count, c.leap_month != 0 ? 13 : 12);
        EXPECT_EQ(table.leap_month, c.leap_month);
        EXPECT_EQ(table.months[0].start_day, c.new_year_day);
        ASSERT_EQ(table.lunation_count, table.month_count + 1);
        // 25 terms run from the year's lichun to the next one, both included.
        EXPECT_EQ(table.term_count, 25);
        int expected_month = 0;
        for (std::size_t i = 0; i < table.month_count; ++i) {
            const LunarMonthEntry& month = table.months[i];
            // A leap month repeats the previous number: in 2023 the months run 1, 2, leap 2, 3,
            // and expected_month holds at 2 for the repeat.
            const bool leap = month.month == c.leap_month && month.month == expected_month;
            expected_month = leap ? expected_month : expected_month + 1;
            EXPECT_EQ(month.month, expected_month) << i;
            EXPECT_EQ(month.is_leap, leap ? 1 : 0) << i;
            EXPECT_EQ(month.month_name, month.is_leap) << i;
            EXPECT_EQ(month.year, c.lunar_year) << i;
            EXPECT_EQ(month.group_year, c.lunar_year) << i;
            // The month branch is (month + 1) mod 12: month 1 → 2, month 11 → 0, month 12 → 1.
            EXPECT_EQ(month.month_branch, (month.month + 1) % 12) << i;
            EXPECT_EQ(table.lunations[i].civil_day, month.start_day) << i;
            EXPECT_EQ(table.lunations[i + 1].civil_day, month.start_day + month.month_days) << i;
        }
        EXPECT_EQ(table.months[table.month_count - 1].month, 12);
        // Lichun of the year to lichun of the next, in order.
        EXPECT_EQ(table.terms[0].term_index, 0);
        EXPECT_EQ(table.terms[24].term_index, 0);
        for (std::size_t i = 1; i < table.term_count; ++i) {
            EXPECT_EQ(table.terms[i].term_index, i % 24) << i;
            // Terms strictly follow each other, more than 14 days apart.
            EXPECT_GT(difference_days(table.terms[i].instant, table.terms[i - 1].instant), 14.0);
        }
    }
}

TEST_F(ChineseCalendarEntriesTest, ReckonsMonthsInUtc8WhateverTheContextsZone) {
    // 17:00 UTC on 2023-01-21 is the lunar new year's day in UTC+8 but still
    // the evening before in a zone five hours west of UTC.
    const ChineseCalendarContextHandle western = make_chinese_calendar_context(-300);
    const SplitJulianDate instant = utc(2023, 1, 21, 17);
    LunarYearTable beijing_table;
    LunarYearTable western_table;
    ASSERT_EQ(api_.lunar_year_table(context(), instant, &beijing_table, nullptr), MORVEK_OK);
    ASSERT_EQ(api_.lunar_year_table(western.get(), instant, &western_table, nullptr), MORVEK_OK);
    EXPECT_EQ(western_table.months[0].year, 2023);
    // The month boundaries of the western context match those of UTC+8.
    EXPECT_EQ(western_table.months[0].start_day, beijing_table.months[0].start_day);
    const SolarDate new_year = solar(2023, 1, 22);
    LunarDate western_date;
    ASSERT_EQ(api_.solar_to_lunar(western.get(), &new_year, &western_date, nullptr), MORVEK_OK);
    EXPECT_EQ(western_date.month, 1);
    EXPECT_EQ(western_date.day, 1);
}

TEST_F(ChineseCalendarEntriesTest, ChangesYearAndMonthPillarsAtTheJieInstant) {
    SolarTermInfo lichun;
    const SplitJulianDate lichun_instant = jie(false, utc(2024, 1, 20), &lichun);
    // The first jie after 20 January 2024 must be lichun (index 0).
    ASSERT_EQ(lichun.term_index, 0);
    SplitJulianDate before;
    ASSERT_TRUE(add_seconds(lichun_instant, -1e-3, &before));
    // The same local time is given to both calls, so only the instant changes across lichun.
    const CalendarDateTime local{2024, 2, 4, 16, 0, 0.0};
    FourPillars at_lichun;
    FourPillars before_lichun;
    ASSERT_EQ(api_.four_pillars(context(), &lichun_instant, &local, 0, &at_lichun, nullptr),
              MORVEK_OK);
    ASSERT_EQ(api_.four_pillars(context(), &before, &local, 0, &before_lichun, nullptr), MORVEK_OK);
    // Pillars are packed as stem × 16 + branch.
    EXPECT_EQ(at_lichun.year, 0 * 16 + 4);       // jia-chen 2024
    EXPECT_EQ(at_lichun.month, 2 * 16 + 2);      // bing-yin
    EXPECT_EQ(before_lichun.year, 9 * 16 + 3);   // gui-mao 2023
    EXPECT_EQ(before_lichun.month, 1 * 16 + 1);  // yi-chou
    // The day pillar does not change at a jie.
    EXPECT_EQ(at_lichun.day, before_lichun.day);
}

// Callbacks run inside with_context; each looks up one date or year through the context it is
// handed.
std::int32_t look_up_june_2000(const ChineseCalendarContext* context, void*) {
    const SolarDate date = solar(2000, 6, 1);
    LunarDate out;
    return calendar_api_table().solar_to_lunar(context, &date, &out, nullptr);
}

std::int32_t look_up_lunar_year_2000(const ChineseCalendarContext* context, void*) {
    LunarYearTable table;
    return calendar_api_table().lunar_year_table(context, utc(2000, 6, 1), &table, nullptr);
}

// Counts its calls through the user data and fails with a status that with_context must pass back.
std::int32_t fail_with_event_error(const ChineseCalendarContext*, void* calls) {
    ++*static_cast<int*>(calls);
    return MORVEK_EVENT_ERROR_NOT_FOUND;
}

TEST_F(ChineseCalendarEntriesTest, ReportsTheYearsComputedDuringARun) {
    // The first run computes the year 2000; the second finds it already cached and reports 0.
    EXPECT_EQ(years_computed_by(&look_up_june_2000, nullptr), 1u);
    EXPECT_EQ(years_computed_by(&look_up_june_2000, nullptr), 0u);
    // The lunar year 2000 also needs the span of its last months.
    EXPECT_EQ(years_computed_by(&look_up_lunar_year_2000, nullptr), 1u);
    EXPECT_EQ(years_computed_by(&look_up_lunar_year_2000, nullptr), 0u);
    int calls = 0;
    // The failing callback runs exactly once, its status is returned, and no year is computed.
    EXPECT_EQ(years_computed_by(&fail_with_event_error, &calls, MORVEK_EVENT_ERROR_NOT_FOUND), 0u);
    EXPECT_EQ(calls, 1);
}

TEST_F(ChineseCalendarEntriesTest, BuildsALunarYearTableOnceAndSharesIt) {
    // The first call publishes the table; a table kept but not published
    // would be built again on every call, each answer still right.
    ChineseCalendarCache& cache = *context()->cache;
    EXPECT_EQ(cache.published_lunar_year(2000), nullptr);
    LunarYearTable first;
    ASSERT_EQ(api_.lunar_year_table(context(), utc(2000, 6, 1), &first, nullptr), MORVEK_OK);
    const LunarYearTable* const shared = cache.published_lunar_year(2000);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->month_count, first.month_count);
    EXPECT_EQ(shared->months[0].start_day, first.months[0].start_day);
    // Calls from anywhere in lunar year 2000 (5 February 2000 to 23 January
    // 2001) answer from that table, and a later one does not replace it.
    EXPECT_EQ(cache.lunar_years_built(), 1u);
    for (const SplitJulianDate& instant : {utc(2000, 2, 10), utc(2000, 6, 1), utc(2001, 1, 20)}) {
        LunarYearTable again;
        ASSERT_EQ(api_.lunar_year_table(context(), instant, &again, nullptr), MORVEK_OK);
        EXPECT_EQ(cache.published_lunar_year(2000), shared);
        EXPECT_EQ(again.months[0].start_day, shared->months[0].start_day);
    }
    EXPECT_EQ(cache.lunar_years_built(), 1u) << "a published table was built again";
    // Publishing a year that is already published returns the existing table, and the new empty
    // one does not replace it.
    EXPECT_EQ(&cache.publish_lunar_year(2000, std::make_unique<const LunarYearTable>()), shared);
    EXPECT_EQ(cache.published_lunar_year(2000), shared);
}

// The 15th of every month of 2000–2009 gives 120 dates; statuses are not checked here.
std::vector<LunarDate> mid_month_dates_of_a_decade(const ChineseCalendarContext* context) {
    std::vector<LunarDate> dates;
    for (std::int32_t year = 2000; year < 2010; ++year) {
        for (int month = 1; month <= 12; ++month) {
            const SolarDate date = solar(year, month, 15);
            LunarDate out;
            calendar_api_table().solar_to_lunar(context, &date, &out, nullptr);
            dates.push_back(out);
        }
    }
    return dates;
}

bool same_dates(const std::vector<LunarDate>& a, const std::vector<LunarDate>& b) {
    // Only the listed fields are compared; giving both ranges also makes lists of different
    // lengths unequal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const LunarDate& x, const LunarDate& y) {
                          return x.year == y.year && x.month == y.month && x.day == y.day &&
                                 x.is_leap == y.is_leap && x.month_days == y.month_days;
                      });
}

TEST_F(ChineseCalendarEntriesTest, ComputesEachYearOnceUnderConcurrentFirstUse) {
    // A separate context used by one thread alone gives the reference dates and the reference
    // count of years computed.
    const ChineseCalendarContextHandle alone = make_chinese_calendar_context(480);
    const std::vector<LunarDate> expected = mid_month_dates_of_a_decade(alone.get());

    constexpr int kThreads = 4;
    // Each thread writes only its own slot of a vector sized in advance, so the results need no
    // lock.
    std::vector<std::vector<LunarDate>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(
            [this, t, &results] { results[t] = mid_month_dates_of_a_decade(context()); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Equal counts show that no year was computed twice while four threads raced on first use.
    EXPECT_EQ(context()->cache->years_computed(), alone->cache->years_computed());
    for (const std::vector<LunarDate>& result : results) {
        EXPECT_TRUE(same_dates(result, expected));
    }
}

// The valid rows of the lunar-year tables of a decade, one mid-year instant each.
std::vector<std::vector<double>> lunar_years_of_a_decade(const ChineseCalendarContext* context) {
    std::vector<std::vector<double>> tables;
    for (std::int32_t year = 2000; year < 2010; ++year) {
        LunarYearTable table;
        calendar_api_table().lunar_year_table(context, utc(year, 7, 1), &table, nullptr);
        // Each table is flattened into doubles: the leap month, then the start day, month and leap
        // flag of each month, the new-moon fractions and the term fractions. The flattened tables
        // are compared exactly.
        std::vector<double> rows{static_cast<double>(table.leap_month)};
        for (std::size_t i = 0; i < table.month_count; ++i) {
            rows.insert(rows.end(), {static_cast<double>(table.months[i].start_day),
                                     static_cast<double>(table.months[i].month),
                                     static_cast<double>(table.months[i].is_leap)});
        }
        for (std::size_t i = 0; i < table.lunation_count; ++i) {
            rows.push_back(table.lunations[i].new_moon.fraction);
        }
        for (std::size_t i = 0; i < table.term_count; ++i) {
            rows.push_back(table.terms[i].instant.fraction);
        }
        tables.push_back(rows);
    }
    return tables;
}

TEST_F(ChineseCalendarEntriesTest, SharesEachLunarYearTableUnderConcurrentFirstUse) {
    const ChineseCalendarContextHandle alone = make_chinese_calendar_context(480);
    const std::vector<std::vector<double>> expected = lunar_years_of_a_decade(alone.get());

    constexpr int kThreads = 4;
    std::vector<std::vector<std::vector<double>>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &results] { results[t] = lunar_years_of_a_decade(context()); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Threads racing to build the same lunar-year tables must still compute each year only once,
    // as the lone context did.
    EXPECT_EQ(context()->cache->years_computed(), alone->cache->years_computed());
    for (const std::vector<std::vector<double>>& result : results) {
        EXPECT_EQ(result, expected);
    }
    // A warm call answers from the shared table, unchanged.
    EXPECT_EQ(lunar_years_of_a_decade(context()), expected);
}

}  // namespace
}  // namespace morvek::calendar
