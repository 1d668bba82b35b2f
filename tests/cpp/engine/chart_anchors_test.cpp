/*
 * Tests anchor placement: palace stems from the year stem, life and body palaces from month and
 * hour under each chart mode, the bureau from the life palace's pillar, and ziwei and tianfu from
 * bureau and day. place_anchors does the placing; compute_anchors feeds it from ChartFacts and
 * ChartOptions, and validate_anchors checks a result. Refused arguments are shown to leave every
 * output unwritten. A CSV of 120 reference births is replayed through place_anchors after
 * adjusting for leap months, the late rat hour and the lunar year.
 */
#include "ziwei_astrology/engine/chart_anchors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "repository_path.hpp"
#include "ziwei_astrology/chart_records/chart_facts.hpp"

namespace morvek::ziwei {
namespace {

using Stems = std::array<std::uint8_t, 12>;
using Branches = std::array<std::uint8_t, 12>;

// Palace k stands k branches before the life palace.
Branches palaces_from(std::uint8_t life) {
    // Palaces run backwards through the branches, so life 2 gives {2, 1, 0, 11, 10, ...}.
    Branches branches{};
    for (int k = 0; k < 12; ++k) branches[k] = std::uint8_t((life - k + 12) % 12);
    return branches;
}

// Uses EXPECT rather than ASSERT because ASSERT cannot return from a function that returns a
// value. A failed placement returns the default-built placement.
AnchorPlacement placed(int month, int day, int hour, int stem, int mode,
                       const std::uint8_t* forced = nullptr) {
    AnchorPlacement placement;
    EXPECT_EQ(place_anchors(month, day, hour, stem, mode, &placement, forced), 0);
    return placement;
}

TEST(ChartAnchors, DefaultOptions) {
    const ChartOptions chart = default_chart_options();
    // All three boundaries default to 1, and chart mode defaults to 0.
    EXPECT_EQ((std::array<int, 4>{chart.wu_hu_dun_boundary, chart.sihua_boundary,
                                  chart.body_master_boundary, chart.chart_mode}),
              (std::array<int, 4>{1, 1, 1, 0}));
    const BirthOptions birth;
    EXPECT_EQ(birth.rat_hour_mode, 0);
    // BirthOptions defaults to leap month strategy 2 and embeds default chart options.
    EXPECT_EQ(birth.leap_month_strategy, 2);
    EXPECT_EQ(birth.chart_options.wu_hu_dun_boundary, 1);
    EXPECT_EQ(birth.chart_options.chart_mode, 0);
}

TEST(ChartAnchors, PalaceStemsByYearStem) {
    const struct {
        std::uint8_t year_stem;
        Stems stems;
    } cases[] = {
        {0, {2, 3, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}}, {5, {2, 3, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}},
        {1, {4, 5, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3}}, {6, {4, 5, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3}},
        {2, {6, 7, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5}}, {7, {6, 7, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5}},
        {3, {8, 9, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7}}, {8, {8, 9, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7}},
        {4, {0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {9, {0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    // Stems are indexed by branch. From yin (2) they rise by one per branch, wrapping 9 to 0, and
    // zi and chou repeat the stems of yin and mao. Year stems five apart share a table, e.g. 0 and
    // 5 both start yin at stem 2.
    for (const auto& c : cases) {
        Stems stems{};
        ASSERT_EQ(palace_stems_from_year_stem(c.year_stem, &stems), 0);
        EXPECT_EQ(stems, c.stems) << int(c.year_stem);
        // place_anchors must fill the same stems as the standalone function.
        EXPECT_EQ(placed(1, 1, 0, c.year_stem, 0).palace_stems, c.stems) << int(c.year_stem);
    }
    Stems untouched{};
    // Stem 10 is refused and the array is left all zero.
    EXPECT_EQ(palace_stems_from_year_stem(10, &untouched), -1);
    EXPECT_EQ(untouched, Stems{});
    EXPECT_EQ(palace_stems_from_year_stem(0, nullptr), -1);
}

TEST(ChartAnchors, LifeAndBodyPalaceByChartMode) {
    const struct {
        const char* name;
        int month, hour, mode;
        std::uint8_t life, body;
    } cases[] = {
        {"month 1 at zi", 1, 0, 0, 2, 2},          {"month 3 at si", 3, 5, 0, 11, 9},
        {"month 12 at hai", 12, 11, 0, 2, 0},      {"mode 1 takes the body palace", 3, 5, 1, 9, 9},
        {"mode 2 two branches on", 3, 5, 2, 1, 9}, {"mode 2 wraps", 12, 0, 2, 3, 1},
    };
    // Day 10 and stem 0 are fixed. Mode 1 puts the life palace on the body palace. Mode 2 moves
    // the mode-0 life palace two branches on, so 11 wraps to 1 for month 3 at si.
    for (const auto& c : cases) {
        const AnchorPlacement p = placed(c.month, 10, c.hour, 0, c.mode);
        EXPECT_EQ(p.palace_branches[0], c.life) << c.name;
        EXPECT_EQ(p.body_palace, c.body) << c.name;
        // Every other palace follows from palace 0 by stepping backwards.
        EXPECT_EQ(p.palace_branches, palaces_from(c.life)) << c.name;
    }
}

TEST(ChartAnchors, BureauFromTheLifePalace) {
    const struct {
        const char* name;
        int month, hour, year_stem;
        std::uint8_t bureau;
    } cases[] = {
        // The nayin element of the life palace's pillar.
        {"bing-yin fire", 1, 0, 0, kFire6},      // month 1 at zi: life in yin
        {"jia-zi metal", 1, 2, 4, kMetal4},      // year stem wu puts jia in zi
        {"wu-yin earth", 1, 0, 1, kEarth5},      // year stem yi puts wu in yin
        {"geng-chen metal", 1, 10, 1, kMetal4},  // month 1 at xu: life in chen
        {"ding-mao fire", 1, 11, 0, kFire6},    {"ren-shen metal", 1, 6, 0, kMetal4},
        {"jia-shen water", 1, 6, 1, kWater2},   {"wu-chen wood", 1, 10, 0, kWood3},
    };
    // The bureau is the nayin element of the life palace's pillar, whose stem comes from the
    // palace stems table. With year stem 0, yin gets stem 2, so life in yin is bing-yin, Fire 6.
    for (const auto& c : cases) {
        EXPECT_EQ(placed(c.month, 1, c.hour, c.year_stem, 0).bureau, c.bureau) << c.name;
    }
}

TEST(ChartAnchors, ZiweiAndTianfuByBureauAndDay) {
    const struct {
        std::uint8_t bureau;
        int day;
        std::uint8_t ziwei, tianfu;
    } cases[] = {
        {kWater2, 1, 1, 3},  {kWater2, 2, 2, 2},  {kWater2, 30, 4, 0}, {kFire6, 1, 9, 7},
        {kFire6, 30, 6, 10}, {kWood3, 2, 1, 3},   {kWood3, 4, 5, 11},  {kWood3, 3, 2, 2},
        {kMetal4, 1, 11, 5}, {kEarth5, 1, 6, 10}, {kEarth5, 5, 2, 2},  {kFire6, 7, 10, 6},
    };
    for (const auto& c : cases) {
        // A forced bureau overrides whatever the life palace gives.
        const AnchorPlacement p = placed(1, c.day, 0, 0, 0, &c.bureau);
        SCOPED_TRACE(testing::Message() << "bureau " << int(c.bureau) << " day " << c.day);
        EXPECT_EQ(p.bureau, c.bureau);
        EXPECT_EQ(p.ziwei, c.ziwei);
        // In every row tianfu = (16 - ziwei) % 12; for example Wood 3 on day 4 gives 16 - 5 = 11.
        EXPECT_EQ(p.tianfu, c.tianfu);
    }
}

TEST(ChartAnchors, OutOfRangeArgumentsAreRefusedWithoutWriting) {
    const std::uint8_t forced_five = 5;
    const struct {
        const char* name;
        int month, day, hour, stem, mode;
        const std::uint8_t* forced;
    } cases[] = {
        {"day 0", 1, 0, 0, 0, 0, nullptr},
        {"day 31", 1, 31, 0, 0, 0, nullptr},
        {"month 0", 0, 1, 0, 0, 0, nullptr},
        {"month 13", 13, 1, 0, 0, 0, nullptr},
        {"hour 12", 1, 1, 12, 0, 0, nullptr},
        {"hour -1", 1, 1, -1, 0, 0, nullptr},
        {"stem 10", 1, 1, 0, 10, 0, nullptr},
        {"stem -1", 1, 1, 0, -1, 0, nullptr},
        {"mode 3", 1, 1, 0, 0, 3, nullptr},
        {"forced bureau 5", 1, 1, 0, 0, 0, &forced_five},
        {"huge month", 2147483647, 1, 0, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        AnchorPlacement placement;
        // 99 is no bureau, so finding 99 afterwards shows nothing was written.
        placement.bureau = 99;
        EXPECT_EQ(place_anchors(c.month, c.day, c.hour, c.stem, c.mode, &placement, c.forced), -1)
            << c.name;
        EXPECT_EQ(placement.bureau, 99) << c.name;
    }
    // A null output is refused; the forced bureau defaults to none.
    EXPECT_EQ(place_anchors(1, 1, 0, 0, 0, nullptr), -1);
}

// A birth of lunar month 1, day 1 at the zi hour of a jia year.
ChartFacts jia_year_birth() {
    ChartFacts facts;
    // The solar year is jia-zi and the lunar year yi-chou, so the wu hu dun boundary decides which
    // year stem sets the palace stems.
    facts.solar_pillars = {{{0, 0}, {2, 2}, {4, 4}, {6, 0}}};
    facts.lunar_pillars = {{{1, 1}, {2, 2}, {4, 4}, {6, 0}}};
    facts.lunar_month = 1;
    facts.effective_lunar_month = 1;
    facts.lunar_day = 1;
    return facts;
}

TEST(ChartAnchors, ComputeAnchorsCopiesPillarsAndPlaces) {
    const ChartFacts facts = jia_year_birth();
    ChartAnchors anchors;
    std::uint8_t body = 99;
    // The body palace is returned through a separate pointer rather than in the anchors.
    ASSERT_EQ(compute_anchors(facts, default_chart_options(), &anchors, &body), 0);
    EXPECT_EQ(body, 2);
    EXPECT_EQ(anchors.palace_branches, palaces_from(2));
    // The lunar year stem yi puts wu in yin: earth 5, day 1 puts ziwei in wu.
    EXPECT_EQ(anchors.bureau, kEarth5);
    EXPECT_EQ(anchors.ziwei, 6);
    EXPECT_EQ(anchors.tianfu, 10);
    EXPECT_EQ(anchors.solar_pillars[kYearPillar].stem, 0);
    EXPECT_EQ(anchors.lunar_pillars[kYearPillar].stem, 1);
    EXPECT_EQ(anchors.lunar_pillars[kHourPillar].branch, 0);
    EXPECT_TRUE(validate_anchors(anchors));

    ChartOptions solar_stem = default_chart_options();
    // Boundary 0 takes the year stem from the solar pillars instead of the lunar ones.
    solar_stem.wu_hu_dun_boundary = 0;
    ASSERT_EQ(compute_anchors(facts, solar_stem, &anchors, &body), 0);
    EXPECT_EQ(anchors.bureau, kFire6);  // jia year: bing in yin
}

TEST(ChartAnchors, ComputeAnchorsRefusesBadFactsAndOptions) {
    using Change = std::function<void(ChartFacts&, ChartOptions&)>;
    // Each case breaks one fact or option of an otherwise valid birth.
    std::vector<std::pair<std::string, Change>> cases = {
        {"effective month 13 of month 13",
         [](ChartFacts& f, ChartOptions&) { f.lunar_month = 13, f.effective_lunar_month = 13; }},
        {"effective month 0", [](ChartFacts& f, ChartOptions&) { f.effective_lunar_month = 0; }},
        {"lunar day 0", [](ChartFacts& f, ChartOptions&) { f.lunar_day = 0; }},
        {"lunar day 31", [](ChartFacts& f, ChartOptions&) { f.lunar_day = 31; }},
        {"wu hu dun 2", [](ChartFacts&, ChartOptions& o) { o.wu_hu_dun_boundary = 2; }},
        {"sihua 2", [](ChartFacts&, ChartOptions& o) { o.sihua_boundary = 2; }},
        {"body master 2", [](ChartFacts&, ChartOptions& o) { o.body_master_boundary = 2; }},
        {"chart mode 3", [](ChartFacts&, ChartOptions& o) { o.chart_mode = 3; }},
    };
    // Indices 0–3 change a solar pillar and 4–7 a lunar one; {1, 2} pairs an odd stem with an even
    // branch.
    for (int pillar = 0; pillar < 8; ++pillar) {
        cases.emplace_back(
            "mixed parity pillar " + std::to_string(pillar),
            [pillar](ChartFacts& f, ChartOptions&) {
                (pillar < 4 ? f.solar_pillars : f.lunar_pillars)[pillar % 4] = {1, 2};
            });
    }
    for (const auto& [name, change] : cases) {
        ChartFacts facts = jia_year_birth();
        ChartOptions options = default_chart_options();
        change(facts, options);
        ChartAnchors anchors;
        anchors.bureau = 99;
        std::uint8_t body = 99;
        EXPECT_EQ(compute_anchors(facts, options, &anchors, &body), -1) << name;
        // Neither output may be written on refusal.
        EXPECT_EQ(anchors.bureau, 99) << name;
        EXPECT_EQ(body, 99) << name;
    }
    ChartAnchors anchors;
    std::uint8_t body = 0;
    // Either output pointer being null is refused.
    EXPECT_EQ(compute_anchors(jia_year_birth(), default_chart_options(), nullptr, &body), -1);
    EXPECT_EQ(compute_anchors(jia_year_birth(), default_chart_options(), &anchors, nullptr), -1);
}

TEST(ChartAnchors, ValidationChecksRangesAndDistinctPalaces) {
    ChartAnchors valid;
    std::uint8_t body = 0;
    ASSERT_EQ(compute_anchors(jia_year_birth(), default_chart_options(), &valid, &body), 0);
    using Change = std::function<void(ChartAnchors&)>;
    // Each fault breaks one rule of an otherwise valid result.
    const std::pair<const char*, Change> faults[] = {
        {"palace branch twice",
         [](ChartAnchors& a) { a.palace_branches[5] = a.palace_branches[6]; }},
        {"palace branch 12", [](ChartAnchors& a) { a.palace_branches[11] = 12; }},
        {"palace branch 255", [](ChartAnchors& a) { a.palace_branches[0] = 255; }},
        {"bureau 5", [](ChartAnchors& a) { a.bureau = 5; }},
        {"ziwei 12", [](ChartAnchors& a) { a.ziwei = 12; }},
        {"tianfu 12", [](ChartAnchors& a) { a.tianfu = 12; }},
        {"mixed parity solar hour",
         [](ChartAnchors& a) {
             a.solar_pillars[kHourPillar] = {1, 2};
         }},
        {"missing lunar month", [](ChartAnchors& a) { a.lunar_pillars[kMonthPillar] = Pillar{}; }},
    };
    for (const auto& [name, change] : faults) {
        ChartAnchors anchors = valid;
        change(anchors);
        EXPECT_FALSE(validate_anchors(anchors)) << name;
    }
    // A life-palace shift rotates the palaces; the mirror of tianfu is not checked either.
    ChartAnchors shifted = valid;
    // Rotating by five keeps all twelve branches distinct. Tianfu 0 does not mirror ziwei 6, which
    // would give 16 - 6 = 10, yet validation still passes.
    std::rotate(shifted.palace_branches.begin(), shifted.palace_branches.begin() + 5,
                shifted.palace_branches.end());
    shifted.tianfu = 0;
    EXPECT_TRUE(validate_anchors(shifted));
}

// One row of tests/data/charts/anchor_extract.csv.
struct ReferenceChart {
    // Printed by SCOPED_TRACE to identify a failing row.
    std::string local;
    int time_index = 0, lunar_year = 0, lunar_month = 0, lunar_day = 0, lunar_leap = 0;
    int bureau = 0, life = 0, body = 0, ziwei = 0, tianfu = 0;
    Stems palace_stems{};
};

std::vector<ReferenceChart> read_reference_charts() {
    // If the file cannot be opened, no rows are read and the size assertion in the test fails.
    std::ifstream file(morvek::test_support::repository_path("tests/data/charts/anchor_extract.csv"));
    std::vector<ReferenceChart> charts;
    std::string line;
    // Skips the header line.
    std::getline(file, line);  // header
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        ReferenceChart c;
        std::string field;
        std::getline(fields, c.local, ',');
        // Ten integer columns in this order. std::stoi throws on a field that is not a number.
        for (int* value : {&c.time_index, &c.lunar_year, &c.lunar_month, &c.lunar_day,
                           &c.lunar_leap, &c.bureau, &c.life, &c.body, &c.ziwei, &c.tianfu}) {
            std::getline(fields, field, ',');
            *value = std::stoi(field);
        }
        // The last column holds the twelve palace stems, separated by spaces.
        std::getline(fields, field);
        std::istringstream stems(field);
        for (std::uint8_t& stem : c.palace_stems) {
            // A missing stem stays -1 and becomes 255, which cannot match a real stem.
            int value = -1;
            stems >> value;
            stem = std::uint8_t(value);
        }
        charts.push_back(c);
    }
    return charts;
}

TEST(ChartAnchors, ReferenceBirthsGiveTheirPublishedAnchors) {
    const std::vector<ReferenceChart> charts = read_reference_charts();
    // The exact row count catches a missing or truncated file.
    ASSERT_EQ(charts.size(), 120u);
    for (const ReferenceChart& c : charts) {
        SCOPED_TRACE(c.local);
        // A leap month counts as its own number through day 15, as the next month after.
        const int month = c.lunar_leap != 0 && c.lunar_day > 15 ? c.lunar_month + 1 : c.lunar_month;
        // The late rat hour (23:00) is the zi hour of the next day.
        const bool late_rat = c.time_index == 12;
        // The late rat hour moves the birth to the next day and the zi hour.
        const int day = late_rat ? c.lunar_day + 1 : c.lunar_day;
        const int hour_branch = late_rat ? 0 : c.time_index;
        // Maps the year number to its stem index, e.g. (1984 + 6) % 10 = 0.
        const int year_stem = (c.lunar_year + 6) % 10;

        AnchorPlacement p;
        // Chart mode 0 with no forced bureau, the same as place_anchors' mode-0 cases above.
        ASSERT_EQ(place_anchors(month, day, hour_branch, year_stem, 0, &p), 0);
        EXPECT_EQ(p.bureau, c.bureau);
        EXPECT_EQ(p.palace_branches[0], c.life);
        EXPECT_EQ(p.body_palace, c.body);
        EXPECT_EQ(p.palace_stems, c.palace_stems);
        EXPECT_EQ(p.ziwei, c.ziwei);
        EXPECT_EQ(p.tianfu, c.tianfu);
    }
}

}  // namespace
}  // namespace morvek::ziwei
