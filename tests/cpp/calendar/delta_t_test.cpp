/*
 * Checks delta_t_seconds, which takes a decimal year and returns seconds, against observed values
 * and across its polynomial segment boundaries, then checks that the UT and TT Julian-date
 * conversions undo each other.
 */
#include "calendar/delta_t.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace morvek::calendar {
namespace {

TEST(DeltaTTest, FollowsTheObservedValues) {
    // Delta-T measured from observations (seconds), which the polynomials fit.
    struct Case {
        double year;
        double seconds;
    };
    const Case cases[] = {
        {1800.0, 13.7}, {1850.0, 7.1},  {1900.0, -2.7}, {1950.0, 29.1},
        {1980.0, 50.5}, {2000.0, 63.8}, {2005.0, 64.7},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(delta_t_seconds(c.year), c.seconds, 0.3) << c.year;
    }
}

TEST(DeltaTTest, HasNoJumpWhereOnePolynomialHandsOverToTheNext) {
    // A mistyped coefficient shows as a step at a segment boundary.
    const double boundaries[] = {1800, 1860, 1900, 1920, 1941, 1961, 1986, 2005, 2050, 2150};
    for (const double year : boundaries) {
        // The two sides of each boundary, 1e-9 year apart, may differ by at most 0.7 s.
        EXPECT_NEAR(delta_t_seconds(year - 1e-9), delta_t_seconds(year), 0.7) << year;
    }
}

TEST(DeltaTTest, ConvertsBetweenTimeScalesBothWays) {
    const double jd_ut = 2451545.0;
    const double jd_tt = jd_tt_from_jd_ut(jd_ut);
    // The day difference times 86400 gives Delta-T in seconds at 2451545.0, about 63.86 s.
    EXPECT_NEAR((jd_tt - jd_ut) * 86400.0, 63.86, 0.01);
    EXPECT_NEAR(jd_ut_from_jd_tt(jd_tt), jd_ut, 1e-9);
    // Julian date 2451544.5 is the start of 2000-01-01, so the decimal year is exactly 2000.
    EXPECT_NEAR(decimal_year_of_julian_date(2451544.5), 2000.0, 1e-12);
}

}  // namespace
}  // namespace morvek::calendar
