/*
 * Tests for turning one JSON star-placement rule into a `PlacementTable`. The table lists its
 * input sources in the order each is first mentioned, gives a row-major stride for each, and
 * stores one palace position from 0 to 11 for every combination of input values. The tests also
 * cover `evaluate_runtime_rule` for a single set of values, the limits on table size, the order in
 * which faults are reported, and the field readers the compiler is built from.
 */
#include "ziwei_astrology/catalog/runtime_rule.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "catalog/expect_error.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"

namespace morvek::ziwei {
namespace {

using Source = RuleInputSource;
using test_support::error_message;

// Parses the text and compiles it, so a test can give a rule as a JSON string.
PlacementTable compile(std::string_view rule_json) {
    return compile_runtime_rule(parse_json(rule_json));
}

// Returns the `RuleLoadError` message that compiling throws.
std::string compile_error(std::string_view rule_json) {
    return error_message<RuleLoadError>([&] { compile(rule_json); });
}

std::vector<std::uint8_t> branches(std::initializer_list<int> values) {
    return std::vector<std::uint8_t>(values.begin(), values.end());
}

// With no inputs the table has one entry; for example 25 reduces to 1, and the pipeline sum -5 +
// -8 = -13 wraps to 11. The "_comment" field is accepted.
TEST(RuntimeRuleTest, CompilesSmallRulesIntoTables) {
    struct Case {
        const char* rule;
        std::vector<Source> inputs;
        std::vector<std::uint64_t> strides;
        std::vector<std::uint8_t> positions;
    };
    const Case cases[] = {
        {R"({"type": "constant"})", {}, {}, branches({0})},
        {R"({"type": "constant", "value": -1})", {}, {}, branches({11})},
        {R"({"type": "constant", "value": 25, "_comment": "reduced"})", {}, {}, branches({1})},
        {R"({"type": "pipeline", "steps": []})", {}, {}, branches({0})},
        {R"({"type": "pipeline", "steps": [{"type": "constant", "value": -5},
                                           {"type": "constant", "value": -8}]})",
         {},
         {},
         branches({11})},
        {R"({"type": "anchor_offset", "anchor": "hour", "offset": 10, "direction": -1})",
         {Source::lunar_hour_branch},
         {1},
         branches({10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11})},
        {R"({"type": "anchor_offset", "anchor": "ziwei", "offset": 4, "direction": -1})",
         {Source::anchor_ziwei},
         {1},
         branches({8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7})},
        // A count walks in the direction from the offset, a position the other way round.
        {R"({"type": "anchor_offset", "anchor": "month", "offset": 3, "direction": "ni"})",
         {Source::lunar_month_index},
         {1},
         branches({3, 2, 1, 0, 11, 10, 9, 8, 7, 6, 5, 4})},
        {R"({"type": "anchor_offset", "anchor": "ming", "offset": 3, "direction": "ni"})",
         {Source::anchor_life},
         {1},
         branches({9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 8})},
        {R"({"type": "anchor_offset", "anchor": "month", "boundary": "solar"})",
         {Source::solar_month_index},
         {1},
         branches({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
        {R"({"type": "lookup", "anchor": "wuxingjv",
             "table": {"water2": 1, "wood3": 2, "metal4": 3, "earth5": 4, "fire6": -1}})",
         {Source::anchor_bureau},
         {1},
         branches({1, 2, 3, 4, 11})},
        {R"({"type": "lookup", "anchor": "wuxingjv", "offset": 2, "direction": -1,
             "table": {"water2": 1, "wood3": 2, "metal4": 3, "earth5": 4, "fire6": 5}})",
         {Source::anchor_bureau},
         {1},
         branches({11, 0, 1, 2, 3})},
        // The offset of lookup_offset is added as it is, not walked in the direction.
        {R"({"type": "lookup_offset", "anchor": "wuxingjv", "shift_anchor": "year_stem",
             "direction": -1, "offset": 2,
             "table": {"water2": 0, "wood3": 0, "metal4": 0, "earth5": 0, "fire6": 6}})",
         {Source::anchor_bureau, Source::lunar_year_stem},
         {10, 1},
         branches({2,  1, 0, 11, 10, 9, 8,  7,  6, 5, 2, 1, 0, 11, 10, 9, 8,
                   7,  6, 5, 2,  1,  0, 11, 10, 9, 8, 7, 6, 5, 2,  1,  0, 11,
                   10, 9, 8, 7,  6,  5, 8,  7,  6, 5, 4, 3, 2, 1,  0,  11})},
        // Steps inherit the pipeline's boundary unless they name their own.
        {R"({"type": "pipeline", "boundary": "solar", "steps": [
                {"type": "anchor_offset", "anchor": "year_stem"},
                {"type": "anchor_offset", "anchor": "year_stem", "boundary": "lunar"}]})",
         {Source::solar_year_stem, Source::lunar_year_stem},
         {10, 1},
         [] {
             // The solar year stem is the outer index (stride 10) and the lunar stem the inner
             // one, so entry 10 * solar + lunar holds their sum mod 12.
             std::vector<std::uint8_t> sums;
             for (int solar = 0; solar < 10; ++solar) {
                 for (int lunar = 0; lunar < 10; ++lunar) sums.push_back((solar + lunar) % 12);
             }
             return sums;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const PlacementTable table = compile(c.rule);
        // Compiling a bare rule never sets a star, so the table keeps `kNoStar`.
        EXPECT_EQ(table.star, kNoStar);
        EXPECT_EQ(table.inputs, c.inputs);
        EXPECT_EQ(table.strides, c.strides);
        EXPECT_EQ(table.positions, c.positions);
    }
}

