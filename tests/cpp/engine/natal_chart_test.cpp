#include "ziwei_astrology/engine/natal_chart.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "catalog/rule_fixtures.hpp"
#include "engine/chart_tables_fixture.hpp"

namespace morvek::ziwei {
namespace {

using test_support::rule_table;
using test_support::Source;
using Values = test_support::InputValues;

// Eight stars each placed by one rule input, and four more (8..11) fixed in
// branch mao (3) to serve as masters. For the chart inputs below the stars
// stand in: 0 yin (2), 1 si (5, ziwei), 2 you (9, lunar year stem), 3 zi (0,
// solar year stem), 4 chen (4, lunar day 17), 5 chou (1, gender), 6 xu (10,
// body palace), 7 wei (7, lunar hour branch).
std::vector<PlacementTable> twelve_star_tables() {
    const auto value_mod_12 = [](const Values& v) { return std::uint8_t(v[0] % 12); };
    std::vector<PlacementTable> tables = {
        rule_table(0, {}, [](const Values&) { return std::uint8_t(2); }),
        rule_table(1, {Source::anchor_ziwei}, value_mod_12),
        rule_table(2, {Source::lunar_year_stem}, value_mod_12),
        rule_table(3, {Source::solar_year_stem}, value_mod_12),
        rule_table(4, {Source::lunar_day_index}, value_mod_12),
        rule_table(5, {Source::birth_gender}, value_mod_12),
        rule_table(6, {Source::anchor_body}, value_mod_12),
        rule_table(7, {Source::lunar_hour_branch}, value_mod_12),
    };
    for (StarId star = 8; star < 12; ++star) {
        tables.push_back(rule_table(star, {}, [](const Values&) { return std::uint8_t(3); }));
    }
    return tables;
}

// life[k] = star k, body[k] = star 11 - k.
MasterEntry distinct_masters(MasterIndexMode life_mode, MasterIndexMode body_mode) {
    MasterEntry masters;
    masters.present = 1;
    masters.life_mode = life_mode;
    masters.body_mode = body_mode;
    for (std::size_t k = 0; k < 12; ++k) {
        masters.life[k] = StarId(k);
        masters.body[k] = StarId(11 - k);
    }
    return masters;
}

// Solar year jia-zi, lunar year gui-hai; life palace shen (8), body xu (10).
struct NatalSetup {
    test_support::ChartInputs inputs = test_support::make_chart_inputs();
    CompiledTables tables = test_support::natal_tables(twelve_star_tables());
    ChartOptions options = default_chart_options();

    std::int32_t build(NatalChart* chart) const {
        return build_natal_chart(inputs.facts, inputs.anchors, inputs.body_branch, options, tables, chart);
    }

