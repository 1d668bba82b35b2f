/*
 * Checks the decade, childhood, per-year and small limits that flow_limits derives from a natal
 * chart and a birth year. The fixture seals the flow fixture tables once and shapes charts from a
 * ChartShape. palace_index gives the palace number of a branch when palaces run backward from the
 * life palace. Each operation is tested on worked values and on refusals that must return -1 and
 * leave a sentinel field such as start_year 4242 unchanged. Years at the int32 limits probe
 * overflow.
 */
#include "ziwei_astrology/engine/flow_limits.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "engine/flow_chart_fixture.hpp"

namespace morvek::ziwei {
namespace {

using test_support::ChartShape;

// The int32 limits let the tests check that year and age arithmetic refuses or ends exactly at the
// edge.
constexpr std::int32_t kMaxYear = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMinYear = std::numeric_limits<std::int32_t>::min();

class FlowLimitsTest : public ::testing::Test {
protected:
    FlowLimitsTest() : tables_(CompiledTables::seal(test_support::flow_fixture_tables())) {}
    void SetUp() override { ASSERT_NE(tables_, nullptr); }

    NatalChart chart(const ChartShape& shape) const { return test_support::shaped_chart(shape, *tables_); }

    // Palace index of a branch in a chart whose palaces run back from `life`.
    static std::uint8_t palace_index(std::uint8_t life, std::uint8_t branch) {
        // The uint8 operands promote to int, so life - branch cannot wrap; for example life 2 and
        // branch 11 give (2 - 11 + 12) % 12 = 3.
        return static_cast<std::uint8_t>((life - branch + 12) % 12);
    }

