/*
 * Tests PlacementTable lookups, which combine a table's input values into one flat index into
 * positions and return the branch stored there. Each value is multiplied by its stride and the
 * terms are summed row-major, so the last input varies fastest. lookup reads chart facts and
 * anchors; lookup_flow reads a flow stem, branch and gender plus optional natal anchors and a body
 * branch; look_up_placement reads an array of prepared values and can list the unknown ones. The
 * tests check with the marker 0xEE that a failing lookup leaves the output byte as it was.
 */
#include "ziwei_astrology/catalog/placement_table.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "catalog/rule_fixtures.hpp"

namespace morvek::ziwei {
namespace {

using test_support::ChartInputs;
using test_support::make_chart_inputs;

// The star number plays no part in a lookup.
PlacementTable table_over(std::vector<RuleInputSource> inputs) {
    // The fixture sizes strides and positions to the inputs; the month and day case below shows
    // strides 30 and 1 with 360 positions.
    return test_support::table_over(3, std::move(inputs));
}
using Source = RuleInputSource;

// Strides built from this maximum make a value times stride, or a sum of terms, exceed 64 bits.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Returns the branch, or nullopt when the lookup fails, after checking that nothing was written.
// 0xEE is not a branch, so any write would show.
std::optional<int> natal_branch(const PlacementTable& table, const ChartInputs& inputs) {
    std::uint8_t branch = 0xEE;
    if (!table.lookup(inputs.facts, inputs.anchors, inputs.body_branch, &branch)) {
        EXPECT_EQ(branch, 0xEE) << "a failed lookup must write nothing";
        return std::nullopt;
    }
    return branch;
}

// With no inputs there is nothing to read, so the single position comes back even for an empty
// ChartInputs.
TEST(PlacementTable, TableWithoutInputsGivesItsOnePosition) {
    PlacementTable table;
    table.positions = {9};
    EXPECT_EQ(natal_branch(table, make_chart_inputs()), 9);
    EXPECT_EQ(natal_branch(table, ChartInputs{}), 9);  // nothing is read
}

// Month 5 and day 17 become the zero-based values 4 and 16, so the entry is 4 * 30 + 16 = 136. Day
// 18 moves the index to 137, which still holds 0.
TEST(PlacementTable, MonthAndDayIndexSelectTheirRowMajorEntry) {
    PlacementTable table = table_over({Source::lunar_month_index, Source::lunar_day_index});
    EXPECT_EQ(table.strides, (std::vector<std::uint64_t>{30, 1}));
    ASSERT_EQ(table.positions.size(), 360u);
    table.positions[4 * 30 + 16] = 7;

    ChartInputs inputs = make_chart_inputs();  // month 5, day 17
    EXPECT_EQ(natal_branch(table, inputs), 7);
    inputs.facts.lunar_day = 18;
    EXPECT_EQ(natal_branch(table, inputs), 0);
}

// Each case trips a different check: an absent hour pillar, fewer strides than inputs, a stored 12
// where a branch belongs, an index past the shortened positions, an overflowing product or sum,
// and a source beyond the known inputs. Index 8 is the life anchor's value in make_chart_inputs.
TEST(PlacementTable, MalformedTablesAndMissingInputsFail) {
    const ChartInputs inputs = make_chart_inputs();
    const auto missing_hour = [] {
        ChartInputs in = make_chart_inputs();
        in.anchors.solar_pillars[kHourPillar] = Pillar{};
        return in;
    }();
    // Copies the table and applies one change to the copy, so every case starts from an unmodified
    // table.
    const auto with = [](PlacementTable table, auto change) {
        change(table);
        return table;
    };
    const PlacementTable by_hour = table_over({Source::solar_hour_stem});
    const PlacementTable by_life = table_over({Source::anchor_life});
    const struct {
        const char* name;
        PlacementTable table;
        ChartInputs inputs;
    } cases[] = {
        {"hour pillar missing", by_hour, missing_hour},
        {"strides shorter than inputs", with(by_hour, [](PlacementTable& t) { t.strides.clear(); }),
         inputs},
        {"position is not a branch", with(by_life, [](PlacementTable& t) { t.positions[8] = 12; }),
         inputs},
        {"index beyond the positions",
         with(by_life, [](PlacementTable& t) { t.positions.resize(8); }), inputs},
        {"index product overflows",
         with(by_life, [](PlacementTable& t) { t.strides[0] = kMax / 4; }), inputs},
        {"index sum overflows",
         with(table_over({Source::anchor_life, Source::anchor_ziwei}),
              [](PlacementTable& t) {
                  // Each product fits (values 8 and 5); their sum does not.
                  t.strides = {kMax / 8, kMax / 8};
              }),
         inputs},
        {"unknown input",
         with(by_life, [](PlacementTable& t) { t.inputs[0] = static_cast<Source>(30); }), inputs},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(natal_branch(c.table, c.inputs), std::nullopt) << c.name;
    }
    // A null output pointer is refused even though the same table and inputs would otherwise be
    // looked up.
    EXPECT_FALSE(by_life.lookup(inputs.facts, inputs.anchors, inputs.body_branch, nullptr));
}

// No loaded table has such strides: each case's value times stride, or the
// sum of the terms, wraps past 2^64 onto an index inside `positions`, all of
// which are branches, so that only the overflow checks refuse it.
TEST(PlacementTable, AnIndexThatWrapsOntoAPositionFails) {
    // Two to the power 60: the first product is 8 * 2^61 = 2^64, which wraps to 0, and adding 1 to
    // the stride moves the wrapped index to 8.
    constexpr std::uint64_t kTwoTo60 = std::uint64_t{1} << 60;
    struct Input {
        Source source;
        std::int32_t value;  // that of make_chart_inputs
        std::uint64_t stride;
    };
    const struct {
        const char* name;
        std::vector<Input> inputs;
    } cases[] = {
        {"product wraps onto 0", {{Source::anchor_life, 8, 2 * kTwoTo60}}},
        {"product wraps onto 8", {{Source::anchor_life, 8, 2 * kTwoTo60 + 1}}},
        {"later product wraps",
         {{Source::anchor_ziwei, 5, 1}, {Source::anchor_life, 8, 2 * kTwoTo60 + 1}}},
        // Each product fits: 2^63 and 2^63 + 2.
        {"sum wraps onto 2",
         {{Source::anchor_life, 8, kTwoTo60}, {Source::anchor_ziwei, 5, (8 * kTwoTo60 + 2) / 5}}},
    };
    const ChartInputs chart = make_chart_inputs();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Source> sources;
        for (const Input& input : c.inputs) sources.push_back(input.source);
        PlacementTable table = table_over(sources);
        // Every position holds the branch 6, so a wrapped index would find a valid answer; only
        // the overflow checks can refuse it.
        table.positions.assign(table.positions.size(), 6);
        // All values start unknown, and only the table's own inputs are set in the loop.
        RuleInputValues values;
        values.fill(kUnknownInput);
        std::uint64_t wrapped = 0;  // unsigned arithmetic wraps as an unchecked index would
        table.strides.clear();
        for (const Input& input : c.inputs) {
            table.strides.push_back(input.stride);
            input_value(values, input.source) = input.value;
            wrapped += static_cast<std::uint64_t>(input.value) * input.stride;
        }
        // The wrapped index must land inside positions, or the case would fail on range instead of
        // overflow.
        ASSERT_LT(wrapped, table.positions.size());

        EXPECT_EQ(natal_branch(table, chart), std::nullopt);
        std::vector<Source> missing;
        std::uint8_t branch = 0xEE;
        // Overflow is a plain failure, not lacking inputs, so the missing list stays empty even
        // when a list is given.
        EXPECT_EQ(look_up_placement(table, values, &branch, &missing), TableLookup::failed);
        EXPECT_TRUE(missing.empty());
        EXPECT_EQ(branch, 0xEE);
    }
}

// The look-up with a list of missing inputs, as a casting uses it: unknown
// inputs are listed in table order, but a value beyond its input or an index
// that overflows still fails.
TEST(PlacementTable, LookUpWithAMissingListNamesTheUnknownInputs) {
    // Month and life anchor have 12 values each and day has 30, so the strides are 360, 30 and 1.
    // Month 4, life 8 and day 16 index (4 * 12 + 8) * 30 + 16 = 1696.
    PlacementTable table = table_over({Source::lunar_month_index, Source::anchor_life,
                                       Source::lunar_day_index});
    table.positions[(4 * 12 + 8) * 30 + 16] = 11;
    RuleInputValues known;
    known.fill(kUnknownInput);
    input_value(known, Source::lunar_month_index) = 4;
    input_value(known, Source::anchor_life) = 8;
    input_value(known, Source::lunar_day_index) = 16;
    const auto with = [&known](Source source, std::int32_t value) {
        RuleInputValues values = known;
        input_value(values, source) = value;
        return values;
    };
    PlacementTable overflowing = table;
    // The life value 8 times kMax / 4 overflows in the middle term.
    overflowing.strides[1] = kMax / 4;
    const struct {
        const char* name;
        const PlacementTable& table;
        RuleInputValues values;
        TableLookup expected;
        std::vector<Source> missing;
    } cases[] = {
        {"all known", table, known, TableLookup::placed, {}},
        {"month unknown", table, with(Source::lunar_month_index, kUnknownInput),
         TableLookup::lacking_inputs, {Source::lunar_month_index}},
        {"day beyond its input", table, with(Source::lunar_day_index, 30), TableLookup::failed, {}},
        {"index overflows", overflowing, known, TableLookup::failed, {}},
    };
    for (const auto& c : cases) {
        std::vector<Source> missing;
        std::uint8_t branch = 0xEE;
        EXPECT_EQ(look_up_placement(c.table, c.values, &branch, &missing), c.expected) << c.name;
        EXPECT_EQ(missing, c.missing) << c.name;
        EXPECT_EQ(branch, c.expected == TableLookup::placed ? 11 : 0xEE) << c.name;
    }

    RuleInputValues none;
    none.fill(kUnknownInput);
    std::vector<Source> missing;
    std::uint8_t branch = 0;
    // With every value unknown the list names all three inputs in table order. Without a list, the
    // same unknowns are a plain failure.
    EXPECT_EQ(look_up_placement(table, none, &branch, &missing), TableLookup::lacking_inputs);
    EXPECT_EQ(missing, table.inputs);
    EXPECT_EQ(look_up_placement(table, none, &branch, nullptr), TableLookup::failed);
}

// Stems and branches come from the flow arguments, with the solar or lunar year stem served from
// the flow stem. Anchors come only from given natal anchors, and the body only when below 12;
// month stems and lunar days are never served. A flow stem of 10, branch of 12 or gender of 2
// fails even when the table reads none of them. Traced: stem 3 reads position 4, and tianfu 11
// reads (11 + 1) % 12 = 0.
TEST(PlacementTable, FlowLookupServesYearAnchorAndGenderInputs) {
    ChartAnchors natal = make_chart_inputs().anchors;  // life 8, ziwei 5, tianfu 11, bureau 3
    // Position b + 1 for input value b, so the value read shows in the branch.
    const auto shifted = [](Source source) {
        PlacementTable table = table_over({source});
        for (std::size_t v = 0; v < table.positions.size(); ++v)
            table.positions[v] = std::uint8_t((v + 1) % 12);
        return table;
    };
    const struct {
        const char* name;
        Source source;
        std::uint8_t stem, branch, gender;
        const ChartAnchors* anchors;
        std::uint8_t body;
        std::optional<int> expected;
    } cases[] = {
        {"solar year stem is the flow stem", Source::solar_year_stem, 3, 7, 0, nullptr, 12, 4},
        {"lunar year stem is the flow stem", Source::lunar_year_stem, 3, 7, 0, nullptr, 12, 4},
        {"year branch is the flow branch", Source::lunar_year_branch, 3, 7, 0, nullptr, 12, 8},
        {"parity is not examined", Source::solar_year_branch, 0, 1, 0, nullptr, 12, 2},
        {"gender", Source::birth_gender, 0, 0, 1, nullptr, 12, 2},
        {"life needs the natal anchors", Source::anchor_life, 0, 0, 0, nullptr, 12, std::nullopt},
        {"life from the natal anchors", Source::anchor_life, 0, 0, 0, &natal, 12, 9},
        {"ziwei from the natal anchors", Source::anchor_ziwei, 0, 0, 0, &natal, 12, 6},
        {"tianfu from the natal anchors", Source::anchor_tianfu, 0, 0, 0, &natal, 12, 0},
        {"bureau from the natal anchors", Source::anchor_bureau, 0, 0, 0, &natal, 12, 4},
        {"body branch given", Source::anchor_body, 0, 0, 0, nullptr, 4, 5},
        {"body branch absent", Source::anchor_body, 0, 0, 0, &natal, 12, std::nullopt},
        {"month stem never served", Source::solar_month_stem, 0, 0, 0, &natal, 4, std::nullopt},
        {"lunar day never served", Source::lunar_day_index, 0, 0, 0, &natal, 4, std::nullopt},
        {"flow stem 10", Source::anchor_body, 10, 0, 0, &natal, 4, std::nullopt},
        {"flow branch 12", Source::anchor_body, 0, 12, 0, &natal, 4, std::nullopt},
        {"gender 2", Source::anchor_body, 0, 0, 2, &natal, 4, std::nullopt},
    };
    for (const auto& c : cases) {
        std::uint8_t branch = 0xEE;
        const bool found =
            shifted(c.source).lookup_flow(c.stem, c.branch, c.gender, &branch, c.anchors, c.body);
        EXPECT_EQ(found ? std::optional<int>(branch) : std::nullopt, c.expected) << c.name;
        if (!found) {
            EXPECT_EQ(branch, 0xEE) << c.name;
        }
    }
}

TEST(PlacementTable, AValueEqualToItsCardinalityIsNotFoundInsideATable) {
    // The value is that of the last, fastest input: its index stays within the
    // positions and would land on the next row's first entry.
    ChartAnchors natal = make_chart_inputs().anchors;
    natal.bureau = 5;
    const struct {
        const char* name;
        std::vector<Source> inputs;
        std::uint8_t stem, branch;
        std::uint8_t body;  // 12: no body branch
    } cases[] = {
        {"body branch 12 after the year stem", {Source::lunar_year_stem, Source::anchor_body}, 3, 0, 12},
        {"bureau 5 after the year branch", {Source::solar_year_branch, Source::anchor_bureau}, 0, 7, 4},
    };
    // Year stem then body gives index stem * 12 + body, so body 12 with stem 3 gives 48, which is
    // stem 4's first entry. Year branch then a bureau of 5 values gives 7 * 5 + 5 = 40; both must
    // fail.
    for (const auto& c : cases) {
        PlacementTable table = table_over(c.inputs);
        table.positions.assign(table.positions.size(), 6);
        std::uint8_t branch = 0xEE;
        EXPECT_FALSE(table.lookup_flow(c.stem, c.branch, 0, &branch, &natal, c.body)) << c.name;
        EXPECT_EQ(branch, 0xEE) << c.name;
    }
}

// Bureau 5 refuses the bureau table, and the palace branch of 12 refuses the life table. One extra
// stride or a null output fails. The constant table ignores every argument, even flow stem 9 with
// no anchors.
TEST(PlacementTable, FlowLookupRefusesOutOfRangeNatalAnchorsAndMalformedTables) {
    ChartAnchors natal = make_chart_inputs().anchors;
    natal.bureau = 5;
    natal.palace_branches[0] = 12;
    std::uint8_t branch = 0;
    EXPECT_FALSE(table_over({Source::anchor_bureau}).lookup_flow(0, 0, 0, &branch, &natal, 3));
    EXPECT_FALSE(table_over({Source::anchor_life}).lookup_flow(0, 0, 0, &branch, &natal, 3));
    PlacementTable mismatched = table_over({Source::lunar_year_stem});
    mismatched.strides.push_back(1);
    EXPECT_FALSE(mismatched.lookup_flow(0, 0, 0, &branch, &natal, 3));
    EXPECT_FALSE(table_over({Source::lunar_year_stem}).lookup_flow(0, 0, 0, nullptr, &natal, 3));
    PlacementTable constant;
    constant.positions = {6};
    EXPECT_TRUE(constant.lookup_flow(9, 11, 1, &branch, nullptr, 12));
    EXPECT_EQ(branch, 6);
}

}  // namespace
}  // namespace morvek::ziwei
