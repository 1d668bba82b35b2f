#include "calendar/nutation.hpp"

#include <gtest/gtest.h>

#include "calendar/angles.hpp"

namespace morvek::calendar {
namespace {

double arcseconds(double radians) { return radians / kRadiansPerArcsecond; }

TEST(NutationTest, MatchesMeeusExample22a) {
    // 1987 April 10, 0h TD.
    const double jd_tt = 2446895.5;
    const Nutation value = nutation(jd_tt);
    EXPECT_NEAR(arcseconds(value.longitude_rad), -3.788, 0.001);
    EXPECT_NEAR(arcseconds(value.obliquity_rad), 9.443, 0.001);
    // 23 deg 26' 27.407"
    EXPECT_NEAR(arcseconds(mean_obliquity_rad(jd_tt)), 84387.407, 0.001);
}

}  // namespace
}  // namespace morvek::calendar
