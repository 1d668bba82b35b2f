/*
 * Tests ZiweiDataCatalog. Each construction or successful reload takes the next generation number,
 * and a failed reload leaves the snapshot and generation in place. Copies share one snapshot yet
 * reload separately, and a context keeps the snapshot it was made from after reloads and after its
 * catalog is destroyed. ScratchCatalog gives a writable copy of the catalog files, so a test can
 * break or change them between reloads. One test runs reader threads that build contexts while the
 * main thread reloads, and counts any context that reports itself inconsistent.
 */
#include "ziwei_astrology/catalog/data_catalog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalog_fixture.hpp"
#include "catalog/expect_error.hpp"
#include "ziwei_astrology/catalog/catalog_snapshot.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"

namespace morvek::ziwei {
namespace {

using test_support::expect_error;
using test_support::minimal_profile_path;
using test_support::ScratchCatalog;

// Placements naming the star "nobody", which the catalog does not know: the files are found and
// read, but loading them fails with RuleLoadError.
constexpr const char* kUnknownStarPlacements =
    "format_version = 1\nplacements = [{ star = \"nobody\", inputs = [\"birth.gender\"], shape = [2], "
    "positions = [0, 1] }]\n";

// Generation numbers are drawn across catalogs. The second catalog gets 2, so reloading the first
// moves it to 3, not 2, and leaves the second at 2.
TEST(ZiweiDataCatalog, GenerationsGrowAcrossCatalogsAndReloads) {
    ZiweiDataCatalog first(minimal_profile_path());
    EXPECT_EQ(first.generation(), 1u);
    const ZiweiDataCatalog second(minimal_profile_path());
    EXPECT_EQ(second.generation(), 2u);
    first.reload();
    EXPECT_EQ(first.generation(), 3u);
    EXPECT_EQ(second.generation(), 2u);
    EXPECT_EQ(first.profile_path(), minimal_profile_path());
}

TEST(ZiweiDataCatalog, AFailedReloadKeepsTheCurrentSnapshot) {
    const ScratchCatalog scratch;
    ZiweiDataCatalog catalog(scratch.path());  // generation 1
    const auto loaded = catalog.current_snapshot();
    const std::string profile = scratch.read("profile.toml");
    const std::string placements = scratch.read("placements.toml");

    // Without profile.toml the reload fails before it draws a number. The later successful reload
    // lands on 3, with only the failed load of bad placements drawn in between.
    scratch.remove("profile.toml");
    expect_error<RuleFileNotFoundError>([&] { catalog.reload(); },
                                        "TOML file not found '" + scratch.path() + "'");
    EXPECT_EQ(catalog.current_snapshot(), loaded);

    scratch.write("profile.toml", profile);
    scratch.write("placements.toml", kUnknownStarPlacements);
    EXPECT_THROW(catalog.reload(), RuleLoadError);  // draws 2
    EXPECT_EQ(catalog.current_snapshot(), loaded);
    EXPECT_EQ(catalog.generation(), 1u);

    scratch.write("placements.toml", placements);
    catalog.reload();
    // Three, not two: the failed reload with the unknown star used up number 2, though the catalog
    // kept generation 1.
    EXPECT_EQ(catalog.generation(), 3u);
    EXPECT_NE(catalog.current_snapshot(), loaded);
}

TEST(ZiweiDataCatalog, AMissingProfileMakesNoCatalog) {
    const std::string missing = test_support::catalog_fixture_path("absent/profile.toml");
    expect_error<RuleFileNotFoundError>([&] { ZiweiDataCatalog catalog(missing); },
                                        "TOML file not found '" + missing + "'");
}

TEST(ZiweiDataCatalog, CopiesShareTheSnapshotAndReloadOnTheirOwn) {
    ZiweiDataCatalog original(minimal_profile_path());
    // A copy takes no generation of its own. Reloading the original moves it from 1 to 2, while
    // the moved copy stays at 1.
    ZiweiDataCatalog copy(original);
    EXPECT_EQ(copy.current_snapshot(), original.current_snapshot());
    const ZiweiDataCatalog moved(std::move(copy));
    EXPECT_EQ(moved.current_snapshot(), original.current_snapshot());
    EXPECT_EQ(moved.profile_path(), minimal_profile_path());

    original.reload();
    EXPECT_EQ(original.generation(), 2u);
    EXPECT_EQ(moved.generation(), 1u);
}

TEST(ZiweiDataCatalog, ContextsKeepTheirSnapshotAcrossReloadsAndTheCatalog) {
    const ScratchCatalog scratch;
    // Held in an optional so that reset() can destroy the catalog while both contexts are still
    // alive.
    std::optional<ZiweiDataCatalog> catalog(std::in_place, scratch.path());
    const ZiweiContext before = catalog->create_context();

    // The reloaded catalog places ziwei by its second option.
    scratch.append("profile.toml", "[placement]\nziwei = \"option2\"\n");
    catalog->reload();
    const ZiweiContext after = catalog->create_context();
    EXPECT_EQ(catalog->generation(), 2u);
    // From here on only the contexts are read, after their catalog is gone.
    catalog.reset();

    EXPECT_EQ(before.generation(), 1u);
    EXPECT_EQ(after.generation(), 2u);
    EXPECT_EQ(before.resolved_selection().placement.at("ziwei"), "option1");
    EXPECT_EQ(after.resolved_selection().placement.at("ziwei"), "option2");
    // The two snapshots place ziwei by different options, so the first natal table holds different
    // positions.
    EXPECT_NE(before.tables().natal_tables[0].positions, after.tables().natal_tables[0].positions);
    EXPECT_EQ(before.registry().at(0).key, "ziwei");
    EXPECT_TRUE(before.is_consistent());
}

TEST(ZiweiDataCatalog, ContextsAreBuiltFromOneWholeSnapshotDuringReloads) {
    ZiweiDataCatalog catalog(minimal_profile_path());
    std::atomic<bool> reloading{true};
    std::atomic<int> inconsistent{0};
    std::vector<std::thread> readers;
    // Three readers build contexts in a loop until the main thread has finished its reloads. The
    // atomics let them share the stop flag and the count safely across threads.
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (reloading.load()) {
                if (!catalog.create_context().is_consistent()) ++inconsistent;
            }
        });
    }
    for (int i = 0; i < 20; ++i) catalog.reload();
    reloading = false;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(inconsistent.load(), 0);
    // One generation for the construction plus one for each of the twenty reloads.
    EXPECT_EQ(catalog.generation(), 21u);
}

TEST(ZiweiDataCatalog, WithoutASnapshotItCannotMakeContexts) {
    // Passing nullptr as the snapshot leaves generation 0 and makes create_context throw
    // std::logic_error.
    const ZiweiDataCatalog empty(minimal_profile_path(), nullptr);
    EXPECT_EQ(empty.generation(), 0u);
    expect_error<std::logic_error>([&] { empty.create_context(); }, "ZiweiDataCatalog is not initialized");
}

TEST(ZiweiDataCatalog, ASelectionNamingNoTableFailsAndChangesNothing) {
    const ZiweiDataCatalog catalog(minimal_profile_path());
    const auto snapshot = catalog.current_snapshot();
    OptionSelection selection;
    // option7 is not an option of the minimal profile. The context fails with a message naming the
    // profile path and the placement field, and the catalog still holds the same snapshot.
    selection.placement = {{"ziwei", "option7"}};
    expect_error<RuleLoadError>([&] { catalog.create_context(selection); },
                                minimal_profile_path() + ": placement.ziwei: missing selected option 'option7'");
    EXPECT_EQ(catalog.current_snapshot(), snapshot);
}

}  // namespace
}  // namespace morvek::ziwei
