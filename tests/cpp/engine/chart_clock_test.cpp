/*
 * Tests conversion between UTC instants and chart times under three clocks (zone time, local mean
 * time by longitude, true solar time), civil hour arithmetic, and hour and day stepping that
 * labels rat-hour segments. The fixture swaps the calendar table's true-solar hooks for scripted
 * functions driven by one namespace-scope TrueSolarScript, which SetUp resets for each test, so a
 * test sets the lag of every evaluation and counts how many were made. The local step functions
 * move a free local time and a separate instant by the same elapsed time, while the clocked ones
 * derive each chart time from the instant through the clock. Every refusal must return a negative
 * status and leave its outputs as they were.
 */
#include "ziwei_astrology/engine/chart_clock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/calendar_bridge_fixture.hpp"
#include "morvek/status.hpp"

namespace morvek::ziwei {
namespace {

using test_support::civil;
using test_support::utc_instant;

// Longitudes are in radians: the clock checks accept exactly ±pi and refuse 3.2, and a longitude
// of pi/2 moves the chart time by a quarter day.
constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Date and clock fields must match exactly, and seconds within 1e-6, so sub-microsecond rounding
// from Julian-date round trips does not fail a test.
bool same_time(const CalendarDateTime& a, const CalendarDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && std::fabs(a.second - b.second) < 1e-6;
}

// Formats a time as six doubles so a failed EXPECT_SAME_TIME prints both sides readably.
std::string text(const CalendarDateTime& t) {
    return testing::PrintToString(std::vector<double>{double(t.year), double(t.month), double(t.day),
                                                      double(t.hour), double(t.minute), t.second});
}

// Streams both times after the boolean check, because same_time alone would only report false.
#define EXPECT_SAME_TIME(a, b) EXPECT_TRUE(same_time(a, b)) << text(a) << " vs " << text(b)

// Scripted true-solar conversions. Each call of mean_to_true_solar is one
// evaluation of a candidate's chart time.
struct TrueSolarScript {
    // Incremented by every forward true-solar evaluation, so tests can assert how many candidates
    // the refinement tried.
    int calls = 0;
    // Chart times come out early (residual -2e-11 days) for this many
    // evaluations, whatever the nudges did, then 1e-11 days late.
    int early_evaluations = 0;
    // Added to the lag of every evaluation; a large value makes the round trip miss by more than
    // the refinement accepts.
    double extra_lag_days = 0.0;
    // Returned by both hooks, so a failing status reaches conversions in either direction.
    std::int32_t status = MORVEK_OK;
};
// The hooks are plain function pointers whose user argument is ignored, so their script lives here
// and SetUp resets it for each test.
TrueSolarScript script;

// Maps a mean-time instant to true solar time by subtracting a scripted lag, so evaluation n
// (counted from 0) sees a lag that depends only on n and the script.
std::int32_t scripted_mean_to_true(const ChineseCalendarContext*, SplitJulianDate instant,
                                   SplitJulianDate* out, double, void*) {
    // Post-increment makes the first evaluation n = 0 and leaves calls equal to the number of
    // evaluations.
    const int n = script.calls++;
    const int k = script.early_evaluations;
    // With early_evaluations = 8, evaluations 0..7 lag 2e-11, 5e-11, ... 23e-11 days and every
    // later one lags 8 × 3e-11 − 1e-11 = 2.3e-10; with 0, every evaluation lags −1e-11, which
    // extra_lag_days = 1e-11 cancels to exactly zero.
    const double lag_days = n < k ? 3e-11 * n + 2e-11 : 3e-11 * k - 1e-11;
    *out = calendar::calendar_api_table().add_days_value(&instant, -lag_days - script.extra_lag_days);
    return script.status;
}

// Maps back unchanged, so any mismatch a conversion sees comes only from the scripted forward lag.
std::int32_t identity_true_to_mean(const ChineseCalendarContext*, SplitJulianDate instant,
                                   SplitJulianDate* out, double, void*) {
    *out = instant;
    return script.status;
}

class ChartClockTest : public test_support::CalendarBridgeTest {
protected:
    // The base SetUp runs first, then a fresh script clears calls left by an earlier test before
    // the scripted hooks are installed.
    void SetUp() override {
        CalendarBridgeTest::SetUp();
        script = TrueSolarScript{};
        table_.mean_to_true_solar = &scripted_mean_to_true;
        table_.true_to_mean_solar = &identity_true_to_mean;
    }

