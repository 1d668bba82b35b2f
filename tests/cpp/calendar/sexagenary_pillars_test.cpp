#include "calendar/sexagenary_pillars.hpp"

#include <gtest/gtest.h>

#include "calendar/civil_time.hpp"

namespace morvek::calendar {
namespace {

::testing::AssertionResult is_pillar(Pillar actual, int stem, int branch) {
    if (actual.stem == stem && actual.branch == branch) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.stem << ", " << actual.branch
                                         << ") instead of (" << stem << ", " << branch << ")";
}

TEST(SexagenaryPillarsTest, CountsYearsAndDaysInTheSixtyCycle) {
    EXPECT_TRUE(is_pillar(year_pillar(1984), 0, 0));  // jia-zi
    EXPECT_TRUE(is_pillar(year_pillar(2000), 6, 4));  // geng-chen
    EXPECT_TRUE(is_pillar(year_pillar(3), 9, 11));    // gui-hai, before the cycle of 4 CE
    EXPECT_TRUE(is_pillar(year_pillar(-56), 0, 0));
    EXPECT_TRUE(is_pillar(day_pillar(julian_day_number(2000, 1, 1)), 4, 6));  // wu-wu
    EXPECT_TRUE(is_pillar(day_pillar(julian_day_number(2000, 1, 2)), 5, 7));
    EXPECT_TRUE(is_pillar(day_pillar(julian_day_number(1900, 1, 31)), 0, 4));  // jia-chen
}

TEST(SexagenaryPillarsTest, DerivesMonthsByFiveTigersAndHoursByFiveRats) {
    EXPECT_TRUE(is_pillar(month_pillar(0, 0), 2, 2));   // jia year: bing-yin
    EXPECT_TRUE(is_pillar(month_pillar(5, 0), 2, 2));   // ji year likewise
    EXPECT_TRUE(is_pillar(month_pillar(1, 0), 4, 2));   // yi year: wu-yin
    EXPECT_TRUE(is_pillar(month_pillar(4, 0), 0, 2));   // wu year: jia-yin
    EXPECT_TRUE(is_pillar(month_pillar(0, 11), 3, 1));  // xiaohan of a jia year: ding-chou
    EXPECT_TRUE(is_pillar(hour_pillar(0, 0), 0, 0));    // jia day: jia-zi
    EXPECT_TRUE(is_pillar(hour_pillar(0, 23), 0, 0));
    EXPECT_TRUE(is_pillar(hour_pillar(0, 1), 1, 1));
    EXPECT_TRUE(is_pillar(hour_pillar(0, 12), 6, 6));   // geng-wu
    EXPECT_TRUE(is_pillar(hour_pillar(1, 0), 2, 0));    // yi day: bing-zi
    EXPECT_TRUE(is_pillar(hour_pillar(9, 22), 9, 11));  // gui day, hai hour: gui-hai
}

TEST(SexagenaryPillarsTest, AppliesTheRatHourModesAtTheLateRatHour) {
    // 2000-01-01 is a wu-wu day, 2000-01-02 a ji-wei day.
    struct Case {
        int hour;
        std::int32_t mode;
        Pillar day;
        Pillar hour_pillar;
    };
    const Case cases[] = {
        {23, 0, {5, 7}, {0, 0}},  // the next day, and its jia-zi hour
        {23, 1, {4, 6}, {0, 0}},  // the civil day, with the next day's hour stem
        {23, 2, {4, 6}, {8, 0}},  // the civil day and its own ren-zi hour
        {0, 0, {4, 6}, {8, 0}},  {0, 1, {4, 6}, {8, 0}},
        {0, 2, {4, 6}, {8, 0}},  {22, 0, {4, 6}, {9, 11}},
    };
    for (const Case& c : cases) {
        const CalendarDateTime local{2000, 1, 1, c.hour, 30, 0.0};
        const chinese_calendar::FourPillars pillars = four_pillars_at(1999, 10, local, c.mode);
        EXPECT_EQ(pillars.day, pack_pillar(c.day)) << c.hour << " mode " << c.mode;
        EXPECT_EQ(pillars.hour, pack_pillar(c.hour_pillar)) << c.hour << " mode " << c.mode;
        EXPECT_EQ(pillars.year, pack_pillar({5, 3})) << "ji-mao";
        EXPECT_EQ(pillars.month, pack_pillar({2, 0})) << "bing-zi";
    }
}

}  // namespace
}  // namespace morvek::calendar
