/*
 * Checks nutation, which returns nutation in longitude and in obliquity in radians for a TT Julian
 * date, and mean_obliquity_rad against worked examples at three epochs, everything compared in
 * arcseconds.
 */
#include "calendar/nutation.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "calendar/angles.hpp"

namespace morvek::calendar {
namespace {

double arcseconds(double radians) { return radians / kRadiansPerArcsecond; }

TEST(NutationTest, MatchesMeeusExamples) {
    // Nutation published to 0.001", the mean obliquity where the example gives
    // it; the epochs spread the rates per century over four decades.
    struct MeanObliquity {
        double arcsec;
        // Used as the tolerance, so each mean obliquity is held to the precision it is published
        // with.
        double published_to_arcsec;
    };
    struct Case {
        const char* example;
        double jd_tt;
        double longitude_arcsec;
        double obliquity_arcsec;
        std::optional<MeanObliquity> mean_obliquity;
    };
    // Mean obliquity is given in arcseconds: 23 deg 26' 27.407" is 23 * 3600 + 26 * 60 + 27.407 =
    // 84387.407.
    const Case cases[] = {
        // 23 deg 26' 27.407"
        {"22.a, 1987 April 10.0 TD", 2446895.5, -3.788, 9.443, MeanObliquity{84387.407, 0.001}},
        // 23 deg 26' 24.83"
        {"25.b, 1992 October 13.0 TD", 2448908.5, 15.908, -0.308, MeanObliquity{84384.83, 0.01}},
        {"23.a, 2028 November 13.19 TD", 2462088.69, 14.861, 2.705, std::nullopt},
    };
    for (const Case& c : cases) {
        const Nutation value = nutation(c.jd_tt);
        EXPECT_NEAR(arcseconds(value.longitude_rad), c.longitude_arcsec, 0.001) << c.example;
        EXPECT_NEAR(arcseconds(value.obliquity_rad), c.obliquity_arcsec, 0.001) << c.example;
        // The third example gives no mean obliquity, so only its nutation is checked.
        if (c.mean_obliquity) {
            EXPECT_NEAR(arcseconds(mean_obliquity_rad(c.jd_tt)), c.mean_obliquity->arcsec,
                        c.mean_obliquity->published_to_arcsec)
                << c.example;
        }
    }
}

}  // namespace
}  // namespace morvek::calendar
