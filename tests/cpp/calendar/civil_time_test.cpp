// The time arithmetic of the calendar table: civil <-> Julian conversions,
// normalisation, instant arithmetic and comparisons, through the table entries.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "calendar/calendar_api_table.hpp"
#include "calendar/civil_time.hpp"
#include "morvek/status.hpp"

namespace {

using morvek::CalendarDateTime;
using morvek::SplitJulianDate;

// Every test reaches the conversions through this table of entries, so an entry wired to the wrong
// function fails here as well as a wrong conversion.
const morvek::CalendarApi& api() { return morvek::calendar::calendar_api_table(); }

// A refused conversion is recorded as a non-fatal failure, and the test goes on with whatever the
// entry left in the returned instant.
SplitJulianDate instant_of(const CalendarDateTime& civil) {
    SplitJulianDate instant;
    EXPECT_TRUE(api().civil_to_julian(&civil, &instant));
    return instant;
}

CalendarDateTime civil_of(const SplitJulianDate& instant) {
    CalendarDateTime civil;
    EXPECT_TRUE(api().julian_to_civil(&instant, &civil));
    return civil;
}

// The integer fields must match exactly, so a minute that rounds one way or the other fails even
// when the total time is close; only the seconds, the one floating field, get the tolerance.
void expect_same_civil(const CalendarDateTime& expected, const CalendarDateTime& actual,
                       double second_tolerance) {
    EXPECT_EQ(expected.year, actual.year);
    EXPECT_EQ(expected.month, actual.month);
    EXPECT_EQ(expected.day, actual.day);
    EXPECT_EQ(expected.hour, actual.hour);
    EXPECT_EQ(expected.minute, actual.minute);
    EXPECT_NEAR(expected.second, actual.second, second_tolerance);
}

// The day number counts from noon: 2000-03-01 18:00 is six hours after the noon that opens day
// 2451605, so the fraction is 6/24 = 0.25, and 1600-02-29 06:00 is eighteen hours after the noon
// of day 2305506, giving 0.75 on the leap day of a century year divisible by 400.
TEST(CivilTime, KnownJulianDays) {
    struct Case {
        CalendarDateTime civil;
        std::int64_t day;
        double fraction;
    };
    const Case cases[] = {
        {{2000, 1, 1, 12, 0, 0.0}, 2451545, 0.0},
        {{2000, 1, 1, 0, 0, 0.0}, 2451544, 0.5},
        {{1858, 11, 17, 0, 0, 0.0}, 2400000, 0.5},  // modified Julian day 0
        {{-4713, 11, 24, 12, 0, 0.0}, 0, 0.0},      // proleptic Gregorian epoch of Julian days
        {{2000, 3, 1, 18, 0, 0.0}, 2451605, 0.25},
        {{1600, 2, 29, 6, 0, 0.0}, 2305506, 0.75},
    };
    for (const Case& c : cases) {
        const SplitJulianDate instant = instant_of(c.civil);
        EXPECT_EQ(c.day, instant.day) << c.civil.year << "-" << c.civil.month << "-" << c.civil.day;
        EXPECT_DOUBLE_EQ(c.fraction, instant.fraction);
    }
}

// The samples reach from year -4713 to 250000 and include the first Gregorian day, 1900 and 2100
// (not leap), 2000 (leap), and seconds a microsecond from a minute boundary.
TEST(CivilTime, RoundTripsAreExactToFarBelowAMicrosecond) {
    const CalendarDateTime samples[] = {
        {-4713, 1, 1, 0, 0, 0.0},      {1, 1, 1, 0, 0, 0.0},      {1582, 10, 15, 11, 59, 59.999},
        {1800, 1, 1, 0, 0, 0.0},       {1900, 2, 28, 23, 59, 59.5}, {2000, 2, 29, 12, 0, 0.0},
        {2024, 12, 31, 23, 59, 59.999999}, {2100, 3, 1, 0, 0, 0.000001}, {2200, 12, 31, 23, 0, 0.0},
        {9999, 12, 31, 23, 59, 59.0},  {250000, 6, 15, 7, 30, 12.25},
    };
    for (const CalendarDateTime& civil : samples) {
        const SplitJulianDate instant = instant_of(civil);
        const CalendarDateTime back = civil_of(instant);
        expect_same_civil(civil, back, 1e-6);
        // Converting the recovered civil value once more must land on the same day and, within
        // 1e-13 day (about 8.6 ns), the same fraction, so repeated conversions do not drift.
        const SplitJulianDate again = instant_of(back);
        EXPECT_EQ(instant.day, again.day);
        EXPECT_NEAR(instant.fraction, again.fraction, 1e-13);
    }
}

TEST(CivilTime, EveryMinuteOfADayRoundTripsToWholeSeconds) {
    for (int minute_of_day = 0; minute_of_day < 1440; ++minute_of_day) {
        // Each minute of 2023-06-15 as whole hours and minutes: 1439, for example, gives 23:59
        // with zero seconds.
        const CalendarDateTime civil{2023, 6, 15, minute_of_day / 60, minute_of_day % 60, 0.0};
        // With 1e-9 s allowed, a result such as 59.9999999 s of the previous minute fails the
        // exact minute check, so rounding at every minute boundary of the day is covered.
        expect_same_civil(civil, civil_of(instant_of(civil)), 1e-9);
    }
}

TEST(CivilTime, CivilDaysBeginAtTheHalfDay) {
    // The Julian day begins at noon: fractions below one half still belong to
    // the civil date of the day number.
    expect_same_civil({2000, 1, 1, 12, 0, 0.0}, civil_of({2451545, 0.0}), 1e-9);
    // 0.49999 day is 43199.136 s after noon, which is 23:59:59.136 still on the first of January.
    expect_same_civil({2000, 1, 1, 23, 59, 59.136}, civil_of({2451545, 0.49999}), 1e-6);
    expect_same_civil({2000, 1, 2, 0, 0, 0.0}, civil_of({2451545, 0.5}), 1e-9);
    expect_same_civil({2000, 1, 2, 11, 59, 59.0}, civil_of({2451545, 0.5 + 43199.0 / 86400.0}),
                      1e-6);
    // An unnormalised fraction names the same instant.
    expect_same_civil({2000, 1, 2, 0, 0, 0.0}, civil_of({2451546, -0.5}), 1e-9);
    // A fraction of 2.0 carries two whole days: noon of day 2451547, the third of January.
    expect_same_civil({2000, 1, 3, 12, 0, 0.0}, civil_of({2451545, 2.0}), 1e-9);
}

// Unlike normalize_civil, this entry carries nothing: April 31, February 29 of a common year, hour
// 24, minute 60, second 60, a negative second and a NaN second are all rejected.
TEST(CivilTime, CivilToJulianRefusesFieldsOutOfRange) {
    const CalendarDateTime refused[] = {
        {2000, 13, 1, 0, 0, 0.0}, {2000, 0, 1, 0, 0, 0.0},  {2000, 4, 31, 0, 0, 0.0},
        {2001, 2, 29, 0, 0, 0.0}, {2000, 1, 1, 24, 0, 0.0}, {2000, 1, 1, 0, 60, 0.0},
        {2000, 1, 1, 0, 0, 60.0}, {2000, 1, 1, 0, 0, -0.5},
        {2000, 1, 1, 0, 0, std::numeric_limits<double>::quiet_NaN()},
    };
    for (const CalendarDateTime& civil : refused) {
        // The instant starts as a sentinel so the test can check that a refusal leaves the output
        // untouched.
        SplitJulianDate instant{7, 0.25};
        EXPECT_FALSE(api().civil_to_julian(&civil, &instant)) << civil.month << "/" << civil.day;
        EXPECT_EQ(7, instant.day);
    }
}

TEST(CivilTime, NormalizeCarriesEveryField) {
    struct Case {
        CalendarDateTime input;
        CalendarDateTime expected;
    };
    // Each field can overflow or underflow into the ones above it: day 0 of March 2000 is February
    // 29 of that leap year, February 30 of 2001 is March 2, hour -25 from midnight is 1999-12-30
    // 23:00, and 366 days of seconds cross the whole leap year 2000.
    const Case cases[] = {
        {{2000, 12, 31, 23, 59, 60.0}, {2001, 1, 1, 0, 0, 0.0}},
        {{2000, 1, 1, 0, 0, -1.0}, {1999, 12, 31, 23, 59, 59.0}},
        {{2000, 13, 1, 0, 0, 0.0}, {2001, 1, 1, 0, 0, 0.0}},
        {{2000, 0, 15, 0, 0, 0.0}, {1999, 12, 15, 0, 0, 0.0}},
        {{2000, 3, 0, 0, 0, 0.0}, {2000, 2, 29, 0, 0, 0.0}},
        {{2001, 2, 30, 0, 0, 0.0}, {2001, 3, 2, 0, 0, 0.0}},
        {{2000, 1, 1, 24, 0, 0.0}, {2000, 1, 2, 0, 0, 0.0}},
        {{2000, 1, 1, 0, -1, 0.0}, {1999, 12, 31, 23, 59, 0.0}},
        {{2000, 1, 1, -25, 0, 0.0}, {1999, 12, 30, 23, 0, 0.0}},
        {{2000, 1, 1, 0, 0, 86400.0 * 366}, {2001, 1, 1, 0, 0, 0.0}},
        {{2024, 2, 29, 13, 14, 15.5}, {2024, 2, 29, 13, 14, 15.5}},
        {{2000, 1, 1, 0, 0, -1e-17}, {2000, 1, 1, 0, 0, 0.0}},
    };
    for (const Case& c : cases) {
        CalendarDateTime out{};
        ASSERT_EQ(morvek::MORVEK_OK, api().normalize_civil(&c.input, &out));
        expect_same_civil(c.expected, out, 1e-9);
        // The second must end below 60, and the -1e-17 s case expects 00:00:00 of the same day; in
        // double, 60 - 1e-17 is exactly 60.0.
        EXPECT_LT(out.second, 60.0);
    }
}

TEST(CivilTime, NormalizeRefusesWhatCannotBeCarried) {
    // Each input here is not finite, carries into a value beyond the 32-bit fields (1e300 s, year
    // 2147483647 plus a month, day 2147483647), or takes three fields to their lowest value at
    // once.
    const CalendarDateTime refused[] = {
        {2000, 1, 1, 0, 0, std::numeric_limits<double>::infinity()},
        {2000, 1, 1, 0, 0, std::numeric_limits<double>::quiet_NaN()},
        {2000, 1, 1, 0, 0, 1e300},
        {2147483647, 13, 1, 0, 0, 0.0},
        {2000, 1, 2147483647, 0, 0, 0.0},
        {2000, 1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1, 0.0},
    };
    for (const CalendarDateTime& civil : refused) {
        // Year 1 surviving in this sentinel shows that a refusal writes nothing.
        CalendarDateTime out{1, 2, 3, 4, 5, 6.0};
        EXPECT_EQ(morvek::MORVEK_ERROR_INVALID_ARGUMENT, api().normalize_civil(&civil, &out));
        EXPECT_EQ(1, out.year);
    }
    const CalendarDateTime valid{2000, 1, 1, 0, 0, 0.0};
    EXPECT_EQ(morvek::MORVEK_ERROR_INVALID_ARGUMENT, api().normalize_civil(&valid, nullptr));
}

// 0.75 + 1.5 = 2.25 days past 2451545 gives 2451547 and 0.25; taking 43200 s, half a day, back
// gives 2451546 and 0.75, each result overwriting its own input.
TEST(CivilTime, ArithmeticAcceptsAliasedInputAndOutput) {
    SplitJulianDate instant{2451545, 0.75};
    ASSERT_TRUE(api().add_days(&instant, &instant, 1.5));
    EXPECT_EQ(2451547, instant.day);
    EXPECT_DOUBLE_EQ(0.25, instant.fraction);
    ASSERT_TRUE(api().add_seconds(&instant, &instant, -43200.0));
    EXPECT_EQ(2451546, instant.day);
    EXPECT_DOUBLE_EQ(0.75, instant.fraction);
    CalendarDateTime civil{2000, 1, 1, 0, 0, 61.0};
    ASSERT_EQ(morvek::MORVEK_OK, api().normalize_civil(&civil, &civil));
    expect_same_civil({2000, 1, 1, 0, 1, 1.0}, civil, 1e-12);
}

// A double holding about 3.45 million days has a spacing near 4.7e-10 day, so a million days out
// and back within 1e-12 day only passes if the whole days and the fraction stay apart.
TEST(CivilTime, LongStepsKeepTheFractionPrecise) {
    const SplitJulianDate start{2451545, 0.123456789};
    SplitJulianDate moved;
    SplitJulianDate back;
    ASSERT_TRUE(api().add_seconds(&start, &moved, 86400.0 * 1e6 + 0.5));
    ASSERT_TRUE(api().add_seconds(&moved, &back, -(86400.0 * 1e6 + 0.5)));
    EXPECT_EQ(start.day, back.day);
    EXPECT_NEAR(start.fraction, back.fraction, 1e-12);
    // The fraction goes to 0.123456789 - 0.25 = -0.126543211, which borrows one more day: the day
    // falls by 1000001 and the fraction becomes 0.873456789.
    ASSERT_TRUE(api().add_days(&start, &moved, -1e6 - 0.25));
    EXPECT_EQ(start.day - 1000001, moved.day);
    EXPECT_NEAR(0.873456789, moved.fraction, 1e-12);
}

TEST(CivilTime, ArithmeticRefusesNonFiniteAndOutOfRangeSteps) {
    const SplitJulianDate start{2451545, 0.0};
    // Steps of ±3e9 days are refused by both entries, the seconds step being the same span times
    // 86400.
    const double refused[] = {std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(), 3e9, -3e9};
    for (double step : refused) {
        SplitJulianDate out{1, 0.5};
        EXPECT_FALSE(api().add_days(&start, &out, step));
        EXPECT_FALSE(api().add_seconds(&start, &out, step * 86400.0));
        EXPECT_EQ(1, out.day);
    }
    const SplitJulianDate invalid{0, std::numeric_limits<double>::quiet_NaN()};
    SplitJulianDate out;
    EXPECT_FALSE(api().add_days(&invalid, &out, 1.0));
    EXPECT_FALSE(api().is_valid(&invalid));
    // The largest int64 day is invalid, and stepping a day back from it is refused even though the
    // result would be smaller.
    const SplitJulianDate far{std::numeric_limits<std::int64_t>::max(), 0.0};
    EXPECT_FALSE(api().is_valid(&far));
    EXPECT_FALSE(api().add_days(&far, &out, -1.0));
}

TEST(CivilTime, ValueEntriesMoveByDays) {
    const SplitJulianDate start{2451545, 0.25};
    const SplitJulianDate later = api().add_days_value(&start, 0.5);
    EXPECT_EQ(2451545, later.day);
    EXPECT_DOUBLE_EQ(0.75, later.fraction);
    // 0.25 - 0.5 borrows a day: 2451544 and 0.75.
    const SplitJulianDate earlier = api().subtract_days_value(&start, 0.5);
    EXPECT_EQ(2451544, earlier.day);
    EXPECT_DOUBLE_EQ(0.75, earlier.fraction);
    // difference_days gives the first instant minus the second: earlier minus start is -0.5.
    EXPECT_DOUBLE_EQ(-0.5, api().difference_days(&earlier, &start));
}

TEST(CivilTime, ANegativeZeroFractionComesBackPositive) {
    // Every normalising path, the inline one for an instant normalised
    // already too, gives the +0.0 of the full normalisation: a -0.0 would
    // show in the instant's repr.
    constexpr std::int64_t kDay = 2451545;
    const SplitJulianDate negative_zero{kDay, -0.0};
    const struct {
        const char* name;
        std::function<bool(SplitJulianDate*)> normalise;
        std::int64_t day;
    } paths[] = {
        {"normalised already", [&](SplitJulianDate* out) {
             return morvek::calendar::normalize_instant(negative_zero, out);
         }, kDay},
        {"a whole day carried", [](SplitJulianDate* out) {
             // Day kDay+1 with fraction -1.0 is the instant kDay with 0.0, reached by carrying a
             // whole day.
             return morvek::calendar::normalize_instant({kDay + 1, -1.0}, out);
         }, kDay},
        {"add_days -0.0", [&](SplitJulianDate* out) {
             return api().add_days(&negative_zero, out, -0.0);
         }, kDay},
        {"add_days -2", [&](SplitJulianDate* out) {
             return api().add_days(&negative_zero, out, -2.0);
         }, kDay - 2},
        {"add_days_value -0.0", [&](SplitJulianDate* out) {
             *out = api().add_days_value(&negative_zero, -0.0);
             // The value entries return no status, so validity of the result stands in for
             // success.
             return api().is_valid(out);
         }, kDay},
        {"subtract_days_value 0.0", [&](SplitJulianDate* out) {
             *out = api().subtract_days_value(&negative_zero, 0.0);
             return api().is_valid(out);
         }, kDay},
        {"add_seconds -0.0", [&](SplitJulianDate* out) {
             return api().add_seconds(&negative_zero, out, -0.0);
         }, kDay},
        {"add_seconds a day back", [&](SplitJulianDate* out) {
             return api().add_seconds(&negative_zero, out, -86400.0);
         }, kDay - 1},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.name);
        // The output is seeded with day 0 and fraction 0.5 so a path that reports success without
        // writing fails.
        SplitJulianDate out{0, 0.5};
        ASSERT_TRUE(path.normalise(&out));
        EXPECT_EQ(out.day, path.day);
        // EXPECT_EQ treats -0.0 as equal to 0.0, so the sign needs its own check below.
        EXPECT_EQ(out.fraction, 0.0);
        EXPECT_FALSE(std::signbit(out.fraction));
    }
}

