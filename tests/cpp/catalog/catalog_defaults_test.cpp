/*
 * Checks how load_catalog_snapshot resolves option choices in a catalog's profile into
 * snapshot->defaults, and which RuleLoadError it raises for bad ones. Most tests copy the minimal
 * profile into a ScratchCatalog, append TOML text, load the scratch path and compare the whole
 * message: the catalog path, a dotted key and a reason. The cases show a fixed order of checks:
 * the defaults table first, then the keys of placement, brightness and sihua, then value types,
 * and last any selected option that no table supplies.
 */
#include "ziwei_astrology/catalog/catalog_defaults.hpp"

#include <gtest/gtest.h>

#include <string>

#include "catalog/catalog_fixture.hpp"
#include "catalog/expect_error.hpp"
#include "ziwei_astrology/catalog/catalog_keys.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"

namespace morvek::ziwei::detail {
namespace {

using test_support::catalog_fixture_path;
using test_support::expect_error;
using test_support::minimal_profile_path;
using test_support::ScratchCatalog;

// The minimal profile without its master_rules line.
std::string profile_without_masters(const ScratchCatalog& scratch) {
    // Erases from the first occurrence of master_rules through the newline that ends its line: the
    // length runs to one past that '\n'.
    std::string profile = scratch.read("profile.toml");
    const std::size_t start = profile.find("master_rules");
    profile.erase(start, profile.find('\n', start) + 1 - start);
    return profile;
}

TEST(CatalogDefaults, RefusesBadDefaultsAndOptionTables) {
    struct Case {
        const char* name;
        // TOML text added to the end of the minimal profile.
        std::string appended;  // to the minimal profile
        // Whether the master_rules line is removed first, for cases about a missing masters
        // resource.
        bool drop_masters;
        // The expected message minus the scratch path it begins with.
        const char* rest;  // the message after the profile path
    };
    // Several cases hold two faults so that the one reported shows which check runs first; the
    // default-only cases select an option that the minimal catalog's tables lack, so the loader
    // names the first star or table missing it.
    const Case cases[] = {
        {"defaults not a table", "defaults = \"option2\"\n", false, ": defaults: expected an option-default table"},
        {"unknown component", "[defaults]\ncolour = \"red\"\n", false, ": defaults.colour: unknown rule component"},
        {"component name before type", "[defaults]\ncolour = 2\n", false, ": defaults.colour: unknown rule component"},
        {"default not a string", "[defaults]\nsihua = 2\n", false, ": defaults.sihua: expected a string option name"},
        {"masters without master rules", "[defaults]\nmasters = \"option1\"\n", true,
         ": defaults.masters: masters resource is not available"},
        {"type before masters rule", "[defaults]\nmasters = 2\n", true,
         ": defaults.masters: expected a string option name"},
        {"placement not a table", "placement = \"option2\"\n", false, ": placement: expected an option-selection table"},
        {"unknown placement star", "[placement]\nnobody = \"option1\"\n", false, ": placement.nobody: unknown star key"},
        {"life stage placement", "[placement]\nchangsheng = \"option2\"\n", false,
         ": placement.changsheng: twelve-life-stage stars must use the longevity option"},
        {"unknown brightness star", "[brightness]\nnobody = \"option1\"\n", false, ": brightness.nobody: unknown star key"},
        {"brightness array of another file", "brightness = [{ star = \"ziwei\" }]\n", false,
         ": brightness: expected an option-selection table"},
        {"capitalised stem", "[sihua]\nJia = \"option2\"\n", false, ": sihua.Jia: unknown stem key"},
        {"sihua not a table", "sihua = 3\n", false, ": sihua: expected an option-selection table"},
        {"defaults before option tables", "[defaults]\ncolour = \"red\"\n[placement]\nnobody = \"x\"\n", false,
         ": defaults.colour: unknown rule component"},
        // The components are checked in a fixed order, wherever they stand in the file.
        {"placement before brightness", "[brightness]\nnobody = \"x\"\n[placement]\nnobody = \"x\"\n", false,
         ": placement.nobody: unknown star key"},
        {"brightness before sihua", "[sihua]\nJia = \"x\"\n[brightness]\nnobody = \"x\"\n", false,
         ": brightness.nobody: unknown star key"},
        {"keys before values", "[placement]\nziwei = 2\n[sihua]\nJia = \"x\"\n", false,
         ": sihua.Jia: unknown stem key"},
        {"default placement without tables", "[defaults]\nplacement = \"option2\"\n", false,
         ": placement.tianji: missing selected option 'option2'"},
        {"default longevity without tables", "[defaults]\nlongevity = \"option3\"\n", false,
         ": longevity.changsheng: missing selected option 'option3'"},
        {"default masters without a table", "[defaults]\nmasters = \"option9\"\n", false,
         ": masters: missing selected option 'option9'"},
        {"selected sihua without a row", "[sihua]\nyi = \"option2\"\n", false,
         ": sihua.yi: missing selected option 'option2'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scratch catalog per case, so no case sees another's edits.
        const ScratchCatalog scratch;
        scratch.write("profile.toml", (c.drop_masters ? profile_without_masters(scratch)
                                                      : scratch.read("profile.toml")) +
                                          c.appended);
        expect_error<RuleLoadError>([&] { load_catalog_snapshot(scratch.path()); }, scratch.path() + c.rest);
    }
}

// A masters file with an empty list resolves defaults.masters to the empty string, and selecting
// option1 then fails just as when the profile names no master rules.
TEST(CatalogDefaults, AnEmptyMasterFileCountsAsNoMasterTables) {
    const ScratchCatalog scratch;
    scratch.write("masters.toml", "format_version = 1\nmasters = []\n");
    EXPECT_EQ(load_catalog_snapshot(scratch.path())->defaults.masters, "");
    scratch.append("profile.toml", "[defaults]\nmasters = \"option1\"\n");
    expect_error<RuleLoadError>([&] { load_catalog_snapshot(scratch.path()); },
                                scratch.path() + ": defaults.masters: masters resource is not available");
}

// This value's type is left to the TOML library, whose error text follows the path, so only the
// beginning of the message is compared.
TEST(CatalogDefaults, ANonStringSelectionIsTheLibraryTypeError) {
    const ScratchCatalog scratch;
    scratch.append("profile.toml", "[placement]\nziwei = 2\n");
    test_support::expect_load_error_beginning([&] { load_catalog_snapshot(scratch.path()); },
                                              scratch.path() + ": [error] toml::value::as_string()");
}

// With no choices in the profile, each of the 15 placement and brightness stars and each of the 10
// sihua stems maps to option1, longevity and masters are option1, and the *_default strings stay
// empty.
TEST(CatalogDefaults, WithoutChoicesEveryStarAndStemTakesOption1) {
    const auto snapshot = load_catalog_snapshot(minimal_profile_path());
    const OptionSelection& defaults = snapshot->defaults;
    ASSERT_EQ(defaults.placement.size(), 15u);
    ASSERT_EQ(defaults.brightness.size(), 15u);
    for (const auto& [key, option] : defaults.placement) EXPECT_EQ(option, "option1") << key;
    for (const auto& [key, option] : defaults.brightness) EXPECT_EQ(option, "option1") << key;
    ASSERT_EQ(defaults.sihua.size(), 10u);
    for (const auto& [key, option] : defaults.sihua) EXPECT_EQ(option, "option1") << key;
    EXPECT_EQ(defaults.longevity, "option1");
    EXPECT_EQ(defaults.masters, "option1");
    EXPECT_TRUE(defaults.placement_default.empty());
    EXPECT_TRUE(defaults.brightness_default.empty());
    EXPECT_TRUE(defaults.sihua_default.empty());
}

// The placement default option2 reaches every star not named in [placement], while named stars
// keep their own choice; brightness has no default here, so every star but tianji stays on
// option1, and sihua changes only jia.
TEST(CatalogDefaults, ProfileChoicesSpellOutEveryStar) {
    const ScratchCatalog scratch;
    scratch.append("profile.toml",
                   "[defaults]\nplacement = \"option2\"\nlongevity = \"option2\"\nmasters = \"option2\"\n"
                   "[placement]\ntianji = \"option1\"\nliu_lucun = \"option1\"\n"
                   "[brightness]\ntianji = \"option2\"\nchangsheng = \"option1\"\n"
                   "[sihua]\njia = \"option2\"\n");
    const auto snapshot = load_catalog_snapshot(scratch.path());
    const OptionSelection& defaults = snapshot->defaults;
    EXPECT_EQ(defaults.placement.at("ziwei"), "option2");
    EXPECT_EQ(defaults.placement.at("tianji"), "option1");
    EXPECT_EQ(defaults.placement.at("liu_lucun"), "option1");  // a flow star
    // changsheng may not be chosen under [placement], so its entry comes from a default rather
    // than an explicit line.
    EXPECT_EQ(defaults.placement.at("changsheng"), "option2");
    EXPECT_EQ(defaults.brightness.at("ziwei"), "option1");
    EXPECT_EQ(defaults.brightness.at("tianji"), "option2");
    EXPECT_EQ(defaults.brightness.at("liu_lucun"), "option1");
    EXPECT_EQ(defaults.sihua.at("jia"), "option2");
    EXPECT_EQ(defaults.sihua.at("yi"), "option1");
    EXPECT_EQ(defaults.longevity, "option2");
    EXPECT_EQ(defaults.masters, "option2");
}

// The fixture profile is loaded in place and carries its own brightness and sihua rows, 16 and 11
// of them, and no master tables; its selections still resolve, with longevity on option2.
TEST(CatalogDefaults, AProfileMayBeItsOwnBrightnessAndSihuaFile) {
    const auto snapshot = load_catalog_snapshot(catalog_fixture_path("self_rules/profile.toml"));
    EXPECT_EQ(snapshot->brightness_rows.size(), 16u);
    EXPECT_EQ(snapshot->sihua_rows.size(), 11u);
    EXPECT_EQ(snapshot->defaults.brightness.at("tianji"), "option1");
    EXPECT_EQ(snapshot->defaults.sihua.at("jia"), "option1");
    EXPECT_EQ(snapshot->defaults.longevity, "option2");
    EXPECT_TRUE(snapshot->master_tables.empty());
}

}  // namespace
}  // namespace morvek::ziwei::detail
