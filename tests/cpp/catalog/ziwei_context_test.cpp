/*
 * Tests ZiweiContext from both ends: a default-constructed context is uninitialised, while one
 * made by ZiweiDataCatalog::create_context holds sealed tables that are bound to the snapshot's
 * own registry and shared by its copies. A context built from tables and a registry that no longer
 * describe each other reports itself as inconsistent. compile_profile yields the same stars and
 * tables as a catalog loading the same profile, and it draws a generation number as it does so.
 */
#include "ziwei_astrology/catalog/ziwei_context.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "catalog/catalog_fixture.hpp"
#include "catalog/expect_error.hpp"
#include "ziwei_astrology/catalog/catalog_snapshot.hpp"
#include "ziwei_astrology/catalog/data_catalog.hpp"

namespace morvek::ziwei {
namespace {

using test_support::expect_error;
using test_support::minimal_profile_path;

TEST(ZiweiContext, ADefaultContextIsNotInitialized) {
    const ZiweiContext context;
    // A default context reports generation 0, is not consistent and has empty tables with no
    // stars; asking it for its registry throws std::logic_error instead of returning a reference.
    EXPECT_EQ(context.generation(), 0u);
    EXPECT_FALSE(context.is_consistent());
    EXPECT_EQ(context.tables().star_count, 0u);
    expect_error<std::logic_error>([&] { context.registry(); }, "ZiweiContext is not initialized");
}

TEST(ZiweiContext, ABuiltContextHoldsSealedTablesOfItsOwnRegistry) {
    const ZiweiDataCatalog catalog(minimal_profile_path());
    const ZiweiContext context = catalog.create_context();
    EXPECT_TRUE(context.is_consistent());
    EXPECT_TRUE(context.tables().is_sealed());
    EXPECT_EQ(context.generation(), catalog.generation());
    // The registry is the snapshot's own, not a copy.
    EXPECT_EQ(&context.registry(), &catalog.current_snapshot()->registry);

    // Copies share the tables and stay consistent.
    const ZiweiContext copy = context;
    EXPECT_EQ(&copy.tables(), &context.tables());
    EXPECT_TRUE(copy.is_consistent());
}

TEST(ZiweiContext, TablesOfAnotherRegistryAreInconsistent) {
    const ZiweiDataCatalog catalog(minimal_profile_path());
    const ZiweiContext context = catalog.create_context();
    // The registry copy differs from the snapshot's in star 0's category, while the tables are a
    // resealed copy built for the original, so a context assembled from both must not count as
    // consistent.
    auto other = std::make_shared<StarRegistry>(context.registry());
    other->set_category(0, StarCategory::other);
    const ZiweiContext mixed(catalog.current_snapshot(), other,
                             CompiledTables::seal(CompiledTables(context.tables())),
                             context.resolved_selection());
    EXPECT_FALSE(mixed.is_consistent());
}

TEST(CompileProfile, GivesTheStarsAndDefaultTablesOfAProfile) {
    const CompiledProfile profile = compile_profile(minimal_profile_path());
    EXPECT_EQ(profile.registry.size(), 15u);
    EXPECT_TRUE(profile.tables.matches_registry(profile.registry));
    EXPECT_EQ(profile.tables.masters.present, 1);

    const ZiweiDataCatalog catalog(minimal_profile_path());  // the profile drew generation 1
    // The catalog's generation follows the one that compile_profile drew, and its context carries
    // the same table fingerprint as the standalone compile; a missing profile file raises
    // RuleFileNotFoundError.
    EXPECT_EQ(catalog.generation(), 2u);
    EXPECT_EQ(catalog.create_context().tables().fingerprint, profile.tables.fingerprint);
    EXPECT_THROW(compile_profile(test_support::catalog_fixture_path("absent.toml")), RuleFileNotFoundError);
}

}  // namespace
}  // namespace morvek::ziwei
