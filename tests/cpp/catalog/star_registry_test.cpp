/*
 * Tests StarRegistry, which numbers stars in the order they are added and keeps a key, a category
 * and a natal flag for each row. It looks keys up byte for byte and folds every row into a 64-bit
 * fingerprint that starts from a seed. The file also tests star_category_from_word, which maps a
 * category word under one of two vocabularies. Each test builds its own registry, so no state
 * passes between tests. Refused adds are checked to leave the size, lookups and fingerprint as
 * they were, and a full registry is checked to report key faults before the range fault.
 */
#include "ziwei_astrology/catalog/star_registry.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/expect_error.hpp"

namespace morvek::ziwei {
namespace {

using test_support::expect_error;

TEST(StarRegistry, FreshRegistryIsEmptyAndFingerprintsToTheSeed) {
    const StarRegistry registry;
    // The id starts at 7 so the check below can show that a failed find leaves its output
    // untouched.
    StarId id = 7;
    EXPECT_EQ(registry.size(), 0u);
    EXPECT_TRUE(registry.empty());
    EXPECT_FALSE(registry.find("ziwei", &id));
    EXPECT_EQ(id, 7);
    // With no rows folded in, the fingerprint is exactly the seed.
    EXPECT_EQ(registry.fingerprint(), StarRegistry::kFingerprintSeed);
    // Id 0 is already outside the rows of an empty registry, so at throws instead of reading a
    // row.
    EXPECT_THROW(registry.at(0), std::out_of_range);
}

TEST(StarRegistry, AddNumbersStarsInOrderAndKeepsTheirRows) {
    StarRegistry registry;
    // add returns the new StarId, which equals the row count before the add, giving 0, 1, 2 and
    // then 3 here.
    EXPECT_EQ(registry.add("ziwei", StarCategory::major, true), 0);
    EXPECT_EQ(registry.add("qingyang", StarCategory::malefic, true), 1);
    EXPECT_EQ(registry.add("liu_lucun", StarCategory::lucky, false), 2);
    // Keys are compared byte for byte: letter case makes another star.
    EXPECT_EQ(registry.add("Ziwei", StarCategory::other, true), 3);

    EXPECT_EQ(registry.size(), 4u);
    const StarEntry& flow_star = registry.at(2);
    EXPECT_EQ(flow_star.key, "liu_lucun");
    EXPECT_EQ(flow_star.category, StarCategory::lucky);
    EXPECT_FALSE(flow_star.is_natal);
    EXPECT_EQ(registry.at(1).category, StarCategory::malefic);
    EXPECT_TRUE(registry.at(1).is_natal);

    StarId id = kNoStar;
    ASSERT_TRUE(registry.find("Ziwei", &id));
    EXPECT_EQ(id, 3);
    ASSERT_TRUE(registry.find("ziwei", &id));
    EXPECT_EQ(id, 0);
    // A key one byte short misses, and a null output pointer makes find report false even for a
    // key that exists.
    EXPECT_FALSE(registry.find("ziwe", &id));
    EXPECT_FALSE(registry.find("ziwei", nullptr));
}

TEST(StarRegistry, StoresAnyCategoryByteUnchecked) {
    StarRegistry registry;
    // The category is cast from 200, which is outside the named enumerators, to show that add
    // stores whatever value it is given.
    registry.add("odd", static_cast<StarCategory>(200), true);
    EXPECT_EQ(static_cast<int>(registry.at(0).category), 200);
}

struct RefusedAdd {
    const char* name;
    std::string key;
    std::string message;
};

TEST(StarRegistry, RefusedAddLeavesTheRegistryUnchanged) {
    const RefusedAdd cases[] = {
        {"empty key", "", "star key must not be empty"},
        {"line feed inside", "zi\nwei", "star key must not contain a line feed"},
        {"line feed alone", "\n", "star key must not contain a line feed"},
        {"duplicate", "ziwei", "duplicate star key: ziwei"},
    };
    // Each case starts from a fresh registry that holds "ziwei" at id 0, so the duplicate case has
    // something to collide with.
    for (const RefusedAdd& c : cases) {
        SCOPED_TRACE(c.name);
        StarRegistry registry;
        registry.add("ziwei", StarCategory::major, true);
        // The fingerprint is taken before the refused add; an equal value afterwards shows that no
        // partial row reached the hash.
        const std::uint64_t before = registry.fingerprint();
        expect_error<std::invalid_argument>(
            [&] { registry.add(c.key, StarCategory::minor, false); }, c.message);
        EXPECT_EQ(registry.size(), 1u);
        EXPECT_EQ(registry.fingerprint(), before);
        StarId id = kNoStar;
        EXPECT_TRUE(registry.find("ziwei", &id));
        EXPECT_EQ(id, 0);
    }
}

// Fills the registry up to kMaxRegisteredStars with keys s0, s1 and so on. It then shows the order
// of checks in add: an empty or duplicate key still gets invalid_argument when the registry is
// full, and only a new, valid key meets overflow_error.
TEST(StarRegistry, FullRegistryStillReportsKeyFaultsBeforeTheRange) {
    StarRegistry registry;
    for (std::uint64_t i = 0; i < kMaxRegisteredStars; ++i) {
        ASSERT_EQ(registry.add("s" + std::to_string(i), StarCategory::minor, true), i);
    }
    // Id 65534 holds key s65534, so ids kept matching the loop index at least that far.
    EXPECT_EQ(registry.at(65534).key, "s65534");

    expect_error<std::invalid_argument>([&] { registry.add("", StarCategory::minor, true); },
                                        "star key must not be empty");
    expect_error<std::invalid_argument>([&] { registry.add("s17", StarCategory::minor, true); },
                                        "duplicate star key: s17");
    expect_error<std::overflow_error>([&] { registry.add("fresh", StarCategory::minor, true); },
                                      "star registry exceeds the StarId range");
    // The three failed adds left the count at the maximum and did not register "fresh".
    EXPECT_EQ(registry.size(), kMaxRegisteredStars);
    StarId id = 0;
    EXPECT_FALSE(registry.find("fresh", &id));
}

TEST(StarRegistry, IdAccessOutsideTheRowsThrows) {
    StarRegistry registry;
    registry.add("ziwei", StarCategory::major, true);
    EXPECT_THROW(registry.at(1), std::out_of_range);
    EXPECT_THROW(registry.set_category(1, StarCategory::lucky), std::out_of_range);
    // kNoStar also lies outside the rows, so at treats it like any other unknown id.
    EXPECT_THROW(registry.at(kNoStar), std::out_of_range);
    // set_category on an existing id rewrites the stored category in place.
    registry.set_category(0, StarCategory::cycle);
    EXPECT_EQ(registry.at(0).category, StarCategory::cycle);
}

struct Row {
    std::string key;
    StarCategory category;
    bool is_natal;
};

// Builds a fresh registry from the rows in order and returns its fingerprint, so two row lists can
// be compared by hash alone. Any row that add refuses throws out of this helper.
std::uint64_t fingerprint_of(const std::vector<Row>& rows) {
    StarRegistry registry;
    for (const Row& row : rows) registry.add(row.key, row.category, row.is_natal);
    return registry.fingerprint();
}

TEST(StarRegistry, FingerprintFollowsEveryRowDetail) {
    const std::vector<Row> base = {{"ab", StarCategory::major, true},
                                   {"c", StarCategory::lucky, false}};
    const std::uint64_t base_fingerprint = fingerprint_of(base);
    // Building the same rows twice gives the same value, so the fingerprint depends only on the
    // rows.
    EXPECT_EQ(fingerprint_of(base), base_fingerprint);
    EXPECT_NE(base_fingerprint, StarRegistry::kFingerprintSeed);

    struct Variant {
        const char* name;
        std::vector<Row> rows;
    };
    // Each variant differs from the base in one detail. In "key boundary moved", the keys still
    // spell "abc" when joined but are split differently, so the fingerprint has to record where
    // one key ends.
    const Variant variants[] = {
        {"order swapped", {{"c", StarCategory::lucky, false}, {"ab", StarCategory::major, true}}},
        {"natal flag flipped",
         {{"ab", StarCategory::major, true}, {"c", StarCategory::lucky, true}}},
        {"category changed",
         {{"ab", StarCategory::minor, true}, {"c", StarCategory::lucky, false}}},
        {"key byte changed",
         {{"aB", StarCategory::major, true}, {"c", StarCategory::lucky, false}}},
        {"key boundary moved",
         {{"a", StarCategory::major, true}, {"bc", StarCategory::lucky, false}}},
        {"row dropped", {{"ab", StarCategory::major, true}}},
    };
    for (const Variant& v : variants) {
        EXPECT_NE(fingerprint_of(v.rows), base_fingerprint) << v.name;
    }
}

TEST(StarRegistry, SetCategoryChangesTheFingerprint) {
    StarRegistry registry;
    registry.add("ziwei", StarCategory::major, true);
    const std::uint64_t before = registry.fingerprint();
    // set_category also moves the fingerprint, not only add.
    registry.set_category(0, StarCategory::other);
    EXPECT_NE(registry.fingerprint(), before);
}

// Catalog files know the seven words from major to other, with "bad" as another word for malefic.
// Rule modules know those same words and also boshi12, suijian12, jiangqian12 and changsheng12 as
// cycle and "custom" as other.
TEST(StarCategoryWords, RuleModulesKnowASupersetOfTheCatalogFileWords) {
    using C = StarCategory;
    // An empty optional is the expected result for a word that the vocabulary does not know.
    const std::optional<C> none;
    const struct {
        const char* word;
        std::optional<C> in_catalog_files;
        std::optional<C> in_rule_modules;
    } cases[] = {
        {"major", C::major, C::major},
        {"lucky", C::lucky, C::lucky},
        {"minor", C::minor, C::minor},
        {"bad", C::malefic, C::malefic},
        {"malefic", C::malefic, C::malefic},
        {"cycle", C::cycle, C::cycle},
        {"other", C::other, C::other},
        {"boshi12", none, C::cycle},
        {"suijian12", none, C::cycle},
        {"jiangqian12", none, C::cycle},
        {"changsheng12", none, C::cycle},
        {"custom", none, C::other},
        // Exact words only: no case folding, no trimming, no prefixes.
        {"Major", none, none},
        {"major ", none, none},
        {"cycl", none, none},
        {"", none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(star_category_from_word(c.word, CategoryWords::catalog_file), c.in_catalog_files);
        EXPECT_EQ(star_category_from_word(c.word, CategoryWords::rule_module), c.in_rule_modules);
    }
}

}  // namespace
}  // namespace morvek::ziwei
