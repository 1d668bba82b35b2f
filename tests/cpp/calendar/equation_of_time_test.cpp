/*
 * Checks equation_of_time_days, which takes a TT Julian date and returns days, against a worked
 * example and its yearly extremes, then checks the sampled table. sample_equation_of_time builds a
 * table over a UT span, and interpolate_equation_of_time reads it at a split UT instant; the
 * reading is compared with the direct equation after converting to TT, and two overlapping tables
 * must agree exactly.
 */
#include "calendar/equation_of_time.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "calendar/delta_t.hpp"
#include "calendar/equation_of_time_samples.hpp"

namespace morvek::calendar {
namespace {

constexpr double kSecondsPerDay = 86400.0;

TEST(EquationOfTimeTest, MatchesMeeusExample28a) {
    // 1992 October 13, 0h TD: +13m 42.6s.
    EXPECT_NEAR(equation_of_time_days(2448908.5) * kSecondsPerDay, 13 * 60 + 42.6, 0.1);
}

TEST(EquationOfTimeTest, ReachesItsKnownExtremesOverAYear) {
    // The running extremes start far outside any value the equation reaches in days, so the first
    // sample replaces both.
    double lowest = 1.0;
    double highest = -1.0;
    for (double jd_tt = 2451544.5; jd_tt < 2451544.5 + 366.0; jd_tt += 0.25) {
        lowest = std::min(lowest, equation_of_time_days(jd_tt));
        highest = std::max(highest, equation_of_time_days(jd_tt));
    }
    // About -14m 15s in mid-February and +16m 25s in early November.
    EXPECT_NEAR(lowest * 1440.0, -14.24, 0.05);
    EXPECT_NEAR(highest * 1440.0, 16.43, 0.05);
}

SplitJulianDate instant(double jd) {
    const double day = std::floor(jd);
    return {static_cast<std::int64_t>(day), jd - day};
}

TEST(EquationOfTimeSamplesTest, InterpolateTheEquationToAFewMilliseconds) {
    const double first = 2451900.3;
    const double last = first + 366.0;
    const EquationOfTimeSamples samples = sample_equation_of_time(instant(first), instant(last));
    double worst_seconds = 0.0;
    for (double jd_ut = first; jd_ut <= last; jd_ut += 0.173) {
        // The table is read with a UT instant while the direct equation needs TT, so the
        // comparison converts first; the worst difference is kept in seconds.
        const double error = interpolate_equation_of_time(samples, instant(jd_ut)) -
                             equation_of_time_days(jd_tt_from_jd_ut(jd_ut));
        worst_seconds = std::max(worst_seconds, std::fabs(error) * kSecondsPerDay);
    }
    EXPECT_LT(worst_seconds, 0.005);
}

TEST(EquationOfTimeSamplesTest, OverlappingSpansGiveOneCurve) {
    // Tables of neighbouring years share nodes, so the solar-time conversions
    // see no step where one table hands over to the next.
    const EquationOfTimeSamples earlier =
        sample_equation_of_time(instant(2451900.3), instant(2452266.1));
    const EquationOfTimeSamples later =
        sample_equation_of_time(instant(2452250.7), instant(2452616.2));
    for (double jd_ut = 2452251.0; jd_ut < 2452266.0; jd_ut += 0.37) {
        // Exact equality over 2452251 to 2452266, which both spans cover: the earlier ends at
        // 2452266.1 and the later begins at 2452250.7.
        EXPECT_EQ(interpolate_equation_of_time(earlier, instant(jd_ut)),
                  interpolate_equation_of_time(later, instant(jd_ut)))
            << jd_ut;
    }
}

}  // namespace
}  // namespace morvek::calendar
