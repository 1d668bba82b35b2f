/*
 * Tests the operations on built charts: modifying a natal chart or a casting with input overrides,
 * shifting the life palace, resetting to the first-built chart, and mapping exceptions to status
 * codes. The fixture builds one natal chart and one casting from rule tables in which most star
 * placements are a single input mod 12, so a star's branch shows which input value the engine
 * used. A derived chart keeps a shared pointer to a copy of the first-built chart: later
 * modifications rebuild from that copy, merge their overrides with the stored ones (−1 keeps a
 * field), and carry the accumulated life-palace shift, which is stored as the step count mod 12.
 * Out-of-range overrides, foreign table fingerprints and charts a builder could not have made are
 * refused with −1 and leave the output untouched.
 */
#include "ziwei_astrology/engine/chart_operations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "catalog/rule_fixtures.hpp"
#include "engine/chart_tables_fixture.hpp"
#include "ziwei_astrology/engine/casting_methods.hpp"
#include "ziwei_astrology/engine/engine_status.hpp"

namespace morvek::ziwei {
namespace {

using test_support::rule_table;
using test_support::Source;
using Values = test_support::InputValues;
using Branches = std::array<std::uint8_t, 12>;
using OverrideFields = std::array<std::int32_t, 6>;

// Each id selects one rule table below, and each of those stars' branches exposes the value of its
// inputs.
constexpr StarId kMonthHourStar = 0;  // lunar month index + lunar hour branch
constexpr StarId kZiweiStar = 1;      // on ziwei
constexpr StarId kDayStemStar = 2;    // solar day stem: a casting never knows it
constexpr StarId kDayStar = 3;        // lunar day index
constexpr StarId kVoidStar = 4;       // lunar zheng kong
constexpr StarId kLifeStar = 5;       // on the life palace

// A placement is its input mod 12 (month index plus hour branch for kMonthHourStar), so e.g. a day
// index of 4 puts kDayStar on branch 4.
std::vector<PlacementTable> operation_tables() {
    const auto value_mod_12 = [](const Values& v) { return std::uint8_t(v[0] % 12); };
    std::vector<PlacementTable> tables = {
        rule_table(kMonthHourStar, {Source::lunar_month_index, Source::lunar_hour_branch},
                   [](const Values& v) { return std::uint8_t((v[0] + v[1]) % 12); }),
        rule_table(kZiweiStar, {Source::anchor_ziwei}, value_mod_12),
        rule_table(kDayStemStar, {Source::solar_day_stem}, value_mod_12),
        rule_table(kDayStar, {Source::lunar_day_index}, value_mod_12),
        rule_table(kVoidStar, {Source::lunar_zheng_kong}, value_mod_12),
        rule_table(kLifeStar, {Source::anchor_life}, value_mod_12),
    };
    // Stars 6 and 7 take no inputs and always sit on branch 3; they give the master tables, which
    // use ids up to 7, a placement for every star they name.
    for (StarId star = 6; star < 8; ++star) {
        tables.push_back(rule_table(star, {}, [](const Values&) { return std::uint8_t(3); }));
    }
    return tables;
}

// Life masters by the life palace, body masters by the year branch.
MasterEntry operation_masters() {
    // For each k, life[k] is k mod 8 and body[k] is (k + 3) mod 8, so every entry names one of the
    // eight stars above.
    MasterEntry masters;
    masters.present = 1;
    for (std::size_t k = 0; k < 12; ++k) {
        masters.life[k] = StarId(k % 8);
        masters.body[k] = StarId((k + 3) % 8);
    }
    return masters;
}

// The override fields in a fixed order for whole-array comparison; −1 in any field means the field
// is not set.
OverrideFields fields_of(const InputOverrides& o) {
    return {o.year_stem, o.year_branch, o.month, o.day, o.hour_branch, o.update_bureau};
}

constexpr OverrideFields kNoOverrides = {-1, -1, -1, -1, -1, -1};

std::array<std::int32_t, 5> fields_of(const CastingInput& input) {
    return {input.year_stem, input.year_branch, input.month, input.day, input.hour_branch};
}

// Copies the first 31 raw bytes of the anchors so tests can compare two anchors byte for byte.
std::array<std::uint8_t, 31> bytes_of(const ChartAnchors& anchors) {
    std::array<std::uint8_t, 31> bytes{};
    std::memcpy(bytes.data(), &anchors, bytes.size());
    return bytes;
}

// The branch of `star`, or -1 when no set holds it.
int branch_of(const PalaceStars& stars, StarId star) {
    // Scans the branches in order and returns the first whose set holds the star.
    for (int branch = 0; branch < 12; ++branch) {
        if (stars[branch].test(star)) return branch;
    }
    return -1;
}

// Adds `steps` to every branch mod 12, e.g. branch 11 rotated by 3 becomes 2; the tests pass only
// shifts in 0..11.
Branches rotated(const Branches& branches, int steps) {
    Branches result{};
    for (std::size_t k = 0; k < 12; ++k) result[k] = std::uint8_t((branches[k] + steps) % 12);
    return result;
}

// The inputs of the digit text "123": year gui-mao, month 5, day 4, hour hai.
constexpr CastingInput kCastingInput{9, 3, 5, 4, 11};

// A natal chart of lunar year gui-hai, effective month 5, day 17, hour wei
// (7), solar day stem wu (4): life palace hai (11), body chou (1), bureau
// water 2, ziwei you (9); and a casting of kCastingInput in chart mode 2.
class ChartOperationsTest : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so the tables and options already exist
    // when the anchors, natal chart and casting are built; the casting uses chart mode 2.
    ChartOperationsTest() {
        test_support::ChartInputs inputs = test_support::make_chart_inputs();
        EXPECT_EQ(compute_anchors(inputs.facts, options, &inputs.anchors, &inputs.body_branch), 0);
        EXPECT_EQ(build_natal_chart(inputs.facts, inputs.anchors, inputs.body_branch, options,
                                    tables, &natal),
                  0);
        EXPECT_EQ(cast_from_inputs(kCastingInput, 1, 2, tables, &casting), 0);
    }