    NatalChart built() const {
        NatalChart chart;
        EXPECT_EQ(build(&chart), 0);
        return chart;
    }
};

struct NatalChartTest : ::testing::Test, NatalSetup {};

std::vector<std::uint8_t> branches_of(const NatalChart& chart) {
    std::vector<std::uint8_t> branches;
    EXPECT_EQ(build_star_branch_index(chart, &branches), 0);
    return branches;
}

TEST_F(NatalChartTest, PlacesStarsAndMarksTransforms) {
    const NatalChart chart = built();
    EXPECT_EQ(branches_of(chart), (std::vector<std::uint8_t>{2, 5, 9, 0, 4, 1, 10, 7, 3, 3, 3, 3}));
    for (const DynamicBitset& stars : chart.palace_stars) EXPECT_EQ(stars.size(), 12u);
    // Palace stems from the lunar year stem gui (9).
    EXPECT_EQ(chart.palace_stems, (std::array<std::uint8_t, 12>{0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Stem s transforms stars s .. s + 3; the year's stem is gui.
    EXPECT_EQ(chart.year_transform_stem, 9);
    EXPECT_EQ(chart.transforms.in_order(), (std::array<StarId, 4>{9, 10, 11, 0}));
    // Worked out by hand from the positions and stems above: star 0 is the
    // year's ji and the lu of its own yin palace (stem jia); star 2 in you is
    // the quan of the opposite mao palace's stem yi; star 6 meets no stem of
    // its own or opposite palace. Stars 1 and 6 carry no mark, so neither is
    // listed.
    const TransformMasks expected = {{0, 0x018}, {2, 0x200},  {3, 0x080},  {4, 0x040},
                                     {5, 0x100}, {7, 0x040},  {8, 0x200},  {9, 0x401},
                                     {10, 0x802}, {11, 0x004}};
    EXPECT_EQ(chart.transform_masks, expected);
}

TEST_F(NatalChartTest, BoundariesPickTheSolarYearStem) {
    options.wu_hu_dun_boundary = 0;
    options.sihua_boundary = 0;
    const NatalChart chart = built();
    EXPECT_EQ(chart.palace_stems, (std::array<std::uint8_t, 12>{2, 3, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}));
    EXPECT_EQ(chart.year_transform_stem, 0);
    EXPECT_EQ(chart.transforms.in_order(), (std::array<StarId, 4>{0, 1, 2, 3}));
    EXPECT_TRUE(transform_mask_has(chart.transform_masks, 0, 0));
}

TEST_F(NatalChartTest, KeepsTheBirthAndStartsUnchanged) {
    inputs.facts.leap_month_strategy = 1;
    const NatalChart chart = built();
    EXPECT_EQ(chart.original, nullptr);
    for (std::int32_t field : {chart.overrides.year_stem, chart.overrides.year_branch, chart.overrides.month,
                               chart.overrides.day, chart.overrides.hour_branch, chart.overrides.update_bureau}) {
        EXPECT_EQ(field, kNotOverridden);
    }
    EXPECT_FALSE(chart.update_bureau);
    EXPECT_EQ(chart.life_palace_shift, 0);
    EXPECT_TRUE(chart.omitted_placements.empty());
    EXPECT_EQ(chart.fingerprint, tables.fingerprint);
    EXPECT_EQ(chart.gender, 1);
    EXPECT_EQ(chart.body_palace, 10);
    EXPECT_EQ(chart.facts.lunar_day, 17);
    EXPECT_EQ(chart.facts.solar_day_from_previous_jie, 20);
    // Strategy, anchors and body palace of the facts are not the chart's facts.
    const ChartFacts blank;
    EXPECT_EQ(chart.facts.leap_month_strategy, blank.leap_month_strategy);
    EXPECT_EQ(chart.facts.body_palace, blank.body_palace);
    EXPECT_EQ(std::memcmp(&chart.facts.anchors, &blank.anchors, sizeof blank.anchors), 0);
    const ChartAnchors copied = copy_anchors(chart);
    EXPECT_EQ(std::memcmp(&copied, &inputs.anchors, sizeof copied), 0);
    // No master table.
    EXPECT_EQ(chart.life_master, kNoStar);
    EXPECT_EQ(chart.body_master, kNoStar);
}

TEST_F(NatalChartTest, MastersByIndexMode) {
    using Mode = MasterIndexMode;
    // Keys: life palace 8, lunar year branch 11, solar year branch 0.
    const struct {
        const char* name;
        Mode life_mode, body_mode;
        std::uint8_t boundary;
        StarId life, body;
    } cases[] = {
        {"life palace, lunar year", Mode::life_palace, Mode::year_branch, 1, 8, 11 - 11},
        {"life palace, solar year by the boundary", Mode::life_palace, Mode::year_branch, 0, 8, 11 - 0},
        {"lunar and solar year branches", Mode::lunar_year_branch, Mode::solar_year_branch, 0, 11, 11 - 0},
        {"solar and lunar year branches", Mode::solar_year_branch, Mode::lunar_year_branch, 1, 0, 11 - 11},
        {"year branch for life as well", Mode::year_branch, Mode::life_palace, 0, 0, 11 - 8},
    };
    for (const auto& c : cases) {
        tables = test_support::natal_tables(twelve_star_tables(), distinct_masters(c.life_mode, c.body_mode));
        options.body_master_boundary = c.boundary;
        const NatalChart chart = built();
        EXPECT_EQ(chart.life_master, c.life) << c.name;
        EXPECT_EQ(chart.body_master, c.body) << c.name;
    }
}

TEST_F(NatalChartTest, ChartModeIsNotExamined) {
    options.chart_mode = 3;
    NatalChart chart;
    EXPECT_EQ(build(&chart), 0);
}

TEST_F(NatalChartTest, FailuresLeaveTheOutputUnchanged) {
    using Change = std::function<void(NatalSetup&)>;
    const struct {
        const char* name;
        Change change;
    } cases[] = {
        {"repeated palace branch", [](NatalSetup& t) { t.inputs.anchors.palace_branches[3] = 8; }},
        {"palace branch 12", [](NatalSetup& t) { t.inputs.anchors.palace_branches[11] = 12; }},
        {"bureau 5", [](NatalSetup& t) { t.inputs.anchors.bureau = 5; }},
        {"pillar parities differ", [](NatalSetup& t) { t.inputs.anchors.lunar_pillars[1] = {1, 2}; }},
        {"body branch 12", [](NatalSetup& t) { t.inputs.body_branch = 12; }},
        {"gender 2", [](NatalSetup& t) { t.inputs.facts.gender = 2; }},
        {"gender 2 where no table reads the gender",
         [](NatalSetup& t) {
             t.tables = test_support::natal_tables({rule_table(0, {}, [](const Values&) { return std::uint8_t(2); })});
             t.inputs.facts.gender = 2;
         }},
        {"wu hu dun boundary 2", [](NatalSetup& t) { t.options.wu_hu_dun_boundary = 2; }},
        {"sihua boundary 2", [](NatalSetup& t) { t.options.sihua_boundary = 2; }},
        {"body master boundary 2", [](NatalSetup& t) { t.options.body_master_boundary = 2; }},
        {"tables that fail validation", [](NatalSetup& t) { t.tables.version = 0; }},
        {"a table whose input the chart cannot supply",
         [](NatalSetup& t) {
             // A jie count of 0 is no day index.
             t.tables.natal_tables[4] = rule_table(4, {Source::solar_day_index}, [](const Values&) { return std::uint8_t(0); });
             t.tables.fingerprint = t.tables.compute_fingerprint(1);
             t.inputs.facts.solar_day_from_previous_jie = 0;
         }},
    };
    const NatalChart previous = built();
    for (const auto& c : cases) {
        NatalSetup t;
        c.change(t);
        NatalChart chart = previous;
        EXPECT_EQ(t.build(&chart), -1) << c.name;
        EXPECT_EQ(chart.transform_masks, previous.transform_masks) << c.name;
        EXPECT_EQ(branches_of(chart), branches_of(previous)) << c.name;
        EXPECT_EQ(chart.fingerprint, previous.fingerprint) << c.name;
    }
    EXPECT_EQ(build(nullptr), -1);
}

TEST_F(NatalChartTest, MaskReads) {
    const NatalChart chart = built();
    const TransformMasks& masks = chart.transform_masks;
    EXPECT_EQ(transform_mask_value(masks, 10), 0x802);
    EXPECT_EQ(transform_mask_value(masks, 6), 0);  // unmarked, between marked stars
    EXPECT_EQ(transform_mask_value(masks, 12), 0);  // the star count
    EXPECT_EQ(transform_mask_value(masks, kNoStar), 0);
    EXPECT_TRUE(transform_mask_has(masks, 11, 10));
    EXPECT_TRUE(transform_mask_has(masks, 1, 10));
    EXPECT_FALSE(transform_mask_has(masks, 0, 10));
    EXPECT_FALSE(transform_mask_has(masks, 12, 10));
    EXPECT_FALSE(transform_mask_has(masks, -1, 10));
    EXPECT_FALSE(transform_mask_has(masks, 0, kNoStar));
    // Bits 12..15 are never set, so a mark there cannot be asked for.
    for (const StarTransformMask& entry : masks) EXPECT_EQ(entry.mask & 0xF000, 0);
}

// A catalog beyond the stars a set keeps inline: stars above them are marked
// too, and a transform at or beyond the star count is not.
TEST(TransformMaskTest, MarksStarsOfLargeCatalogs) {
    CompiledTables tables;
    tables.star_count = 200;
    tables.sihua_rows[0] = {150, 10, 199, 200};  // jia; the other stems name no star
    PalaceStars stars;
    for (DynamicBitset& set : stars) set.assign(tables.star_count, false);
    stars[2].set(150);  // yin, of stem jia
    stars[8].set(199);  // shen, opposite yin
    std::array<std::uint8_t, 12> stems{};
    stems.fill(5);
    stems[2] = 0;
    TransformMasks masks = {{3, 0x001}};  // replaced whole
    build_transform_mask(stars, stems, tables.sihua_rows[0], tables, &masks);
    EXPECT_EQ(masks, (TransformMasks{{10, 0x002}, {150, 0x011}, {199, 0x404}}));
}

TEST_F(NatalChartTest, StarBranchIndex) {
    NatalChart chart = built();
    std::vector<std::uint8_t> index = {42};
    for (DynamicBitset& stars : chart.palace_stars) stars.reset();
    ASSERT_EQ(build_star_branch_index(chart, &index), 0);
    EXPECT_EQ(index, std::vector<std::uint8_t>(12, kUnplaced));

    chart = built();
    chart.palace_stars[4].set(0);  // star 0 also stands in yin
    index = {42};
    EXPECT_EQ(build_star_branch_index(chart, &index), -1);
    EXPECT_EQ(index, std::vector<std::uint8_t>{42});

    chart = built();
    chart.palace_stars[7].resize(13, false);
    EXPECT_EQ(build_star_branch_index(chart, &index), -1);
    EXPECT_EQ(build_star_branch_index(built(), nullptr), -1);
}

// Every field a builder writes, compared with a fresh build.
void expect_same_chart(const NatalChart& rebuilt, const NatalChart& fresh) {
    EXPECT_EQ(rebuilt.original, nullptr);
    const InputOverrides& o = rebuilt.overrides;
    EXPECT_EQ((std::array<std::int32_t, 6>{o.year_stem, o.year_branch, o.month, o.day, o.hour_branch,
                                           o.update_bureau}),
              (std::array<std::int32_t, 6>{-1, -1, -1, -1, -1, -1}));
    EXPECT_FALSE(rebuilt.update_bureau);
    EXPECT_EQ(rebuilt.life_palace_shift, 0);
    EXPECT_TRUE(rebuilt.omitted_placements.empty());
    EXPECT_EQ(rebuilt.facts.lunar_day, fresh.facts.lunar_day);
    EXPECT_EQ(rebuilt.facts.effective_lunar_month, fresh.facts.effective_lunar_month);
    EXPECT_EQ(rebuilt.fingerprint, fresh.fingerprint);
    EXPECT_EQ(std::memcmp(&rebuilt.anchors, &fresh.anchors, sizeof fresh.anchors), 0);
    EXPECT_EQ(rebuilt.body_palace, fresh.body_palace);
    EXPECT_EQ(rebuilt.gender, fresh.gender);
    EXPECT_EQ(rebuilt.life_master, fresh.life_master);
    EXPECT_EQ(rebuilt.body_master, fresh.body_master);
    EXPECT_EQ(rebuilt.palace_stems, fresh.palace_stems);
    EXPECT_EQ(rebuilt.palace_stars, fresh.palace_stars);
    EXPECT_EQ(rebuilt.year_transform_stem, fresh.year_transform_stem);
    EXPECT_EQ(rebuilt.transforms.in_order(), fresh.transforms.in_order());
    EXPECT_EQ(rebuilt.transform_masks, fresh.transform_masks);
}

TEST_F(NatalChartTest, ABuilderReusingAChartGivesWhatAFreshBuildGives) {
    // Another birth: solar and lunar year jia-zi, another day, hour and life
    // palace, and a man; the stars all move.
    NatalSetup other;
    other.inputs.anchors.lunar_pillars = other.inputs.anchors.solar_pillars;
    other.inputs.anchors.ziwei = 8;
    other.inputs.anchors.palace_branches = {3, 2, 1, 0, 11, 10, 9, 8, 7, 6, 5, 4};
    other.inputs.facts.lunar_pillars = other.inputs.anchors.lunar_pillars;
    other.inputs.facts.lunar_day = 3;
    other.inputs.facts.gender = 0;
    other.inputs.body_branch = 1;
    other.tables = tables = test_support::natal_tables(
        twelve_star_tables(), distinct_masters(MasterIndexMode::life_palace, MasterIndexMode::year_branch));
    const NatalChart first = built();
    const NatalChart second = other.built();
    ASSERT_NE(first.palace_stars, second.palace_stars);
    ASSERT_NE(first.transform_masks, second.transform_masks);

    // A chart that a modification made, with the derived state a fresh
    // build never has.
    NatalChart chart = first;
    chart.original = std::make_shared<const NatalChart>(first);
    chart.overrides.month = 3;
    chart.update_bureau = true;
    chart.life_palace_shift = 5;
    chart.omitted_placements.push_back({2, {Source::solar_day_stem}});
    NatalChartBuilder builder;
    ASSERT_EQ(builder.build(other.inputs.facts, other.inputs.anchors, other.inputs.body_branch,
                            other.options, other.tables, &chart),
              0);
    expect_same_chart(chart, second);
    ASSERT_EQ(builder.build(inputs.facts, inputs.anchors, inputs.body_branch, options, tables, &chart), 0);
    expect_same_chart(chart, first);

    // Tables of another star count resize every set and the masks.
    const std::shared_ptr<const CompiledTables> larger =
        CompiledTables::seal(test_support::generated_catalog(120));
    ASSERT_NE(larger, nullptr);
    NatalChart fresh_larger;
    ASSERT_EQ(build_natal_chart(inputs.facts, inputs.anchors, inputs.body_branch, options, *larger,
                                &fresh_larger),
              0);
    ASSERT_EQ(builder.build(inputs.facts, inputs.anchors, inputs.body_branch, options, *larger, &chart), 0);
    expect_same_chart(chart, fresh_larger);
    ASSERT_EQ(builder.build(inputs.facts, inputs.anchors, inputs.body_branch, options, tables, &chart), 0);
    expect_same_chart(chart, first);

    EXPECT_EQ(builder.build(inputs.facts, inputs.anchors, inputs.body_branch, options, tables, nullptr), -1);
    inputs.body_branch = 12;
    EXPECT_EQ(builder.build(inputs.facts, inputs.anchors, inputs.body_branch, options, tables, &chart), -1);
}

TEST_F(NatalChartTest, SealedGeneratedCatalog) {
    const std::shared_ptr<const CompiledTables> sealed =
        CompiledTables::seal(test_support::generated_catalog(120));
    ASSERT_NE(sealed, nullptr);
    NatalChart chart;
    ASSERT_EQ(build_natal_chart(inputs.facts, inputs.anchors, inputs.body_branch, options, *sealed, &chart), 0);
    const std::vector<std::uint8_t> branches = branches_of(chart);
    ASSERT_EQ(branches.size(), 120u);
    for (const PlacementTable& table : sealed->natal_tables) {
        std::uint8_t branch = 0;
        ASSERT_TRUE(table.lookup(inputs.facts, inputs.anchors, inputs.body_branch, &branch));
        EXPECT_EQ(branches[table.star], branch) << table.star;
    }
    EXPECT_EQ(chart.life_master, 8);   // life[k] = k at the life palace shen
    EXPECT_EQ(chart.body_master, 23);  // body[k] = 12 + k at the lunar year branch hai
}

// Sealed tables place their stars through the plan that groups the tables by
// their inputs; an unsealed copy looks every table up on its own.
TEST_F(NatalChartTest, SealedAndUnsealedTablesPlaceAlike) {
    const std::shared_ptr<const CompiledTables> sealed =
        CompiledTables::seal(test_support::generated_catalog(120));
    ASSERT_NE(sealed, nullptr);
    const CompiledTables unsealed = *sealed;
    ASSERT_FALSE(unsealed.is_sealed());
    for (int day : {1, 17, 30}) {
        for (int month : {1, 5, 12}) {
            inputs.facts.lunar_day = static_cast<std::uint8_t>(day);
            inputs.facts.effective_lunar_month = static_cast<std::uint8_t>(month);
            NatalChart by_plan;
            NatalChart by_table;
            ASSERT_EQ(build_natal_chart(inputs.facts, inputs.anchors, inputs.body_branch, options,
                                        *sealed, &by_plan),
                      0);
            ASSERT_EQ(build_natal_chart(inputs.facts, inputs.anchors, inputs.body_branch, options,
                                        unsealed, &by_table),
                      0);
            expect_same_chart(by_plan, by_table);
        }
    }
    inputs.facts.lunar_day = 31;  // no day index: every table over it fails
    NatalChart none;
    EXPECT_EQ(build_natal_chart(inputs.facts, inputs.anchors, inputs.body_branch, options, *sealed,
                                &none),
              -1);
    EXPECT_EQ(build_natal_chart(inputs.facts, inputs.anchors, inputs.body_branch, options, unsealed,
                                &none),
              -1);
}

}  // namespace
}  // namespace morvek::ziwei