// Each source gets a single slot, even when named again. Strides are products of the later inputs'
// value counts: ziwei times 12, month times 1.
TEST(RuntimeRuleTest, StridesRunRowMajorInOrderOfFirstMention) {
    const PlacementTable table = compile(R"({"type": "pipeline", "steps": [
        {"type": "anchor_offset", "anchor": "ziwei"},
        {"type": "anchor_offset", "anchor": "month", "offset": 1},
        {"type": "anchor_offset", "anchor": "ziwei"}]})");
    // The second "ziwei" adds no input, but it still adds its value again when the table is
    // filled.
    EXPECT_EQ(table.inputs, (std::vector<Source>{Source::anchor_ziwei, Source::lunar_month_index}));
    EXPECT_EQ(table.strides, (std::vector<std::uint64_t>{12, 1}));
    // The repeated ziwei is listed once, so the table has 12 * 12 = 144 positions.
    ASSERT_EQ(table.positions.size(), 144u);
    // ziwei 3, month 5: 3 + (5 + 1) + 3.
    EXPECT_EQ(table.positions[41], 0);
    // Index 3 * 12 + 4 is ziwei 3, month 4: 3 + (4 + 1) + 3 = 11.
    EXPECT_EQ(table.positions[3 * 12 + 4], 11);
}

// A gender-based direction brings in gender and year stem as extra inputs, placed after the anchor
// in that order.
TEST(RuntimeRuleTest, GenderDirectionAddsGenderAndYearStem) {
    const PlacementTable table =
        compile(R"({"type": "anchor_offset", "anchor": "ming", "direction": "gender_shun_ni"})");
    EXPECT_EQ(table.inputs, (std::vector<Source>{Source::anchor_life, Source::birth_gender,
                                                 Source::lunar_year_stem}));
    // Strides come from the value counts: gender has 2 and stem has 10, so the anchor steps by 20
    // and gender by 10.
    EXPECT_EQ(table.strides, (std::vector<std::uint64_t>{20, 10, 1}));
    // 12 ming positions times 2 genders times 10 stems gives 240.
    ASSERT_EQ(table.positions.size(), 240u);
    const PlacementTable solar = compile(R"({"type": "anchor_offset", "anchor": "hour",
        "offset": 1, "boundary": "solar", "direction": "gender_shun_ni"})");
    // A solar boundary switches the stem to the solar one as well, not only the hour.
    EXPECT_EQ(solar.inputs, (std::vector<Source>{Source::solar_hour_branch, Source::birth_gender,
                                                 Source::solar_year_stem}));
    // hour 4 counted with the offset: forward 4 + 1, backward -4 + 1.
    EXPECT_EQ(solar.positions[4 * 20 + 0 * 10 + 6], 5);
    EXPECT_EQ(solar.positions[4 * 20 + 0 * 10 + 7], 9);
    // With stem 7, gender 0 walks backward but gender 1 walks forward, so gender flips the
    // direction for the same stem.
    EXPECT_EQ(solar.positions[4 * 20 + 1 * 10 + 7], 5);
}