    // Records a failure in the calling test if the modification is refused, then returns the
    // output as it stands.
    NatalChart modified(const NatalChart& receiver, const InputOverrides& overrides) const {
        NatalChart out;
        EXPECT_EQ(natal_chart_modify(receiver, overrides, options, tables, &out), 0);
        return out;
    }

    CastingChart modified(const CastingChart& receiver, const InputOverrides& overrides) const {
        CastingChart out;
        EXPECT_EQ(casting_chart_modify(receiver, overrides, tables, &out), 0);
        return out;
    }

    // One helper for both chart kinds; `if constexpr` picks the natal or casting shift at compile
    // time.
    template <class Chart>
    Chart shifted(const Chart& receiver, std::int32_t steps) const {
        Chart out;
        if constexpr (std::is_same_v<Chart, NatalChart>) {
            EXPECT_EQ(natal_chart_shift_life_palace(receiver, steps, &out), 0);
        } else {
            EXPECT_EQ(casting_chart_shift_life_palace(receiver, steps, &out), 0);
        }
        return out;
    }

    // Natal tables compiled from the rules and masters above; every chart in these tests carries
    // their fingerprint.
    CompiledTables tables = test_support::natal_tables(operation_tables(), operation_masters());
    ChartOptions options = default_chart_options();
    NatalChart natal;
    CastingChart casting;
};

// std::bad_alloc and its subclasses map to −2; any other exception, including a thrown int, maps
// to −3, both from inside a catch block and through status_boundary.
TEST(EngineStatus, MapsTheExceptionInFlight) {
    const struct {
        const char* name;
        std::function<void()> thrower;
        std::int32_t status;
    } cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, -2},
        {"a kind of bad_alloc", [] { throw std::bad_array_new_length(); }, -2},
        {"runtime_error", [] { throw std::runtime_error("x"); }, -3},
        {"out_of_range", [] { throw std::out_of_range("x"); }, -3},
        {"not an exception class", [] { throw 7; }, -3},
    };
    for (const auto& c : cases) {
        std::int32_t status = 0;
        try {
            c.thrower();
        } catch (...) {
            status = status_from_current_exception();
        }
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(status_boundary([&]() -> std::int32_t {
                      c.thrower();
                      return 0;
                  }),
                  c.status)
            << c.name;
    }
}

// Checks the fixture facts the later tests depend on: life palace hai (11), body palace chou (1),
// bureau water 2, ziwei on you (9).
TEST_F(ChartOperationsTest, FixtureChartsAreWhatTheTestsAssume) {
    EXPECT_EQ(natal.anchors.palace_branches[0], 11);
    EXPECT_EQ(natal.body_palace, 1);
    EXPECT_EQ(natal.anchors.bureau, kWater2);
    EXPECT_EQ(natal.anchors.ziwei, 9);
    EXPECT_EQ(fields_of(casting.input), (std::array<std::int32_t, 5>{9, 3, 5, 4, 11}));
    EXPECT_EQ(casting.chart_mode, 2);
    // A casting knows no day stem.
    ASSERT_EQ(casting.omitted_placements.size(), 1u);
    EXPECT_EQ(casting.omitted_placements[0].star_id, kDayStemStar);
}

