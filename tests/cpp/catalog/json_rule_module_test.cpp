/*
 * Tests compile_json_rule_module, which takes a label and up to five JSON texts (natal stars, flow
 * stars, brightness, sihua and masters). It produces rule module data: star declarations with
 * compiled placement tables, brightness rows, sihua patches and two master tables. It also tests
 * normalize_module_label, the trimming applied to labels. Error cases compare the full
 * RuleLoadError message. Small helpers write the JSON, and one test merges a compiled module into
 * a context from ZiweiDataCatalog to see that its star is found by key.
 */
#include "ziwei_astrology/catalog/json_rule_module.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog_fixture.hpp"
#include "catalog/expect_error.hpp"
#include "ziwei_astrology/catalog/data_catalog.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"

namespace morvek::ziwei {
namespace {

using detail::ZiweiRuleModuleData;
using test_support::error_message;
using test_support::kNoError;

// A constant rule. Compiled, it yields a placement table with the single position 3.
constexpr const char* kRule = R"({"type": "constant", "value": 3})";

// A JSON array of twelve brightness levels, all `level` but the first.
std::string row(int first, int level = 0) {
    // For example, row(7) is "[7, 0, ...]" with eleven zeros after the 7, and row(-1, 6) is -1
    // followed by eleven 6s.
    std::string text = "[" + std::to_string(first);
    for (int branch = 1; branch < 12; ++branch) text += ", " + std::to_string(level);
    return text + "]";
}

std::string star(const std::string& key, const std::string& extra = "") {
    // `extra` is pasted in after the rule, so it must begin with a comma, as in R"(, "type":
    // "lucky")".
    return R"({"key": ")" + key + R"(", "rule": )" + kRule + extra + "}";
}

// Maps keys "0" to "11" to index + 100, so "3" maps to 103. `skipped` leaves one key out, and
// `extra_key` adds one more key with value 1.
std::string twelve_masters(int skipped = -1, const std::string& extra_key = "") {
    std::string table;
    for (int index = 0; index < 12; ++index) {
        if (index == skipped) continue;
        table += (table.empty() ? "\"" : ", \"") + std::to_string(index) +
                 "\": " + std::to_string(index + 100);
    }
    if (!extra_key.empty()) table += ", \"" + extra_key + "\": 1";
    return "{" + table + "}";
}

std::string compile_error(const JsonRuleModuleSource& source) {
    // Gives the RuleLoadError message, or kNoError when the module compiles. An exception of
    // another type escapes and fails the test.
    return error_message<RuleLoadError>([&] { compile_json_rule_module(source); });
}

const ZiweiRuleModuleData& data_of(const ZiweiRuleModule& module) { return module.data(); }

TEST(JsonRuleModuleTest, RefusesBadModulesWithTheirMessage) {
    struct Case {
        JsonRuleModuleSource source;
        std::string message;
    };
    // The cases show the order of checks and where text is trimmed. The label is trimmed before
    // the reserved-name check, whose match ignores case, yet reader faults show the label
    // untrimmed. A key of only blanks counts as empty, and a missing key is reported with its
    // index. `type` words are case sensitive, and brightness is a field only for flow stars. A key
    // declared in both star texts is found only after both compile, so the flow text's own fault
    // wins. "_comment" is refused inside a brightness group and as a sihua stem. Master keys "012"
    // and "12" are refused.
    const Case cases[] = {
        // The label is examined before any text.
        {{.label = " \t", .stars_json = "["}, "rule module label must not be empty"},
        {{.label = "  Option2\n"}, "custom JSON label is reserved by a built-in option: Option2"},
        {{.label = "OPTION4"}, "custom JSON label is reserved by a built-in option: OPTION4"},
        // Faults of the reader carry the label as given.
        {{.label = " m ", .stars_json = "  "},
         "JSON rule module ' m ': JSON byte 2: expected value"},
        {{.label = "m", .masters_json = "{\"a\":1,\"a\":2}"},
         "JSON rule module 'm': JSON byte 12: duplicate object key 'a'"},
        {{.label = "m", .stars_json = "{}"}, "starsJson must be an array"},
        {{.label = "m", .flow_json = "{}"}, "flowJson must be an array"},
        {{.label = "m", .brightness_json = "[]"}, "brightnessJson must be an object"},
        {{.label = "m", .sihua_json = "[]"}, "sihuaJson must be an object"},
        {{.label = "m", .masters_json = "1"}, "mastersJson must be an object"},
        // Declarations.
        {{.label = "m", .stars_json = "[1]"}, "star must be an object"},
        {{.label = "m", .stars_json = "[" + star("x", R"(, "brightness": [])") + "]"},
         "unknown natal star field 'brightness'"},
        {{.label = "m", .flow_json = "[" + star("x", R"(, "Rule": 1)") + "]"},
         "unknown flow star field 'Rule'"},
        {{.label = "m", .stars_json = "[" + star("a") + R"(, {"rule": {}}])"},
         "star[1].key is required"},
        {{.label = "m", .stars_json = R"([{"key": " ", "rule": {}}])"},
         "star.key must not be empty"},
        {{.label = "m", .stars_json = R"([{"key": 1, "rule": {}}])"}, "star.key must be a string"},
        {{.label = "m", .stars_json = "[" + star("x", R"(, "type": "Major")") + "]"},
         "unknown star category 'Major'"},
        {{.label = "m", .stars_json = "[" + star("x", R"(, "category": 2)") + "]"},
         "star.category must be a string"},
        {{.label = "m", .stars_json = "[" + star("x") + ", " + star("x") + "]"},
         "duplicate star declaration 'x'"},
        {{.label = "m", .stars_json = R"([{"key": "x"}])"}, "x.rule is required"},
        {{.label = "m",
          .stars_json = R"([{"key": "x", "rule": {"type": "constant", "value": "3"}}])"},
         "value must be an integer"},
        // A key of both texts is found only after both compiled.
        {{.label = "m", .stars_json = "[" + star("x") + "]", .flow_json = "[" + star("x") + "]"},
         "duplicate star declaration 'x'"},
        {{.label = "m",
          .stars_json = "[" + star("x") + "]",
          .flow_json = "[" + star("x") + R"(, {"key": "y"}])"},
         "y.rule is required"},
        // A flow star's own brightness.
        {{.label = "m", .flow_json = "[" + star("x", R"(, "brightness": {})") + "]"},
         "x.brightness must be an array"},
        {{.label = "m", .flow_json = "[" + star("x", R"(, "brightness": [1, 2])") + "]"},
         "x.brightness must contain 12 values"},
        {{.label = "m", .flow_json = "[" + star("x", ", \"brightness\": " + row(7)) + "]"},
         "brightness must be in -1..6"},
        {{.label = "m",
          .flow_json =
              "[" + star("x", R"(, "brightness": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, true])") + "]"},
         "brightness must be an integer"},
        // The brightness text.
        {{.label = "m", .brightness_json = R"({"static_stars": []})"},
         "brightness table must be an object"},
        {{.label = "m", .brightness_json = R"({"flow_stars": 1})"},
         "brightness table must be an object"},
        {{.label = "m", .brightness_json = R"({"a": {}})"}, "a brightness must be an array"},
        {{.label = "m", .brightness_json = R"({"a": [1]})"}, "a brightness must contain 12 values"},
        {{.label = "m", .brightness_json = R"({"static_stars": {"_comment": "x"}})"},
         "_comment brightness must be an array"},
        {{.label = "m", .brightness_json = "{\"a\": " + row(-2) + "}"},
         "brightness must be in -1..6"},
        {{.label = "m", .brightness_json = R"({"a": [0, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]})"},
         "brightness must be an integer"},
        // The sihua text.
        {{.label = "m", .sihua_json = R"({"Jia": {"lu": 1}})"}, "unknown sihua stem 'Jia'"},
        {{.label = "m", .sihua_json = R"({"_comment": "x"})"}, "unknown sihua stem '_comment'"},
        {{.label = "m", .sihua_json = R"({"jia": []})"}, "sihua.jia must be an object"},
        {{.label = "m", .sihua_json = R"({"jia": {"lu": "a", "cai": "b"}})"},
         "unknown sihua.jia field 'cai'"},
        {{.label = "m", .sihua_json = R"({"gui": {}})"}, "sihua.gui is empty"},
        {{.label = "m", .sihua_json = R"({"jia": {"ke": -1}})"},
         "sihua.jia.ke contains an invalid star id"},
        {{.label = "m", .sihua_json = R"({"yi": {"ji": ""}})"}, "sihua.yi.ji must not be empty"},
        // The masters text.
        {{.label = "m", .masters_json = R"({"ming": {}})"}, "unknown mastersJson field 'ming'"},
        {{.label = "m", .masters_json = R"({"ming_zhu": []})"}, "ming_zhu must be an object"},
        {{.label = "m", .masters_json = R"({"shen_zhu": {"tables": {}}})"},
         "unknown shen_zhu field 'tables'"},
        {{.label = "m", .masters_json = R"({"ming_zhu": {"boundary": "civil"}})"},
         "ming_zhu.boundary must be 'lunar' or 'solar'"},
        {{.label = "m", .masters_json = R"({"ming_zhu": {"boundary": 1}})"},
         "ming_zhu.boundary must be a string"},
        {{.label = "m", .masters_json = R"({"ming_zhu": {}})"}, "ming_zhu.table is required"},
        {{.label = "m", .masters_json = R"({"ming_zhu": {"table": []}})"},
         "ming_zhu.table must be an object"},
        {{.label = "m",
          .masters_json = R"({"ming_zhu": {"table": )" + twelve_masters(-1, "012") + "}}"},
         "unknown master table key '012'"},
        {{.label = "m",
          .masters_json = R"({"ming_zhu": {"table": )" + twelve_masters(-1, "12") + "}}"},
         "unknown master table key '12'"},
        {{.label = "m", .masters_json = R"({"ming_zhu": {"table": )" + twelve_masters(7) + "}}"},
         "ming_zhu.table.7 is required"},
        {{.label = "m",
          .masters_json = R"({"shen_zhu": {"table": {"0": 1, "1": 1, "2": 1, "3": 65535}}})"},
         "shen_zhu.table.3 contains an invalid star id"},
    };
    for (const Case& c : cases) {
        // The message doubles as the trace label, so a failure names its case.
        SCOPED_TRACE(c.message);
        EXPECT_EQ(compile_error(c.source), c.message);
    }
}

TEST(JsonRuleModuleTest, ModuleOfEmptyTextsHasOnlyItsLabel) {
    // The label, wrapped in CR, LF, spaces and a tab, is trimmed to "my module". With every text
    // empty nothing else is filled, and the master modes keep their defaults: life_palace for the
    // life table and year_branch for the body table.
    const ZiweiRuleModule module = compile_json_rule_module({.label = "\r\n my module\t"});
    const ZiweiRuleModuleData& data = data_of(module);
    EXPECT_EQ(data.label, "my module");
    EXPECT_TRUE(data.declarations.empty());
    EXPECT_TRUE(data.natal_placements.empty() && data.flow_placements.empty());
    EXPECT_TRUE(data.brightness_rows.empty() && data.sihua_patches.empty());
    EXPECT_EQ(data.life_master_given, 0);
    EXPECT_EQ(data.body_master_given, 0);
    EXPECT_EQ(data.life_master_mode, MasterIndexMode::life_palace);
    EXPECT_EQ(data.body_master_mode, MasterIndexMode::year_branch);
}

TEST(JsonRuleModuleTest, LabelsReservedOnlyForTheFourBuiltInOptions) {
    // Only option1 to option4, in any case, are reserved. Near names such as option5, Option0,
    // option12 or xoption1 compile and keep the label unchanged.
    for (const char* label : {"option5", "option12", "options", "Option0", "optiom1", "xoption1"}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(data_of(compile_json_rule_module({.label = label})).label, label);
    }
}

TEST(JsonRuleModuleTest, DeclaresStarsWithTheirCompiledRules) {
    const ZiweiRuleModule module = compile_json_rule_module({
        .label = "m",
        .stars_json =
            "[" + star("x") + ", " + star(" b ", R"(, "type": "lucky", "category": "major")") + "]",
        .flow_json =
            "[" + star("f", R"(, "category": "bad", "_comment": "c")") + ", " + star("g") + "]",
    });
    const ZiweiRuleModuleData& data = data_of(module);
    struct Expected {
        const char* key;
        StarCategory category;
        bool category_given;
        bool natal;
    };
    // Keys keep their spaces, as " b " shows. When both `type` and `category` are given, as for "
    // b ", the category follows `type`. "bad" reads as malefic. Without a category word, a natal
    // star is other and a flow star is cycle, with category_given false. A "_comment" field on a
    // flow star is accepted.
    const Expected expected[] = {
        {"x", StarCategory::other, false, true},
        {" b ", StarCategory::lucky, true, true},
        {"f", StarCategory::malefic, true, false},
        {"g", StarCategory::cycle, false, false},
    };
    ASSERT_EQ(data.declarations.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(data.declarations[i].key, expected[i].key);
        EXPECT_EQ(data.declarations[i].category, expected[i].category);
        EXPECT_EQ(data.declarations[i].category_given, expected[i].category_given);
        EXPECT_EQ(data.declarations[i].natal, expected[i].natal);
        const auto& placements = expected[i].natal ? data.natal_placements : data.flow_placements;
        ASSERT_TRUE(placements.contains(expected[i].key));
        const PlacementTable& table = placements.at(expected[i].key);
        // A compiled table is found by star key but has no star id yet (kNoStar) and no inputs.
        // Its positions are the {3} of the constant rule.
        EXPECT_EQ(table.star, kNoStar);
        EXPECT_TRUE(table.inputs.empty());
        EXPECT_EQ(table.positions, std::vector<std::uint8_t>{3});
    }
    // Each star went into the map for its own side: two natal and two flow.
    EXPECT_EQ(data.natal_placements.size(), 2u);
    EXPECT_EQ(data.flow_placements.size(), 2u);
}

// A star key beyond the basic plane, escaped as a surrogate pair or written
// raw, is its UTF-8 bytes: the module keeps its table and brightness under
// them whichever text spells it which way, a message shows them, and a
// context finds the star by them.
TEST(JsonRuleModuleTest, StarKeysBeyondTheBasicPlaneAreTheirUtf8) {
    struct Case {
        const char* escaped;
        std::string utf8;
    };
    const Case cases[] = {
        {R"(\ud840\udc0b)", "\xF0\xA0\x80\x8B"},  // U+2000B
        {R"(\udbff\udfff)", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
    };
    // A catalog from the minimal profile supplies the snapshot that the module is merged into.
    const ZiweiDataCatalog catalog(test_support::minimal_profile_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        // The star is declared in one spelling and its brightness row keyed in the other, then the
        // other way round.
        const std::pair<std::string, std::string> spellings[] = {{c.escaped, c.utf8},
                                                                 {c.utf8, c.escaped}};
        for (const auto& [declared, row_key] : spellings) {
            const ZiweiRuleModule module = compile_json_rule_module({
                .label = "m",
                .stars_json = "[" + star(declared) + "]",
                .brightness_json = "{\"" + row_key + "\": " + row(5) + "}",
            });
            const ZiweiRuleModuleData& data = data_of(module);
            EXPECT_EQ(data.declarations.at(0).key, c.utf8);
            EXPECT_TRUE(data.natal_placements.contains(c.utf8));
            EXPECT_TRUE(data.brightness_rows.contains(c.utf8));

            // A context finds the star by the bytes, with its row and table.
            const auto merge = [&] {
                // An empty selection, with a rule set holding only this module.
                const ZiweiContext context =
                    catalog.create_context({}, ZiweiRuleSet().with_module(module));
                StarId id = kNoStar;
                ASSERT_TRUE(context.registry().find(c.utf8, &id));
                EXPECT_EQ(context.registry().at(id).key, c.utf8);
                // row(5) starts with 5, so the merged brightness row of the star reads 5 at index
                // 0.
                EXPECT_EQ(context.tables().brightness_rows[id][0], 5);
                const auto& tables = context.tables().natal_tables;
                const auto table =
                    std::find_if(tables.begin(), tables.end(),
                                 [id](const PlacementTable& t) { return t.star == id; });
                ASSERT_NE(table, tables.end());
                EXPECT_EQ(table->positions, std::vector<std::uint8_t>{3});
            };
            // The merge refuses a brightness row of no star.
            EXPECT_EQ(error_message<RuleLoadError>(merge), kNoError);
        }
        // Either spelling after the other declares the star twice.
        const std::string twice = "duplicate star declaration '" + c.utf8 + "'";
        // The escaped and raw spellings are the same key, so the second is a duplicate, and the
        // message shows the UTF-8 bytes. The same holds across stars_json and flow_json.
        EXPECT_EQ(compile_error({.label = "m",
                                 .stars_json = "[" + star(c.escaped) + ", " + star(c.utf8) + "]"}),
                  twice);
        EXPECT_EQ(compile_error({.label = "m",
                                 .stars_json = "[" + star(c.utf8) + "]",
                                 .flow_json = "[" + star(c.escaped) + "]"}),
                  twice);
    }
}

TEST(JsonRuleModuleTest, ReadsEveryCategoryWordOfRuleModules) {
    const char* const words[] = {"major",   "lucky",       "minor",        "bad",
                                 "malefic", "cycle",       "boshi12",      "suijian12",
                                 "other",   "jiangqian12", "changsheng12", "custom"};
    std::string flow_json;
    for (const char* word : words) {
        // Each word is both the key and the `type`, so keys stay distinct and the declarations
        // come back in text order.
        flow_json += std::string(flow_json.empty() ? "[" : ", ") +
                     star(word, R"(, "type": ")" + std::string(word) + "\"");
    }
    const ZiweiRuleModule module =
        compile_json_rule_module({.label = "m", .flow_json = flow_json + "]"});
    std::vector<StarCategory> categories;
    for (const StarDeclaration& declaration : data_of(module).declarations) {
        categories.push_back(declaration.category);
    }
    using C = StarCategory;
    // The twelve words fold into five categories: "bad" reads as malefic, boshi12, suijian12,
    // jiangqian12 and changsheng12 as cycle, and custom as other.
    EXPECT_EQ(categories, (std::vector<StarCategory>{C::major, C::lucky, C::minor, C::malefic,
                                                     C::malefic, C::cycle, C::cycle, C::cycle,
                                                     C::other, C::cycle, C::cycle, C::other}));
}

TEST(JsonRuleModuleTest, LaterBrightnessRowsReplaceEarlierOnes) {
    // Rows come from four sources: the static_stars group, the flow_stars group, top-level keys
    // and a flow star's own brightness.
    const ZiweiRuleModule module = compile_json_rule_module({
        .label = "m",
        .brightness_json = "{\"static_stars\": {\"a\": " + row(1) + ", \"b\": " + row(1) +
                           ", \"s\": " + row(1) + "}, " + "\"flow_stars\": {\"a\": " + row(2) +
                           ", \"b\": " + row(2) + ", \"f\": " + row(2) + "}, " +
                           "\"a\": " + row(3) + ", \"_comment\": 1, \"brightness_labels\": 2}",
        .flow_json = "[" + star("f", ", \"brightness\": " + row(-1, 6)) + ", " +
                     star("own", ", \"brightness\": " + row(-1, 6)) + "]",
    });
    const ZiweiRuleModuleData& data = data_of(module);
    std::vector<std::string> keys;
    for (const auto& [key, levels] : data.brightness_rows) keys.push_back(key);
    // One row per key, in key order, whichever source named it.
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "f", "own", "s"}));
    // "a" takes the top-level 3 over both groups. "b" takes flow_stars 2 over static_stars 1, and
    // "f" takes flow_stars 2 over its own -1 row. The top-level "_comment" and "brightness_labels"
    // keys hold numbers, yet compiling does not fail.
    EXPECT_EQ(data.brightness_rows.at("a")[0], 3);
    EXPECT_EQ(data.brightness_rows.at("b")[0], 2);
    EXPECT_EQ(data.brightness_rows.at("f")[0], 2);
    EXPECT_EQ(data.brightness_rows.at("s")[0], 1);
    // "own" is named by no table, so it keeps the row from its flow declaration.
    const BrightnessRow own = data.brightness_rows.at("own");
    EXPECT_EQ(own[0], -1);
    EXPECT_EQ(own[11], 6);
}