// A lookup table must have a key for each value of its anchor, and no others. The lunar day has 30
// values, keyed "0" to "29"; the solar day also needs "30" to "32".
TEST(RuntimeRuleTest, LookupTablesNeedEveryValueOfTheirAnchor) {
    auto day_table = [](int days, const char* boundary) {
        std::string table;
        // The first key gets no leading comma, so the object stays valid JSON.
        for (int day = 0; day < days; ++day) {
            table += (day ? ", \"" : "\"") + std::to_string(day) + "\": " + std::to_string(day);
        }
        return std::string(R"({"type": "lookup", "anchor": "day", "boundary": ")") + boundary +
               R"(", "table": {)" + table + "}}";
    };
    EXPECT_EQ(compile(day_table(30, "lunar")).positions.size(), 30u);
    EXPECT_EQ(compile(day_table(30, "lunar")).inputs,
              (std::vector<Source>{Source::lunar_day_index}));
    EXPECT_EQ(compile_error(day_table(30, "solar")), "lookup.table has no value for '30'");
    // The 33rd solar day entry keeps its value 32 reduced: 32 % 12 = 8.
    EXPECT_EQ(compile(day_table(33, "solar")).positions[32], 32 % 12);
    EXPECT_EQ(compile_error(day_table(33, "lunar")), "unknown lookup table key '30'");
}