// With no overrides the result still gets its own copy of the receiver as the first-built chart,
// and every star lands where the natal builder put it.
TEST_F(ChartOperationsTest, NatalModifyWithNothingOverriddenReplacesTheSameChart) {
    const NatalChart result = modified(natal, {});
    ASSERT_NE(result.original, nullptr);
    // The original is a copy held by the result, not the address of the receiver.
    EXPECT_NE(result.original.get(), &natal);
    // A first-built copy never points further back.
    EXPECT_EQ(result.original->original, nullptr);
    EXPECT_EQ(bytes_of(result.original->anchors), bytes_of(natal.anchors));
    EXPECT_EQ(fields_of(result.overrides), kNoOverrides);
    EXPECT_FALSE(result.update_bureau);
    EXPECT_EQ(result.life_palace_shift, 0);
    // The receiver's own inputs and its (forced) bureau place every star again
    // where the natal builder put it.
    EXPECT_EQ(bytes_of(result.anchors), bytes_of(natal.anchors));
    EXPECT_EQ(result.palace_stars, natal.palace_stars);
    EXPECT_EQ(result.transform_masks, natal.transform_masks);
    EXPECT_TRUE(result.omitted_placements.empty());
    EXPECT_EQ(result.year_transform_stem, natal.year_transform_stem);
    EXPECT_EQ(result.life_master, natal.life_master);
    EXPECT_EQ(result.body_master, natal.body_master);
    // The receiver never changes.
    EXPECT_EQ(natal.original, nullptr);
}

// Overrides merge field by field: a later value replaces an earlier one, −1 keeps it, and all
// derivations from a derived chart share one first-built copy.
TEST_F(ChartOperationsTest, OverridesAccumulateOverASharedFirstBuiltChart) {
    const NatalChart first = modified(natal, {.month = 3});
    const NatalChart second = modified(first, {.day = 5});
    EXPECT_EQ(fields_of(second.overrides), (OverrideFields{-1, -1, 3, 5, -1, -1}));
    EXPECT_EQ(second.original, first.original);
    // Month index 2 plus hour wei (7); day index 4.
    EXPECT_EQ(branch_of(second.palace_stars, kMonthHourStar), 9);
    EXPECT_EQ(branch_of(second.palace_stars, kDayStar), 4);

    const NatalChart unset_keeps = modified(second, {.month = -1, .hour_branch = 2});
    EXPECT_EQ(fields_of(unset_keeps.overrides), (OverrideFields{-1, -1, 3, 5, 2, -1}));
    const NatalChart later_wins = modified(unset_keeps, {.month = 7});
    EXPECT_EQ(fields_of(later_wins.overrides), (OverrideFields{-1, -1, 7, 5, 2, -1}));
    // Month 7 is index 6, and the earlier hour override 2 still applies, so the star sits on 8.
    EXPECT_EQ(branch_of(later_wins.palace_stars, kMonthHourStar), (6 + 2) % 12);
    EXPECT_EQ(later_wins.original, first.original);

    // Two derivations of one fresh chart each make their own copy of it.
    EXPECT_NE(modified(natal, {.day = 5}).original, first.original);

    const CastingChart cast_first = modified(casting, {.month = 3});
    const CastingChart cast_second = modified(cast_first, {.day = 5});
    EXPECT_EQ(fields_of(cast_second.overrides), (OverrideFields{-1, -1, 3, 5, -1, -1}));
    // A casting's input shows the merged overrides: month 3 and day 5 in place of 5 and 4.
    EXPECT_EQ(fields_of(cast_second.input), (std::array<std::int32_t, 5>{9, 3, 3, 5, 11}));
    EXPECT_EQ(cast_second.original, cast_first.original);
}

// The bureau of a re-placement that recomputes it.
std::uint8_t recomputed_bureau(std::int32_t month, std::int32_t day, std::int32_t hour,
                               std::int32_t year_stem, std::int32_t chart_mode) {
    AnchorPlacement placement;
    EXPECT_EQ(place_anchors(month, day, hour, year_stem, chart_mode, &placement), 0);
    return placement.bureau;
}

