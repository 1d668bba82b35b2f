/*
 * Tests how build_casting_chart lays a casting chart, either from bare birth inputs or over a base
 * natal chart with overrides. A probe table set places two stars per rule input so that a chart's
 * star branches show each value the casting saw. The fixture builds fresh castings, natal bases
 * and castings changed from those bases, and compares the values seen with values traced by hand
 * or with a natal chart's own facts. Later tests check the forced bureau, a base anchor placement,
 * the fields the caller owns, argument checks, and placement_inputs on derived charts.
 */
#include "ziwei_astrology/engine/casting_chart.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/rule_fixtures.hpp"
#include "engine/chart_tables_fixture.hpp"
#include "ziwei_astrology/engine/casting_methods.hpp"

namespace morvek::ziwei {
namespace {

using test_support::rule_table;
using test_support::Source;
using Values = test_support::InputValues;

// Marks an input the casting left unknown; decoded values are 12 * high + low and never negative,
// so -1 cannot collide with one.
constexpr std::int32_t kUnknown = -1;

// Two probe stars per rule input: star 2c stands in branch v mod 12 and star
// 2c + 1 in branch v div 12 for the value v of input c, so where a chart
// places them shows v, and where it omits them shows that it lacks c.
CompiledTables probe_tables(const MasterEntry& masters = {}) {
    std::vector<PlacementTable> tables;
    for (std::uint8_t code = 0; code < kRuleInputSourceCount; ++code) {
        const auto source = static_cast<Source>(code);
        // The star id is twice the source code, so star ids follow the order of the Source
        // enumeration and seen_inputs can index them back by code.
        tables.push_back(rule_table(StarId(2 * code), {source}, [](const Values& v) { return std::uint8_t(v[0] % 12); }));
        tables.push_back(rule_table(StarId(2 * code + 1), {source}, [](const Values& v) { return std::uint8_t(v[0] / 12); }));
    }
    return test_support::natal_tables(std::move(tables), masters);
}

// The value of every rule input as the casting saw it; kUnknown where omitted.
std::vector<std::int32_t> seen_inputs(const CastingChart& chart) {
    std::vector<std::int32_t> values;
    for (std::uint8_t code = 0; code < kRuleInputSourceCount; ++code) {
        const std::uint8_t low = chart.star_branches[2 * code];
        const std::uint8_t high = chart.star_branches[2 * code + 1];
        // Only the low star is tested for kUnplaced: both stars read the same single input, so
        // they are placed or omitted together.
        values.push_back(low == kUnplaced ? kUnknown : 12 * high + low);
    }
    return values;
}

// The values a natal chart's own facts give every rule input.
std::vector<std::int32_t> natal_inputs(const NatalChart& chart) {
    std::vector<std::int32_t> values;
    for (std::uint8_t code = 0; code < kRuleInputSourceCount; ++code) {
        std::uint8_t value = 0;
        // Reads each source straight from the chart's facts, anchors and body palace; a source the
        // reader rejects is recorded as kUnknown, matching seen_inputs' encoding.
        values.push_back(read_input_source(static_cast<Source>(code), &chart.facts, &chart.anchors,
                                           chart.body_palace, &value)
                             ? value
                             : kUnknown);
    }
    return values;
}

// Returns a reference so a test can overwrite one expected value in place, indexed by the source's
// enum value.
std::int32_t& at(std::vector<std::int32_t>& values, Source source) {
    return values[static_cast<std::size_t>(source)];
}

// Every test starts from the probe tables and default options; a test may replace either before
// building, and later builds see the change.
struct CastingChartTest : ::testing::Test {
    CompiledTables tables = probe_tables();
    ChartOptions options = default_chart_options();

    // Builds with no base natal chart and no base placement, passing overrides_from_inputs so the
    // overrides repeat the inputs; a nonzero return fails the test but the empty chart is still
    // returned.
    CastingChart fresh(const CastingInput& input, std::uint8_t gender = 1,
                       const std::uint8_t* forced_bureau = nullptr) const {
        CastingChart chart;
        EXPECT_EQ(build_casting_chart(input, overrides_from_inputs(input), gender, options, tables,
                                      nullptr, nullptr, forced_bureau, &chart),
                  0);
        return chart;
    }

