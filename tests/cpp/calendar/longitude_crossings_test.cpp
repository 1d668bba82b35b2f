/*
 * Checks solar_longitude_jd_tt, which from a TT guess returns the TT instant the Sun reaches a
 * longitude given in radians, and new_moon_jd_tt of the lunation number that lunation_nearest
 * picks for a TT date. Expected instants are given in UT and pass through the Delta-T conversions
 * both ways; a result within a minute passes.
 */
#include "calendar/longitude_crossings.hpp"

#include <gtest/gtest.h>

#include "calendar/angles.hpp"
#include "calendar/civil_time.hpp"
#include "calendar/delta_t.hpp"

namespace morvek::calendar {
namespace {

constexpr double kSecondsPerDay = 86400.0;

// julian_day_number labels the noon of the civil date, so 0.5 is taken off to reach its midnight
// before the time of day is added as minutes over 1440; 07:35 adds 455/1440.
double jd_ut_of(int year, int month, int day, int hour, int minute) {
    return static_cast<double>(julian_day_number(year, month, day)) - 0.5 +
           (hour * 60.0 + minute) / 1440.0;
}

TEST(LongitudeCrossingsTest, FindsThePublishedEquinoxesAndSolstices) {
    // Instants published to the minute (UT).
    struct Case {
        double longitude_deg;
        double jd_ut;
    };
    const Case cases[] = {
        {0.0, jd_ut_of(2000, 3, 20, 7, 35)},     {90.0, jd_ut_of(2000, 6, 21, 1, 48)},
        {180.0, jd_ut_of(2000, 9, 22, 17, 27)},  {270.0, jd_ut_of(2000, 12, 21, 13, 37)},
        {270.0, jd_ut_of(2012, 12, 21, 11, 12)}, {0.0, jd_ut_of(2024, 3, 20, 3, 6)},
    };
    for (const Case& c : cases) {
        // The search starts three days after the expected instant, so it must find the crossing
        // from an offset guess.
        const double jd_tt = solar_longitude_jd_tt(c.longitude_deg * kRadiansPerDegree,
                                                   jd_tt_from_jd_ut(c.jd_ut) + 3.0);
        EXPECT_NEAR((jd_ut_from_jd_tt(jd_tt) - c.jd_ut) * kSecondsPerDay, 0.0, 60.0)
            << c.longitude_deg << " at " << c.jd_ut;
    }
}

TEST(LongitudeCrossingsTest, FindsThePublishedNewMoons) {
    // Meeus, example 49.a: the true new moon of 1977 February 18 at 3h37m40s TD.
    const double meeus_jd_tt = 2443192.5 + (3 * 3600 + 37 * 60 + 40) / kSecondsPerDay;
    // A 10 s tolerance on a TT instant, tighter than the minute allowed for the UT cases below.
    EXPECT_NEAR((new_moon_jd_tt(lunation_nearest(meeus_jd_tt)) - meeus_jd_tt) * kSecondsPerDay, 0.0,
                10.0);
    // New moons of total solar eclipses, published to the minute (UT).
    const double eclipse_jd_ut[] = {
        jd_ut_of(1999, 8, 11, 11, 8),
        jd_ut_of(2009, 7, 22, 2, 35),
        jd_ut_of(2017, 8, 21, 18, 30),
        jd_ut_of(2024, 4, 8, 18, 21),
    };
    for (const double jd_ut : eclipse_jd_ut) {
        const double jd_tt = new_moon_jd_tt(lunation_nearest(jd_tt_from_jd_ut(jd_ut)));
        EXPECT_NEAR((jd_ut_from_jd_tt(jd_tt) - jd_ut) * kSecondsPerDay, 0.0, 60.0) << jd_ut;
    }
}

TEST(LongitudeCrossingsTest, NumbersLunationsFromTheNewMoonOf2000January6) {
    // Numbering starts at 0 for the new moon near 2451550.26, and one mean month of 29.53 days to
    // either side moves the number by one.
    EXPECT_EQ(lunation_nearest(2451550.26), 0);
    EXPECT_EQ(lunation_nearest(2451550.26 - 29.53), -1);
    EXPECT_EQ(lunation_nearest(2451550.26 + 12 * 29.53), 12);
}

}  // namespace
}  // namespace morvek::calendar
