/*
 * Checks how flow layers are computed, built empty, stacked in a ChartFlowState and read back as
 * star branches, all over the flow fixture tables. The fixture seals those tables once per test
 * and shapes a natal chart with life palace 2, gender 0 and body palace 6. Helpers compute one
 * layer, build a state of consecutive levels and read flow star positions. Refusals must return -1
 * and leave the output as it was, which each test shows with a sentinel such as fingerprint 4242.
 * A state accepts layers only in level order, from the decade level up to the hour level.
 */
#include "ziwei_astrology/engine/flow_layers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/flow_chart_fixture.hpp"

namespace morvek::ziwei {
namespace {

using test_support::kBodyStar;
using test_support::kBranchStar;
using test_support::kFlowFixtureStars;
using test_support::kLifeStar;
using test_support::kStemStar;

using StarBranches = std::vector<std::uint8_t>;

class FlowLayersTest : public ::testing::Test {
protected:
    // seal can hand back null for tables it rejects, so SetUp asserts before anything dereferences
    // tables_.
    FlowLayersTest() : tables_(CompiledTables::seal(test_support::flow_fixture_tables())) {}
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so no test runs with null tables.
        ASSERT_NE(tables_, nullptr);
        chart_ = test_support::shaped_chart({.life = 2, .gender = 0, .body = 6}, *tables_);
    }

    // EXPECT is used because ASSERT cannot appear in a function that returns a value; on a refusal
    // the caller gets a default-constructed layer and the test is marked failed.
    FlowLayer layer(std::uint8_t level, std::uint8_t stem = 3, std::uint8_t branch = 7) const {
        FlowLayer computed;
        EXPECT_EQ(compute_flow_layer(level, stem, branch, chart_, *tables_, &computed), 0);
        return computed;
    }

    // Level k gets stem k, branch k + 1 and palace index 0, so three layers hold (0,0,1), (1,1,2),
    // (2,2,3); TruncateKeepsTheLowerLevels relies on coordinate_branch == level + 1.
    ChartFlowState state_with(std::size_t layer_count) const {
        ChartFlowState state{chart_, {}};
        for (std::size_t level = 0; level < layer_count; ++level) {
            const FlowPosition position{static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(level),
                                        static_cast<std::uint8_t>(level + 1), 0};
            EXPECT_EQ(append_flow_layer(&state, position, *tables_), 0);
        }
        return state;
    }

    static StarBranches positions_of(const FlowLayer& layer) {
        StarBranches branches;
        EXPECT_EQ(flow_star_positions(layer, &branches), 0);
        return branches;
    }

    // The fixture's flow stars for a chart with life palace `life`, body
    // palace `body` and gender `gender`; natal stars stay unplaced.
    static StarBranches expected_branches(std::uint8_t stem, std::uint8_t branch, std::uint8_t life,
                                          std::uint8_t body, std::uint8_t gender) {
        // For stem 3, branch 7, life 2, body 6 and gender 0 this gives stem star 5, branch star 1,
        // body star 6 and life star 2; gender 1 moves the life star six branches, so life 4 gives
        // 10.
        StarBranches branches(kFlowFixtureStars, kUnplaced);
        branches[kStemStar] = (stem + 2) % 12;
        branches[kBranchStar] = (branch + 6) % 12;
        branches[kBodyStar] = body;
        branches[kLifeStar] = (life + 6 * gender) % 12;
        return branches;
    }

