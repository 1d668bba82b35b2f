/*
 * Tests how rule modules given as JSON are compiled and merged into a copy of a catalog's snapshot
 * when a context is created. A module adds stars, placement and brightness rows, and sihua and
 * master patches, all stored as options under its trimmed label. The catalog's defaults stay
 * unless a selection names that label, except for stars the module adds, whose defaults become the
 * label. Faults surface as RuleLoadError messages starting with the label, and the catalog's own
 * snapshot and other contexts are checked to stay untouched; cases that need an edited catalog
 * build one from a ScratchCatalog copy.
 */
#include "ziwei_astrology/catalog/rule_module_merge.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/catalog_fixture.hpp"
#include "catalog/expect_error.hpp"
#include "ziwei_astrology/catalog/catalog_keys.hpp"
#include "ziwei_astrology/catalog/data_catalog.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"

namespace morvek::ziwei {
namespace {

using detail::table_key;
using detail::ZiweiCatalogSnapshot;
using test_support::catalog_fixture_path;
using test_support::error_message;
using test_support::expect_error;
using test_support::kNoError;
using test_support::minimal_profile_path;
using test_support::ScratchCatalog;

// The minimal catalog: natal ziwei 0, tianji 1, the life stages 2..13, then the
// flow star liu_lucun 14.
constexpr std::uint64_t kCatalogStars = 15;
// Registry ids of the two named stars in the minimal catalog, used to build expected rows.
constexpr StarId kZiwei = 0;
constexpr StarId kTianji = 1;

// Places a star at branch 3 whatever the chart; its compiled table has no inputs and a single
// position, as the selected ziwei table shows.
constexpr const char* kConstantRule = R"({"type": "constant", "value": 3})";
// Places a star two branches past the ziwei anchor, wrapping at 12: ziwei 11 gives branch 1.
constexpr const char* kZiweiPlusTwoRule = R"({"type": "anchor_offset", "anchor": "ziwei", "offset": 2})";

// Builds one star object; extra is spliced in right after the rule, so it must start with a comma,
// for example to add a category, type or brightness member.
std::string star(const std::string& key, const std::string& rule = kConstantRule,
                 const std::string& extra = "") {
    return R"({"key": ")" + key + R"(", "rule": )" + rule + extra + "}";
}

// A master table giving `first` at index 0 and `rest` everywhere else.
std::string master_table(const std::string& first, const std::string& rest,
                         const std::string& boundary = "") {
    // first and rest are inserted as raw JSON, so a star key must arrive quoted and a numeric id
    // bare; master_table("0", "1", "lunar") gives {"boundary": "lunar", "table": {"0": 0, "1": 1,
    // ..., "11": 1}}.
    std::string table = R"({"0": )" + first;
    for (int index = 1; index < 12; ++index) table += ", \"" + std::to_string(index) + "\": " + rest;
    const std::string boundary_member = boundary.empty() ? "" : R"("boundary": ")" + boundary + "\", ";
    return "{" + boundary_member + R"("table": )" + table + "}}";
}

// The expected row for a master_table built from the same two stars.
std::array<StarId, 12> first_and_rest(StarId first, StarId rest) {
    std::array<StarId, 12> stars;
    stars.fill(rest);
    stars[0] = first;
    return stars;
}

ZiweiRuleSet rule_set(std::initializer_list<JsonRuleModuleSource> sources) {
    ZiweiRuleSet set;
    for (const JsonRuleModuleSource& source : sources) set = set.with_module(compile_json_rule_module(source));
    return set;
}

// Unlike rule_set, keeps the compiled modules as a plain list, so two modules with one label can
// reach merge_rule_modules.
std::vector<ZiweiRuleModule> module_list(std::initializer_list<JsonRuleModuleSource> sources) {
    std::vector<ZiweiRuleModule> modules;
    for (const JsonRuleModuleSource& source : sources) modules.push_back(compile_json_rule_module(source));
    return modules;
}

// One row per stem, each in the order lu, quan, ke, ji, so whole sihua tables compare in one
// check.
std::array<std::array<StarId, 4>, 10> sihua_of(const ZiweiContext& context) {
    std::array<std::array<StarId, 4>, 10> rows;
    for (std::size_t stem = 0; stem < rows.size(); ++stem) rows[stem] = context.tables().sihua_rows[stem].in_order();
    return rows;
}

// The compiled placement table of one star, natal or flow.
const PlacementTable& table_of(const ZiweiContext& context, std::string_view key) {
    StarId id = kNoStar;
    // Throws on an unknown key or a star with no table, which gtest reports as a failure, rather
    // than returning a reference to nothing.
    if (!context.registry().find(key, &id)) throw std::out_of_range("no star " + std::string(key));
    const CompiledTables& tables = context.tables();
    for (const auto* list : {&tables.natal_tables, &tables.flow_tables}) {
        for (const PlacementTable& table : *list) {
            if (table.star == id) return table;
        }
    }
    throw std::out_of_range("no table for " + std::string(key));
}

class RuleModuleMerge : public ::testing::Test {
protected:
    // Returns the RuleLoadError message that create_context throws; the cases in
    // LaterModulesNameEarlierStarsByKeyOnly compare against kNoError where the merge must succeed.
    std::string merge_error(const ZiweiRuleSet& modules, const OptionSelection& selection = {}) const {
        return error_message<RuleLoadError>([&] { catalog.create_context(selection, modules); });
    }