// {2451545, 1.0} and {2451546, 0.0} are one instant, so equal holds and before does not; c lies
// 1e-9 day, about 86 microseconds, after b.
TEST(CivilTime, ComparisonsSeeNormalisedInstants) {
    const SplitJulianDate a{2451545, 1.0};
    const SplitJulianDate b{2451546, 0.0};
    const SplitJulianDate c{2451546, 1e-9};
    const SplitJulianDate invalid{0, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_TRUE(api().equal(&a, &b));
    EXPECT_FALSE(api().before(&a, &b));
    EXPECT_TRUE(api().not_after(&a, &b));
    EXPECT_TRUE(api().before(&b, &c));
    EXPECT_FALSE(api().before(&c, &b));
    EXPECT_FALSE(api().not_after(&c, &b));
    // span runs the other way from difference_days: span(b, c) is positive when c is later, so it
    // gives the second instant minus the first.
    EXPECT_GT(api().span(&b, &c), 0.0);
    EXPECT_LT(api().span(&c, &b), 0.0);
    // An instant with a NaN fraction is not even equal to itself, and every ordering question
    // about it answers false.
    EXPECT_FALSE(api().equal(&invalid, &invalid));
    EXPECT_FALSE(api().before(&invalid, &c));
    EXPECT_FALSE(api().not_after(&invalid, &c));
}

}  // namespace