// Each rule has at least one fault, and the case fixes which fault is reported. The boundary is
// checked before the type is resolved ("bogus" loses to "civil"). Field names, types, anchors and
// boundaries are matched with case kept and without trimming, and blank strings get their own
// message. `lookup_offset` shares the "lookup.table is required" message.
TEST(RuntimeRuleTest, RefusesBadRulesWithTheFirstFaultInCheckOrder) {
    struct Case {
        const char* rule;
        const char* message;
    };
    const Case cases[] = {
        {"[]", "star rule must be an object"},
        {R"({"anchor": "ming"})", "unsupported runtime rule type ''"},
        {R"({"type": "Constant"})", "unsupported runtime rule type 'Constant'"},
        {R"({"type": " "})", "type must not be empty"},
        {R"({"type": 3})", "type must be a string"},
        {R"({"type": "bogus", "boundary": "civil"})", "unknown rule boundary 'civil'"},
        {R"({"type": "constant", "boundary": ""})", "boundary must not be empty"},
        {R"({"type": "constant", "boundary": " solar"})", "unknown rule boundary ' solar'"},
        {R"({"type": "anchor_offset", "anchor": "ming", "Anchor": "ming"})",
         "unknown rule field 'Anchor'"},
        {R"({"type": "constant", "value": 1, "offset": 1})", "unknown rule field 'offset'"},
        {R"({"type": "anchor_offset", "anchor": "ming", "table": {}})",
         "unknown rule field 'table'"},
        {R"({"type": "pipeline"})", "pipeline.steps is required"},
        {R"({"type": "pipeline", "steps": {}})", "pipeline.steps must be an array"},
        {R"({"type": "pipeline", "steps": [1]})", "star rule must be an object"},
        {R"({"type": "pipeline", "boundary": "solar", "steps": [{"type": "x", "boundary": "y"}]})",
         "unknown rule boundary 'y'"},
        {R"({"type": "anchor_offset"})", "anchor_offset.anchor is required"},
        {R"({"type": "lookup", "anchor": 1})", "lookup.anchor must be a string"},
        {R"({"type": "anchor_offset", "anchor": " ming"})",
         "unsupported runtime rule anchor ' ming'"},
        {R"({"type": "anchor_offset", "anchor": "Ming"})",
         "unsupported runtime rule anchor 'Ming'"},
        {R"({"type": "lookup_offset", "anchor": "ming"})", "lookup.table is required"},
        {R"({"type": "lookup", "anchor": "ming", "table": []})", "lookup.table must be an object"},
        {R"({"type": "lookup", "anchor": "wuxingjv", "table": {"fire7": 1}})",
         "unknown lookup table key 'fire7'"},
        {R"({"type": "lookup", "anchor": "year_stem", "table": {"zi": 1}})",
         "unknown lookup table key 'zi'"},
        {R"({"type": "lookup_offset", "anchor": "ming", "table": {}})",
         "lookup_offset.shift_anchor is required"},
        {R"({"type": "lookup_offset", "anchor": "ming", "table": {}, "shift_anchor": "\t"})",
         "lookup_offset.shift_anchor must not be empty"},
        {R"({"type": "lookup_offset", "anchor": "ming", "table": {}, "shift_anchor": "x"})",
         "unsupported runtime rule anchor 'x'"},
        // Evaluation faults, met at the first combination that reaches them.
        {R"({"type": "constant", "value": 1.5})", "value must be an integer"},
        {R"({"type": "constant", "value": 2147483648})", "value must be an integer"},
        {R"({"type": "anchor_offset", "anchor": "ming", "offset": "1"})",
         "offset must be an integer"},
        {R"({"type": "anchor_offset", "anchor": "ming", "direction": 2})",
         "direction must be 1, -1, 'ni', or 'gender_shun_ni'"},
        {R"({"type": "anchor_offset", "anchor": "ming", "direction": 1.5})",
         "direction must be an integer"},
        {R"({"type": "anchor_offset", "anchor": "ming", "direction": "shun"})",
         "direction must be 1, -1, 'ni', or 'gender_shun_ni'"},
        {R"({"type": "anchor_offset", "anchor": "ming", "direction": null, "offset": "x"})",
         "direction must be 1, -1, 'ni', or 'gender_shun_ni'"},
        {R"({"type": "lookup", "anchor": "wuxingjv", "offset": "x",
             "table": {"wood3": 2, "metal4": 3, "earth5": 4, "fire6": 5}})",
         "lookup.table has no value for 'water2'"},
        {R"({"type": "lookup", "anchor": "wuxingjv", "offset": "x",
             "table": {"water2": 1, "wood3": 2, "metal4": 3, "earth5": 4, "fire6": 5}})",
         "offset must be an integer"},
        {R"({"type": "lookup_offset", "anchor": "wuxingjv", "shift_anchor": "ming",
             "table": {"water2": 1}})",
         "lookup_offset.table has no value for 'wood3'"},
        {R"({"type": "lookup", "anchor": "wuxingjv",
             "table": {"water2": 1, "wood3": 2.5, "metal4": 3, "earth5": 4, "fire6": 5}})",
         "lookup.table.wood3 must be an integer"},
        // The whole rule is validated before anything is evaluated.
        {R"({"type": "pipeline", "steps": [{"type": "constant", "value": "x"},
                                           {"type": "constant", "bogus": 1}]})",
         "unknown rule field 'bogus'"},
        {R"({"type": "pipeline", "steps": [{"type": "constant", "value": "x"},
                                           {"type": "lookup", "anchor": "ming", "table": {}}]})",
         "value must be an integer"},
    };
    // Only the first fault is reported, so its message fixes the order of checks; reordering
    // checks in the compiler will change these messages.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(compile_error(c.rule), c.message);
    }
}

// Inputs whose product passes 64 bits are refused like any table too large.
TEST(RuntimeRuleTest, RefusesTablesWhoseSizeOverflows) {
    // Fourteen anchors under two boundaries make 28 steps. With the pipeline itself that is the
    // "29 steps" in the message. The product of their value counts passes the 64-bit range even
    // though the positional anchors are shared by both boundaries.
    const char* anchors[] = {"ming",       "shen",         "ziwei",      "tianfu",    "wuxingjv",
                             "hour",       "day",          "month",      "year_stem", "year_branch",
                             "month_stem", "month_branch", "zheng_kong", "fu_kong"};
    std::string steps;
    for (const char* boundary : {"lunar", "solar"}) {
        for (const char* anchor : anchors) {
            steps += std::string(steps.empty() ? "" : ", ") +
                     R"({"type": "anchor_offset", "anchor": ")" + anchor + R"(", "boundary": ")" +
                     boundary + R"("})";
        }
    }
    // When the product cannot be held, the message gives the 64-bit maximum with "more than"
    // instead of an exact count.
    EXPECT_EQ(compile_error(R"({"type": "pipeline", "steps": [)" + steps + "]}"),
              "rule table too large: more than 18446744073709551615 positions, 29 steps");
}

