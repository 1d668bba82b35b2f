/*
 * Checks sun_geometric_position and sun_apparent_longitude_rad at one TT epoch against a worked
 * example: latitude to 0.01 arcsecond, distance to 1e-8 AU and apparent longitude to 0.01
 * arcsecond.
 */
#include "calendar/solar_theory.hpp"

#include <gtest/gtest.h>

#include "calendar/angles.hpp"

namespace morvek::calendar {
namespace {

TEST(SolarTheoryTest, MatchesMeeusExample25b) {
    // 1992 October 13, 0h TD.
    const double jd_tt = 2448908.5;
    const SunPosition sun = sun_geometric_position(jd_tt);
    EXPECT_NEAR(sun.latitude_rad / kRadiansPerArcsecond, 0.62, 0.01);
    EXPECT_NEAR(sun.distance_au, 0.99760775, 1e-8);
    // Apparent: 199 deg 54' 21.818"
    const double expected = (199.0 + 54.0 / 60.0 + 21.818 / 3600.0) * kRadiansPerDegree;
    EXPECT_NEAR(sun_apparent_longitude_rad(jd_tt), expected, 0.01 * kRadiansPerArcsecond);
}

}  // namespace
}  // namespace morvek::calendar