TEST_F(ChartOperationsTest, BureauChoiceIsMergedLikeTheOverrides) {
    // The natal chart's inputs with hour 2 in place of wei, and the casting's with hour 2 in place
    // of hai; both must differ from the built bureaus, or the test could not tell the two cases
    // apart.
    const std::uint8_t natal_recomputed = recomputed_bureau(5, 17, 2, 9, 0);
    const std::uint8_t casting_recomputed = recomputed_bureau(5, 4, 2, 9, casting.chart_mode);
    ASSERT_NE(natal_recomputed, natal.anchors.bureau);
    ASSERT_NE(casting_recomputed, casting.bureau);
    // update_bureau works as a tri-state like the fields: 1 recomputes the bureau, 0 keeps the
    // built one, −1 keeps the earlier choice; the hour override from the first step stays merged
    // in every later step.
    const struct {
        const char* name;
        InputOverrides overrides;
        bool recomputed;
    } steps[] = {
        {"set", {.hour_branch = 2, .update_bureau = 1}, true},
        {"unset keeps it", {.update_bureau = -1}, true},
        {"cleared", {.update_bureau = 0}, false},
        {"set again", {.update_bureau = 1}, true},
    };
    NatalChart natal_step = natal;
    CastingChart casting_step = casting;
    for (const auto& step : steps) {
        natal_step = modified(natal_step, step.overrides);
        casting_step = modified(casting_step, step.overrides);
        EXPECT_EQ(natal_step.update_bureau, step.recomputed) << step.name;
        EXPECT_EQ(casting_step.update_bureau, step.recomputed) << step.name;
        // Stored overrides never record the choice.
        EXPECT_EQ(natal_step.overrides.update_bureau, -1) << step.name;
        EXPECT_EQ(casting_step.overrides.update_bureau, -1) << step.name;
        EXPECT_EQ(natal_step.anchors.bureau,
                  step.recomputed ? natal_recomputed : natal.anchors.bureau)
            << step.name;
        EXPECT_EQ(casting_step.bureau, step.recomputed ? casting_recomputed : casting.bureau)
            << step.name;
        // Ziwei follows whichever bureau was chosen.
        EXPECT_EQ(branch_of(natal_step.palace_stars, kZiweiStar), natal_step.anchors.ziwei);
        EXPECT_EQ(branch_of(casting_step.palace_stars, kZiweiStar), casting_step.ziwei);
    }
}

TEST_F(ChartOperationsTest, OverridesOutOfRangeLeaveTheOutputUntouched) {
    const struct {
        const char* name;
        InputOverrides overrides;
    } cases[] = {
        {"year stem 10", {.year_stem = 10}},     {"year stem -2", {.year_stem = -2}},
        {"year branch 12", {.year_branch = 12}}, {"month 0", {.month = 0}},
        {"month -2", {.month = -2}},             {"month 13", {.month = 13}},
        {"day 0", {.day = 0}},                   {"day 31", {.day = 31}},
        {"hour branch 12", {.hour_branch = 12}}, {"update bureau 2", {.update_bureau = 2}},
        {"update bureau -2", {.update_bureau = -2}},
    };
    for (const auto& c : cases) {
        NatalChart natal_out;
        // Sentinels: a refused call must not write a shift or fingerprint into the output.
        natal_out.life_palace_shift = 7;
        EXPECT_EQ(natal_chart_modify(natal, c.overrides, options, tables, &natal_out), -1)
            << c.name;
        EXPECT_EQ(natal_out.life_palace_shift, 7) << c.name;
        EXPECT_EQ(natal_out.fingerprint, 0u) << c.name;
        CastingChart casting_out;
        casting_out.life_palace_shift = 7;
        EXPECT_EQ(casting_chart_modify(casting, c.overrides, tables, &casting_out), -1) << c.name;
        EXPECT_EQ(casting_out.life_palace_shift, 7) << c.name;
        EXPECT_EQ(casting_out.fingerprint, 0u) << c.name;
    }
    EXPECT_EQ(natal_chart_modify(natal, {}, options, tables, nullptr), -1);
    EXPECT_EQ(casting_chart_modify(casting, {}, tables, nullptr), -1);
}

