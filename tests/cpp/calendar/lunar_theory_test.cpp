/*
 * Checks moon_longitude_rad and moon_apparent_longitude_rad at one TT epoch against a worked
 * example in degrees, the apparent value to 2e-6 degree.
 */
#include "calendar/lunar_theory.hpp"

#include <gtest/gtest.h>

#include "calendar/angles.hpp"

namespace morvek::calendar {
namespace {

TEST(LunarTheoryTest, MatchesMeeusExample47a) {
    // 1992 April 12, 0h TD.
    const double jd_tt = 2448724.5;
    EXPECT_NEAR(moon_longitude_rad(jd_tt) / kRadiansPerDegree, 133.162655, 1e-6);
    EXPECT_NEAR(moon_apparent_longitude_rad(jd_tt) / kRadiansPerDegree, 133.167265, 2e-6);
}

}  // namespace
}  // namespace morvek::calendar