// A pipeline of `count` anchor offsets that cycles through `anchors`.
std::string anchor_pipeline(std::initializer_list<const char*> anchors, std::size_t count) {
    std::string steps;
    for (std::size_t i = 0; i < count; ++i) {
        // `anchors.begin()[i % anchors.size()]` picks the anchors in turn, so a count of 600 over
        // two anchors still uses only two inputs.
        const char* anchor = anchors.begin()[i % anchors.size()];
        steps += std::string(i == 0 ? "" : ",") + R"({"type":"anchor_offset","anchor":")" + anchor +
                 R"(","offset":)" + std::to_string(i % 12) + "}";
    }
    return R"({"type":"pipeline","steps":[)" + steps + "]}";
}

// The step counts in these messages include the pipeline itself. Size is judged together with step
// count, since each step is evaluated once for every position.
TEST(RuntimeRuleTest, RefusesTablesTooCostlyToCompileBeforeEvaluating) {
    // Nine anchors of twelve values: 12^9 positions from a rule of a few hundred bytes.
    const std::string nine_anchors = anchor_pipeline(
        {"ming", "shen", "ziwei", "tianfu", "hour", "month", "year_branch", "month_branch",
         "zheng_kong"},
        9);
    // The rule stays under 600 bytes, which shows that a short rule alone can ask for a very large
    // table.
    ASSERT_LT(nine_anchors.size(), 600u);
    const auto start = std::chrono::steady_clock::now();
    // 12^9 = 5159780352 positions across 9 steps plus the pipeline.
    EXPECT_EQ(compile_error(nine_anchors), "rule table too large: 5159780352 positions, 10 steps");
    // The refusal must come within two seconds, so the size has to be checked before any position
    // is evaluated.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    struct Case {
        std::string name;
        std::string rule;
        std::string message;
    };
    const Case cases[] = {
        // 12^3 * 5 * 10 * 12 = 1036800 positions, then twelve times as many.
        {"positions just within",
         anchor_pipeline({"ming", "shen", "ziwei", "wuxingjv", "year_stem", "month"}, 6),
         test_support::kNoError},
        {"positions beyond",
         anchor_pipeline({"ming", "shen", "ziwei", "wuxingjv", "year_stem", "month", "hour"}, 7),
         "rule table too large: 12441600 positions, 8 steps"},
        // 600 steps over 12^5 positions; over 12^2 they are cheap.
        {"600 steps beyond", anchor_pipeline({"ming", "shen", "ziwei", "tianfu", "month"}, 600),
         "rule table too large: 248832 positions, 601 steps"},
        {"600 steps within", anchor_pipeline({"ming", "month"}, 600), test_support::kNoError},
        // 12^4 * 5 = 103680 positions: 647 steps make 67080960, 648 steps 67184640.
        {"steps just within", anchor_pipeline({"ming", "shen", "ziwei", "tianfu", "wuxingjv"}, 646),
         test_support::kNoError},
        {"steps beyond", anchor_pipeline({"ming", "shen", "ziwei", "tianfu", "wuxingjv"}, 647),
         "rule table too large: 103680 positions, 648 steps"},
    };
    // Each case is labelled with its name instead of the long generated rule text.
    for (const Case& c : cases) {
        EXPECT_EQ(compile_error(c.rule), c.message) << c.name;
    }
}