// Refuses tables whose fingerprint differs or which fail validation, unsupported options, and
// receivers or first-built charts that a builder could not have produced.
TEST_F(ChartOperationsTest, NatalModifyRefusesChartsTablesAndOptionsItCannotTrust) {
    CompiledTables other_tables = tables;
    other_tables.fingerprint = tables.compute_fingerprint(0xBEEF);
    CompiledTables unvalidated = tables;
    // Only the version changes, so validation must fail on that alone.
    unvalidated.version = 0;  // the fingerprint still matches
    ChartOptions mode_3 = options;
    mode_3.chart_mode = 3;
    ChartOptions sihua_2 = options;
    sihua_2.sihua_boundary = 2;

    using Spoil = std::function<void(NatalChart&)>;
    const Spoil none = [](NatalChart&) {};
    // Spoils the first-built chart behind a derived receiver.
    const auto behind = [](Spoil spoil) {
        return Spoil([spoil](NatalChart& chart) {
            NatalChart first = *chart.original;
            spoil(first);
            chart.original = std::make_shared<const NatalChart>(first);
        });
    };
    // Flipping one fingerprint bit makes the chart look built by other tables.
    const Spoil foreign = [](NatalChart& c) { c.fingerprint ^= 1; };
    const struct {
        const char* name;
        Spoil spoil;
        const CompiledTables* tables;
        const ChartOptions* options;
    } cases[] = {
        {"tables of another context", none, &other_tables, &options},
        {"tables that fail validation", none, &unvalidated, &options},
        {"chart mode 3", none, &tables, &mode_3},
        {"sihua boundary 2", none, &tables, &sihua_2},
        {"receiver of other tables", foreign, &tables, &options},
        {"first-built chart of other tables", behind(foreign), &tables, &options},
        {"repeated palace branch", [](NatalChart& c) { c.anchors.palace_branches[4] = 11; },
         &tables, &options},
        {"bad pillar behind the receiver",
         behind([](NatalChart& c) { c.anchors.lunar_pillars[0] = {1, 2}; }), &tables, &options},
        {"body palace 12", [](NatalChart& c) { c.body_palace = 12; }, &tables, &options},
        {"gender 2", [](NatalChart& c) { c.gender = 2; }, &tables, &options},
        {"lunar day 0", [](NatalChart& c) { c.facts.lunar_day = 0; }, &tables, &options},
        {"lunar day 31", behind([](NatalChart& c) { c.facts.lunar_day = 31; }), &tables, &options},
        {"effective month 13", [](NatalChart& c) { c.facts.effective_lunar_month = 13; }, &tables,
         &options},
        {"effective month 0", [](NatalChart& c) { c.facts.effective_lunar_month = 0; }, &tables,
         &options},
    };
    // A derived receiver, so it has a first-built copy for the `behind` cases to spoil.
    const NatalChart derived = modified(natal, {.day = 2});
    for (const auto& c : cases) {
        NatalChart receiver = derived;
        c.spoil(receiver);
        NatalChart out;
        out.life_palace_shift = 7;
        EXPECT_EQ(natal_chart_modify(receiver, {}, *c.options, *c.tables, &out), -1) << c.name;
        EXPECT_EQ(out.life_palace_shift, 7) << c.name;
        // A refusal must not even set the output's first-built pointer.
        EXPECT_EQ(out.original, nullptr) << c.name;
    }
}

TEST_F(ChartOperationsTest, CastingModifyRefusesForeignFingerprints) {
    CompiledTables other_tables = tables;
    other_tables.fingerprint = tables.compute_fingerprint(0xBEEF);
    CompiledTables unvalidated = tables;
    unvalidated.version = 0;
    const CastingChart derived = modified(casting, {.day = 2});
    CastingChart mixed = derived;
    // A copy of the first-built casting with a flipped fingerprint, put behind an otherwise valid
    // derived receiver.
    CastingChart foreign_first = *derived.original;
    foreign_first.fingerprint ^= 1;
    mixed.original = std::make_shared<const CastingChart>(foreign_first);
    const struct {
        const char* name;
        const CastingChart* receiver;
        const CompiledTables* tables;
    } cases[] = {
        {"tables of another context", &derived, &other_tables},
        {"first-built casting of other tables", &mixed, &tables},
        {"tables that fail validation", &derived, &unvalidated},
    };
    for (const auto& c : cases) {
        CastingChart out;
        // Sentinel text showing a refused call left the output untouched.
        out.number_text = "untouched";
        EXPECT_EQ(casting_chart_modify(*c.receiver, {}, *c.tables, &out), -1) << c.name;
        EXPECT_EQ(out.number_text, "untouched") << c.name;
    }
}