    // Loaded anew for each test from the minimal profile, so snapshot checks start from the
    // unmerged catalog.
    ZiweiDataCatalog catalog{minimal_profile_path()};
};

TEST_F(RuleModuleMerge, ANewNatalStarIsAppendedAndTakesTheModuleOptions) {
    const ZiweiRuleModule module =
        compile_json_rule_module({.label = "extra", .stars_json = "[" + star("huo", kZiweiPlusTwoRule) + "]"});
    // merge_rule_modules works on the snapshot itself and returns the merged copy; huo gets id 15,
    // after the flow star liu_lucun at 14, while the natal count grows from the 14 catalog natal
    // stars to 15.
    const auto merged = detail::merge_rule_modules(catalog.current_snapshot(), {module});
    ASSERT_EQ(merged->registry.size(), kCatalogStars + 1);
    const StarEntry& added = merged->registry.at(kCatalogStars);
    EXPECT_EQ(added.key, "huo");
    EXPECT_TRUE(added.is_natal);
    EXPECT_EQ(added.category, StarCategory::other);
    EXPECT_EQ(merged->natal_star_count, 15u);
    EXPECT_EQ(merged->module_star_keys, (std::set<std::string>{"huo"}));
    EXPECT_EQ(merged->defaults.placement.at("huo"), "extra");
    EXPECT_EQ(merged->defaults.brightness.at("huo"), "extra");
    // A star without a brightness row gets -1 in all twelve places.
    BrightnessRow no_levels;
    no_levels.fill(-1);
    EXPECT_EQ(merged->brightness_rows.at(table_key("huo", "extra")), no_levels);
    EXPECT_EQ(merged->placement_tables.at(table_key("huo", "extra")).star, kCatalogStars);

    // An empty selection places the star by the module's rule.
    const ZiweiContext context = catalog.create_context({}, rule_set({{.label = "extra",
        .stars_json = "[" + star("huo", kZiweiPlusTwoRule) + "]"}}));
    EXPECT_EQ(context.tables().natal_star_count, 15u);
    EXPECT_EQ(context.tables().natal_flags[kCatalogStars], 1);
    EXPECT_EQ(context.tables().brightness_rows[kCatalogStars], no_levels);
    const PlacementTable& huo = table_of(context, "huo");
    ASSERT_EQ(huo.inputs, std::vector<RuleInputSource>{RuleInputSource::anchor_ziwei});
    // Each ziwei branch maps to that branch plus 2, wrapping: ziwei 10 gives 0.
    for (std::size_t ziwei = 0; ziwei < 12; ++ziwei) EXPECT_EQ(huo.positions[ziwei], (ziwei + 2) % 12);
    EXPECT_EQ(context.resolved_selection().placement.at("huo"), "extra");
    EXPECT_EQ(context.resolved_selection().brightness.at("huo"), "extra");
    EXPECT_TRUE(context.is_consistent());
}

TEST_F(RuleModuleMerge, AddedStarsGetTheirGivenBrightnessOrNoLevels) {
    // The flow star's own row is replaced by the brightness text's row for it.
    const std::string flow_row = R"(, "brightness": [6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6])";
    // Ids follow declaration order: lit 15, dark 16, liu_lit 17, liu_own 18, giving 16 natal stars
    // and three flow tables counting liu_lucun. liu_lit's brightness text row of 1s replaces its
    // own row of 6s; liu_own has no text row and keeps its 6s, and dark has neither and gets -1.
    const ZiweiContext context = catalog.create_context(
        {}, rule_set({{.label = "extra",
                       .stars_json = "[" + star("lit") + ", " + star("dark") + "]",
                       .brightness_json = R"({"lit": [0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1],
                                              "liu_lit": [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1]})",
                       .flow_json = "[" +
                                    star("liu_lit", R"({"type": "anchor_offset", "anchor": "year_branch"})",
                                         flow_row) +
                                    ", " + star("liu_own", R"({"type": "constant"})", flow_row) + "]"}}));
    struct Case {
        const char* key;
        BrightnessRow levels;
        bool natal;
    };
    const Case cases[] = {
        {"lit", {0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1}, true},
        {"dark", {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, true},
        {"liu_lit", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, false},
        {"liu_own", {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6}, false},
    };
    for (const Case& c : cases) {
        StarId id = kNoStar;
        ASSERT_TRUE(context.registry().find(c.key, &id)) << c.key;
        EXPECT_EQ(context.tables().brightness_rows[id], c.levels) << c.key;
        EXPECT_EQ(context.registry().at(id).is_natal, c.natal) << c.key;
        // Added natal stars take category other and added flow stars take cycle.
        EXPECT_EQ(context.registry().at(id).category, c.natal ? StarCategory::other : StarCategory::cycle)
            << c.key;
    }
    // Stars take ids in declaration order: natal ones, then flow ones.
    EXPECT_EQ(context.registry().at(kCatalogStars + 2).key, "liu_lit");
    EXPECT_EQ(context.tables().natal_star_count, 16u);
    EXPECT_EQ(context.tables().flow_tables.size(), 3u);
    // An anchor_offset rule on year_branch with no offset compiles to a table over the lunar year
    // branch.
    EXPECT_EQ(table_of(context, "liu_lit").inputs,
              std::vector<RuleInputSource>{RuleInputSource::lunar_year_branch});
}

