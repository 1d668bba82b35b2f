/*
 * Checks CompiledTables validation, sealing, fingerprinting, registry matching and brightness
 * lookup on small hand-built tables. make_valid_tables builds one valid fixture and stamps its
 * fingerprint last, seeded by the registry's fingerprint. Each test copies that fixture and
 * applies a Change lambda that edits one field. Every edit in kFaults must fail validate and make
 * seal return null, while the edits in FingerprintCoversEveryField must each change
 * compute_fingerprint. tables_for builds larger tables to probe the upper limit on star count.
 */
#include "ziwei_astrology/catalog/compiled_tables.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "catalog/rule_fixtures.hpp"

namespace morvek::ziwei {
namespace {

using test_support::table_over;
using Source = RuleInputSource;

// Two natal stars and one flow star, with every table filled.
struct TablesFixture {
    StarRegistry registry;
    CompiledTables tables;
};

TablesFixture make_valid_tables() {
    TablesFixture f;
    f.registry.add("ziwei", StarCategory::major, true);
    f.registry.add("tianji", StarCategory::major, true);
    f.registry.add("liu_lucun", StarCategory::lucky, false);

    CompiledTables& t = f.tables;
    t.version = CompiledTables::kCompiledVersion;
    // star_count must equal the registry's three stars and the count passed to validate.
    // natal_flags marks stars 0 and 1 as natal, matching one natal table each and star 2's flow
    // table.
    t.star_count = 3;
    t.natal_star_count = 2;
    t.natal_flags = {1, 1, 0};
    t.natal_tables = {table_over(0, {}), table_over(1, {Source::lunar_day_index})};
    // A table with no inputs holds exactly one position.
    t.natal_tables[0].positions = {2};
    // Thirty positions, one per lunar day index, cycling through branches 0..11.
    for (std::size_t i = 0; i < 30; ++i) t.natal_tables[1].positions[i] = std::uint8_t(i % 12);
    t.flow_tables = {table_over(2, {Source::lunar_year_stem})};
    // Row 1 spans the whole accepted range -1..6. Rows 0 and 2 start at zero, and row 2 is then
    // filled with -1.
    t.brightness_rows = {BrightnessRow{}, BrightnessRow{-1, 0, 1, 2, 3, 4, 5, 6, -1, 0, 1, 2},
                         BrightnessRow{}};
    t.brightness_rows[2].fill(-1);
    // Every stem's entry names only the natal stars 0 and 1; naming the flow star here is one of
    // the faults.
    t.sihua_rows.fill(SihuaEntry{0, 1, 0, 1});
    t.masters.present = 1;
    t.masters.life.fill(0);
    t.masters.body.fill(1);
    // Stamped after every other field is set, because the fingerprint covers them all and
    // matches_registry compares against it.
    t.fingerprint = t.compute_fingerprint(f.registry.fingerprint());
    return f;
}

using Change = std::function<void(CompiledTables&)>;

struct Fault {
    const char* name;
    Change change;
};

// Each edit breaks one rule of validate(3). The rules cover counts that disagree with the tables,
// and a star id out of range or used twice. They also cover a table listed against its natal flag,
// strides or positions that do not fit the inputs, and an input a flow table may not use. The rest
// are brightness outside -1..6, a missing or flow star in sihua or masters, and an unknown master
// mode.
const Fault kFaults[] = {
    {"version 0", [](CompiledTables& t) { t.version = 0; }},
    {"fingerprint 0", [](CompiledTables& t) { t.fingerprint = 0; }},
    {"star count differs", [](CompiledTables& t) { t.star_count = 4; }},
    {"natal count differs from the natal tables",
     [](CompiledTables& t) { t.natal_star_count = 1; }},
    {"natal flags short", [](CompiledTables& t) { t.natal_flags.pop_back(); }},
    {"flow table missing", [](CompiledTables& t) { t.flow_tables.clear(); }},
    {"brightness row missing", [](CompiledTables& t) { t.brightness_rows.pop_back(); }},
    {"table star beyond N", [](CompiledTables& t) { t.flow_tables[0].star = 3; }},
    {"two tables of one star", [](CompiledTables& t) { t.natal_tables[1].star = 0; }},
    {"natal table of a flow star", [](CompiledTables& t) { t.natal_flags[1] = 0; }},
    {"flow table of a natal star", [](CompiledTables& t) { t.natal_flags[2] = 1; }},
    {"strides shorter than inputs", [](CompiledTables& t) { t.natal_tables[1].strides.clear(); }},
    {"two positions without inputs",
     [](CompiledTables& t) { t.natal_tables[0].positions.push_back(2); }},
    {"wrong stride", [](CompiledTables& t) { t.natal_tables[1].strides[0] = 2; }},
    {"unknown input",
     [](CompiledTables& t) { t.natal_tables[1].inputs[0] = static_cast<Source>(30); }},
    {"positions short", [](CompiledTables& t) { t.natal_tables[1].positions.pop_back(); }},
    {"position 12", [](CompiledTables& t) { t.flow_tables[0].positions[9] = 12; }},
    {"flow table over the month stem",
     [](CompiledTables& t) { t.flow_tables[0] = table_over(2, {Source::solar_month_stem}); }},
    {"flow table over the lunar day",
     [](CompiledTables& t) { t.flow_tables[0] = table_over(2, {Source::lunar_day_index}); }},
    {"brightness 7", [](CompiledTables& t) { t.brightness_rows[0][11] = 7; }},
    {"brightness -2", [](CompiledTables& t) { t.brightness_rows[2][0] = -2; }},
    {"sihua without a star", [](CompiledTables& t) { t.sihua_rows[9].ji = kNoStar; }},
    {"sihua of a flow star", [](CompiledTables& t) { t.sihua_rows[0].lu = 2; }},
    {"life master mode 4",
     [](CompiledTables& t) { t.masters.life_mode = static_cast<MasterIndexMode>(4); }},
    {"body master mode 4",
     [](CompiledTables& t) { t.masters.body_mode = static_cast<MasterIndexMode>(4); }},
    {"life master of a flow star", [](CompiledTables& t) { t.masters.life[11] = 2; }},
    {"body master without a star", [](CompiledTables& t) { t.masters.body[0] = kNoStar; }},
};

TEST(CompiledTables, FixtureValidatesForItsOwnStarCountOnly) {
    const TablesFixture f = make_valid_tables();
    EXPECT_TRUE(f.tables.validate(3));
    // validate(n) also requires n to equal star_count, so 2 and 4 fail. Default-constructed tables
    // fail even for 0.
    EXPECT_FALSE(f.tables.validate(2));
    EXPECT_FALSE(f.tables.validate(4));
    EXPECT_FALSE(CompiledTables{}.validate(0));
}

TEST(CompiledTables, EachStructuralFaultFailsValidation) {
    for (const Fault& fault : kFaults) {
        TablesFixture f = make_valid_tables();
        fault.change(f.tables);
        EXPECT_FALSE(f.tables.validate(3)) << fault.name;
    }
}

TEST(CompiledTables, AcceptedEdgeValues) {
    const Fault accepted[] = {
        {"brightness -1 and 6",
         [](CompiledTables& t) {
             t.brightness_rows[0] = {-1, 6, -1, 6, -1, 6, -1, 6, -1, 6, -1, 6};
         }},
        {"no masters, whatever they hold",
         [](CompiledTables& t) {
             // With present set to 0 the master tables are not checked, so an unknown mode,
             // kNoStar entries and a flow star all pass.
             t.masters.present = 0;
             t.masters.life_mode = static_cast<MasterIndexMode>(9);
             t.masters.life.fill(kNoStar);
             t.masters.body[3] = 2;
         }},
        {"solar year modes",
         [](CompiledTables& t) {
             t.masters.life_mode = MasterIndexMode::solar_year_branch;
             t.masters.body_mode = MasterIndexMode::lunar_year_branch;
         }},
        {"flow table over every flow input",
         [](CompiledTables& t) {
             // All nine of these inputs are allowed in a flow table, unlike solar_month_stem and
             // lunar_day_index in kFaults.
             t.flow_tables[0] = table_over(
                 2, {Source::solar_year_stem, Source::solar_year_branch, Source::lunar_year_branch,
                     Source::anchor_bureau, Source::anchor_ziwei, Source::anchor_tianfu,
                     Source::anchor_life, Source::anchor_body, Source::birth_gender});
         }},
    };
    for (const Fault& edge : accepted) {
        TablesFixture f = make_valid_tables();
        edge.change(f.tables);
        EXPECT_TRUE(f.tables.validate(3)) << edge.name;
    }
}

// One natal star carrying every transform and N - 1 flow stars without inputs.
CompiledTables tables_for(std::uint64_t n) {
    CompiledTables t;
    t.version = CompiledTables::kCompiledVersion;
    // Any non-zero fingerprint is enough for validate; only zero fails.
    t.fingerprint = 1;
    t.star_count = n;
    t.natal_star_count = 1;
    t.natal_flags.assign(n, 0);
    t.natal_flags[0] = 1;
    t.natal_tables = {table_over(0, {})};
    t.flow_tables.reserve(n - 1);
    for (std::uint64_t star = 1; star < n; ++star)
        t.flow_tables.push_back(table_over(StarId(star), {}));
    t.brightness_rows.assign(n, BrightnessRow{});
    // Every transform of every stem points to star 0, the only natal star.
    t.sihua_rows.fill(SihuaEntry{0, 0, 0, 0});
    return t;
}

TEST(CompiledTables, TablesForTheLastRegistrableStarNeverValidate) {
    // Tables for 65534 stars validate. Adding a 65535th star with id 65534, together with its
    // flag, flow table and brightness row, fails, so validate accepts at most 65534 stars.
    EXPECT_TRUE(tables_for(65534).validate(65534));
    CompiledTables full = tables_for(65534);
    full.star_count = 65535;
    full.natal_flags.push_back(0);
    full.flow_tables.push_back(table_over(65534, {}));
    full.brightness_rows.emplace_back();
    EXPECT_FALSE(full.validate(65535));
}

TEST(CompiledTables, SealedTablesAreValidatedOnceAndCopiesAreNot) {
    const std::shared_ptr<const CompiledTables> sealed =
        CompiledTables::seal(make_valid_tables().tables);
    ASSERT_NE(sealed, nullptr);
    EXPECT_TRUE(sealed->is_sealed());
    // Sealed tables still check the star count they are asked about.
    EXPECT_TRUE(sealed->validate(3));
    EXPECT_FALSE(sealed->validate(2));

    // A copy loses the sealed mark and is validated in full, so a position corrupted to 12 is
    // caught.
    CompiledTables copy = *sealed;
    EXPECT_FALSE(copy.is_sealed());
    EXPECT_TRUE(copy.validate(3));
    copy.natal_tables[1].positions[4] = 12;
    EXPECT_FALSE(copy.validate(3));

    // Moving from the unsealed copy leaves it unsealed, so its fault is still seen.
    CompiledTables moved(std::move(copy));
    EXPECT_FALSE(moved.is_sealed());
    EXPECT_FALSE(moved.validate(3));

    CompiledTables assigned;
    // Assignment from sealed tables also yields unsealed ones.
    assigned = *sealed;
    EXPECT_FALSE(assigned.is_sealed());
    assigned.sihua_rows[4].quan = kNoStar;
    EXPECT_FALSE(assigned.validate(3));
}

TEST(CompiledTables, InvalidTablesAreNotSealed) {
    for (const Fault& fault : kFaults) {
        TablesFixture f = make_valid_tables();
        fault.change(f.tables);
        // seal answers every fault in kFaults with null instead of a sealed object.
        EXPECT_EQ(CompiledTables::seal(std::move(f.tables)), nullptr) << fault.name;
    }
}

TEST(CompiledTables, FingerprintCoversEveryField) {
    const TablesFixture f = make_valid_tables();
    const std::uint64_t seed = f.registry.fingerprint();
    const std::uint64_t base = f.tables.compute_fingerprint(seed);
    EXPECT_EQ(base, f.tables.fingerprint);
    // The registry fingerprint seeds the hash, so a different seed gives a different value.
    EXPECT_NE(f.tables.compute_fingerprint(seed + 1), base);

    const Fault edits[] = {
        {"version", [](CompiledTables& t) { t.version = 3; }},
        {"star count", [](CompiledTables& t) { t.star_count = 4; }},
        {"natal count", [](CompiledTables& t) { t.natal_star_count = 1; }},
        {"natal flag", [](CompiledTables& t) { t.natal_flags[2] = 1; }},
        {"table star", [](CompiledTables& t) { t.natal_tables[0].star = 2; }},
        {"table input",
         [](CompiledTables& t) { t.natal_tables[1].inputs[0] = Source::solar_day_index; }},
        {"table stride", [](CompiledTables& t) { t.natal_tables[1].strides[0] = 2; }},
        {"natal position", [](CompiledTables& t) { t.natal_tables[1].positions[29] = 0; }},
        {"flow position", [](CompiledTables& t) { t.flow_tables[0].positions[0] = 1; }},
        {"table moved between lists",
         [](CompiledTables& t) {
             // Moving the same table from the natal list to the flow list changes the fingerprint,
             // so the list a table sits in counts, not only its contents.
             t.flow_tables.insert(t.flow_tables.begin(), t.natal_tables.back());
             t.natal_tables.pop_back();
         }},
        {"brightness level", [](CompiledTables& t) { t.brightness_rows[1][11] = 3; }},
        {"sihua lu", [](CompiledTables& t) { t.sihua_rows[0].lu = 1; }},
        {"sihua quan", [](CompiledTables& t) { t.sihua_rows[3].quan = 0; }},
        {"sihua ke", [](CompiledTables& t) { t.sihua_rows[6].ke = 1; }},
        {"sihua ji", [](CompiledTables& t) { t.sihua_rows[9].ji = 0; }},
        {"masters present", [](CompiledTables& t) { t.masters.present = 0; }},
        {"life mode",
         [](CompiledTables& t) { t.masters.life_mode = MasterIndexMode::lunar_year_branch; }},
        {"body mode",
         [](CompiledTables& t) { t.masters.body_mode = MasterIndexMode::life_palace; }},
        {"life master", [](CompiledTables& t) { t.masters.life[11] = 1; }},
        {"body master", [](CompiledTables& t) { t.masters.body[0] = 0; }},
    };
    for (const Fault& edit : edits) {
        CompiledTables edited = f.tables;
        edit.change(edited);
        EXPECT_NE(edited.compute_fingerprint(seed), base) << edit.name;
    }

    CompiledTables restamped = f.tables;
    // The stored fingerprint field does not enter the hash, so restamping it leaves
    // compute_fingerprint unchanged.
    restamped.fingerprint = 77;
    EXPECT_EQ(restamped.compute_fingerprint(seed), base);
}

TEST(CompiledTables, MatchesOnlyTheRegistryItWasCompiledFor) {
    const TablesFixture f = make_valid_tables();
    EXPECT_TRUE(f.tables.matches_registry(f.registry));

    // The same stars in another order no longer match, so registry order matters.
    StarRegistry reordered;
    reordered.add("tianji", StarCategory::major, true);
    reordered.add("ziwei", StarCategory::major, true);
    reordered.add("liu_lucun", StarCategory::lucky, false);
    EXPECT_FALSE(f.tables.matches_registry(reordered));

    CompiledTables unstamped = f.tables;
    unstamped.fingerprint = 0;
    EXPECT_FALSE(unstamped.matches_registry(f.registry));

    CompiledTables stale = f.tables;
    // An edit made after stamping leaves the fingerprint stale.
    stale.brightness_rows[0][0] = 5;
    EXPECT_FALSE(stale.matches_registry(f.registry));

    // Restamped after an edit that breaks an invariant.
    CompiledTables broken = f.tables;
    // Even after restamping, the broken invariant keeps the tables from matching, so
    // matches_registry demands valid tables as well as an equal fingerprint.
    broken.sihua_rows[0].lu = 2;
    broken.fingerprint = broken.compute_fingerprint(f.registry.fingerprint());
    EXPECT_FALSE(broken.matches_registry(f.registry));
}

TEST(CompiledTables, BrightnessReadsOneLevel) {
    TablesFixture f = make_valid_tables();
    // Stores level 7, outside -1..6, to see how a bad stored value is reported.
    f.tables.brightness_rows[0][5] = 7;
    const struct {
        const char* name;
        StarId star;
        std::uint8_t branch;
        std::int32_t status;
        std::int8_t level;  // left at 99 when nothing is written
    } cases[] = {
        {"no level", 1, 0, 0, -1},        {"level 6", 1, 7, 0, 6},  {"level 0", 0, 0, 0, 0},
        {"branch 12", 1, 12, -1, 99},     {"star N", 3, 0, -1, 99}, {"no star", kNoStar, 0, -1, 99},
        {"stored level 7", 0, 5, -3, 99},
    };
    // Status 0 writes the level. Status -1 for a star or branch out of range and -3 for a stored
    // level outside -1..6 both leave it at 99.
    for (const auto& c : cases) {
        std::int8_t level = 99;
        EXPECT_EQ(f.tables.brightness(c.star, c.branch, &level), c.status) << c.name;
        EXPECT_EQ(level, c.level) << c.name;
    }
    // A null output pointer gives -1 even for a valid star and branch.
    EXPECT_EQ(f.tables.brightness(1, 0, nullptr), -1);
}

}  // namespace
}  // namespace morvek::ziwei