TEST_F(ChartOperationsTest, NatalModifyKeepsTheBirthAndReplacesOnlyTheStars) {
    // Year stem jia (0) against the year branch hai (11): the parities
    // differ, so the void pair is unknown and its star is omitted.
    const NatalChart result = modified(natal, {.year_stem = 0});
    ASSERT_EQ(result.omitted_placements.size(), 1u);
    EXPECT_EQ(result.omitted_placements[0].star_id, kVoidStar);
    EXPECT_EQ(result.omitted_placements[0].missing_inputs,
              (std::vector<RuleInputSource>{Source::lunar_zheng_kong}));
    // The omitted star is placed on no branch at all.
    EXPECT_EQ(branch_of(result.palace_stars, kVoidStar), -1);
    // A natal chart knows its day stem (wu, 4).
    EXPECT_EQ(branch_of(result.palace_stars, kDayStemStar), 4);

    // The year transforms follow the overridden stem...
    EXPECT_EQ(result.year_transform_stem, 0);
    // Year stem 0 selects sihua row 0, and transform k must be marked for the k-th star of that
    // row.
    EXPECT_EQ(result.transforms.in_order(), tables.sihua_rows[0].in_order());
    for (int k = 0; k < 4; ++k) {
        const StarId star = tables.sihua_rows[0].in_order()[k];
        EXPECT_TRUE(transform_mask_has(result.transform_masks, k, star));
    }
    // ...while pillars, facts, stems, body palace and masters stay the birth's.
    const auto anchor_bytes = bytes_of(result.anchors);
    const auto natal_bytes = bytes_of(natal.anchors);
    // The anchors must match the birth's in their first 16 bytes; bytes past that may change with
    // the override.
    EXPECT_TRUE(std::equal(anchor_bytes.begin(), anchor_bytes.begin() + 16, natal_bytes.begin()));
    EXPECT_EQ(result.palace_stems, natal.palace_stems);
    EXPECT_EQ(result.body_palace, natal.body_palace);
    EXPECT_EQ(result.life_master, natal.life_master);
    EXPECT_EQ(result.body_master, natal.body_master);
    EXPECT_EQ(result.facts.lunar_day, natal.facts.lunar_day);
    EXPECT_EQ(result.fingerprint, natal.fingerprint);
    // The result starts from the first-built chart, not from the receiver.
    NatalChart altered = modified(natal, {.day = 2});
    altered.life_master = kNoStar;
    altered.facts.lunar_year += 1;
    const NatalChart from_altered = modified(altered, {});
    EXPECT_EQ(from_altered.life_master, natal.life_master);
    EXPECT_EQ(from_altered.facts.lunar_year, natal.facts.lunar_year);
    // The palaces never follow an overridden month or hour.
    const NatalChart moved = modified(natal, {.month = 9, .hour_branch = 0});
    EXPECT_EQ(moved.anchors.palace_branches, natal.anchors.palace_branches);
    EXPECT_EQ(branch_of(moved.palace_stars, kLifeStar), natal.anchors.palace_branches[0]);
}

// A casting made from the digit text "123" has the same inputs as kCastingInput; modifying it
// keeps the method, number, text and chart mode while the inputs take the overrides.
TEST_F(ChartOperationsTest, CastingModifyKeepsHowTheCastingWasMade) {
    CastingChart from_text;
    ASSERT_EQ(cast_from_number_text("123", 1, 2, tables, &from_text), 0);
    ASSERT_EQ(fields_of(from_text.input), fields_of(casting.input));
    const CastingChart result = modified(from_text, {.year_stem = 1, .month = 7});
    EXPECT_EQ(result.method, kDigitText);
    EXPECT_EQ(result.casting_number, 169967u);
    EXPECT_EQ(result.number_text, "123");
    EXPECT_EQ(result.chart_mode, casting.chart_mode);
    EXPECT_EQ(fields_of(result.input), (std::array<std::int32_t, 5>{1, 3, 7, 4, 11}));
    ASSERT_NE(result.original, nullptr);
    // The first-built copy holds the text casting's unmodified inputs.
    EXPECT_EQ(fields_of(result.original->input), fields_of(casting.input));
    EXPECT_EQ(result.original->method, kDigitText);

    // Palaces, their stems and the masters stay the first casting's.
    EXPECT_EQ(result.palace_branches, casting.palace_branches);
    EXPECT_EQ(result.body_palace, casting.body_palace);
    EXPECT_EQ(result.palace_stems, casting.palace_stems);
    EXPECT_EQ(result.life_master, casting.life_master);
    EXPECT_EQ(result.body_master, casting.body_master);
    EXPECT_EQ(result.bureau, casting.bureau);
    // Month 7 is index 6, plus hour hai (11), gives 17 mod 12 = 5.
    EXPECT_EQ(branch_of(result.palace_stars, kMonthHourStar), (6 + 11) % 12);
    EXPECT_EQ(result.year_transform_stem, 1);

    // The masks are marked by the first casting's stems, not the new year's.
    TransformMasks by_first_stems;
    // Builds masks from the new stars and transforms but the first casting's palace stems, and
    // checks that the stems a fresh placement of the new year would give differ, so the equality
    // shows the masks use the first stems.
    build_transform_mask(result.palace_stars, casting.palace_stems, result.transforms, tables,
                         &by_first_stems);
    AnchorPlacement new_year;
    ASSERT_EQ(place_anchors(7, 4, 11, 1, casting.chart_mode, &new_year), 0);
    ASSERT_NE(new_year.palace_stems, casting.palace_stems);
    EXPECT_EQ(result.transform_masks, by_first_stems);
}