TEST_F(RuleModuleMerge, ARedeclaredCatalogStarKeepsItsDefaultsUntilSelected) {
    // Same scope; the category may be left out or repeated.
    const ZiweiRuleSet modules = rule_set(
        {{.label = "alt",
          .stars_json = "[" + star("ziwei") + ", " + star("tianji", kConstantRule, R"(, "type": "major")") + "]",
          .brightness_json = R"({"ziwei": [6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6]})"}});
    // Redeclaring two catalog stars adds only options: the registry keeps its 15 stars and the
    // defaults stay option1.
    const ZiweiContext plain = catalog.create_context();
    const ZiweiContext merged = catalog.create_context({}, modules);
    EXPECT_EQ(merged.registry().size(), kCatalogStars);
    EXPECT_EQ(merged.resolved_selection().placement.at("ziwei"), "option1");
    EXPECT_EQ(merged.resolved_selection().brightness.at("ziwei"), "option1");
    EXPECT_EQ(table_of(merged, "ziwei").positions, table_of(plain, "ziwei").positions);
    EXPECT_EQ(merged.tables().brightness_rows[kZiwei], plain.tables().brightness_rows[kZiwei]);

    OptionSelection selection;
    selection.placement = {{"ziwei", "alt"}};
    selection.brightness = {{"ziwei", "alt"}};
    // With the label selected, ziwei's table becomes the constant rule's: no inputs, one position,
    // branch 3; its brightness comes from the module's row of 6s.
    const ZiweiContext chosen = catalog.create_context(selection, modules);
    EXPECT_TRUE(table_of(chosen, "ziwei").inputs.empty());
    EXPECT_EQ(table_of(chosen, "ziwei").positions, std::vector<std::uint8_t>{3});
    EXPECT_EQ(chosen.tables().brightness_rows[kZiwei][0], 6);
    // Only what the selection names moves.
    EXPECT_EQ(table_of(chosen, "tianji").positions, table_of(plain, "tianji").positions);
}