TEST(JsonRuleModuleTest, SihuaPatchesKeepOnlyTheTransformsGiven) {
    const ZiweiRuleModule module = compile_json_rule_module(
        {.label = "m",
         .sihua_json = R"({"jia": {"lu": 3, "ji": " tan lang "}, "gui": {"ke": "k"}})"});
    const ZiweiRuleModuleData& data = data_of(module);
    ASSERT_EQ(data.sihua_patches.size(), 2u);
    const SihuaPatch& jia = data.sihua_patches.at("jia");
    // lu fills slot 0 and ji fills slot 3. The key " tan lang " keeps its spaces.
    EXPECT_EQ(jia.present, (std::array<bool, 4>{true, false, false, true}));
    EXPECT_TRUE(jia.refs[0].by_id);
    EXPECT_EQ(jia.refs[0].id, 3);
    EXPECT_FALSE(jia.refs[3].by_id);
    EXPECT_EQ(jia.refs[3].key, " tan lang ");
    // For gui, ke fills slot 2.
    EXPECT_EQ(data.sihua_patches.at("gui").present,
              (std::array<bool, 4>{false, false, true, false}));
}

TEST(JsonRuleModuleTest, MasterTablesSetTheirSideAndMode) {
    struct Case {
        std::string masters_json;
        std::uint8_t life_given;
        std::uint8_t body_given;
        MasterIndexMode life_mode;
        MasterIndexMode body_mode;
    };
    // A table with only shen_zhu sets the body side as given, and one with only ming_zhu sets the
    // life side, with a top-level "_comment" accepted. Boundary words switch the modes to
    // lunar_year_branch and solar_year_branch. A table without a boundary keeps the default mode.
    const Case cases[] = {
        {R"({"shen_zhu": {"table": )" + twelve_masters() + "}}", 0, 1, MasterIndexMode::life_palace,
         MasterIndexMode::year_branch},
        {R"({"ming_zhu": {"table": )" + twelve_masters() + "}, \"_comment\": \"\"}", 1, 0,
         MasterIndexMode::life_palace, MasterIndexMode::year_branch},
        {R"({"ming_zhu": {"boundary": "lunar", "table": )" + twelve_masters() +
             R"(}, "shen_zhu": {"boundary": "solar", "_comment": 0, "table": )" + twelve_masters() +
             "}}",
         1, 1, MasterIndexMode::lunar_year_branch, MasterIndexMode::solar_year_branch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.masters_json);
        const ZiweiRuleModule module =
            compile_json_rule_module({.label = "m", .masters_json = c.masters_json});
        const ZiweiRuleModuleData& data = data_of(module);
        EXPECT_EQ(data.life_master_given, c.life_given);
        EXPECT_EQ(data.body_master_given, c.body_given);
        EXPECT_EQ(data.life_master_mode, c.life_mode);
        EXPECT_EQ(data.body_master_mode, c.body_mode);
        // Checks the body table when one was given, otherwise the life table. Each entry is by id
        // and holds index + 100 from twelve_masters().
        const auto& masters = c.body_given ? data.body_masters : data.life_masters;
        for (std::size_t index = 0; index < masters.size(); ++index) {
            EXPECT_TRUE(masters[index].by_id);
            EXPECT_EQ(masters[index].id, index + 100);
        }
    }
}

TEST(NormalizeModuleLabelTest, TrimsOnlyTheFourBlankBytes) {
    // Space, tab, CR and LF are trimmed from both ends. Inner blanks stay, and a vertical tab is
    // not trimmed.
    EXPECT_EQ(normalize_module_label(" \t\r\na b\n"), "a b");
    EXPECT_EQ(normalize_module_label("\va\v"), "\va\v");
    // A label made only of trimmed bytes throws.
    EXPECT_EQ(error_message<RuleLoadError>([] { normalize_module_label("\r\n"); }),
              "rule module label must not be empty");
}

}  // namespace
}  // namespace morvek::ziwei