    std::shared_ptr<const CompiledTables> tables_;
    NatalChart chart_;
};

// Each case shapes its own chart, so the life, body and gender terms of expected_branches are
// checked as well as the coordinate.
TEST_F(FlowLayersTest, ComputedLayerPlacesTheFlowStarsOfItsCoordinate) {
    const struct Case {
        const char* name;
        std::uint8_t life, body, gender;
        std::uint8_t level, stem, branch;
    } cases[] = {
        {"decade", 2, 6, 0, kDecadeFlow, 3, 7},
        {"year of mixed parity", 2, 6, 0, kYearFlow, 1, 2},
        {"hour at gui-hai", 2, 6, 0, kHourFlow, 9, 11},
        {"a woman's chart", 4, 9, 1, kMonthFlow, 0, 0},
        {"body palace elsewhere", 4, 1, 0, kDayFlow, 6, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NatalChart chart =
            test_support::shaped_chart({.life = c.life, .gender = c.gender, .body = c.body}, *tables_);
        FlowLayer computed;
        ASSERT_EQ(compute_flow_layer(c.level, c.stem, c.branch, chart, *tables_, &computed), 0);
        EXPECT_EQ(computed.fingerprint, tables_->fingerprint);
        EXPECT_EQ(computed.level, c.level);
        // A computed layer's life palace is its coordinate branch.
        EXPECT_EQ(computed.life_palace, c.branch);
        EXPECT_EQ(computed.coordinate_stem, c.stem);
        EXPECT_EQ(computed.coordinate_branch, c.branch);
        // The layer's transforms are the sealed tables' sihua row for the coordinate stem.
        EXPECT_EQ(computed.transforms.in_order(), tables_->sihua_rows[c.stem].in_order());
        // Each of the twelve palace sets is sized to the catalog's star count, not just to the
        // stars placed.
        for (const DynamicBitset& stars : computed.palace_stars) EXPECT_EQ(stars.size(), kFlowFixtureStars);
        EXPECT_EQ(positions_of(computed), expected_branches(c.stem, c.branch, c.life, c.body, c.gender));

        // Palace index 11 here shows that the position's palace index does not move any flow star.
        FlowLayer at_position;
        ASSERT_EQ(compute_flow_layer_at(FlowPosition{c.level, c.stem, c.branch, 11}, chart, *tables_, &at_position), 0);
        EXPECT_EQ(positions_of(at_position), positions_of(computed));
    }
}

// Every case builds a spoiled input that is valid in every other respect, so each case exercises
// one reason to refuse.
TEST_F(FlowLayersTest, ComputeFlowLayerRefusals) {
    CompiledTables other_fingerprint = *tables_;
    other_fingerprint.fingerprint += 1;
    CompiledTables version_zero = *tables_;
    version_zero.version = 0;
    // A flow star over an input no flow position supplies fails validation.
    CompiledTables month_stem_rule = test_support::with_flow_stars(
        test_support::natal_tables({test_support::rule_table(0, {}, [](const auto&) { return std::uint8_t{0}; })}),
        {test_support::rule_table(1, {RuleInputSource::solar_month_stem}, [](const auto&) { return std::uint8_t{0}; })});

    const struct Case {
        const char* name;
        const CompiledTables& tables;
        std::function<void(NatalChart&)> spoil;
        std::uint8_t level, stem, branch;
    } cases[] = {
        {"tables of another fingerprint", other_fingerprint, [](NatalChart&) {}, 0, 3, 7},
        {"tables of version 0", version_zero, [](NatalChart&) {}, 0, 3, 7},
        {"tables failing validation", month_stem_rule,
         [&](NatalChart& c) { c.fingerprint = month_stem_rule.fingerprint; }, 0, 3, 7},
        {"chart without fingerprint", *tables_, [](NatalChart& c) { c.fingerprint = 0; }, 0, 3, 7},
        {"gender 2", *tables_, [](NatalChart& c) { c.gender = 2; }, 0, 3, 7},
        {"body palace 12", *tables_, [](NatalChart& c) { c.body_palace = 12; }, 0, 3, 7},
        {"bureau 5", *tables_, [](NatalChart& c) { c.anchors.bureau = 5; }, 0, 3, 7},
        {"stem 10", *tables_, [](NatalChart&) {}, 0, 10, 7},
        {"branch 12", *tables_, [](NatalChart&) {}, 0, 3, 12},
        {"level 5", *tables_, [](NatalChart&) {}, 5, 3, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The spoil runs on a copy, so chart_ stays intact for the next case.
        NatalChart chart = chart_;
        c.spoil(chart);
        FlowLayer untouched;
        // A sentinel fingerprint proves that a refusal writes nothing into the output.
        untouched.fingerprint = 4242;
        EXPECT_EQ(compute_flow_layer(c.level, c.stem, c.branch, chart, c.tables, &untouched), -1);
        EXPECT_EQ(untouched.fingerprint, 4242);
    }
    EXPECT_EQ(compute_flow_layer(0, 3, 7, chart_, *tables_, nullptr), -1);
    FlowLayer untouched;
    // A palace index of 12 is out of range, even though the level, stem and branch are valid.
    EXPECT_EQ(compute_flow_layer_at(FlowPosition{0, 3, 7, 12}, chart_, *tables_, &untouched), -1);
    EXPECT_EQ(compute_flow_layer_at(FlowPosition{5, 3, 7, 0}, chart_, *tables_, &untouched), -1);
}

// make_flow_layer takes the fingerprint and transforms from its caller and places no flow star.
TEST_F(FlowLayersTest, MadeLayerIsEmpty) {
    const SihuaEntry transforms{0, 1, 2, 3};
    FlowLayer made;
    ASSERT_EQ(make_flow_layer(kYearFlow, 4, 9, 77, kFlowFixtureStars, transforms, &made), 0);
    EXPECT_EQ(made.fingerprint, 77u);
    EXPECT_EQ(made.level, kYearFlow);
    // Both life_palace and coordinate_branch take the branch argument.
    EXPECT_EQ(made.life_palace, 9);
    EXPECT_EQ(made.coordinate_branch, 9);
    EXPECT_EQ(made.coordinate_stem, 4);
    EXPECT_EQ(positions_of(made), StarBranches(kFlowFixtureStars, kUnplaced));

    const struct Case {
        const char* name;
        std::uint8_t level, stem, branch;
        std::uint64_t fingerprint;
        SihuaEntry transforms;
    } refusals[] = {
        {"fingerprint 0", 1, 4, 9, 0, transforms},
        {"transform id equal to the star count", 1, 4, 9, 77, {0, 1, 2, StarId{kFlowFixtureStars}}},
        {"no transform star", 1, 4, 9, 77, {kNoStar, 1, 2, 3}},
        {"branch 12", 1, 4, 12, 77, transforms},
        {"stem 10", 1, 10, 9, 77, transforms},
        {"level 5", 5, 4, 9, 77, transforms},
    };
    // Each failure message carries the case name, because this loop uses no SCOPED_TRACE.
    for (const Case& c : refusals) {
        FlowLayer untouched;
        untouched.fingerprint = 4242;
        EXPECT_EQ(make_flow_layer(c.level, c.stem, c.branch, c.fingerprint, kFlowFixtureStars, c.transforms,
                                  &untouched),
                  -1)
            << c.name;
        EXPECT_EQ(untouched.fingerprint, 4242) << c.name;
    }
    EXPECT_EQ(make_flow_layer(1, 4, 9, 77, kFlowFixtureStars, transforms, nullptr), -1);
}

TEST_F(FlowLayersTest, LayersArePushedInLevelOrder) {
    ChartFlowState state{chart_, {}};
    // The first layer must be the decade level; a year layer onto an empty state is refused and
    // nothing is stored.
    EXPECT_EQ(push_flow_layer(&state, layer(kYearFlow)), -1);
    EXPECT_TRUE(state.flow_layers.empty());
    for (std::uint8_t level = kDecadeFlow; level <= kHourFlow; ++level) {
        // From the month level on, level - 2 is a level already held, and pushing it again is
        // refused.
        if (level >= kMonthFlow) {
            EXPECT_EQ(push_flow_layer(&state, layer(level - 2)), -1);
        }
        // Stem level and branch 11 - level make each held layer distinguishable from the
        // default-argument layers.
        ASSERT_EQ(push_flow_layer(&state, layer(level, level, 11 - level)), 0);
        ASSERT_EQ(state.flow_layers.size(), level + 1u);
        EXPECT_EQ(state.flow_layers[level].level, level);
        EXPECT_EQ(state.flow_layers[level].coordinate_branch, 11 - level);
    }
    // compute_flow_layer refuses level 5, so the layer is made valid first and its level is
    // patched afterwards.
    FlowLayer sixth;
    ASSERT_EQ(make_flow_layer(kHourFlow, 0, 0, tables_->fingerprint, kFlowFixtureStars, {0, 1, 2, 3}, &sixth), 0);
    sixth.level = 5;
    EXPECT_EQ(push_flow_layer(&state, std::move(sixth)), -1);
    // Once the hour level is held, even a repeated hour layer is refused and the count stays at
    // five.
    EXPECT_EQ(push_flow_layer(&state, layer(kHourFlow)), -1);
    EXPECT_EQ(state.flow_layers.size(), 5u);
    EXPECT_EQ(push_flow_layer(nullptr, layer(kDecadeFlow)), -1);
}

// Each case starts from a state holding one decade layer and pushes a year layer, so the only
// fault is the spoiled part.
TEST_F(FlowLayersTest, PushRefusesInconsistentLayersAndCharts) {
    const struct Case {
        const char* name;
        std::function<void(FlowLayer&)> spoil_layer;
        std::function<void(ChartFlowState&)> spoil_state;
    } cases[] = {
        {"coordinate branch off the life palace", [](FlowLayer& l) { l.coordinate_branch = (l.life_palace + 1) % 12; }, {}},
        {"layer of another fingerprint", [](FlowLayer& l) { l.fingerprint += 1; }, {}},
        {"transform id equal to the star count", [](FlowLayer& l) { l.transforms.ji = StarId{kFlowFixtureStars}; }, {}},
        {"life palace 12", [](FlowLayer& l) { l.life_palace = l.coordinate_branch = 12; }, {}},
        {"coordinate stem 10", [](FlowLayer& l) { l.coordinate_stem = 10; }, {}},
        {"star set of another size", [](FlowLayer& l) { l.palace_stars[4].resize(kFlowFixtureStars + 1, false); }, {}},
        {"flow star in two branches", [](FlowLayer& l) {
             // The stem star is also set one branch past where it already stands, so the layer
             // places it twice.
             const StarBranches at = positions_of(l);
             l.palace_stars[(at[kStemStar] + 1) % 12].set(kStemStar);
         }, {}},
        {"chart without fingerprint", {}, [](ChartFlowState& s) { s.chart.fingerprint = 0; }},
        {"natal star in two branches", {}, [](ChartFlowState& s) {
             // Star 2 is set in branches 0 and 1, which makes the natal chart place one star in
             // two branches.
             s.chart.palace_stars[0].set(2);
             s.chart.palace_stars[1].set(2);
         }},
        {"natal sets of different sizes", {}, [](ChartFlowState& s) { s.chart.palace_stars[11].resize(3, false); }},
        {"held layer gone bad", {}, [](ChartFlowState& s) { s.flow_layers[0].coordinate_stem = 10; }},
        {"held layer of another level", {}, [](ChartFlowState& s) { s.flow_layers[0].level = kYearFlow; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChartFlowState state = state_with(1);
        if (c.spoil_state) c.spoil_state(state);
        FlowLayer next = layer(kYearFlow);
        if (c.spoil_layer) c.spoil_layer(next);
        EXPECT_EQ(push_flow_layer(&state, std::move(next)), -1);
        // A refused push leaves the held layer count at one.
        EXPECT_EQ(state.flow_layers.size(), 1u);
    }
}

TEST_F(FlowLayersTest, AppendComputesThePositionsLayer) {
    ChartFlowState state{chart_, {}};
    // The palace indices 0, 2 and 11 vary, and the expected branches still depend only on stem,
    // branch and the fixture chart.
    const FlowPosition positions[] = {{0, 2, 2, 0}, {1, 6, 0, 2}, {2, 5, 3, 11}};
    for (const FlowPosition& position : positions) {
        ASSERT_EQ(append_flow_layer(&state, position, *tables_), 0);
        const FlowLayer& appended = state.flow_layers.back();
        EXPECT_EQ(appended.level, position.level);
        EXPECT_EQ(appended.coordinate_stem, position.stem);
        EXPECT_EQ(appended.life_palace, position.branch);
        EXPECT_EQ(positions_of(appended), expected_branches(position.stem, position.branch, 2, 6, 0));
    }
    CompiledTables other_fingerprint = *tables_;
    other_fingerprint.fingerprint += 1;
    // Only the tables' fingerprint differs from the chart's, and that alone makes the append
    // refuse.
    EXPECT_EQ(append_flow_layer(&state, {3, 0, 0, 0}, other_fingerprint), -1);
    EXPECT_EQ(append_flow_layer(&state, {3, 0, 0, 12}, *tables_), -1);
    // Level 4 would skip level 3, so it is refused and the state keeps its three layers.
    EXPECT_EQ(append_flow_layer(&state, {4, 0, 0, 0}, *tables_), -1);
    EXPECT_EQ(state.flow_layers.size(), 3u);
    EXPECT_EQ(append_flow_layer(nullptr, {0, 0, 0, 0}, *tables_), -1);
}

// A replacement either installs every new layer or leaves all five old layers in place.
TEST_F(FlowLayersTest, ReplaceBuildsEveryLayerOrKeepsTheOldOnes) {
    // before holds five layers, at coordinates (0,1) through (4,5).
    const ChartFlowState before = state_with(5);
    const auto coordinates = [](const ChartFlowState& state) {
        std::vector<std::pair<int, int>> held;
        for (const FlowLayer& layer : state.flow_layers) {
            held.emplace_back(layer.coordinate_stem, layer.coordinate_branch);
        }
        return held;
    };
    // Positions must follow level order from the decade level, as pushes require.
    const std::vector<FlowPosition> valid = {{0, 9, 8, 0}, {1, 8, 7, 0}, {2, 7, 6, 0}};
    const struct Case {
        const char* name;
        std::vector<FlowPosition> positions;
        std::int32_t status;
        std::vector<std::pair<int, int>> held;  // coordinates afterwards
    } cases[] = {
        {"three layers", valid, 0, {{9, 8}, {8, 7}, {7, 6}}},
        {"none", {}, 0, {}},
        {"the third refused", {valid[0], valid[1], {2, 7, 6, 12}}, -1, coordinates(before)},
        {"the second of another level", {valid[0], valid[2]}, -1, coordinates(before)},
        {"six positions", {valid[0], valid[1], valid[2], {3, 0, 0, 0}, {4, 0, 0, 0}, {4, 0, 0, 0}}, -1,
         coordinates(before)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on its own copy, so a partial rebuild could not leak into the next case.
        ChartFlowState state = before;
        // An empty position list succeeds and clears every layer.
        EXPECT_EQ(replace_flow_layers(&state, c.positions, *tables_), c.status);
        EXPECT_EQ(coordinates(state), c.held);
    }
    EXPECT_EQ(replace_flow_layers(nullptr, valid, *tables_), -1);
}

// Each case is {held, first_removed, remaining}, and the remaining count is the smaller of held
// and first_removed; for example {2, 4, 2} removes nothing because only levels 0 and 1 are held.
TEST_F(FlowLayersTest, TruncateKeepsTheLowerLevels) {
    const struct Case {
        std::size_t held;
        std::uint8_t first_removed, remaining;
    } cases[] = {{5, 0, 0}, {2, 4, 2}, {5, 2, 2}, {0, 0, 0}, {3, 3, 3}, {5, 4, 4}};
    for (const Case& c : cases) {
        ChartFlowState state = state_with(c.held);
        ASSERT_EQ(truncate_flow_layers(&state, c.first_removed), 0);
        ASSERT_EQ(state.flow_layers.size(), c.remaining) << c.held << " " << int(c.first_removed);
        for (std::size_t level = 0; level < c.remaining; ++level) {
            EXPECT_EQ(state.flow_layers[level].level, level);
            EXPECT_EQ(state.flow_layers[level].coordinate_branch, level + 1);
        }
    }
    ChartFlowState state = state_with(5);
    // Level 5 is no level, so the call is refused and all five layers stay.
    EXPECT_EQ(truncate_flow_layers(&state, 5), -1);
    EXPECT_EQ(state.flow_layers.size(), 5u);
    EXPECT_EQ(truncate_flow_layers(nullptr, 0), -1);
}

TEST_F(FlowLayersTest, StarPositionsRefuseMalformedLayers) {
    const struct Case {
        const char* name;
        std::function<void(FlowLayer&)> spoil;
    } cases[] = {
        {"star in two branches", [](FlowLayer& l) { l.palace_stars[0].set(kBodyStar); }},
        {"set of another size", [](FlowLayer& l) { l.palace_stars[9].resize(2, false); }},
        {"level 5", [](FlowLayer& l) { l.level = 5; }},
        {"stem 10", [](FlowLayer& l) { l.coordinate_stem = 10; }},
        {"branch 12", [](FlowLayer& l) { l.coordinate_branch = 12; }},
    };
    for (const Case& c : cases) {
        FlowLayer spoiled = layer(kDecadeFlow);  // the body star stands in wu (6)
        c.spoil(spoiled);
        // Braces build a one-element vector holding 42, which must survive every refusal.
        StarBranches untouched{42};
        EXPECT_EQ(flow_star_positions(spoiled, &untouched), -1) << c.name;
        EXPECT_EQ(untouched, StarBranches{42}) << c.name;
    }
    EXPECT_EQ(flow_star_positions(layer(kDecadeFlow), nullptr), -1);
}

}  // namespace
}  // namespace morvek::ziwei