    // The chart of the catalog fixture's birth (solar jia-zi year, lunar
    // gui-hai year, lunar day pillar ji-si, solar day pillar wu-chen).
    NatalChart natal(test_support::ChartInputs inputs = test_support::make_chart_inputs()) const {
        NatalChart chart;
        EXPECT_EQ(build_natal_chart(inputs.facts, inputs.anchors, inputs.body_branch, options, tables, &chart), 0);
        return chart;
    }

    // Takes the base chart's placement inputs, lays the overrides over them, and passes the base
    // itself and its gender, so the casting may keep the base's own facts.
    CastingChart changed(const NatalChart& base, const InputOverrides& overrides) const {
        const CastingInput input = overridden_inputs(overrides, placement_inputs(base));
        CastingChart chart;
        EXPECT_EQ(build_casting_chart(input, overrides, base.gender, options, tables, &base, nullptr,
                                      nullptr, &chart),
                  0);
        return chart;
    }
};

TEST_F(CastingChartTest, FreshCasting) {
    // The input is year stem 2, year branch 4, month 3, day 17 and hour branch 5, in
    // CastingInput's field order.
    const CastingChart chart = fresh({2, 4, 3, 17, 5});
    EXPECT_EQ(chart.palace_branches, (std::array<std::uint8_t, 12>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(chart.body_palace, 9);
    EXPECT_EQ(chart.palace_stems, (std::array<std::uint8_t, 12>{6, 7, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(chart.bureau, kWood3);
    EXPECT_EQ(chart.ziwei, 6);
    EXPECT_EQ(chart.tianfu, 10);
    EXPECT_EQ(chart.gender, 1);
    EXPECT_EQ(chart.fingerprint, tables.fingerprint);
    // In code order: the solar pillars, the lunar pillars, the anchors, the
    // void pairs, the month and day indexes and the gender.
    const std::vector<std::int32_t> expected = {
        2, 4, 8, 4, -1, -1, -1, 5,   //
        2, 4, 8, 4, -1, -1, -1, 5,   //
        kWood3, 6, 10, 11, 9,        //
        0, 1, 0, 1,                  //
        2, 2, 16, 16, 1};
    // Traced: year stem 2 and branch 4 share parity, so the void pairs are known; month 3 and day
    // 17 give indexes 2 and 16; the day pillars and the hour stems, which follow from a day stem,
    // stay -1; the anchors repeat bureau, ziwei 6, tianfu 10, life palace 11 and body palace 9.
    EXPECT_EQ(seen_inputs(chart), expected);
    // The overrides of a fresh casting carry the same values as its inputs:
    // without them the casting sees the same.
    CastingChart plain;
    ASSERT_EQ(build_casting_chart({2, 4, 3, 17, 5}, {}, 1, options, tables, nullptr, nullptr, nullptr, &plain), 0);
    EXPECT_EQ(seen_inputs(plain), expected);
}

TEST_F(CastingChartTest, OmittedStarsListTheInputsTheyLack) {
    // Star 0 needs an input a fresh casting lacks; star 1 mixes a known input with two unknown
    // ones; stars 2 and 3 need only known inputs.
    std::vector<PlacementTable> placement = {
        rule_table(0, {Source::solar_day_stem}, [](const Values&) { return std::uint8_t(0); }),
        rule_table(1, {Source::lunar_year_stem, Source::solar_hour_stem, Source::lunar_day_branch},
                   [](const Values&) { return std::uint8_t(0); }),
        rule_table(2, {Source::lunar_year_stem, Source::anchor_life}, [](const Values& v) { return std::uint8_t((v[0] + v[1]) % 12); }),
        rule_table(3, {Source::lunar_zheng_kong}, [](const Values& v) { return std::uint8_t(v[0]); }),
    };
    tables = test_support::natal_tables(std::move(placement));
    const CastingChart chart = fresh({2, 4, 3, 17, 5});
    ASSERT_EQ(chart.omitted_placements.size(), 2u);
    EXPECT_EQ(chart.omitted_placements[0].star_id, 0);
    // missing_inputs lists only the unknown inputs, in the order the rule declares them;
    // lunar_year_stem is known and so left out.
    EXPECT_EQ(chart.omitted_placements[0].missing_inputs, std::vector<Source>{Source::solar_day_stem});
    EXPECT_EQ(chart.omitted_placements[1].star_id, 1);
    EXPECT_EQ(chart.omitted_placements[1].missing_inputs,
              (std::vector<Source>{Source::solar_hour_stem, Source::lunar_day_branch}));
    // Star 2 lands at (2 + 11) % 12 = 1, from year stem 2 and life palace 11; star 3 lands at the
    // lunar zheng-kong value 0.
    EXPECT_EQ(chart.star_branches, (std::vector<std::uint8_t>{kUnplaced, kUnplaced, 1, 0}));
    EXPECT_TRUE(chart.palace_stars[1].test(2));
    // Star 2 sits in palace 1 and star 3 in palace 0; the two omitted stars are in no palace.
    EXPECT_EQ(chart.palace_stars[1].count() + chart.palace_stars[0].count(), 2u);

    // Year stem and branch of different parity leave the void pairs unknown.
    const CastingChart mixed = fresh({2, 3, 3, 17, 5});
    ASSERT_EQ(mixed.omitted_placements.size(), 3u);
    EXPECT_EQ(mixed.omitted_placements[2].star_id, 3);
    EXPECT_EQ(mixed.omitted_placements[2].missing_inputs, std::vector<Source>{Source::lunar_zheng_kong});
}

TEST_F(CastingChartTest, ParitiesThatDifferLeaveOnlyTheVoidPairsUnknown) {
    // Year stem 2 with branch 3: parity differs, yet the month stems stay 8, as in FreshCasting,
    // and the year branch is passed through.
    std::vector<std::int32_t> seen = seen_inputs(fresh({2, 3, 3, 17, 5}));
    for (Source source : {Source::solar_zheng_kong, Source::solar_fu_kong, Source::lunar_zheng_kong,
                          Source::lunar_fu_kong}) {
        EXPECT_EQ(at(seen, source), kUnknown);
    }
    EXPECT_EQ(at(seen, Source::solar_month_stem), 8);
    EXPECT_EQ(at(seen, Source::lunar_month_stem), 8);
    EXPECT_EQ(at(seen, Source::lunar_year_branch), 3);
}

TEST_F(CastingChartTest, ABaseNatalChartKeepsItsOwnInputs) {
    const NatalChart base = natal();
    // Empty overrides: the input is the base's own placement inputs, year stem 9, branch 11, month
    // 5, day 17, hour 7.
    const CastingChart chart = changed(base, {});
    std::vector<std::int32_t> expected = natal_inputs(base);
    // Only the anchors follow the casting's month, day and hour.
    at(expected, Source::anchor_bureau) = chart.bureau;
    at(expected, Source::anchor_ziwei) = chart.ziwei;
    at(expected, Source::anchor_tianfu) = chart.tianfu;
    EXPECT_EQ(seen_inputs(chart), expected);
    EXPECT_TRUE(chart.omitted_placements.empty());
    AnchorPlacement placement;
    // The same month, day, hour and year stem given to place_anchors must yield the same anchors
    // as the casting.
    ASSERT_EQ(place_anchors(5, 17, 7, 9, 0, &placement), 0);
    EXPECT_EQ(chart.bureau, placement.bureau);
    EXPECT_EQ(chart.ziwei, placement.ziwei);
    EXPECT_EQ(chart.palace_branches, placement.palace_branches);
    // The natal chart's own year transforms.
    EXPECT_EQ(chart.year_transform_stem, 9);
    options.sihua_boundary = 0;
    EXPECT_EQ(changed(base, {}).year_transform_stem, 0);
}

TEST_F(CastingChartTest, AYearStemOverrideOverANatalChart) {
    // The natal solar month branch is yin (2); the natal year branches are
    // hai (lunar) and zi (solar).
    const NatalChart base = natal();
    InputOverrides overrides;
    overrides.year_stem = 5;
    const std::vector<std::int32_t> seen = seen_inputs(changed(base, overrides));
    std::vector<std::int32_t> expected = natal_inputs(base);
    // An override of the year stem replaces both the lunar and the solar year stem.
    for (Source source : {Source::lunar_year_stem, Source::solar_year_stem}) at(expected, source) = 5;
    // The solar month keeps its number 1 under the new year stem.
    at(expected, Source::solar_month_stem) = 2;
    // Under year stem 5 the yin month (branch 2) takes stem 2; index 0 is the first month.
    at(expected, Source::solar_month_branch) = 2;
    at(expected, Source::solar_month_index) = 0;
    // The lunar month is laid again from the input month 5.
    at(expected, Source::lunar_month_stem) = 6;
    at(expected, Source::lunar_month_branch) = 6;
    // Month 5 gives branch 6, stem 6 and index 4, which is the month less one.
    at(expected, Source::lunar_month_index) = 4;
    // Ji-hai's run leaves chen and si void; ji with zi has no run.
    at(expected, Source::lunar_zheng_kong) = 5;
    at(expected, Source::lunar_fu_kong) = 4;
    at(expected, Source::solar_zheng_kong) = kUnknown;
    at(expected, Source::solar_fu_kong) = kUnknown;
    for (Source source : {Source::anchor_bureau, Source::anchor_ziwei, Source::anchor_tianfu}) {
        // The anchors are copied from what was seen, so this test does not check them;
        // ABaseNatalChartKeepsItsOwnInputs does.
        at(expected, source) = seen[static_cast<std::size_t>(source)];
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(CastingChartTest, HourAndDayOverridesOverANatalChart) {
    test_support::ChartInputs inputs = test_support::make_chart_inputs();
    // The day pillar becomes ji-si, stem 5 and branch 5, in both the anchors and the facts, so the
    // hour stem can be derived from it.
    inputs.anchors.solar_pillars[kDayPillar] = {5, 5};
    inputs.facts.solar_pillars = inputs.anchors.solar_pillars;
    const NatalChart base = natal(inputs);
    InputOverrides overrides;
    overrides.hour_branch = 5;
    overrides.day = 3;
    std::vector<std::int32_t> seen = seen_inputs(changed(base, overrides));
    // Five rats from the day stem ji: the si hour has stem ji.
    EXPECT_EQ(at(seen, Source::lunar_hour_stem), 5);
    EXPECT_EQ(at(seen, Source::solar_hour_stem), 5);
    EXPECT_EQ(at(seen, Source::lunar_hour_branch), 5);
    EXPECT_EQ(at(seen, Source::solar_hour_branch), 5);
    EXPECT_EQ(at(seen, Source::lunar_day_index), 2);
    // The day override 3 gives index 2, again the value less one.
    EXPECT_EQ(at(seen, Source::solar_day_index), 2);
    // The day pillars are never derived.
    EXPECT_EQ(at(seen, Source::lunar_day_stem), 5);
    EXPECT_EQ(at(seen, Source::solar_day_branch), 5);
}

TEST_F(CastingChartTest, Masters) {
    MasterEntry masters;
    masters.present = 1;
    // Life masters are read by year branch and body masters by life palace; life[k] is star k and
    // body[k] is star 20 + k, so each result shows the index read.
    masters.life_mode = MasterIndexMode::lunar_year_branch;
    masters.body_mode = MasterIndexMode::life_palace;
    for (std::size_t k = 0; k < 12; ++k) {
        masters.life[k] = StarId(k);
        masters.body[k] = StarId(20 + k);
    }
    tables = probe_tables(masters);
    // A casting reads every year mode at its input's year branch.
    const CastingChart chart = changed(natal(), {-1, 7, -1, -1, -1, -1});
    EXPECT_EQ(chart.life_master, 7);
    EXPECT_EQ(chart.body_master, 20 + chart.palace_branches[0]);
    // A fresh casting with year branch 3 gives life master 3.
    EXPECT_EQ(fresh({1, 3, 3, 17, 5}).life_master, 3);

    tables = probe_tables();
    // Tables without master entries give kNoStar for both masters.
    EXPECT_EQ(fresh({1, 3, 3, 17, 5}).life_master, kNoStar);
    EXPECT_EQ(fresh({1, 3, 3, 17, 5}).body_master, kNoStar);
}

TEST_F(CastingChartTest, ForcedBureau) {
    const std::uint8_t fire = kFire6;
    const CastingChart chart = fresh({2, 4, 3, 17, 5}, 1, &fire);
    EXPECT_EQ(chart.bureau, kFire6);
    AnchorPlacement placement;
    // place_anchors takes month, day, hour and year stem in that order; given the same forced
    // bureau it yields the same ziwei.
    ASSERT_EQ(place_anchors(3, 17, 5, 2, 0, &placement, &fire), 0);
    EXPECT_EQ(chart.ziwei, placement.ziwei);

    const std::uint8_t five = 5;
    CastingChart untouched;
    // A forced value of 5 is refused, and the output chart keeps its default fingerprint 0,
    // showing nothing was written.
    EXPECT_EQ(build_casting_chart({2, 4, 3, 17, 5}, {}, 1, options, tables, nullptr, nullptr, &five, &untouched), -1);
    EXPECT_EQ(untouched.fingerprint, 0u);
}

TEST_F(CastingChartTest, ABasePlacementGivesTheLifeAndBodyPalaces) {
    AnchorPlacement base;
    ASSERT_EQ(place_anchors(8, 2, 1, 3, 0, &base), 0);
    CastingChart chart;
    // The base placement comes from other inputs; its life and body palaces feed the anchor inputs
    // while the casting keeps its own palace branches.
    ASSERT_EQ(build_casting_chart({2, 4, 3, 17, 5}, {}, 0, options, tables, nullptr, &base, nullptr, &chart), 0);
    std::vector<std::int32_t> seen = seen_inputs(chart);
    EXPECT_EQ(at(seen, Source::anchor_life), base.palace_branches[0]);
    EXPECT_EQ(at(seen, Source::anchor_body), base.body_palace);
    EXPECT_EQ(chart.palace_branches[0], 11);  // the casting's own placement
}

TEST_F(CastingChartTest, KeepsTheFieldsTheCallerOwns) {
    CastingChart chart;
    // Each field set here before the build must survive it unchanged.
    chart.chart_mode = 2;
    chart.method = kDigitText;
    chart.casting_number = 1234;
    chart.number_text = "1234";
    chart.overrides.day = 9;
    chart.update_bureau = true;
    chart.life_palace_shift = 4;
    chart.original = std::make_shared<const CastingChart>();
    const auto original = chart.original;
    ASSERT_EQ(build_casting_chart({2, 4, 3, 17, 5}, {}, 1, options, tables, nullptr, nullptr, nullptr, &chart), 0);
    EXPECT_EQ(chart.chart_mode, 2);
    EXPECT_EQ(chart.method, kDigitText);
    EXPECT_EQ(chart.casting_number, 1234u);
    EXPECT_EQ(chart.number_text, "1234");
    EXPECT_EQ(chart.overrides.day, 9);
    EXPECT_TRUE(chart.update_bureau);
    EXPECT_EQ(chart.life_palace_shift, 4);
    EXPECT_EQ(chart.original, original);
    // The build does write the input, with day 17, and the transform masks, each naming a star
    // below the table's star count.
    EXPECT_EQ(chart.input.day, 17);
    ASSERT_FALSE(chart.transform_masks.empty());
    EXPECT_LT(chart.transform_masks.back().star, tables.star_count);
}

TEST_F(CastingChartTest, RefusesArgumentsOutOfRange) {
    using Change = std::function<void(CastingInput&, InputOverrides&, std::uint8_t&, ChartOptions&, CompiledTables&)>;
    // Each case changes one argument away from a baseline that builds; every case must fail with
    // -1.
    const struct {
        const char* name;
        Change change;
    } cases[] = {
        {"year stem 10", [](auto& i, auto&, auto&, auto&, auto&) { i.year_stem = 10; }},
        {"year branch -1", [](auto& i, auto&, auto&, auto&, auto&) { i.year_branch = -1; }},
        {"month 13", [](auto& i, auto&, auto&, auto&, auto&) { i.month = 13; }},
        {"day 0", [](auto& i, auto&, auto&, auto&, auto&) { i.day = 0; }},
        {"hour branch 12", [](auto& i, auto&, auto&, auto&, auto&) { i.hour_branch = 12; }},
        {"override year stem 10", [](auto&, auto& o, auto&, auto&, auto&) { o.year_stem = 10; }},
        {"override year branch 12", [](auto&, auto& o, auto&, auto&, auto&) { o.year_branch = 12; }},
        {"override month -2", [](auto&, auto& o, auto&, auto&, auto&) { o.month = -2; }},
        {"override day 31", [](auto&, auto& o, auto&, auto&, auto&) { o.day = 31; }},
        {"override hour 12", [](auto&, auto& o, auto&, auto&, auto&) { o.hour_branch = 12; }},
        {"override update bureau 2", [](auto&, auto& o, auto&, auto&, auto&) { o.update_bureau = 2; }},
        {"gender 2", [](auto&, auto&, auto& g, auto&, auto&) { g = 2; }},
        {"chart mode 3", [](auto&, auto&, auto&, auto& p, auto&) { p.chart_mode = 3; }},
        {"sihua boundary 2", [](auto&, auto&, auto&, auto& p, auto&) { p.sihua_boundary = 2; }},
        {"tables that fail validation", [](auto&, auto&, auto&, auto&, auto& t) { t.fingerprint = 0; }},
    };
    for (const auto& c : cases) {
        CastingInput input{2, 4, 3, 17, 5};
        InputOverrides overrides;
        // Gender 0 is valid for the baseline; only the gender 2 case is refused.
        std::uint8_t gender = 0;
        ChartOptions chart_options = options;
        CompiledTables changed_tables = tables;
        c.change(input, overrides, gender, chart_options, changed_tables);
        CastingChart chart;
        // A preset bureau and the empty star branches show that a refused build writes nothing
        // into the chart.
        chart.bureau = 42;
        EXPECT_EQ(build_casting_chart(input, overrides, gender, chart_options, changed_tables, nullptr,
                                      nullptr, nullptr, &chart),
                  -1)
            << c.name;
        EXPECT_EQ(chart.bureau, 42) << c.name;
        EXPECT_TRUE(chart.star_branches.empty()) << c.name;
    }
    // A null output chart is refused too.
    EXPECT_EQ(build_casting_chart({}, {}, 0, options, tables, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST_F(CastingChartTest, AKnownValueBeyondItsInputFails) {
    // A base chart whose lunar year stem no check has passed: under the solar
    // stem the anchors are placed, but the lunar stem is no stem.
    NatalChart base = natal();
    base.anchors.lunar_pillars[kYearPillar].stem = 12;
    options.wu_hu_dun_boundary = 0;
    CastingChart chart;
    // The same chart object is reused below; its star branches must still be empty after both
    // failures.
    EXPECT_EQ(build_casting_chart({0, 0, 5, 17, 7}, {}, 1, options, tables, &base, nullptr, nullptr, &chart), -1);
    EXPECT_TRUE(chart.star_branches.empty());

    // Where no table reads it, the year transforms still refuse that stem.
    const CompiledTables one_fixed_star =
        test_support::natal_tables({rule_table(0, {}, [](const Values&) { return std::uint8_t(2); })});
    EXPECT_EQ(build_casting_chart({0, 0, 5, 17, 7}, {}, 1, options, one_fixed_star, &base, nullptr,
                                  nullptr, &chart),
              -1);
    EXPECT_TRUE(chart.star_branches.empty());
}

TEST_F(CastingChartTest, PlacementInputs) {
    NatalChart base = natal();
    EXPECT_EQ(placement_inputs(base).year_stem, 9);
    EXPECT_EQ(placement_inputs(base).year_branch, 11);
    EXPECT_EQ(placement_inputs(base).month, 5);
    EXPECT_EQ(placement_inputs(base).day, 17);
    EXPECT_EQ(placement_inputs(base).hour_branch, 7);

    // A derived chart: its own overrides over the first-built chart's values.
    NatalChart derived = base;
    // The derived chart's own lunar pillars and lunar day are cleared, so any value read from them
    // would show up as 0 or 1.
    derived.anchors.lunar_pillars = {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}};
    derived.facts.lunar_day = 1;
    derived.overrides.month = 7;
    derived.original = std::make_shared<const NatalChart>(base);
    // The inputs come from the first-built chart, with the derived chart's overrides laid over
    // them: only the month changes, to 7.
    const CastingInput inputs = placement_inputs(derived);
    EXPECT_EQ(inputs.month, 7);
    EXPECT_EQ(inputs.year_stem, 9);
    EXPECT_EQ(inputs.year_branch, 11);
    EXPECT_EQ(inputs.day, 17);
    EXPECT_EQ(inputs.hour_branch, 7);
}

}  // namespace
}  // namespace morvek::ziwei
