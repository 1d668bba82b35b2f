/*
 * Tests how an OptionSelection is compiled against a loaded catalog snapshot. resolve_option
 * chooses one entry's option by precedence. compile_selection either fills a CompiledTables and
 * the resolved selection, or throws RuleLoadError whose message starts with the profile path and
 * names the offending entry. Most cases load the minimal fixture profile; others edit a scratch
 * copy of its TOML files, or copy a snapshot and add a module star, to reach the invariant check,
 * life-stage keys on flow stars and stars with their own defaults. The refusal cases also check
 * that outputs passed in unchanged stay as they were.
 */
#include "ziwei_astrology/catalog/option_selection.hpp"

#include <gtest/gtest.h>

#include <string>

#include "catalog/catalog_fixture.hpp"
#include "catalog/expect_error.hpp"
#include "ziwei_astrology/catalog/catalog_keys.hpp"
#include "ziwei_astrology/catalog/catalog_snapshot.hpp"

namespace morvek::ziwei {
namespace {

using detail::kLifeStageKeys;
using detail::table_key;
using detail::ZiweiCatalogSnapshot;
using test_support::expect_error;
using test_support::minimal_profile_path;
using test_support::ScratchCatalog;
using Snapshot = std::shared_ptr<const ZiweiCatalogSnapshot>;

// Holds both outputs of compile_selection, which fills them through reference parameters.
struct Compiled {
    std::shared_ptr<const CompiledTables> tables;
    OptionSelection resolved;
};

// Compiles into fresh outputs. The refusal test calls compile_selection directly so it can pass
// outputs that already hold a result.
Compiled compile(const Snapshot& snapshot, const OptionSelection& selection) {
    Compiled compiled;
    compile_selection(snapshot, selection, compiled.tables, compiled.resolved);
    return compiled;
}

// Precedence, traced through the cases: an entry for the key in the selection wins even when
// empty, then a non-empty component default, then the snapshot's default for the key, then
// "option1". In the third case the selection names only tianji, so ziwei takes the component
// default "b". In the last case neither default applies to ziwei, so it falls back to "option1".
TEST(ResolveOption, SelectionThenComponentDefaultThenSnapshotDefault) {
    using Map = std::unordered_map<std::string, std::string>;
    struct Case {
        Map selection;
        const char* component_default;
        Map snapshot_default;
        const char* expected;
    };
    const Case cases[] = {
        {{{"ziwei", "a"}}, "b", {{"ziwei", "c"}}, "a"},
        {{{"ziwei", ""}}, "b", {{"ziwei", "c"}}, ""},  // an empty entry still counts
        {{{"tianji", "a"}}, "b", {{"ziwei", "c"}}, "b"},
        {{}, "", {{"ziwei", "c"}}, "c"},
        {{}, "", {{"tianji", "c"}}, "option1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_option(c.selection, c.component_default, c.snapshot_default, "ziwei"), c.expected);
    }
}

// The minimal profile has 15 stars, 14 natal and one flow star with id 14. So natal_flags marks id
// 13 but not 14, and there is exactly one flow table.
TEST(CompileSelection, AnEmptySelectionYieldsTheCatalogDefaults) {
    const Snapshot snapshot = detail::load_catalog_snapshot(minimal_profile_path());
    const Compiled compiled = compile(snapshot, {});
    const CompiledTables& tables = *compiled.tables;

    EXPECT_TRUE(tables.is_sealed());
    EXPECT_TRUE(tables.matches_registry(snapshot->registry));
    EXPECT_EQ(tables.version, CompiledTables::kCompiledVersion);
    EXPECT_EQ(tables.star_count, 15u);
    EXPECT_EQ(tables.natal_star_count, 14u);
    EXPECT_EQ(tables.natal_tables.size(), 14u);
    ASSERT_EQ(tables.flow_tables.size(), 1u);
    EXPECT_EQ(tables.flow_tables[0].star, 14);
    EXPECT_EQ(tables.natal_flags[13], 1);
    EXPECT_EQ(tables.natal_flags[14], 0);
    EXPECT_EQ(tables.natal_tables[0].positions,
              snapshot->placement_tables.at(table_key("ziwei", "option1")).positions);
    EXPECT_EQ(tables.brightness_rows[0], snapshot->brightness_rows.at(table_key("ziwei", "option1")));
    // Each sihua row belongs to a stem and lists its four transformed stars in order; the first
    // two rows alternate between star ids 0 and 1 in opposite phases.
    EXPECT_EQ(tables.sihua_rows[0].in_order(), (std::array<StarId, 4>{0, 1, 0, 1}));
    EXPECT_EQ(tables.sihua_rows[1].in_order(), (std::array<StarId, 4>{1, 0, 1, 0}));
    EXPECT_EQ(tables.masters.present, 1);
    EXPECT_EQ(tables.masters.life, snapshot->master_tables.at("option1").life);

    const OptionSelection& resolved = compiled.resolved;
    // Of the 15 stars only three get placement entries, liu_lucun among them. The other twelve
    // resolve through the one longevity option, while brightness still has an entry for all 15 and
    // sihua one for each of the ten stems.
    EXPECT_EQ(resolved.placement.size(), 3u);  // the life-stage stars take the longevity path
    EXPECT_EQ(resolved.placement.at("liu_lucun"), "option1");
    EXPECT_EQ(resolved.longevity, "option1");
    EXPECT_EQ(resolved.brightness.size(), 15u);
    EXPECT_EQ(resolved.sihua.size(), 10u);
    EXPECT_EQ(resolved.masters, "option1");
}

TEST(CompileSelection, RefusesBadSelectionsAndMissingOptions) {
    const Snapshot snapshot = detail::load_catalog_snapshot(minimal_profile_path());
    struct Case {
        const char* name;
        OptionSelection selection;
        const char* rest;  // the message after the profile path
    };
    // The selections start empty and are filled below, one field per case, in the same order as
    // the names.
    Case cases[] = {
        {"unknown placement star", {}, ": overrides.placement.nobody: unknown star key"},
        {"life stage placement", {}, ": overrides.placement.changsheng: twelve-life-stage stars must use the longevity option"},
        {"unknown brightness star", {}, ": overrides.brightness.Ziwei: unknown star key"},
        {"capitalised stem", {}, ": overrides.sihua.Jia: unknown stem key"},
        {"placement default", {}, ": placement.tianji: missing selected option 'option2'"},
        {"empty placement entry", {}, ": placement.ziwei: missing selected option ''"},
        {"longevity", {}, ": longevity.changsheng: missing selected option 'option3'"},
        {"brightness default", {}, ": brightness.ziwei: missing selected option 'option2'"},
        {"sihua default", {}, ": sihua.yi: missing selected option 'option2'"},
        {"masters", {}, ": masters: missing selected option 'option3'"},
    };
    cases[0].selection.placement = {{"nobody", "option1"}};
    cases[1].selection.placement = {{"changsheng", "option2"}};
    cases[2].selection.brightness = {{"Ziwei", "option1"}};
    cases[3].selection.sihua = {{"Jia", "option1"}};
    cases[4].selection.placement_default = "option2";
    cases[5].selection.placement = {{"ziwei", ""}};
    cases[6].selection.longevity = "option3";
    cases[7].selection.brightness_default = "option2";
    cases[8].selection.sihua_default = "option2";
    cases[9].selection.masters = "option3";

    // A successful result is compiled first and then passed as the outputs of each failing call.
    // The checks after each refusal show that it leaves both the tables pointer and the resolved
    // selection untouched.
    Compiled before = compile(snapshot, {});
    const CompiledTables* tables_before = before.tables.get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_error<RuleLoadError>(
            [&] { compile_selection(snapshot, c.selection, before.tables, before.resolved); },
            minimal_profile_path() + c.rest);
        EXPECT_EQ(before.tables.get(), tables_before);
        EXPECT_EQ(before.resolved.masters, "option1");
    }
}

// Only named entries change: ziwei takes option2 while tianji keeps option1. The longevity option
// reaches each life-stage table, whose only input is the bureau anchor, and no life-stage key
// appears in resolved.placement. A brightness entry for a life-stage star is accepted, unlike a
// placement entry.
TEST(CompileSelection, ChoicesReachOnlyWhatTheyName) {
    const Snapshot snapshot = detail::load_catalog_snapshot(minimal_profile_path());
    OptionSelection selection;
    selection.placement = {{"ziwei", "option2"}};
    selection.longevity = "option2";
    selection.brightness = {{"changsheng", "option1"}, {"tianji", "option2"}};
    selection.masters = "option2";
    const Compiled compiled = compile(snapshot, selection);

    EXPECT_EQ(compiled.tables->natal_tables[0].positions,
              snapshot->placement_tables.at(table_key("ziwei", "option2")).positions);
    EXPECT_EQ(compiled.tables->natal_tables[1].positions,
              snapshot->placement_tables.at(table_key("tianji", "option1")).positions);
    for (std::size_t stage = 0; stage < kLifeStageKeys.size(); ++stage) {
        EXPECT_EQ(compiled.tables->natal_tables[2 + stage].inputs,
                  std::vector{RuleInputSource::anchor_bureau})
            << kLifeStageKeys[stage];
        EXPECT_FALSE(compiled.resolved.placement.contains(std::string(kLifeStageKeys[stage])));
    }
    // Row 1 is tianji's brightness row, and the value 6 at index 11 comes from its option2 row.
    EXPECT_EQ(compiled.tables->brightness_rows[1][11], 6);
    EXPECT_EQ(compiled.tables->masters.life, snapshot->master_tables.at("option2").life);

    EXPECT_EQ(compiled.resolved.placement.at("ziwei"), "option2");
    EXPECT_EQ(compiled.resolved.placement.at("tianji"), "option1");
    EXPECT_EQ(compiled.resolved.longevity, "option2");
    EXPECT_EQ(compiled.resolved.brightness.at("tianji"), "option2");
    EXPECT_EQ(compiled.resolved.masters, "option2");
}

// A component default fills only the entries left unnamed, star by star or stem by stem, and is
// then expanded into explicit entries, so the resolved defaults come back empty. Nine stems are
// named here, so only jia takes option2. tianji and liu_lucun are named so that the option2
// default, which the refusal test shows tianji lacks, is not tried for them.
TEST(CompileSelection, ComponentDefaultsAreResolvedPerStarAndNotKept) {
    const Snapshot snapshot = detail::load_catalog_snapshot(minimal_profile_path());
    OptionSelection selection;
    selection.placement_default = "option2";
    selection.placement = {{"tianji", "option1"}, {"liu_lucun", "option1"}};
    selection.sihua_default = "option2";
    for (std::size_t stem = 1; stem < 10; ++stem) {
        selection.sihua[std::string(detail::kStemKeys[stem])] = "option1";
    }
    const Compiled compiled = compile(snapshot, selection);

    EXPECT_EQ(compiled.resolved.placement.at("ziwei"), "option2");
    EXPECT_EQ(compiled.resolved.sihua.at("jia"), "option2");
    EXPECT_EQ(compiled.tables->sihua_rows[0].in_order(), (std::array<StarId, 4>{1, 1, 0, 0}));
    EXPECT_TRUE(compiled.resolved.placement_default.empty());
    EXPECT_TRUE(compiled.resolved.sihua_default.empty());
    // The life-stage stars ignore the placement default.
    EXPECT_EQ(compiled.resolved.longevity, "option1");
}

// An empty masters default in the appended section leaves masters absent (present 0, resolved ""),
// while an explicit choice still loads them. A catalog without the masters resource compiles with
// none but refuses any masters choice.
TEST(CompileSelection, MastersComeFromTheSelectionOrTheCatalogDefault) {
    const ScratchCatalog without_default;
    without_default.append("profile.toml", "[defaults]\nmasters = \"\"\n");
    const Snapshot snapshot = detail::load_catalog_snapshot(without_default.path());
    EXPECT_EQ(compile(snapshot, {}).tables->masters.present, 0);
    EXPECT_EQ(compile(snapshot, {}).resolved.masters, "");
    OptionSelection chosen;
    chosen.masters = "option2";
    EXPECT_EQ(compile(snapshot, chosen).tables->masters.present, 1);

    const Snapshot no_masters =
        detail::load_catalog_snapshot(test_support::catalog_fixture_path("no_masters/profile.toml"));
    EXPECT_EQ(compile(no_masters, {}).tables->masters.present, 0);
    chosen.masters = "option1";
    expect_error<RuleLoadError>([&] { compile(no_masters, chosen); },
                                no_masters->profile_path + ": overrides.masters: masters resource is not available");
}

// The scratch copy changes jia's option2 row so that lu names liu_lucun, the flow star. The
// snapshot still loads; it is compiling with that row selected that fails the compiled invariant
// check.
TEST(CompileSelection, TablesThatBreakTheirInvariantsAreRefused) {
    const ScratchCatalog scratch;
    std::string sihua = scratch.read("sihua.toml");
    const std::string jia2 = "option = \"option2\", lu = \"tianji\"";
    sihua.replace(sihua.find(jia2), jia2.size(), "option = \"option2\", lu = \"liu_lucun\"");
    scratch.write("sihua.toml", sihua);
    const Snapshot snapshot = detail::load_catalog_snapshot(scratch.path());

    OptionSelection selection;
    selection.sihua = {{"jia", "option2"}};  // a flow star cannot transform
    expect_error<RuleLoadError>([&] { compile(snapshot, selection); },
                                scratch.path() + ": compiled_tables: compiled invariant validation failed");
}

// yang is a life-stage key, but once it is moved to the end of the star list it becomes id 14 and
// a flow star. It is then resolved on the placement path, taking the placement default option2
// instead of the longevity option, while its flow table still reads the bureau anchor as
// life-stage tables do.
TEST(CompileSelection, ALifeStageKeyOfAFlowStarTakesThePlacementPath) {
    const ScratchCatalog scratch;
    std::string stars = scratch.read("stars.toml");
    const std::string yang = "  { key = \"yang\", category = \"cycle\" },\n";
    // The line is removed first so that the insert before the last ']' leaves exactly one yang
    // entry.
    stars.erase(stars.find(yang), yang.size());
    stars.insert(stars.rfind(']'), yang);  // yang becomes the last flow star
    scratch.write("stars.toml", stars);
    const Snapshot snapshot = detail::load_catalog_snapshot(scratch.path());
    const StarEntry& last = snapshot->registry.at(14);
    ASSERT_EQ(last.key, "yang");
    ASSERT_FALSE(last.is_natal);

    OptionSelection selection;
    selection.placement_default = "option2";
    selection.placement = {{"tianji", "option1"}, {"liu_lucun", "option1"}};
    const Compiled compiled = compile(snapshot, selection);
    EXPECT_EQ(compiled.resolved.longevity, "option1");
    EXPECT_EQ(compiled.resolved.placement.at("yang"), "option2");
    EXPECT_FALSE(compiled.resolved.placement.contains("tai"));
    EXPECT_EQ(compiled.tables->flow_tables.back().inputs, std::vector{RuleInputSource::anchor_bureau});
    EXPECT_EQ(compiled.tables->natal_tables.back().inputs, std::vector{RuleInputSource::birth_gender});

    // Named by key, it is refused all the same.
    OptionSelection by_key;
    by_key.placement = {{"yang", "option1"}};
    expect_error<RuleLoadError>([&] { compile(snapshot, by_key); },
                                scratch.path() +
                                    ": overrides.placement.yang: twelve-life-stage stars must use the longevity option");
    // The same rule holds for a placement entry in the profile itself, and there it fails while
    // the snapshot loads, before any compile.
    scratch.append("profile.toml", "[placement]\nyang = \"option1\"\n");
    expect_error<RuleLoadError>([&] { detail::load_catalog_snapshot(scratch.path()); },
                                scratch.path() + ": placement.yang: twelve-life-stage stars must use the longevity option");
}

// A copy of the snapshot gains a natal module star with ziwei's option1 positions relabelled to
// the new id, a brightness row of -1, and "mod" as its only default. Both component defaults are
// option2 and every catalog star but tianji's brightness is named option1, yet the added star
// resolves to "mod" instead of the option2 default.
TEST(CompileSelection, StarsAddedByModulesFollowOnlyTheirOwnDefaults) {
    const Snapshot catalog = detail::load_catalog_snapshot(minimal_profile_path());
    // Copying through make_shared leaves the loaded snapshot unchanged, while the copy can be
    // edited before compiling.
    auto merged = std::make_shared<ZiweiCatalogSnapshot>(*catalog);
    const StarId added = merged->registry.add("user_star", StarCategory::other, true);
    // Raising the natal count lets the added natal star take a natal table, which the last check
    // finds at the end of natal_tables.
    ++merged->natal_star_count;
    merged->module_star_keys.insert("user_star");
    PlacementTable table = catalog->placement_tables.at(table_key("ziwei", "option1"));
    table.star = added;
    merged->placement_tables[table_key("user_star", "mod")] = table;
    merged->brightness_rows[table_key("user_star", "mod")].fill(-1);
    merged->defaults.placement["user_star"] = "mod";
    merged->defaults.brightness["user_star"] = "mod";

    OptionSelection selection;
    selection.placement_default = "option2";
    selection.placement = {{"tianji", "option1"}, {"liu_lucun", "option1"}};
    selection.brightness_default = "option2";
    // The loop walks the catalog registry, which lacks the added star, so user_star gets no
    // selection entry of its own.
    for (std::uint64_t id = 0; id < catalog->registry.size(); ++id) {
        const std::string& key = catalog->registry.at(static_cast<StarId>(id)).key;
        if (key != "tianji") selection.brightness[key] = "option1";
    }
    const Compiled compiled = compile(merged, selection);
    EXPECT_EQ(compiled.resolved.placement.at("user_star"), "mod");
    EXPECT_EQ(compiled.resolved.brightness.at("user_star"), "mod");
    EXPECT_EQ(compiled.resolved.brightness.at("tianji"), "option2");
    EXPECT_EQ(compiled.tables->natal_tables.back().star, added);
}

}  // namespace
}  // namespace morvek::ziwei