TEST_F(RuleModuleMerge, RefusesModulesThatContradictTheCatalog) {
    struct Case {
        JsonRuleModuleSource source;
        std::string message;
    };
    // Each message is the label, the star or member, then the fault: scope may not move between
    // natal and flow, a catalog category may not be replaced, and brightness keys must name known
    // stars.
    const Case cases[] = {
        {{.label = "m", .flow_json = "[" + star("ziwei") + "]"}, "m: ziwei: cannot change natal/flow scope"},
        {{.label = "m", .stars_json = "[" + star("liu_lucun") + "]"},
         "m: liu_lucun: cannot change natal/flow scope"},
        {{.label = "m", .stars_json = "[" + star("ziwei", kConstantRule, R"(, "category": "lucky")") + "]"},
         "m: ziwei: cannot replace a catalog star category"},
        {{.label = "m", .brightness_json = R"({"nobody": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]})"},
         "m: brightness.nobody: unknown star key"},
    };
    const auto snapshot = catalog.current_snapshot();
    for (const Case& c : cases) {
        EXPECT_EQ(merge_error(rule_set({c.source})), c.message);
    }
    // Every refused merge leaves the catalog pointing at the same snapshot with its 15 stars.
    EXPECT_EQ(catalog.current_snapshot(), snapshot);
    EXPECT_EQ(snapshot->registry.size(), kCatalogStars);
}

// The label clashes with an option of each component in turn.
TEST(RuleModuleLabel, MustNotNameAnExistingOption) {
    struct Case {
        const char* file;
        const char* entry;
        bool in_array;  // inserted into the file's inline array, else appended
    };
    // Each entry defines an option named extra in one component file of a scratch copy.
    const Case cases[] = {
        {"placements.toml",
         R"({ star = "ziwei", option = "extra", inputs = ["anchor.ziwei"], shape = [12], positions = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11] },)",
         true},
        {"brightness.toml", R"({ star = "ziwei", option = "extra", values = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0] },)",
         true},
        {"sihua.toml", R"({ stem = "yi", option = "extra", lu = "ziwei", quan = "ziwei", ke = "ziwei", ji = "ziwei" },)",
         true},
        {"masters.toml",
         "[[masters]]\noption = \"extra\"\nlife = [\"ziwei\", \"ziwei\", \"ziwei\", \"ziwei\", \"ziwei\", \"ziwei\", "
         "\"ziwei\", \"ziwei\", \"ziwei\", \"ziwei\", \"ziwei\", \"ziwei\"]\nbody = [\"ziwei\", \"ziwei\", \"ziwei\", "
         "\"ziwei\", \"ziwei\", \"ziwei\", \"ziwei\", \"ziwei\", \"ziwei\", \"ziwei\", \"ziwei\", \"ziwei\"]\n",
         false},
    };
    // The clash is found before the module's stars are looked at.
    const ZiweiRuleSet modules = rule_set({{.label = " extra ", .flow_json = "[" + star("ziwei") + "]"}});
    // The label " extra " is trimmed before the clash check, so it meets the option extra in each
    // file; its flow ziwei, which would fail on scope, is never reached.
    for (const Case& c : cases) {
        const ScratchCatalog scratch;
        std::string text = scratch.read(c.file);
        if (c.in_array) {
            // The entry goes just before the file's last ']', which closes the inline array it
            // joins.
            text.insert(text.rfind(']'), std::string(c.entry) + "\n");
        } else {
            text += c.entry;
        }
        scratch.write(c.file, text);
        const ZiweiDataCatalog catalog(scratch.path());
        expect_error<RuleLoadError>([&] { catalog.create_context({}, modules); },
                                    "extra: option: the catalog or another module already defines option 'extra'");
    }
}

TEST(RuleModuleLabel, AnEarlierModuleOptionCountsAsTaken) {
    // A rule set never holds two labels alike; the merge itself still refuses them.
    const ZiweiDataCatalog catalog(minimal_profile_path());
    // The list skips rule_set and goes straight to merge_rule_modules, so the second twice is
    // refused against the first module's option.
    const auto modules = module_list({{.label = "twice", .stars_json = "[" + star("a") + "]"},
                                      {.label = "twice", .stars_json = "[" + star("b") + "]"}});
    expect_error<RuleLoadError>([&] { detail::merge_rule_modules(catalog.current_snapshot(), modules); },
                                "twice: option: the catalog or another module already defines option 'twice'");
}

TEST(RuleModuleLabel, LineFeedsNeverReachTheTableKeys) {
    // In the star case the C++ text puts a backslash-n escape into the JSON, which parsing turns
    // into a real line feed before the registry sees it; in the last case the line feeds around
    // the label count among the trimmed blanks, leaving m.
    const ZiweiDataCatalog catalog(minimal_profile_path());
    // Inside the label, a line feed would split the composite keys it is stored under; the
    // message shows it escaped.
    expect_error<RuleLoadError>(
        [&] { catalog.create_context({}, rule_set({{.label = "a\nb", .stars_json = "[" + star("x") + "]"}})); },
        "a\\x0ab: option: option name must not contain a line feed");
    // The registry refuses such a star key, and its error passes unchanged.
    expect_error<std::invalid_argument>(
        [&] { catalog.create_context({}, rule_set({{.label = "m", .stars_json = "[" + star("x\\ny") + "]"}})); },
        "star key must not contain a line feed");
    // Blanks around the label are trimmed before it is stored.
    const ZiweiContext context =
        catalog.create_context({}, rule_set({{.label = "\n m \n", .stars_json = "[" + star("x") + "]"}}));
    EXPECT_EQ(context.resolved_selection().placement.at("x"), "m");
}

