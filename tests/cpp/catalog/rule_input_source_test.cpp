/*
 * Tests how rule input sources map between names and numeric codes, how many values each can take,
 * how each reads one value from a chart's anchors, facts and body-branch argument, and what text
 * key names each value. The tests walk every code from 0 to kRuleInputSourceCount - 1 and use code
 * 30 as one with no source, which has an empty name, zero cardinality and a failing read. Reads go
 * through a helper that seeds the output byte, so a failed read is also checked to write nothing.
 */
#include "ziwei_astrology/catalog/rule_input_source.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "catalog/expect_error.hpp"
#include "catalog/rule_fixtures.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"

namespace morvek::ziwei {
namespace {

using test_support::ChartInputs;
using test_support::expect_error;
using test_support::make_chart_inputs;
using Source = RuleInputSource;

// Casts any int to a source, including codes that name no enumerator, so loops can cover every
// code and step past the last.
constexpr Source source_of(int code) { return static_cast<Source>(code); }

TEST(RuleInputSource, NamesParseToTheirSources) {
    EXPECT_EQ(parse_input_source("f.toml", "p", "solar.year_stem"), Source::solar_year_stem);
    EXPECT_EQ(parse_input_source("f.toml", "p", "birth.gender"), Source::birth_gender);
    // Code 20 is the body anchor: after the sixteen pillar sources come bureau 16, ziwei 17,
    // tianfu 18, life 19 and body 20.
    EXPECT_EQ(parse_input_source("f.toml", "p", "anchor.body"), source_of(20));
    // Each name parsing back to its own code also shows that no two codes share a name.
    for (int code = 0; code < kRuleInputSourceCount; ++code) {
        const std::string name(input_source_name(source_of(code)));
        EXPECT_EQ(parse_input_source("f.toml", "p", name), source_of(code)) << name;
    }
    EXPECT_EQ(input_source_name(source_of(30)), "");
}

TEST(RuleInputSource, OnlyExactNamesParse) {
    // Matching is exact: a changed case, surrounding spaces, a shortened name and an extra
    // trailing character all fail, as does the empty name.
    const char* const refused[] = {
        "Solar.year_stem", " solar.year_stem", "solar.year_stem ", "solar.year", "",
        "lunar.day_index_"};
    for (const char* name : refused) {
        // The error text is the file, the path and the quoted name, joined by colons.
        expect_error<RuleLoadError>(
            [&] { parse_input_source("rules/placement.toml", "placements[2].inputs[1]", name); },
            std::string("rules/placement.toml: placements[2].inputs[1]: unknown input source '") +
                name + "'");
    }
}

TEST(RuleInputSource, CardinalityPerSource) {
    // Stems have 10 values and branches 12; the bureau has 5, the two month indexes 12 each, the
    // lunar day index 30, the solar day index 33 and gender 2.
    const std::uint64_t expected[kRuleInputSourceCount] = {
        10, 12, 10, 12, 10, 12, 10, 12,  // solar pillars
        10, 12, 10, 12, 10, 12, 10, 12,  // lunar pillars
        5,  12, 12, 12, 12,              // bureau, ziwei, tianfu, life, body
        12, 12, 12, 12,                  // kong branches
        12, 12, 30, 33, 2};              // month, day indexes and gender
    for (int code = 0; code < kRuleInputSourceCount; ++code) {
        EXPECT_EQ(input_source_cardinality(source_of(code)), expected[code]) << code;
    }
    // Codes with no source, even far out like 255, report zero values instead of failing.
    EXPECT_EQ(input_source_cardinality(source_of(30)), 0u);
    EXPECT_EQ(input_source_cardinality(source_of(255)), 0u);
}

// Returns the read value, or nullopt when the read fails; 0xEE lies above every source's
// cardinality, so a failed read that still wrote would be caught.
std::optional<int> read(Source source, const ChartInputs& inputs) {
    std::uint8_t value = 0xEE;
    if (!read_input_source(source, &inputs.facts, &inputs.anchors, inputs.body_branch, &value)) {
        EXPECT_EQ(value, 0xEE) << "a failed read must write nothing";
        return std::nullopt;
    }
    return value;
}

TEST(RuleInputSource, EachSourceReadsItsOwnField) {
    ChartInputs inputs = make_chart_inputs();
    // The facts carry copies of the pillars, anchors and body palace; only the
    // anchors record and the body branch argument may be read.
    inputs.facts.solar_pillars = {{{1, 1}, {3, 3}, {5, 5}, {7, 7}}};
    inputs.facts.lunar_pillars = inputs.facts.solar_pillars;
    inputs.facts.anchors = ChartAnchors{};
    // 4 differs from the body branch argument 10, so the expected 10 for anchor_body shows that
    // the argument was read.
    inputs.facts.body_palace = 4;
    // Fixture pillars: jia-zi, bing-yin, wu-chen, geng-wu; gui-hai, yi-mao, ji-si, xin-wei.
    const int expected[kRuleInputSourceCount] = {
        0,  0,  2,  2,  4,  4, 6, 6,  //
        9,  11, 1,  3,  5,  5, 7, 7,  //
        3,  5,  11, 8,  10,           // bureau, ziwei, tianfu, life palace, body
        10, 11, 1,  0,                // jia-zi leaves xu/hai, gui-hai chou/zi
        0,  4,  16, 19, 1};           // yin month, month 5, day 17, day 20, female
    // Worked values: the lunar year gui-hai (9, 11) sits in the run that starts at jia-yin, which
    // leaves zi and chou; gui is yin, so zheng kong is chou 1 and fu kong is zi 0. The month index
    // of branch yin (2) is 0, and the one-based month 5, day 17 and jie day 20 become 4, 16 and
    // 19.
    for (int code = 0; code < kRuleInputSourceCount; ++code) {
        EXPECT_EQ(read(source_of(code), inputs), expected[code])
            << input_source_name(source_of(code));
    }
    EXPECT_EQ(read(source_of(30), inputs), std::nullopt);
}

// One edit of a fresh fixture and the read it must give; nullopt means the read must fail and
// leave its output unwritten.
struct ReadCase {
    const char* name;
    std::function<void(ChartInputs&)> change;
    Source source;
    std::optional<int> expected;
};

TEST(RuleInputSource, ValuesOutsideTheirRangeAreNotRead) {
    // Each builder returns an edit of one field, so each row of the table below names its change
    // in one call.
    const auto solar_year = [](int stem, int branch) {
        return [=](ChartInputs& in) {
            in.anchors.solar_pillars[kYearPillar] = {std::uint8_t(stem), std::uint8_t(branch)};
        };
    };
    const auto month_branch = [](int branch) {
        return [=](ChartInputs& in) {
            in.anchors.solar_pillars[kMonthPillar].branch = std::uint8_t(branch);
        };
    };
    const auto month = [](int m) {
        return [=](ChartInputs& in) { in.facts.effective_lunar_month = std::uint8_t(m); };
    };
    const auto day = [](int d) {
        return [=](ChartInputs& in) { in.facts.lunar_day = std::uint8_t(d); };
    };
    const auto jie_day = [](int d) {
        return [=](ChartInputs& in) { in.facts.solar_day_from_previous_jie = std::uint16_t(d); };
    };
    // Stem 0 with branch 1 pairs a yang stem with a yin branch, which no real pillar does, so each
    // solar year read tried here fails while the lunar year still reads. For yi-chou, run_start is
    // 0 and the empty branches are 10 and 11; yi is yin, so zheng kong is 11 and fu kong 10. The
    // month index is (branch + 10) % 12: yin 2 gives 0, zi 0 gives 10, and branch 3 gives 1
    // whatever the stem.
    const ReadCase cases[] = {
        {"mixed parity year stem", solar_year(0, 1), Source::solar_year_stem, std::nullopt},
        {"mixed parity year branch", solar_year(0, 1), Source::solar_year_branch, std::nullopt},
        {"mixed parity zheng kong", solar_year(0, 1), Source::solar_zheng_kong, std::nullopt},
        {"mixed parity fu kong", solar_year(0, 1), Source::solar_fu_kong, std::nullopt},
        {"lunar year unaffected", solar_year(0, 1), Source::lunar_year_stem, 9},
        {"yi-chou zheng kong", solar_year(1, 1), Source::solar_zheng_kong, 11},
        {"yi-chou fu kong", solar_year(1, 1), Source::solar_fu_kong, 10},
        {"missing hour pillar",
         [](ChartInputs& in) { in.anchors.solar_pillars[kHourPillar] = Pillar{}; },
         Source::solar_hour_stem, std::nullopt},
        {"stem 10", solar_year(10, 0), Source::solar_year_stem, std::nullopt},
        {"branch 12", solar_year(0, 12), Source::solar_year_branch, std::nullopt},
        {"yin month first", month_branch(2), Source::solar_month_index, 0},
        {"zi month", month_branch(0), Source::solar_month_index, 10},
        {"chou month last", month_branch(1), Source::solar_month_index, 11},
        {"month branch 12", month_branch(12), Source::solar_month_index, std::nullopt},
        {"month index reads the branch alone",
         [](ChartInputs& in) { in.anchors.solar_pillars[kMonthPillar] = {kMissingValue, 3}; },
         Source::solar_month_index, 1},
        {"effective month 0", month(0), Source::lunar_month_index, std::nullopt},
        {"effective month 13", month(13), Source::lunar_month_index, std::nullopt},
        {"effective month 12", month(12), Source::lunar_month_index, 11},
        {"lunar day 0", day(0), Source::lunar_day_index, std::nullopt},
        {"lunar day 31", day(31), Source::lunar_day_index, std::nullopt},
        {"lunar day 30", day(30), Source::lunar_day_index, 29},
        {"jie day 0", jie_day(0), Source::solar_day_index, std::nullopt},
        {"jie day 34", jie_day(34), Source::solar_day_index, std::nullopt},
        {"jie day 33", jie_day(33), Source::solar_day_index, 32},
        {"bureau 5", [](ChartInputs& in) { in.anchors.bureau = 5; }, Source::anchor_bureau,
         std::nullopt},
        {"bureau 4", [](ChartInputs& in) { in.anchors.bureau = 4; }, Source::anchor_bureau, 4},
        {"ziwei 12", [](ChartInputs& in) { in.anchors.ziwei = 12; }, Source::anchor_ziwei,
         std::nullopt},
        {"life 12", [](ChartInputs& in) { in.anchors.palace_branches[0] = 12; },
         Source::anchor_life, std::nullopt},
        {"body 12", [](ChartInputs& in) { in.body_branch = 12; }, Source::anchor_body,
         std::nullopt},
        {"body 12 leaves the life palace", [](ChartInputs& in) { in.body_branch = 12; },
         Source::anchor_life, 8},
        {"gender 2", [](ChartInputs& in) { in.facts.gender = 2; }, Source::birth_gender,
         std::nullopt},
    };
    for (const ReadCase& c : cases) {
        // A fresh fixture per case keeps one edit from leaking into the next; the accepted ranges
        // shown are lunar month 1..12, lunar day 1..30 and jie day 1..33, each read minus one,
        // then bureau 0..4 and gender 0..1.
        ChartInputs inputs = make_chart_inputs();
        c.change(inputs);
        EXPECT_EQ(read(c.source, inputs), c.expected) << c.name;
    }
}

TEST(RuleInputSource, KongPairOfEverySexagenaryYear) {
    // Each run of ten pillars from a jia stem covers ten branches and leaves
    // the next two empty; zheng kong is the first of them for a yang stem.
    for (int place = 0; place < 60; ++place) {
        // For place 23 (stem 3, branch 11): run_start is 20, first_empty is 30 % 12 = 6 and
        // second_empty is 7; the stem is odd, so zheng kong is 7 and fu kong is 6.
        const int run_start = place - place % 10;
        const int first_empty = (run_start + 10) % 12;
        const int second_empty = (run_start + 11) % 12;
        const bool yang = place % 2 == 0;
        ChartInputs inputs = make_chart_inputs();
        // place % 10 and place % 12 give the stem and branch of the place-th pillar; only the
        // lunar year pillar is changed, so the lunar kong reads follow it.
        inputs.anchors.lunar_pillars[kYearPillar] = {std::uint8_t(place % 10),
                                                     std::uint8_t(place % 12)};
        SCOPED_TRACE(place);
        EXPECT_EQ(read(Source::lunar_zheng_kong, inputs), yang ? first_empty : second_empty);
        EXPECT_EQ(read(Source::lunar_fu_kong, inputs), yang ? second_empty : first_empty);
    }
}

TEST(RuleInputSource, MissingRecordsOrOutputAreNotRead) {
    const ChartInputs inputs = make_chart_inputs();
    std::uint8_t value = 0xEE;
    EXPECT_FALSE(read_input_source(Source::birth_gender, nullptr, &inputs.anchors, 0, &value));
    EXPECT_FALSE(read_input_source(Source::anchor_bureau, &inputs.facts, nullptr, 0, &value));
    // anchor_body takes its value from the branch argument, yet still fails when both records are
    // null.
    EXPECT_FALSE(read_input_source(Source::anchor_body, nullptr, nullptr, 3, &value));
    EXPECT_EQ(value, 0xEE);
    EXPECT_FALSE(
        read_input_source(Source::birth_gender, &inputs.facts, &inputs.anchors, 0, nullptr));
}

// Bureau values name an element and a number, stem and branch values their pinyin names, and
// index, day and gender values their decimal number; a value past the range, like bureau 5, gives
// an empty key.
TEST(RuleInputSource, ValueKeysNameStemsBranchesBureausAndNumbers) {
    const struct {
        Source source;
        std::uint64_t value;
        const char* key;
    } cases[] = {
        {Source::anchor_bureau, 0, "water2"}, {Source::anchor_bureau, 4, "fire6"},
        {Source::solar_day_index, 32, "32"},  {Source::lunar_year_branch, 6, "wu"},
        {Source::solar_day_stem, 4, "wu"},    {Source::lunar_hour_stem, 9, "gui"},
        {Source::anchor_life, 11, "hai"},     {Source::lunar_fu_kong, 0, "zi"},
        {Source::solar_month_index, 0, "0"},  {Source::birth_gender, 1, "1"},
        {Source::lunar_day_index, 29, "29"},  {Source::anchor_bureau, 5, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(input_value_key(c.source, c.value), c.key)
            << input_source_name(c.source) << " " << c.value;
    }
}

// Over every value below the cardinality, keys must be non-empty and distinct, so a key identifies
// its value within one source.
TEST(RuleInputSource, ValueKeysAreDistinctWithinEachSource) {
    for (int code = 0; code < kRuleInputSourceCount; ++code) {
        const std::uint64_t cardinality = input_source_cardinality(source_of(code));
        std::set<std::string> keys;
        for (std::uint64_t value = 0; value < cardinality; ++value) {
            const std::string key(input_value_key(source_of(code), value));
            EXPECT_FALSE(key.empty());
            keys.insert(key);
        }
        EXPECT_EQ(keys.size(), cardinality) << input_source_name(source_of(code));
    }
}

}  // namespace
}  // namespace morvek::ziwei