// The stored shift is steps mod 12 in 0..11, e.g. INT32_MAX gives 7, INT32_MIN gives 4 and −13
// gives 11.
TEST_F(ChartOperationsTest, ShiftRotatesThePalacesByTheRemainderOfTheSteps) {
    const struct {
        std::int32_t steps;
        int shift;
    } cases[] = {
        {0, 0},  {1, 1},    {13, 1}, {-1, 11},       {-12, 0},       {12, 0},
        {24, 0}, {-13, 11}, {5, 5},  {INT32_MAX, 7}, {INT32_MIN, 4}, {INT32_MIN + 1, 5},
    };
    for (const auto& c : cases) {
        const NatalChart natal_result = shifted(natal, c.steps);
        const CastingChart casting_result = shifted(casting, c.steps);
        EXPECT_EQ(natal_result.life_palace_shift, c.shift) << c.steps;
        EXPECT_EQ(casting_result.life_palace_shift, c.shift) << c.steps;
        EXPECT_EQ(natal_result.anchors.palace_branches,
                  rotated(natal.anchors.palace_branches, c.shift))
            << c.steps;
        EXPECT_EQ(casting_result.palace_branches, rotated(casting.palace_branches, c.shift))
            << c.steps;
        // The stars and everything else stay where they were; even a shift
        // by nothing gives the result a shared first-built chart.
        EXPECT_EQ(natal_result.palace_stars, natal.palace_stars) << c.steps;
        EXPECT_EQ(natal_result.anchors.bureau, natal.anchors.bureau) << c.steps;
        EXPECT_EQ(natal_result.transform_masks, natal.transform_masks) << c.steps;
        EXPECT_EQ(casting_result.star_branches, casting.star_branches) << c.steps;
        EXPECT_EQ(casting_result.body_palace, casting.body_palace) << c.steps;
        ASSERT_NE(natal_result.original, nullptr);
        ASSERT_NE(casting_result.original, nullptr);
        // The first-built copy behind a shifted chart keeps shift 0.
        EXPECT_EQ(natal_result.original->life_palace_shift, 0);
    }
}

TEST_F(ChartOperationsTest, ShiftAcceptsEverySigned32BitStep) {
    // Across the whole range (a stride that visits every residue): the stored
    // shift is congruent to the steps and the palaces follow it.
    constexpr std::int64_t kStride = 65537;
    for (std::int64_t steps = INT32_MIN; steps <= INT32_MAX; steps += kStride) {
        CastingChart out;
        const auto steps_32 = static_cast<std::int32_t>(steps);
        ASSERT_EQ(casting_chart_shift_life_palace(casting, steps_32, &out), 0);
        ASSERT_LT(out.life_palace_shift, 12);
        // The steps stay 64-bit here so the difference cannot overflow; a negative remainder of
        // zero still passes.
        ASSERT_EQ((out.life_palace_shift - steps) % 12, 0) << steps;
        ASSERT_EQ(out.palace_branches, rotated(casting.palace_branches, out.life_palace_shift));
    }
}