TEST_F(RuleModuleMerge, LaterModulesNameEarlierStarsByKeyOnly) {
    const JsonRuleModuleSource first{.label = "a", .stars_json = "[" + star("a_star") + "]"};
    // Module b adds b_star and refers to stars in its jia sihua lu and its life master table, by
    // key or by numeric id.
    const auto second = [](const std::string& lu, const std::string& ming) {
        return JsonRuleModuleSource{.label = "b",
                                    .stars_json = "[" + star("b_star") + "]",
                                    .sihua_json = R"({"jia": {"lu": )" + lu + "}}",
                                    .masters_json = R"({"ming_zhu": )" + master_table(ming, "1") + "}"};
    };
    struct Case {
        JsonRuleModuleSource module;
        std::string message;
    };
    // Ids 0..14 are catalog stars and may be named by number; a_star is 15 and b_star 16, so their
    // numbers are refused, and 17 lies past the 17 merged stars. ming_zhu faults are reported as
    // masters.life, and keys are not trimmed.
    const Case cases[] = {
        {second(R"("a_star")", R"("b_star")"), kNoError},
        {second("1", "0"), kNoError},
        // 15 is the first star a module added, 17 is past the merged registry.
        {second("15", "0"), "b: sihua.jia: numeric references to user-added stars are unstable; use the star key instead"},
        {second("17", "0"), "b: sihua.jia: unknown numeric star id"},
        {second(R"("nobody")", "0"), "b: sihua.jia: unknown star key 'nobody'"},
        {second(R"(" a_star")", "0"), "b: sihua.jia: unknown star key ' a_star'"},
        {second("0", "16"), "b: masters.life: numeric references to user-added stars are unstable; use the star key instead"},
        {second("0", R"("nobody")"), "b: masters.life: unknown star key 'nobody'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(merge_error(rule_set({first, c.module})), c.message) << c.module.sihua_json;
    }

    OptionSelection selection;
    selection.sihua = {{"jia", "b"}};
    selection.masters = "b";
    const ZiweiContext context = catalog.create_context(selection, rule_set({first, second(R"("a_star")", R"("b_star")")}));
    // By key, jia's lu resolves to a_star, id 15, and the life table to b_star, id 16, at index 0
    // with tianji elsewhere.
    EXPECT_EQ(context.tables().sihua_rows[0].lu, kCatalogStars);
    EXPECT_EQ(context.tables().masters.life, first_and_rest(kCatalogStars + 1, kTianji));
    expect_error<RuleLoadError>(
        [&] {
            // 99 in the shen_zhu table is past the registry; that side is reported as
            // masters.body.
            catalog.create_context({}, rule_set({{.label = "m", .masters_json = R"({"shen_zhu": )" +
                                                                               master_table("0", "99") + "}"}}));
        },
        "m: masters.body: unknown numeric star id");
}

TEST(RuleModuleSihua, APatchReplacesOnlyTheTransformsItGives) {
    struct Case {
        const char* profile_addition;
        const char* patch;
        std::array<StarId, 4> patched;  // lu, quan, ke, ji
    };
    // A patch given by key or number replaces only its named transforms; the others keep the
    // stem's base row from the catalog.
    const Case cases[] = {
        // jia, option1: ziwei, tianji, ziwei, tianji.
        {"", R"({"jia": {"lu": "tianji"}})", {kTianji, kTianji, kZiwei, kTianji}},
        {"", R"({"jia": {"quan": 0, "ji": "ziwei"}})", {kZiwei, kZiwei, kZiwei, kZiwei}},
        // The base row is the stem's catalog default, here option2: tianji, tianji, ziwei, ziwei.
        {"[sihua]\njia = \"option2\"\n", R"({"jia": {"lu": "ziwei"}})", {kZiwei, kTianji, kZiwei, kZiwei}},
    };
    for (const Case& c : cases) {
        const ScratchCatalog scratch;
        scratch.append("profile.toml", c.profile_addition);
        const ZiweiDataCatalog catalog(scratch.path());
        const ZiweiRuleSet modules = rule_set({{.label = "p", .sihua_json = c.patch}});
        const ZiweiContext plain = catalog.create_context();
        // Without the label selected, every stem's row is the catalog's.
        EXPECT_EQ(sihua_of(catalog.create_context({}, modules)), sihua_of(plain)) << c.patch;

        OptionSelection selection;
        selection.sihua = {{"jia", "p"}};
        const ZiweiContext patched = catalog.create_context(selection, modules);
        // Only row 0, the jia stem, differs from the plain context.
        std::array<std::array<StarId, 4>, 10> expected = sihua_of(plain);
        expected[0] = c.patched;
        EXPECT_EQ(sihua_of(patched), expected) << c.patch;
    }
}

TEST(RuleModuleMasters, APatchStartsFromTheDefaultTableOrNeedsBothSides) {
    const std::string life = R"("ming_zhu": )" + master_table(R"("tianji")", R"("ziwei")", "lunar");
    const std::string body = R"("shen_zhu": )" + master_table("1", "1", "solar");
    struct Case {
        std::string profile;
        std::string patch;
        MasterEntry expected;
    };
    // The catalog's option1 and option2 tables.
    const std::string minimal = minimal_profile_path();
    const std::string no_masters = catalog_fixture_path("no_masters/profile.toml");
    const ZiweiDataCatalog reference(minimal);
    // The reference tables come from contexts of the minimal catalog, one of them with masters
    // option2 selected.
    const MasterEntry option1 = reference.create_context().tables().masters;
    OptionSelection second;
    second.masters = "option2";
    const MasterEntry option2 = reference.create_context(second).tables().masters;

    // A life-only patch keeps the body side of the default table and a body-only patch keeps the
    // life side; with no catalog table, both sides must be given.
    MasterEntry life_on_option1 = option1;
    life_on_option1.life_mode = MasterIndexMode::lunar_year_branch;
    life_on_option1.life = first_and_rest(kTianji, kZiwei);
    MasterEntry body_on_option2 = option2;
    body_on_option2.body_mode = MasterIndexMode::solar_year_branch;
    body_on_option2.body.fill(kTianji);
    MasterEntry both_sides = life_on_option1;
    both_sides.body_mode = MasterIndexMode::solar_year_branch;
    both_sides.body.fill(kTianji);

    // A scratch copy whose default master option is option2, so the body patch shows it starts
    // from that default, not option1.
    const ScratchCatalog option2_default;
    option2_default.append("profile.toml", "[defaults]\nmasters = \"option2\"\n");
    const Case cases[] = {
        {minimal, "{" + life + "}", life_on_option1},
        {option2_default.path(), "{" + body + "}", body_on_option2},
        {no_masters, "{" + life + ", " + body + "}", both_sides},
    };
    for (const Case& c : cases) {
        const ZiweiDataCatalog catalog(c.profile);
        const ZiweiRuleSet modules = rule_set({{.label = "mm", .masters_json = c.patch}});
        // Unselected, the patch changes nothing.
        const MasterEntry unselected = catalog.create_context({}, modules).tables().masters;
        // Only present and life are compared for the unselected patch.
        EXPECT_EQ(unselected.present, catalog.create_context().tables().masters.present) << c.patch;
        EXPECT_EQ(unselected.life, catalog.create_context().tables().masters.life) << c.patch;

        OptionSelection selection;
        selection.masters = "mm";
        const MasterEntry masters = catalog.create_context(selection, modules).tables().masters;
        EXPECT_EQ(masters.present, 1) << c.patch;
        EXPECT_EQ(masters.life_mode, c.expected.life_mode) << c.patch;
        EXPECT_EQ(masters.body_mode, c.expected.body_mode) << c.patch;
        EXPECT_EQ(masters.life, c.expected.life) << c.patch;
        EXPECT_EQ(masters.body, c.expected.body) << c.patch;
    }

    const ZiweiDataCatalog without_masters(no_masters);
    // On a catalog without master tables, either side alone is refused.
    for (const std::string& one_side : {life, body}) {
        expect_error<RuleLoadError>(
            [&] { without_masters.create_context({}, rule_set({{.label = "mm", .masters_json = "{" + one_side + "}"}})); },
            "mm: masters: a one-sided master patch requires a catalog master table");
    }
}

TEST_F(RuleModuleMerge, AModuleMustPlaceAllTwelveLifeStagesOrNone) {
    // Builds count life-stage stars in stage order, each placed constantly at the branch equal to
    // its stage index.
    const auto life_stages = [](std::size_t count) {
        std::string stars;
        for (std::size_t stage = 0; stage < count; ++stage) {
            stars += (stage == 0 ? "" : ", ") +
                     star(std::string(detail::kLifeStageKeys[stage]),
                          R"({"type": "constant", "value": )" + std::to_string(stage) + "}");
        }
        return "[" + stars + "]";
    };
    // The message names the profile and placements, not the module label.
    const std::string incomplete =
        minimal_profile_path() + ": placements: option 'life' must define every one of the 12 life stages";
    EXPECT_EQ(merge_error(rule_set({{.label = "life", .stars_json = life_stages(11)}})), incomplete);
    EXPECT_EQ(merge_error(rule_set({{.label = "life", .stars_json = life_stages(11)},
                                    {.label = "x", .stars_json = "[" + star("x") + "]"}})),
              incomplete);
    // The check runs once all modules are in, so a later module's fault comes first.
    EXPECT_EQ(merge_error(rule_set({{.label = "life", .stars_json = life_stages(11)},
                                    {.label = "x", .flow_json = "[" + star("ziwei") + "]"}})),
              "x: ziwei: cannot change natal/flow scope");

    OptionSelection selection;
    selection.longevity = "life";
    const ZiweiContext context = catalog.create_context(selection, rule_set({{.label = "life",
                                                                           .stars_json = life_stages(12)}}));
    EXPECT_EQ(context.resolved_selection().longevity, "life");
    // Stage n's table holds the single position n, from its constant rule.
    for (std::size_t stage = 0; stage < 12; ++stage) {
        EXPECT_EQ(table_of(context, detail::kLifeStageKeys[stage]).positions,
                  std::vector<std::uint8_t>{static_cast<std::uint8_t>(stage)});
    }
}

TEST_F(RuleModuleMerge, TheCatalogAndOtherContextsNeverSeeAModule) {
    const auto snapshot = catalog.current_snapshot();
    const ZiweiRuleSet modules = rule_set({{.label = "extra", .stars_json = "[" + star("huo") + "]"}});
    const ZiweiContext first = catalog.create_context({}, modules);
    const ZiweiContext second = catalog.create_context({}, modules);
    const ZiweiContext without = catalog.create_context({}, ZiweiRuleSet());

    // The merged copy keeps the generation; no number is drawn.
    EXPECT_EQ(first.generation(), catalog.generation());
    EXPECT_EQ(without.generation(), catalog.generation());
    EXPECT_EQ(ZiweiDataCatalog(minimal_profile_path()).generation(), catalog.generation() + 1);

    EXPECT_EQ(first.registry().size(), kCatalogStars + 1);
    // Each merge builds its own registry, even from the same rule set.
    EXPECT_NE(&first.registry(), &second.registry());  // each context has its own copy
    EXPECT_TRUE(first.is_consistent());

    // An empty rule set shares the catalog's own snapshot, like the form without modules.
    EXPECT_EQ(&without.registry(), &snapshot->registry);
    EXPECT_EQ(without.tables().fingerprint, catalog.create_context().tables().fingerprint);

    // After both merges the catalog's snapshot has no trace of huo: same pointer, 15 stars, no
    // module keys, no table or default for it.
    EXPECT_EQ(catalog.current_snapshot(), snapshot);
    EXPECT_EQ(snapshot->registry.size(), kCatalogStars);
    EXPECT_TRUE(snapshot->module_star_keys.empty());
    EXPECT_FALSE(snapshot->placement_tables.contains(table_key("huo", "extra")));
    EXPECT_FALSE(snapshot->defaults.placement.contains("huo"));

    // Labels exist only in a merged copy.
    OptionSelection selection;
    selection.placement = {{"ziwei", "extra"}};
    // Without the module, extra is no option of ziwei, and the error names the profile.
    expect_error<RuleLoadError>([&] { catalog.create_context(selection); },
                                minimal_profile_path() + ": placement.ziwei: missing selected option 'extra'");
}

// Faults that compile_json_rule_module never lets through, in module data
// built by hand, and a catalog copy whose defaults point at no sihua row.
TEST_F(RuleModuleMerge, TheMergeStepsCheckWhatTheyAreGiven) {
    using detail::ZiweiRuleModuleData;
    // Marks only lu (index 0) as present, naming ziwei by id, for the given stem key.
    const auto sihua_patch = [](ZiweiRuleModuleData& module, const std::string& stem) {
        SihuaPatch patch;
        patch.present[0] = true;
        patch.refs[0].by_id = true;
        patch.refs[0].id = kZiwei;
        module.sihua_patches[stem] = patch;
    };
    struct Case {
        const char* name;
        std::function<void(ZiweiRuleModuleData&, ZiweiCatalogSnapshot&)> prepare;
        std::string message;
    };
    const std::string profile = minimal_profile_path();
    // Stem keys are matched exactly, so Jia is unknown; a default option with no row fails, and
    // with no default the merge falls back on option1, whose erased row fails in turn.
    const Case cases[] = {
        {"natal table for a flow star",
         [](ZiweiRuleModuleData& module, ZiweiCatalogSnapshot&) { module.natal_placements["liu_lucun"] = {}; },
         "m: natalPlacements.liu_lucun: unknown or non-natal star"},
        {"natal table for an unknown star",
         [](ZiweiRuleModuleData& module, ZiweiCatalogSnapshot&) { module.natal_placements["nobody"] = {}; },
         "m: natalPlacements.nobody: unknown or non-natal star"},
        {"flow table for a natal star",
         [](ZiweiRuleModuleData& module, ZiweiCatalogSnapshot&) { module.flow_placements["ziwei"] = {}; },
         "m: flowPlacements.ziwei: unknown or non-flow star"},
        {"unknown stem",
         [&](ZiweiRuleModuleData& module, ZiweiCatalogSnapshot&) { sihua_patch(module, "Jia"); },
         "m: sihua.Jia: unknown stem key"},
        {"default sihua option without a row",
         [&](ZiweiRuleModuleData& module, ZiweiCatalogSnapshot& copy) {
             sihua_patch(module, "yi");
             copy.defaults.sihua["yi"] = "gone";
         },
         profile + ": sihua.yi: missing selected option 'gone'"},
        {"no default sihua option falls back on option1",
         [&](ZiweiRuleModuleData& module, ZiweiCatalogSnapshot& copy) {
             sihua_patch(module, "yi");
             copy.sihua_rows.erase(table_key("yi", "option1"));
             copy.defaults.sihua.erase("yi");
         },
         profile + ": sihua.yi: missing selected option 'option1'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own copy of the snapshot, so changed defaults or erased rows never
        // reach the catalog.
        ZiweiCatalogSnapshot copy = *catalog.current_snapshot();
        ZiweiRuleModuleData module;
        module.label = "m";
        c.prepare(module, copy);
        expect_error<RuleLoadError>([&] { detail::apply_rule_module(copy, module, kCatalogStars); }, c.message);
    }
}

TEST(ModuleRows, AreStoredUnderTheLabelWithoutReplacing) {
    // Rows are stored under table_key(star, label); a second add for the same pair is refused and
    // the first row stays.
    detail::CatalogTable<PlacementTable> placements;
    PlacementTable table;
    table.star = kZiwei;
    detail::add_module_placement(placements, "m", "placement", "ziwei", table);
    EXPECT_EQ(placements.at(table_key("ziwei", "m")).star, kZiwei);
    table.star = kTianji;
    expect_error<RuleLoadError>([&] { detail::add_module_placement(placements, "m", "placement", "ziwei", table); },
                                "m: placement.ziwei: option 'm' already exists");
    EXPECT_EQ(placements.at(table_key("ziwei", "m")).star, kZiwei);

    detail::CatalogTable<BrightnessRow> rows;
    const BrightnessRow levels{1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5};
    detail::add_module_brightness(rows, "m", "brightness", "tianji", levels);
    expect_error<RuleLoadError>(
        [&] { detail::add_module_brightness(rows, "m", "brightness", "tianji", BrightnessRow{}); },
        "m: brightness.tianji: option 'm' already exists");
    EXPECT_EQ(rows.at(table_key("tianji", "m")), levels);
}

TEST(RuleModuleMergeCatalog, WithoutASnapshotNothingIsMerged) {
    // The catalog is built with no snapshot, and create_context with modules reports that as
    // std::logic_error.
    const ZiweiDataCatalog empty(minimal_profile_path(), nullptr);
    expect_error<std::logic_error>(
        [&] { empty.create_context({}, rule_set({{.label = "m", .stars_json = "[" + star("x") + "]"}})); },
        "ZiweiDataCatalog is not initialized");
}

}  // namespace
}  // namespace morvek::ziwei