// Unlike a compiled table, a single evaluation returns the raw remainder, which can be negative.
TEST(RuntimeRuleTest, EvaluatesOneSetOfInputValues) {
    const JsonValue rule = parse_json(
        R"({"type": "lookup_offset", "anchor": "year_branch", "shift_anchor": "hour",
            "direction": "gender_shun_ni", "offset": 1,
            "table": {"zi": 0, "chou": 1, "yin": 2, "mao": 3, "chen": 4, "si": 5, "wu": 6,
                      "wei": 7, "shen": 8, "you": 9, "xu": 10, "hai": -20}})");
    std::vector<Source> inputs;
    // The inputs are collected under the "solar" boundary. The lookup anchor comes first, then the
    // shift anchor, then gender and stem for the gender-based direction.
    collect_rule_inputs(rule, "solar", inputs);
    ASSERT_EQ(inputs, (std::vector<Source>{Source::solar_year_branch, Source::solar_hour_branch,
                                           Source::birth_gender, Source::solar_year_stem}));
    struct Case {
        std::vector<std::uint8_t> values;
        std::int32_t result;
    };
    const Case cases[] = {
        {{2, 3, 0, 4}, 6},     // 2 + 3 + 1, forward
        {{2, 3, 0, 5}, 0},     // 2 - 3 + 1
        {{11, 5, 1, 1}, -2},   // (-20 + 5 + 1) rem 12 keeps its sign
        {{11, 11, 0, 1}, -6},  // (-20 - 11 + 1) rem 12
    };
    for (const Case& c : cases) {
        // The values are matched to `inputs` by position: year branch, hour, gender, year stem.
        EXPECT_EQ(evaluate_runtime_rule(rule, "solar", inputs, c.values), c.result);
    }
    // Three values for four inputs leave the year stem unread, so the evaluation refuses.
    EXPECT_EQ(error_message<RuleLoadError>([&] {
                  evaluate_runtime_rule(rule, "solar", inputs, std::vector<std::uint8_t>{2, 3, 0});
              }),
              "compiled rule is missing a required input");
    // A constant is not reduced; a pipeline reduces each partial sum but keeps its sign.
    const std::pair<const char*, std::int32_t> unanchored[] = {
        {R"({"type": "constant", "value": 25})", 25},
        {R"({"type": "pipeline", "steps": [{"type": "constant", "value": 25},
                                           {"type": "constant", "value": -10}]})",
         -9},
    };
    for (const auto& [text, value] : unanchored) {
        // With no inputs, both the source list and the value list are empty.
        EXPECT_EQ(evaluate_runtime_rule(parse_json(text), "lunar", {}, {}), value) << text;
    }
}

// The message of the RuleLoadError a field reader throws.
template <typename Read>
std::string read_error(const Read& read) {
    return error_message<RuleLoadError>(read);
}

// A number is accepted when it is integral and within the range of `int32_t`, so "3e0" and "-0"
// pass. The message uses the field path given by the caller.
TEST(RuleFieldReaderTest, IntegersMustBeIntegralAndFitIn32Bits) {
    struct Case {
        const char* json;
        bool valid;
        std::int32_t value;
    };
    const Case cases[] = {
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"3e0", true, 3},
        {"-0", true, 0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"0.5", false, 0},
        {"\"1\"", false, 0},
        {"null", false, 0},
    };
    // Invalid cases ignore `value` and check only the message built from the path "a.b".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const JsonValue value = parse_json(c.json);
        if (c.valid) {
            EXPECT_EQ(json_int(value, "p"), c.value);
        } else {
            EXPECT_EQ(read_error([&] { json_int(value, "a.b"); }), "a.b must be an integer");
        }
    }
}

// The blank check ignores whitespace, but the string comes back unchanged.
TEST(RuleFieldReaderTest, StringsMustNotBeBlankAndStayUntrimmed) {
    EXPECT_EQ(json_nonempty_string(parse_json(R"(" a\t")"), "p"), " a\t");
    EXPECT_EQ(read_error([] { json_nonempty_string(parse_json(R"(" \t\r\n")"), "k"); }),
              "k must not be empty");
    EXPECT_EQ(read_error([] { json_nonempty_string(parse_json("[]"), "k"); }),
              "k must be a string");
}