TEST_F(ChartOperationsTest, ShiftsAccumulateAndSurviveModification) {
    const NatalChart twice = shifted(shifted(natal, 5), 10);
    // Shifts add: 5 + 10 = 15, which is 3 mod 12.
    EXPECT_EQ(twice.life_palace_shift, 3);
    EXPECT_EQ(twice.anchors.palace_branches, rotated(natal.anchors.palace_branches, 3));

    // A shift survives a later modification, and shifting before or after modifying gives the same
    // palaces.
    const NatalChart shift_then_modify = modified(shifted(natal, 2), {.month = 3});
    EXPECT_EQ(shift_then_modify.life_palace_shift, 2);
    EXPECT_EQ(shift_then_modify.anchors.palace_branches, rotated(natal.anchors.palace_branches, 2));
    // The stars are placed anew, by the first-built palaces.
    EXPECT_EQ(shift_then_modify.palace_stars, modified(natal, {.month = 3}).palace_stars);
    const NatalChart modify_then_shift = shifted(modified(natal, {.month = 3}), 2);
    EXPECT_EQ(modify_then_shift.anchors.palace_branches, shift_then_modify.anchors.palace_branches);

    const CastingChart cast_shift_then_modify = modified(shifted(casting, -1), {.day = 9});
    // −1 is stored as 11 and carries through the day override.
    EXPECT_EQ(cast_shift_then_modify.life_palace_shift, 11);
    EXPECT_EQ(cast_shift_then_modify.palace_branches, rotated(casting.palace_branches, 11));
    EXPECT_EQ(shifted(modified(casting, {.day = 9}), -1).palace_branches,
              cast_shift_then_modify.palace_branches);
}

// A natal chart with a repeated palace branch or an empty casting is refused, the output keeps its
// sentinel, and a null output is refused.
TEST_F(ChartOperationsTest, ShiftRefusesChartsNoBuilderMade) {
    NatalChart broken = natal;
    broken.anchors.palace_branches[1] = broken.anchors.palace_branches[0];
    NatalChart natal_out;
    natal_out.life_palace_shift = 7;
    EXPECT_EQ(natal_chart_shift_life_palace(broken, 1, &natal_out), -1);
    EXPECT_EQ(natal_out.life_palace_shift, 7);
    EXPECT_EQ(natal_chart_shift_life_palace(natal, 1, nullptr), -1);

    CastingChart casting_out;
    casting_out.life_palace_shift = 7;
    EXPECT_EQ(casting_chart_shift_life_palace(CastingChart{}, 1, &casting_out), -1);
    EXPECT_EQ(casting_out.life_palace_shift, 7);
    EXPECT_EQ(casting_chart_shift_life_palace(casting, 1, nullptr), -1);
}

// No original, no overrides, the bureau kept and no shift.
template <class Chart>
void expect_first_built_state(const Chart& chart, const char* label) {
    // Checks the state a first-built chart has: no original, all overrides −1, no bureau
    // recomputation and no shift.
    EXPECT_EQ(chart.original, nullptr) << label;
    EXPECT_EQ(fields_of(chart.overrides), kNoOverrides) << label;
    EXPECT_FALSE(chart.update_bureau) << label;
    EXPECT_EQ(chart.life_palace_shift, 0) << label;
}

// Resetting a derived chart, built with a bureau recomputation and a shift of 4, or an already
// first-built chart must give the first-built state, stars and inputs.
TEST_F(ChartOperationsTest, ResetReturnsTheFirstBuiltChart) {
    const NatalChart derived = shifted(modified(natal, {.month = 3, .update_bureau = 1}), 4);
    const CastingChart cast_derived = shifted(modified(casting, {.day = 9, .update_bureau = 1}), 4);
    const struct {
        const char* name;
        const NatalChart* natal_receiver;
        const CastingChart* casting_receiver;
    } cases[] = {
        {"derived", &derived, &cast_derived},
        {"first built", &natal, &casting},
    };
    for (const auto& c : cases) {
        NatalChart natal_out;
        ASSERT_EQ(natal_chart_reset(*c.natal_receiver, &natal_out), 0) << c.name;
        expect_first_built_state(natal_out, c.name);
        EXPECT_EQ(bytes_of(natal_out.anchors), bytes_of(natal.anchors)) << c.name;
        EXPECT_EQ(natal_out.palace_stars, natal.palace_stars) << c.name;

        CastingChart casting_out;
        ASSERT_EQ(casting_chart_reset(*c.casting_receiver, &casting_out), 0) << c.name;
        expect_first_built_state(casting_out, c.name);
        EXPECT_EQ(fields_of(casting_out.input), fields_of(casting.input)) << c.name;
        EXPECT_EQ(casting_out.palace_branches, casting.palace_branches) << c.name;
        EXPECT_EQ(casting_out.star_branches, casting.star_branches) << c.name;
        EXPECT_EQ(casting_out.chart_mode, 2) << c.name;
    }
    // A null output is refused for both chart kinds.
    EXPECT_EQ(natal_chart_reset(natal, nullptr), -1);
    EXPECT_EQ(casting_chart_reset(casting, nullptr), -1);
}

}  // namespace
}  // namespace morvek::ziwei