    // Converts and records a failure inside the test if the status is not 0, so callers can
    // compare the result directly.
    CalendarDateTime chart_time_of(const ChartClock& clock, const SplitJulianDate& instant) {
        CalendarDateTime chart_time;
        EXPECT_EQ(instant_to_chart_time(context(), clock, instant, &chart_time), 0);
        return chart_time;
    }
};

// Zone time must accept any longitude, even NaN; the other clocks need a finite longitude in [-pi,
// pi], and only modes kZoneTime, kLocalMeanTime and kTrueSolarTime are accepted.
TEST_F(ChartClockTest, ClockChecks) {
    const struct {
        const char* name;
        ChartClock clock;
        std::int32_t status;
    } cases[] = {
        {"zone time ignores a NaN longitude", {kZoneTime, kNaN}, 0},
        {"local mean time at pi", {kLocalMeanTime, kPi}, 0},
        {"local mean time at -pi", {kLocalMeanTime, -kPi}, 0},
        {"true solar time at pi", {kTrueSolarTime, kPi}, 0},
        {"longitude 3.2", {kLocalMeanTime, 3.2}, -1},
        {"infinite longitude", {kTrueSolarTime, kInfinity}, -1},
        {"NaN longitude", {kLocalMeanTime, kNaN}, -1},
        {"mode 3", {3, 0.0}, -1},
        {"mode -1 (no clock)", {-1, 0.0}, -1},
    };
    const SplitJulianDate instant = utc_instant(civil(2024, 3, 9, 10, 0));
    for (const auto& c : cases) {
        // Sentinels: civil(1, 1, 1) and day 7 show that a refused call wrote nothing.
        CalendarDateTime chart_time = civil(1, 1, 1);
        EXPECT_EQ(instant_to_chart_time(context(), c.clock, instant, &chart_time), c.status) << c.name;
        SplitJulianDate back{7, 0.25};
        EXPECT_EQ(chart_time_to_instant(context(), c.clock, civil(2024, 3, 9, 18, 0), &back),
                  c.status)
            << c.name;
        // Only refusals promise untouched outputs; accepted clocks overwrite them.
        if (c.status != 0) {
            EXPECT_SAME_TIME(chart_time, civil(1, 1, 1));
            EXPECT_EQ(back.day, 7) << c.name;
        }
    }
    CalendarDateTime unused;
    SplitJulianDate unused_instant;
    const ChartClock zone{kZoneTime, 0.0};
    // A null context, a null output and a NaN instant fraction are each refused, even under zone
    // time, which needs no longitude.
    EXPECT_EQ(instant_to_chart_time(nullptr, zone, instant, &unused), -1);
    EXPECT_EQ(instant_to_chart_time(context(), zone, instant, nullptr), -1);
    EXPECT_EQ(instant_to_chart_time(context(), zone, SplitJulianDate{0, kNaN}, &unused), -1);
    EXPECT_EQ(chart_time_to_instant(nullptr, zone, civil(2024, 1, 1), &unused_instant), -1);
    EXPECT_EQ(chart_time_to_instant(context(), zone, civil(2024, 1, 1), nullptr), -1);
}

// From 2024-03-09 10:00 UTC: the default context's +480 minutes gives 18:00; a −300-minute context
// gives 05:00 and ignores the longitude 1.0; pi/2 is a quarter day, giving 16:00; −pi is half a
// day back, giving 22:00 on March 8.
TEST_F(ChartClockTest, ZoneAndLongitudeOffsets) {
    const auto minus_five_hours = calendar::make_chinese_calendar_context(-300);
    const struct {
        const char* name;
        const ChineseCalendarContext* context;
        ChartClock clock;
        CalendarDateTime chart_time;  // of 2024-03-09 10:00 UTC
    } cases[] = {
        {"zone +480 minutes: a third of a day", context(), {kZoneTime, 0.0}, civil(2024, 3, 9, 18, 0)},
        {"zone -300 minutes", minus_five_hours.get(), {kZoneTime, 1.0}, civil(2024, 3, 9, 5, 0)},
        {"longitude pi/2 east: a quarter day", context(), {kLocalMeanTime, kPi / 2}, civil(2024, 3, 9, 16, 0)},
        {"longitude -pi: half a day back", context(), {kLocalMeanTime, -kPi}, civil(2024, 3, 8, 22, 0)},
    };
    const SplitJulianDate instant = utc_instant(civil(2024, 3, 9, 10, 0));
    for (const auto& c : cases) {
        CalendarDateTime chart_time;
        ASSERT_EQ(instant_to_chart_time(c.context, c.clock, instant, &chart_time), 0) << c.name;
        EXPECT_SAME_TIME(chart_time, c.chart_time);
        SplitJulianDate back;
        ASSERT_EQ(chart_time_to_instant(c.context, c.clock, c.chart_time, &back), 0) << c.name;
        // Each chart time must convert back to the same instant within 1e-9 days.
        EXPECT_NEAR(calendar_bridge_difference_days(&back, &instant), 0.0, 1e-9) << c.name;
    }
    // A chart time is normalised before it is converted.
    SplitJulianDate carried;
    // Hour 42 on March 8 normalises to March 9 18:00, which at +8 hours is the 10:00 UTC instant.
    ASSERT_EQ(chart_time_to_instant(context(), {kZoneTime, 0.0}, civil(2024, 3, 8, 42, 0), &carried), 0);
    EXPECT_NEAR(calendar_bridge_difference_days(&carried, &instant), 0.0, 1e-9);
}

// Hours carry across days, months, years and the 2024 leap day; e.g. 00:10 − 25 hours goes back
// one day and one hour to March 7 23:10, and 22:00 on February 28 + 26 hours passes February 29 to
// March 1 00:00.
TEST_F(ChartClockTest, CivilAddHours) {
    const struct {
        const char* name;
        CalendarDateTime from;
        std::int32_t hours;
        CalendarDateTime to;
    } cases[] = {
        {"23:30 + 1", civil(2024, 3, 9, 23, 30), 1, civil(2024, 3, 10, 0, 30)},
        {"00:30 - 1", civil(2024, 3, 9, 0, 30), -1, civil(2024, 3, 8, 23, 30)},
        {"00:10 - 25", civil(2024, 3, 9, 0, 10), -25, civil(2024, 3, 7, 23, 10)},
        {"over the year end", civil(2023, 12, 31, 23, 0), 1, civil(2024, 1, 1, 0, 0)},
        {"over a leap day", civil(2024, 2, 28, 22, 0), 26, civil(2024, 3, 1, 0, 0)},
        {"minute and second kept", civil(2024, 3, 9, 5, 7, 15.5), 0, civil(2024, 3, 9, 5, 7, 15.5)},
        {"the most negative count", civil(2024, 3, 9, 0, 0), std::numeric_limits<std::int32_t>::min(),
         civil(-242960, 5, 31, 16, 0)},
    };
    for (const auto& c : cases) {
        CalendarDateTime to;
        ASSERT_EQ(civil_add_hours(c.from, c.hours, &to), 0) << c.name;
        EXPECT_SAME_TIME(to, c.to);
    }
    // Hour 24, hour −1 and month 13 are refused before anything is written, and a null output is
    // refused too.
    CalendarDateTime untouched = civil(1, 1, 1);
    EXPECT_EQ(civil_add_hours(civil(2024, 3, 9, 24, 0), 1, &untouched), -1);
    EXPECT_EQ(civil_add_hours(civil(2024, 3, 9, -1, 0), 1, &untouched), -1);
    EXPECT_EQ(civil_add_hours(civil(2024, 13, 9, 1, 0), 1, &untouched), -1);
    EXPECT_SAME_TIME(untouched, civil(1, 1, 1));
    EXPECT_EQ(civil_add_hours(civil(2024, 3, 9, 1, 0), 1, nullptr), -1);
}

// One expected landing point of a walk: the chart time after a step and the rat-hour segment
// reported for it.
struct Step {
    CalendarDateTime time;
    std::uint8_t segment;
};

// Each walk starts at `start` and takes one step per entry in `direction`; in modes 1 and 2 the
// steps are one hour across 23:00–01:00 (late, then early rat hour) and two hours elsewhere, while
// mode 0 always moves two hours and labels the whole rat hour.
const struct HourWalk {
    const char* name;
    std::int32_t rat_hour_mode;
    std::int32_t direction;
    CalendarDateTime start;
    std::vector<Step> steps;
} kHourWalks[] = {
    {"mode 1 forward through the split rat hour", 1, 1, civil(2024, 3, 9, 22, 15),
     {{civil(2024, 3, 9, 23, 15), kLateRatHour}, {civil(2024, 3, 10, 0, 15), kEarlyRatHour},
      {civil(2024, 3, 10, 1, 15), kNotRatHour}, {civil(2024, 3, 10, 3, 15), kNotRatHour}}},
    {"mode 1 backward through the split rat hour", 1, -1, civil(2024, 3, 10, 1, 15),
     {{civil(2024, 3, 10, 0, 15), kEarlyRatHour}, {civil(2024, 3, 9, 23, 15), kLateRatHour},
      {civil(2024, 3, 9, 22, 15), kNotRatHour}, {civil(2024, 3, 9, 20, 15), kNotRatHour}}},
    {"mode 2 splits it the same way", 2, 1, civil(2024, 3, 9, 21, 5),
     {{civil(2024, 3, 9, 23, 5), kLateRatHour}, {civil(2024, 3, 10, 0, 5), kEarlyRatHour}}},
    {"mode 0 forward from 22:15", 0, 1, civil(2024, 3, 9, 22, 15),
     {{civil(2024, 3, 10, 0, 15), kWholeRatHour}, {civil(2024, 3, 10, 2, 15), kNotRatHour}}},
    {"mode 0 forward from 23:40", 0, 1, civil(2024, 3, 9, 23, 40),
     {{civil(2024, 3, 10, 1, 40), kNotRatHour}}},
    {"mode 0 backward", 0, -1, civil(2024, 3, 10, 1, 40),
     {{civil(2024, 3, 9, 23, 40), kWholeRatHour}, {civil(2024, 3, 9, 21, 40), kNotRatHour}}},
};

// Without a clock the local time and the instant are independent inputs, and each step must move
// both by the same elapsed time.
TEST_F(ChartClockTest, HourStepsWithoutAClock) {
    for (const HourWalk& walk : kHourWalks) {
        SCOPED_TRACE(walk.name);
        // The local time is not tied to the instant: the instant only moves by elapsed time.
        SplitJulianDate instant = utc_instant(civil(2000, 1, 1, 12, 0));
        CalendarDateTime local = walk.start;
        for (const Step& expected : walk.steps) {
            SplitJulianDate next_instant;
            CalendarDateTime next_local;
            std::uint8_t segment = 99;
            ASSERT_EQ(step_hour_local(instant, local, walk.rat_hour_mode, walk.direction,
                                      &next_instant, &next_local, &segment),
                      0);
            EXPECT_SAME_TIME(next_local, expected.time);
            EXPECT_EQ(segment, expected.segment);
            SplitJulianDate local_instant = utc_instant(local);
            SplitJulianDate next_local_instant = utc_instant(next_local);
            // The instant's change must equal the change between the two local times read as UTC,
            // within 1e-9 days.
            EXPECT_NEAR(calendar_bridge_difference_days(&next_instant, &instant),
                        calendar_bridge_difference_days(&next_local_instant, &local_instant), 1e-9);
            instant = next_instant;
            local = next_local;
        }
    }
}

// Under a clock the instant is the only state: each step must give the expected chart time, and
// reconverting the new instant must give it again.
TEST_F(ChartClockTest, HourStepsUnderAClockKeepTheInstantTied) {
    // Longitude −2.0 is an offset that is not a whole number of minutes, so the steps must still
    // land on the walk's exact minutes.
    const ChartClock clocks[] = {{kZoneTime, 0.0}, {kLocalMeanTime, kPi / 2}, {kLocalMeanTime, -2.0}};
    for (const ChartClock& clock : clocks) {
        for (const HourWalk& walk : kHourWalks) {
            SCOPED_TRACE(testing::Message() << walk.name << ", clock mode " << clock.mode);
            SplitJulianDate instant;
            ASSERT_EQ(chart_time_to_instant(context(), clock, walk.start, &instant), 0);
            for (const Step& expected : walk.steps) {
                SplitJulianDate next_instant;
                CalendarDateTime next_time;
                std::uint8_t segment = 99;
                ASSERT_EQ(step_hour_clocked(context(), instant, clock, walk.rat_hour_mode,
                                            walk.direction, &next_instant, &next_time, &segment),
                          0);
                EXPECT_SAME_TIME(next_time, expected.time);
                EXPECT_SAME_TIME(chart_time_of(clock, next_instant), expected.time);
                EXPECT_EQ(segment, expected.segment);
                instant = next_instant;
            }
        }
    }
}

// Starting at 2024-02-28 23:30, one day forward reaches the leap day February 29 and one day back
// reaches February 27, keeping the clock time.
TEST_F(ChartClockTest, DaySteps) {
    const ChartClock clock{kLocalMeanTime, 1.0};
    for (std::int32_t direction : {1, -1}) {
        SCOPED_TRACE(direction);
        const CalendarDateTime start = civil(2024, 2, 28, 23, 30);
        const CalendarDateTime expected = civil(2024, 2, direction > 0 ? 29 : 27, 23, 30);

        const SplitJulianDate instant = utc_instant(civil(2000, 1, 1, 12, 0));
        SplitJulianDate next_instant;
        CalendarDateTime next_local;
        ASSERT_EQ(step_day_local(instant, start, direction, &next_instant, &next_local), 0);
        EXPECT_SAME_TIME(next_local, expected);
        // The free instant moves by exactly ±1 day.
        EXPECT_NEAR(calendar_bridge_difference_days(&next_instant, &instant), direction, 1e-9);

        SplitJulianDate tied;
        ASSERT_EQ(chart_time_to_instant(context(), clock, start, &tied), 0);
        CalendarDateTime next_time;
        // The clocked step starts from the instant tied to `start` under longitude 1.0 and must
        // end on the same chart time as the free step.
        ASSERT_EQ(step_day_clocked(context(), tied, clock, direction, &next_instant, &next_time), 0);
        EXPECT_SAME_TIME(next_time, expected);
        EXPECT_SAME_TIME(chart_time_of(clock, next_instant), expected);
    }
}

// Directions other than ±1 and rat-hour modes outside 0..2 are refused, and every output keeps its
// sentinel.
TEST_F(ChartClockTest, StepsRefuseBadArgumentsAndLeaveOutputs) {
    const ChartClock clock{kZoneTime, 0.0};
    const SplitJulianDate instant = utc_instant(civil(2024, 3, 9, 10, 0));
    const CalendarDateTime local = civil(2024, 3, 9, 18, 0);
    const struct {
        const char* name;
        std::int32_t rat_hour_mode, direction;
    } cases[] = {
        {"direction 0", 0, 0},  {"direction 2", 0, 2},         {"direction -2", 1, -2},
        {"rat hour mode 3", 3, 1}, {"rat hour mode -1", -1, 1}, {"most negative mode", std::numeric_limits<std::int32_t>::min(), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SplitJulianDate out_instant{5, 0.5};
        CalendarDateTime out_time = civil(1, 1, 1);
        std::uint8_t segment = 99;
        EXPECT_EQ(step_hour_local(instant, local, c.rat_hour_mode, c.direction, &out_instant,
                                  &out_time, &segment),
                  -1);
        EXPECT_EQ(step_hour_clocked(context(), instant, clock, c.rat_hour_mode, c.direction,
                                    &out_instant, &out_time, &segment),
                  -1);
        // Day steps take no rat-hour mode, so they are only tried in the cases whose direction
        // alone is invalid.
        if (c.rat_hour_mode == 0) {
            EXPECT_EQ(step_day_local(instant, local, c.direction, &out_instant, &out_time), -1);
            EXPECT_EQ(step_day_clocked(context(), instant, clock, c.direction, &out_instant, &out_time), -1);
        }
        EXPECT_EQ(out_instant.day, 5);
        EXPECT_SAME_TIME(out_time, civil(1, 1, 1));
        EXPECT_EQ(segment, 99);
    }
    SplitJulianDate out_instant;
    CalendarDateTime out_time;
    std::uint8_t segment;
    // A null output of any kind, a NaN instant and an unknown clock mode 3 are each refused.
    EXPECT_EQ(step_hour_local(instant, local, 0, 1, &out_instant, &out_time, nullptr), -1);
    EXPECT_EQ(step_hour_clocked(context(), instant, clock, 0, 1, nullptr, &out_time, &segment), -1);
    EXPECT_EQ(step_day_local(instant, local, 1, &out_instant, nullptr), -1);
    EXPECT_EQ(step_day_local(SplitJulianDate{0, kNaN}, local, 1, &out_instant, &out_time), -1);
    EXPECT_EQ(step_day_clocked(context(), instant, clock, 1, &out_instant, nullptr), -1);
    EXPECT_EQ(step_hour_clocked(context(), instant, {3, 0.0}, 0, 1, &out_instant, &out_time, &segment), -1);
}

// Chart time 18:00 under longitude pi/2 is a mean time six hours ahead of UTC, so with zero lag
// the instant must be exactly 12:00 UTC.
TEST_F(ChartClockTest, TrueSolarTimeThroughExactInverses) {
    script.early_evaluations = 0;
    script.extra_lag_days = 1e-11;  // cancels the scripted lag exactly
    const ChartClock clock{kTrueSolarTime, kPi / 2};
    const CalendarDateTime chart_time = civil(2024, 3, 9, 18, 0);
    SplitJulianDate instant;
    ASSERT_EQ(chart_time_to_instant(context(), clock, chart_time, &instant), 0);
    // One evaluation with a residual of zero: no nudge, no bisection.
    EXPECT_EQ(script.calls, 1);
    const SplitJulianDate expected = utc_instant(civil(2024, 3, 9, 12, 0));
    EXPECT_EQ(instant.day, expected.day);
    EXPECT_EQ(instant.fraction, expected.fraction);
    EXPECT_SAME_TIME(chart_time_of(clock, instant), chart_time);
}

// The refinement nudges the candidate while the chart time is early and then bisects; eight nudges
// are accepted and a ninth early evaluation is refused.
TEST_F(ChartClockTest, TrueSolarRefinementAllowsEightNudges) {
    const ChartClock clock{kTrueSolarTime, kPi / 2};
    const CalendarDateTime chart_time = civil(2024, 3, 9, 18, 0);
    const SplitJulianDate unrefined = utc_instant(civil(2024, 3, 9, 12, 0));
    // Eight early evaluations need eight nudges; the ninth evaluation is late
    // and the bisection settles where the residual turns non-negative.
    script.early_evaluations = 8;
    SplitJulianDate instant;
    ASSERT_EQ(chart_time_to_instant(context(), clock, chart_time, &instant), 0);
    // More than nine calls shows the bisection ran after the ninth evaluation; at most 20
    // bisection evaluations are allowed.
    EXPECT_GT(script.calls, 9);
    EXPECT_LE(script.calls, 9 + 20);
    // The late evaluations lag 2.3e-10 days, so the instant whose chart time matches lies 8 ×
    // 3e-11 − 1e-11 days after the unrefined guess.
    EXPECT_NEAR(calendar_bridge_difference_days(&instant, &unrefined), 8 * 3e-11 - 1e-11, 1e-14);

    script = TrueSolarScript{};
    script.early_evaluations = 9;
    SplitJulianDate untouched{3, 0.5};
    // Nine early evaluations exhaust the eight nudges: status −1004 after exactly nine calls, with
    // the output untouched.
    EXPECT_EQ(chart_time_to_instant(context(), clock, chart_time, &untouched), -1004);
    EXPECT_EQ(script.calls, 9);
    EXPECT_EQ(untouched.day, 3);
}

TEST_F(ChartClockTest, TrueSolarFailures) {
    const ChartClock clock{kTrueSolarTime, 1.0};
    const CalendarDateTime chart_time = civil(2024, 3, 9, 18, 0);
    SplitJulianDate instant{3, 0.5};
    // A round trip that misses by far more than the refinement tolerates.
    script.extra_lag_days = 1e-9;
    EXPECT_EQ(chart_time_to_instant(context(), clock, chart_time, &instant), -1004);
    EXPECT_EQ(script.calls, 1);

    script = TrueSolarScript{};
    // A hook failure becomes −1002 in conversions in both directions and in clocked hour stepping,
    // and the outputs keep their sentinels.
    script.status = MORVEK_EPHEMERIS_ERROR_COVERAGE_GAP;
    EXPECT_EQ(chart_time_to_instant(context(), clock, chart_time, &instant), -1002);
    CalendarDateTime local = civil(1, 1, 1);
    EXPECT_EQ(instant_to_chart_time(context(), clock, utc_instant(chart_time), &local), -1002);
    std::uint8_t segment = 99;
    EXPECT_EQ(step_hour_clocked(context(), utc_instant(chart_time), clock, 1, 1, &instant, &local,
                                &segment),
              -1002);
    EXPECT_EQ(instant.day, 3);
    EXPECT_SAME_TIME(local, civil(1, 1, 1));
    EXPECT_EQ(segment, 99);
}

}  // namespace
}  // namespace morvek::ziwei