    std::shared_ptr<const CompiledTables> tables_;
};

// From the cases, start age is the bureau plus 10 per earlier decade and start year is birth year
// + start age - 1. The palace steps one branch per decade from life, forward for a man of a yang
// year or a woman of a yin year and backward otherwise. Metal 4, woman, 2000, decade 4 gives
// branch 11, age 34 and year 2033.
TEST_F(FlowLimitsTest, DecadesRunByYearParityAndGender) {
    const struct Case {
        const char* name;
        std::uint8_t gender, bureau;
        std::int32_t birth_year;
        std::uint16_t decade;
        std::uint8_t branch;
        std::int32_t start_age, start_year;
    } cases[] = {
        // Life palace in yin (2); 1984 is a jia (yang) year, 1985 a yi (yin) year.
        {"man, yang year, first decade", 0, kWater2, 1984, 1, 2, 2, 1985},
        {"man, yang year, forward", 0, kWater2, 1984, 2, 3, 12, 1995},
        {"woman, yang year, backward", 1, kWater2, 1984, 2, 1, 12, 1995},
        {"man, yin year, backward", 0, kWater2, 1985, 2, 1, 12, 1996},
        {"woman, yin year, forward", 1, kWater2, 1985, 2, 3, 12, 1996},
        {"fire 6 starts at 6", 0, kFire6, 1984, 3, 4, 26, 2009},
        {"metal 4, woman, backward past zi", 1, kMetal4, 2000, 4, 11, 34, 2033},
        {"twelve decades come round", 0, kWater2, 1984, 13, 2, 122, 2105},
        {"negative yin year", 0, kWood3, -1, 2, 1, 13, 11},
        {"last decade number", 0, kWater2, 0, 65535, 2 + 65534 % 12, 655342, 655341},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NatalChart natal = chart({.life = 2, .bureau = c.bureau, .gender = c.gender});
        DecadeLimit limit;
        ASSERT_EQ(decade_limit(natal, c.birth_year, c.decade, &limit), 0);
        EXPECT_EQ(limit.position.level, kDecadeFlow);
        EXPECT_EQ(limit.position.branch, c.branch);
        // The decade's stem is the natal stem of the palace it lands on.
        EXPECT_EQ(limit.position.stem, natal.palace_stems[c.branch]);
        EXPECT_EQ(limit.position.palace_index, palace_index(2, c.branch));
        EXPECT_EQ(limit.index, c.decade);
        EXPECT_EQ(limit.start_age, c.start_age);
        EXPECT_EQ(limit.end_age, c.start_age + 9);
        EXPECT_EQ(limit.start_year, c.start_year);
        EXPECT_EQ(limit.end_year, c.start_year + 9);
        // decade_limit never marks a decade as childhood, even decade 1.
        EXPECT_FALSE(limit.is_childhood);
    }
}

// With water 2, decade 1 covers years birth + 1 to birth + 10.
TEST_F(FlowLimitsTest, DecadeRefusesNumberZeroAndYearsPastTheRange) {
    const NatalChart natal = chart({.bureau = kWater2});
    DecadeLimit limit;
    limit.start_year = 4242;
    EXPECT_EQ(decade_limit(natal, 1984, 0, &limit), -1);
    // Water 2: decade 1 ends at birth year + 10.
    EXPECT_EQ(decade_limit(natal, kMaxYear - 9, 1, &limit), -1);
    EXPECT_EQ(decade_limit(natal, kMaxYear, 65535, &limit), -1);
    // Neither refusal wrote start_year.
    EXPECT_EQ(limit.start_year, 4242);
    EXPECT_EQ(decade_limit(natal, 1984, 1, nullptr), -1);

    ASSERT_EQ(decade_limit(natal, kMaxYear - 10, 1, &limit), 0);
    EXPECT_EQ(limit.end_year, kMaxYear);
    ASSERT_EQ(decade_limit(natal, kMinYear, 1, &limit), 0);
    // Decade 1 starts at age 2, that is one year after kMinYear, without underflow.
    EXPECT_EQ(limit.start_year, kMinYear + 1);
}

// Fire 6 leaves ages 1 to 5 before the first decade, and each of those years is its own one-year
// limit.
TEST_F(FlowLimitsTest, ChildhoodLimitsBeforeTheFirstDecade) {
    const struct Case {
        const char* name;
        std::uint8_t gender, mode;
        std::int32_t birth_year;
        std::uint8_t branches[5];  // ages 1..5, life palace in yin (2)
    } cases[] = {
        // Mode 0 offsets 0, -4, -5, -2, -10 whatever the direction.
        {"table, man, forward", 0, 0, 1984, {2, 10, 9, 0, 4}},
        {"table, woman, backward", 1, 0, 1984, {2, 10, 9, 0, 4}},
        {"table, man, backward", 0, 0, 1985, {2, 10, 9, 0, 4}},
        {"one palace a year, forward", 0, 1, 1984, {2, 3, 4, 5, 6}},
        {"one palace a year, backward", 1, 1, 1984, {2, 1, 0, 11, 10}},
        {"one palace a year, woman of a yin year", 1, 1, 1985, {2, 3, 4, 5, 6}},
    };
    // Mode 1 moves one palace per year in the decade direction: a man of a yang year goes 2, 3, 4,
    // …, a woman of that year goes 2, 1, 0, 11, …, and a woman of a yin year goes forward again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NatalChart natal = chart({.life = 2, .bureau = kFire6, .gender = c.gender});
        for (std::int32_t age = 1; age <= 5; ++age) {
            // The birth year counts as age 1.
            const std::int32_t year = c.birth_year + age - 1;
            const std::uint8_t branch = c.branches[age - 1];
            DecadeLimit childhood, by_year;
            ASSERT_EQ(childhood_limit(natal, c.birth_year, year, c.mode, &childhood), 0);
            ASSERT_EQ(limit_for_year(natal, c.birth_year, year, c.mode, &by_year), 0);
            // childhood_limit and limit_for_year must agree on every field of a childhood year,
            // which always has index 0.
            for (const DecadeLimit& limit : {childhood, by_year}) {
                EXPECT_EQ(limit.position.branch, branch) << "age " << age;
                EXPECT_EQ(limit.position.stem, natal.palace_stems[branch]);
                EXPECT_EQ(limit.position.palace_index, palace_index(2, branch));
                EXPECT_EQ(limit.index, 0);
                EXPECT_TRUE(limit.is_childhood);
                EXPECT_EQ(limit.start_age, age);
                EXPECT_EQ(limit.end_age, age);
                EXPECT_EQ(limit.start_year, year);
                EXPECT_EQ(limit.end_year, year);
            }
        }
    }
}

// Each case gives {bureau, years after birth, expected index, start age}. Water 2 leaves only age
// 1 to childhood; decade 1 covers ages 2 to 11 and decade 2 starts at 12. Earth 5 at age 100 is
// decade (100 - 5) / 10 + 1 = 10, starting at 95.
TEST_F(FlowLimitsTest, LimitForYearSwitchesToDecadesAtTheBureauAge) {
    const struct Case {
        const char* name;
        std::uint8_t bureau;
        std::int32_t years_after_birth;
        std::uint16_t index;  // 0: childhood
        std::int32_t start_age;
    } cases[] = {
        {"water 2, birth year", kWater2, 0, 0, 1},
        {"water 2, second year", kWater2, 1, 1, 2},
        {"water 2, last year of decade 1", kWater2, 10, 1, 2},
        {"water 2, first year of decade 2", kWater2, 11, 2, 12},
        {"fire 6, age 5", kFire6, 4, 0, 5},
        {"fire 6, age 6", kFire6, 5, 1, 6},
        {"earth 5, age 100", kEarth5, 99, 10, 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NatalChart natal = chart({.bureau = c.bureau});
        DecadeLimit limit;
        ASSERT_EQ(limit_for_year(natal, 1984, 1984 + c.years_after_birth, 1, &limit), 0);
        EXPECT_EQ(limit.index, c.index);
        EXPECT_EQ(limit.is_childhood, c.index == 0);
        EXPECT_EQ(limit.start_age, c.start_age);
    }
}

TEST_F(FlowLimitsTest, LimitForYearRefusals) {
    const NatalChart water = chart({.bureau = kWater2});
    DecadeLimit limit;
    limit.start_year = 4242;
    // A year before the birth year is refused, and so is mode 2.
    EXPECT_EQ(limit_for_year(water, 1984, 1983, 0, &limit), -1);
    EXPECT_EQ(limit_for_year(water, 1984, 1990, 2, &limit), -1);
    EXPECT_EQ(limit_for_year(water, 1984, 1990, 0, nullptr), -1);
    // Decade numbers stop at 65535.
    EXPECT_EQ(limit_for_year(water, kMinYear, kMaxYear, 0, &limit), -1);
    // Age 655352 would need decade 65536, one past the largest number.
    EXPECT_EQ(limit_for_year(water, 0, 655351, 0, &limit), -1);
    EXPECT_EQ(limit.start_year, 4242);
    // Age 655351 is decade (655351 - 2) / 10 + 1 = 65535, the last one.
    ASSERT_EQ(limit_for_year(water, 0, 655350, 0, &limit), 0);
    EXPECT_EQ(limit.index, 65535);

    // Water 2 leaves only age 1 to the childhood.
    EXPECT_EQ(childhood_limit(water, 1984, 1985, 0, &limit), -1);
    EXPECT_EQ(childhood_limit(water, 1984, 1983, 0, &limit), -1);
    EXPECT_EQ(childhood_limit(water, 1984, 1984, 2, &limit), -1);
    EXPECT_EQ(childhood_limit(water, kMinYear, kMaxYear, 0, &limit), -1);
    // index still holds 65535 from the call above, so none of these refusals wrote the output.
    EXPECT_EQ(limit.index, 65535);
}

// Each case gives {year branch, age, man's branch, woman's branch}. Year branches 0, 4 and 8 all
// start at 10, 1 starts at 7, 2 at 4 and 3 at 1. From that start a man moves forward and a woman
// backward by age - 1, so year 9 at age 3 gives 7 + 2 = 9 and 7 - 2 = 5. Age 13 comes back to the
// start.
TEST_F(FlowLimitsTest, SmallLimitStartsByTheYearTriad) {
    const struct Case {
        std::uint8_t year_branch;
        std::int32_t age;
        std::uint8_t man, woman;
    } cases[] = {
        {0, 1, 10, 10},  {0, 2, 11, 9},  {8, 1, 10, 10},  {4, 13, 10, 10},
        {1, 1, 7, 7},    {9, 3, 9, 5},   {2, 1, 4, 4},    {6, 31, 10, 10},
        {3, 1, 1, 1},    {11, 4, 4, 10}, {7, 12, 0, 2},   {0, kMaxYear, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "year branch " << int(c.year_branch) << ", age " << c.age);
        for (std::uint8_t gender : {0, 1}) {
            // The small limit ignores the chart's gender field beyond direction, and its palace
            // index counts back from life 5.
            const NatalChart natal = chart({.life = 5, .gender = gender});
            SmallLimit limit;
            ASSERT_EQ(compute_small_limit(natal, c.year_branch, c.age, &limit), 0);
            const std::uint8_t branch = gender == 0 ? c.man : c.woman;
            EXPECT_EQ(limit.branch, branch) << "gender " << int(gender);
            EXPECT_EQ(limit.stem, natal.palace_stems[branch]);
            EXPECT_EQ(limit.palace_index, palace_index(5, branch));
            EXPECT_EQ(limit.virtual_age, c.age);
        }
    }
    const NatalChart natal = chart({});
    SmallLimit limit;
    limit.virtual_age = 4242;
    // Age 0 is refused like a negative age; virtual ages start at 1.
    EXPECT_EQ(compute_small_limit(natal, 0, 0, &limit), -1);
    EXPECT_EQ(compute_small_limit(natal, 0, -5, &limit), -1);
    EXPECT_EQ(compute_small_limit(natal, 12, 1, &limit), -1);
    EXPECT_EQ(compute_small_limit(natal, 0, 1, nullptr), -1);
    EXPECT_EQ(limit.virtual_age, 4242);
}

// Each way a chart can be unusable, against every operation here.
TEST_F(FlowLimitsTest, UnusableChartsAreRefusedEverywhere) {
    const struct Case {
        const char* name;
        std::function<void(NatalChart&)> spoil;
    } cases[] = {
        {"gender 2", [](NatalChart& c) { c.gender = 2; }},
        {"palace stem 10", [](NatalChart& c) { c.palace_stems[7] = 10; }},
        {"body palace 12", [](NatalChart& c) { c.body_palace = 12; }},
        {"bureau 5", [](NatalChart& c) { c.anchors.bureau = 5; }},
        {"palace branch twice", [](NatalChart& c) { c.anchors.palace_branches[3] = c.anchors.palace_branches[4]; }},
        {"pillar of mixed parity", [](NatalChart& c) { c.anchors.lunar_pillars[kYearPillar] = {1, 2}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fire 6 gives 1985 a valid childhood year, so in these cases only the spoiled field can
        // cause the refusal.
        NatalChart natal = chart({.bureau = kFire6});
        c.spoil(natal);
        DecadeLimit limit;
        limit.start_year = 4242;
        EXPECT_EQ(decade_limit(natal, 1984, 1, &limit), -1);
        EXPECT_EQ(childhood_limit(natal, 1984, 1985, 0, &limit), -1);
        EXPECT_EQ(limit_for_year(natal, 1984, 2000, 0, &limit), -1);
        // Four refusals in a row still leave the sentinels unwritten.
        EXPECT_EQ(limit.start_year, 4242);
        SmallLimit small;
        small.virtual_age = 4242;
        EXPECT_EQ(compute_small_limit(natal, 0, 1, &small), -1);
        EXPECT_EQ(small.virtual_age, 4242);
    }
}

}  // namespace
}  // namespace morvek::ziwei