// A number is read as a star id from 0 to 65534. A string is read as a star key and kept
// untrimmed. Anything else is refused, and the message tells which check failed.
TEST(RuleFieldReaderTest, StarReferencesByIdOrByKey) {
    struct Case {
        const char* json;
        const char* message;  // null when the reference is valid
        bool by_id;
        StarId id;
        const char* key;
    };
    const Case cases[] = {
        {"0", nullptr, true, 0, ""},
        {"65534", nullptr, true, 65534, ""},
        {R"(" tan lang ")", nullptr, false, kNoStar, " tan lang "},
        {"65535", "s contains an invalid star id", false, kNoStar, ""},
        {"-1", "s contains an invalid star id", false, kNoStar, ""},
        {"1.5", "s must be an integer", false, kNoStar, ""},
        {"\"\"", "s must not be empty", false, kNoStar, ""},
        {"true", "s must be a string", false, kNoStar, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const JsonValue value = parse_json(c.json);
        // A refused reference is checked by its message only, since no `StarRef` comes back.
        if (c.message != nullptr) {
            EXPECT_EQ(read_error([&] { read_star_ref(value, "s"); }), c.message);
            continue;
        }
        const StarRef ref = read_star_ref(value, "s");
        EXPECT_EQ(ref.by_id, c.by_id);
        EXPECT_EQ(ref.id, c.id);
        EXPECT_EQ(ref.key, c.key);
    }
}

// With no "boundary" field, the inherited value is returned. That value is still checked, so
// "Lunar" is refused.
TEST(RuleFieldReaderTest, BoundaryIsInheritedUnlessGiven) {
    EXPECT_EQ(read_rule_boundary(parse_json("{}"), "solar"), "solar");
    EXPECT_EQ(read_rule_boundary(parse_json(R"({"boundary": "lunar"})"), "solar"), "lunar");
    EXPECT_EQ(read_error([] { read_rule_boundary(parse_json("{}"), "Lunar"); }),
              "unknown rule boundary 'Lunar'");
}

// The chart anchors (ming, shen, ziwei, tianfu, wuxingjv) give the same source under either
// boundary. Calendar anchors split into a lunar and a solar source. "body" and "day_number" are
// accepted as other names.
TEST(RuleFieldReaderTest, AnchorNamesMapUnderTheBoundary) {
    struct Case {
        const char* name;
        Source lunar;
        Source solar;
    };
    const Case cases[] = {
        {"ming", Source::anchor_life, Source::anchor_life},
        {"shen", Source::anchor_body, Source::anchor_body},
        {"body", Source::anchor_body, Source::anchor_body},
        {"ziwei", Source::anchor_ziwei, Source::anchor_ziwei},
        {"tianfu", Source::anchor_tianfu, Source::anchor_tianfu},
        {"wuxingjv", Source::anchor_bureau, Source::anchor_bureau},
        {"hour", Source::lunar_hour_branch, Source::solar_hour_branch},
        {"day", Source::lunar_day_index, Source::solar_day_index},
        {"day_number", Source::lunar_day_index, Source::solar_day_index},
        {"month", Source::lunar_month_index, Source::solar_month_index},
        {"year_stem", Source::lunar_year_stem, Source::solar_year_stem},
        {"year_branch", Source::lunar_year_branch, Source::solar_year_branch},
        {"month_stem", Source::lunar_month_stem, Source::solar_month_stem},
        {"month_branch", Source::lunar_month_branch, Source::solar_month_branch},
        {"zheng_kong", Source::lunar_zheng_kong, Source::solar_zheng_kong},
        {"fu_kong", Source::lunar_fu_kong, Source::solar_fu_kong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(anchor_input_source(c.name, "lunar"), c.lunar);
        EXPECT_EQ(anchor_input_source(c.name, "solar"), c.solar);
        // Anything but the exact word "solar" counts as lunar.
        EXPECT_EQ(anchor_input_source(c.name, "Solar"), c.lunar);
    }
    // Anchor names are matched exactly, so a trailing space makes the name unknown.
    EXPECT_EQ(read_error([] { anchor_input_source("hour ", "lunar"); }),
              "unsupported runtime rule anchor 'hour '");
}

// `add_rule_input` skips a source that is already listed. `required_input_value` finds a source's
// index in `inputs` and returns the value at that index.
TEST(RuleFieldReaderTest, InputListsKeepFirstMentionOrder) {
    std::vector<Source> inputs;
    add_rule_input(inputs, Source::anchor_ziwei);
    add_rule_input(inputs, Source::birth_gender);
    add_rule_input(inputs, Source::anchor_ziwei);
    ASSERT_EQ(inputs, (std::vector<Source>{Source::anchor_ziwei, Source::birth_gender}));
    const std::vector<std::uint8_t> values{7, 1};
    // birth_gender is at index 1, so the value is `values[1]`, which is 1.
    EXPECT_EQ(required_input_value(inputs, values, Source::birth_gender), 1);
    EXPECT_EQ(read_error([&] { required_input_value(inputs, values, Source::anchor_life); }),
              "compiled rule is missing a required input");
}

}  // namespace
}  // namespace morvek::ziwei
