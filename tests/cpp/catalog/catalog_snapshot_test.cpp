/*
 * Checks load_catalog_snapshot against the minimal fixture catalog and against scratch copies in
 * which one file is rewritten, removed or replaced by a folder. Each failing case gets a fresh
 * ScratchCatalog, so exactly one fault is present and the whole error text can be compared. That
 * text is usually the offending file's path, a colon, and an entry path such as
 * placements[0].shape. The tests also pin the loader's order of work: every rule path is read from
 * the profile, then every file is opened, then format versions are checked, then entries are
 * resolved, with the master file opened only after the sihua entries. Generation numbering and
 * check_longevity_variants are covered at the end.
 */
#include "ziwei_astrology/catalog/catalog_snapshot.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "catalog/catalog_fixture.hpp"
#include "catalog/expect_error.hpp"
#include "ziwei_astrology/catalog/catalog_keys.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"

namespace morvek::ziwei::detail {
namespace {

using test_support::expect_error;
using test_support::minimal_profile_path;
using test_support::ScratchCatalog;

// Builds a version-1 rule file holding one array. For example, rule_file("sihua", "{ ... }")
// yields "format_version = 1\nsihua = [\n{ ... }\n]\n", so several entries must already be joined
// by commas.
std::string rule_file(const std::string& array_name, const std::string& entries) {
    return "format_version = 1\n" + array_name + " = [\n" + entries + "\n]\n";
}

// The minimal catalog's placements with `entry` put in front of them.
std::string placements_with(const ScratchCatalog& scratch, const std::string& entry) {
    std::string text = scratch.read("placements.toml");
    const std::string opening = "placements = [\n";
    // The entry goes right after the array's opening line and gains a trailing comma, so the
    // existing placements follow it unchanged. This relies on the copied file containing
    // "placements = [\n" exactly.
    text.insert(text.find(opening) + opening.size(), entry + ",\n");
    return text;
}

TEST(LoadCatalogSnapshot, LoadsTheMinimalCatalog) {
    const auto snapshot = load_catalog_snapshot(minimal_profile_path());
    EXPECT_EQ(snapshot->profile_path, minimal_profile_path());
    EXPECT_EQ(snapshot->generation, 1u);  // the first load of this process

    // The fourteen natal stars come first and the flow star liu_lucun sits last at index 14, so
    // the registry is one larger than natal_star_count.
    ASSERT_EQ(snapshot->registry.size(), 15u);
    EXPECT_EQ(snapshot->natal_star_count, 14u);
    EXPECT_EQ(snapshot->registry.at(0).key, "ziwei");
    EXPECT_EQ(snapshot->registry.at(14).key, "liu_lucun");
    EXPECT_FALSE(snapshot->registry.at(14).is_natal);

    EXPECT_EQ(snapshot->placement_tables.size(), 28u);
    // Placement tables are keyed by table_key(star, option). Under option1, tianji reads the month
    // index first and then gender.
    const PlacementTable& tianji = snapshot->placement_tables.at(table_key("tianji", "option1"));
    EXPECT_EQ(tianji.star, 1);
    EXPECT_EQ(tianji.inputs, (std::vector{RuleInputSource::lunar_month_index, RuleInputSource::birth_gender}));
    // Strides are row-major. The last input, gender with two values, has stride 1 and each month
    // step moves by 2, giving 12 × 2 = 24 positions; month 3, gender 1 therefore sits at 2 * 3 + 1
    // = 7.
    EXPECT_EQ(tianji.strides, (std::vector<std::uint64_t>{2, 1}));
    EXPECT_EQ(tianji.positions.size(), 24u);
    EXPECT_EQ(tianji.positions[2 * 3 + 1], 8);  // month index 3, gender 1

    EXPECT_EQ(snapshot->brightness_rows.at(table_key("tianji", "option2"))[6], 6);
    EXPECT_EQ(snapshot->brightness_rows.at(table_key("liu_lucun", "option1"))[0], -1);
    const SihuaEntry jia2 = snapshot->sihua_rows.at(table_key("jia", "option2"));
    EXPECT_EQ(jia2.in_order(), (std::array<StarId, 4>{1, 1, 0, 0}));
    EXPECT_EQ(snapshot->sihua_rows.size(), 11u);

    ASSERT_EQ(snapshot->master_tables.size(), 2u);
    // Master tables are keyed by option alone, unlike the star-and-option keys of the tables
    // above.
    const MasterEntry& masters = snapshot->master_tables.at("option2");
    EXPECT_EQ(masters.present, 1);
    EXPECT_EQ(masters.life_mode, MasterIndexMode::life_palace);
    EXPECT_EQ(masters.body_mode, MasterIndexMode::year_branch);
    EXPECT_EQ(masters.life[0], 1);
    EXPECT_EQ(masters.body[11], 1);
    EXPECT_TRUE(snapshot->module_star_keys.empty());
}

TEST(LoadCatalogSnapshot, StridesRunLastInputFastest) {
    const ScratchCatalog scratch;
    std::string positions;
    // Each cell holds (m * 5 + d) % 12, written month by month with the day inner, which is the
    // order that strides {30, 1} read.
    for (int m = 0; m < 12; ++m) {
        for (int d = 0; d < 30; ++d) positions += std::to_string((m * 5 + d) % 12) + ",";
    }
    scratch.write("placements.toml",
                  placements_with(scratch, R"({ star = "tianji", option = "by_day", inputs = ["lunar.month_index", "lunar.day_index"], shape = [12, 30], positions = [)" +
                                               positions + "] }"));
    const auto snapshot = load_catalog_snapshot(scratch.path());
    const PlacementTable& table = snapshot->placement_tables.at(table_key("tianji", "by_day"));
    EXPECT_EQ(table.strides, (std::vector<std::uint64_t>{30, 1}));
    ASSERT_EQ(table.positions.size(), 360u);
    // Month 7, day 19 lies at 30 * 7 + 19 = 229 and must hold (35 + 19) % 12 = 6. Reading with the
    // first input fastest would land on month 7, day 25, which holds 0.
    EXPECT_EQ(table.positions[30 * 7 + 19], (7 * 5 + 19) % 12);
}

// Pairs one rewritten file with the exact error it must raise. The expected message is the path of
// source inside the scratch folder followed by rest.
struct FileFault {
    const char* name;
    const char* file;      // the file replaced
    std::string text;      // its new content
    const char* source;    // the file whose path the message starts with
    const char* rest;      // the message after that path
};

std::string placement_file(const std::string& entries) { return rule_file("placements", entries); }

// Twelve ziwei keys as a TOML array, with `odd_key` at `odd_index` (none when 12).
std::string master_keys(std::size_t odd_index = 12, const std::string& odd_key = "") {
    // The default odd_index of 12 never equals any k in 0..11, so every key is "ziwei".
    // master_keys(11, "tanlang") puts tanlang last.
    std::string keys = "[";
    for (std::size_t k = 0; k < 12; ++k) {
        keys += std::string(k ? ", " : "") + "\"" + (k == odd_index ? odd_key : "ziwei") + "\"";
    }
    return keys + "]";
}

TEST(LoadCatalogSnapshot, RefusesBadRuleEntriesAtTheirPath) {
    std::string fourteen_day_inputs, fourteen_day_shape;
    // Fourteen day_index inputs of size 30 flatten to 30^14, about 4.8e20 cells. That exceeds the
    // roughly 1.8e19 a 64-bit size_t holds, which triggers the overflow check.
    for (int i = 0; i < 14; ++i) {
        fourteen_day_inputs += std::string(i ? ", " : "") + "\"lunar.day_index\"";
        fourteen_day_shape += std::string(i ? ", " : "") + "30";
    }
    std::string eleven_stages;
    // These are the first eleven life stages with no option named, so all fall under option1 and
    // the twelfth stage is missing.
    for (std::size_t i = 0; i < 11; ++i) {
        eleven_stages += "{ star = \"" + std::string(kLifeStageKeys[i]) +
                         "\", inputs = [\"birth.gender\"], shape = [2], positions = [0, 1] },\n";
    }
    const std::string gender_table = R"(inputs = ["birth.gender"], shape = [2], positions = [0, 1])";
    // Several cases pin order. "last input is checked first" reports shape entry 1 although input
    // 0 is unknown. "life and body resolved index by index" reports body[0] although life[11] is
    // bad, so the two tables are walked together per index. "duplicate placement" shows that an
    // entry without an option collides with option1. The version cases show a wrong format_version
    // is refused even when the file has no array at all.
    const FileFault faults[] = {
        {"no inputs", "placements.toml", placement_file(R"({ star = "ziwei", inputs = [], shape = [], positions = [0] })"),
         "placements.toml", ": placements[0]: inputs/shape must have the same non-zero dimensions"},
        {"fewer shape entries", "placements.toml",
         placement_file(R"({ star = "ziwei", inputs = ["birth.gender", "anchor.life"], shape = [2], positions = [] })"),
         "placements.toml", ": placements[0]: inputs/shape must have the same non-zero dimensions"},
        {"unknown input", "placements.toml",
         placement_file(R"({ star = "ziwei", inputs = ["lunar.moon"], shape = [12], positions = [] })"),
         "placements.toml", ": placements[0].inputs[0]: unknown input source 'lunar.moon'"},
        {"wrong last shape", "placements.toml",
         placement_file(R"({ star = "ziwei", inputs = ["lunar.month_index", "lunar.day_index"], shape = [12, 31], positions = [] })"),
         "placements.toml", ": placements[0].shape: shape entry 1 expected 30, actual 31"},
        {"last input is checked first", "placements.toml",
         placement_file(R"({ star = "ziwei", inputs = ["lunar.moon", "lunar.day_index"], shape = [12, 31], positions = [] })"),
         "placements.toml", ": placements[0].shape: shape entry 1 expected 30, actual 31"},
        {"shape 0", "placements.toml",
         placement_file(R"({ star = "ziwei", inputs = ["birth.gender"], shape = [0], positions = [] })"),
         "placements.toml", ": placements[0].shape: shape entry 0 expected 2, actual 0"},
        {"shape -12", "placements.toml",
         placement_file(R"({ star = "ziwei", inputs = ["anchor.life"], shape = [-12], positions = [] })"),
         "placements.toml", ": placements[0].shape: shape entry 0 expected 12, actual -12"},
        {"table size overflow", "placements.toml",
         placement_file(R"({ star = "ziwei", inputs = [)" + fourteen_day_inputs + "], shape = [" +
                        fourteen_day_shape + "], positions = [] }"),
         "placements.toml", ": placements[0]: flattened table size overflows size_t"},
        {"too few positions", "placements.toml",
         placement_file(R"({ star = "ziwei", inputs = ["birth.gender"], shape = [2], positions = [3] })"),
         "placements.toml", ": placements[0].positions: expected 2 positions, actual 1"},
        {"position 12", "placements.toml",
         placement_file(R"({ star = "ziwei", inputs = ["birth.gender"], shape = [2], positions = [3, 12] })"),
         "placements.toml", ": placements[0].positions: entry 1 expected branch index 0..11, actual 12"},
        {"position -1", "placements.toml",
         placement_file(R"({ star = "ziwei", inputs = ["birth.gender"], shape = [2], positions = [-1, 0] })"),
         "placements.toml", ": placements[0].positions: entry 0 expected branch index 0..11, actual -1"},
        {"duplicate placement", "placements.toml",
         placement_file("{ star = \"ziwei\", " + gender_table + " },\n{ star = \"ziwei\", option = \"option1\", " +
                        gender_table + " }"),
         "placements.toml", ": placements[1]: duplicate star/option entry 'ziwei/option1'"},
        {"unknown placement star", "placements.toml",
         placement_file("{ star = \"nobody\", " + gender_table + " }"), "placements.toml",
         ": placements[0].star: unknown star key 'nobody'"},
        {"line feed in an option", "placements.toml",
         placement_file("{ star = \"ziwei\", option = \"a\\nb\", " + gender_table + " }"), "placements.toml",
         ": placements[0].option: option name must not contain a line feed"},
        {"eleven life stages", "placements.toml", placement_file(eleven_stages), "placements.toml",
         ": placements: option 'option1' must define every one of the 12 life stages"},
        {"eleven brightness values", "brightness.toml",
         rule_file("brightness", R"({ star = "ziwei", values = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0] })"),
         "brightness.toml", ": brightness[0]: expected 12 entries, actual 11"},
        {"brightness 7", "brightness.toml",
         rule_file("brightness", R"({ star = "ziwei", values = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7] })"),
         "brightness.toml", ": brightness[0]: brightness values must be in -1..6"},
        {"brightness -2", "brightness.toml",
         rule_file("brightness", R"({ star = "ziwei", values = [-2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0] })"),
         "brightness.toml", ": brightness[0]: brightness values must be in -1..6"},
        {"duplicate brightness", "brightness.toml",
         rule_file("brightness", "{ star = \"ziwei\", values = [0,0,0,0,0,0,0,0,0,0,0,0] },\n"
                                 "{ star = \"ziwei\", values = [0,0,0,0,0,0,0,0,0,0,0,0] }"),
         "brightness.toml", ": brightness[1]: duplicate star/option entry 'ziwei/option1'"},
        {"unknown brightness star", "brightness.toml",
         rule_file("brightness", R"({ star = "taiyang", values = [0,0,0,0,0,0,0,0,0,0,0,0] })"),
         "brightness.toml", ": brightness[0].star: unknown star key 'taiyang'"},
        {"capitalised stem", "sihua.toml",
         rule_file("sihua", R"({ stem = "Jia", lu = "ziwei", quan = "ziwei", ke = "ziwei", ji = "ziwei" })"),
         "sihua.toml", ": sihua[0].stem: unknown stem key 'Jia'"},
        {"stem a", "sihua.toml",
         rule_file("sihua", R"({ stem = "a", lu = "ziwei", quan = "ziwei", ke = "ziwei", ji = "ziwei" })"),
         "sihua.toml", ": sihua[0].stem: unknown stem key 'a'"},
        {"unknown transform star", "sihua.toml",
         rule_file("sihua", R"({ stem = "yi", lu = "ziwei", quan = "ziwei", ke = "ziwei", ji = "taiyin" })"),
         "sihua.toml", ": sihua[0].ji: unknown star key 'taiyin'"},
        {"duplicate stem", "sihua.toml",
         rule_file("sihua", "{ stem = \"yi\", lu = \"ziwei\", quan = \"ziwei\", ke = \"ziwei\", ji = \"ziwei\" },\n"
                            "{ stem = \"yi\", lu = \"ziwei\", quan = \"ziwei\", ke = \"ziwei\", ji = \"ziwei\" }"),
         "sihua.toml", ": sihua[1]: duplicate stem/option entry 'yi/option1'"},
        {"thirteen life masters", "masters.toml",
         rule_file("masters", R"({ life = ["ziwei","ziwei","ziwei","ziwei","ziwei","ziwei","ziwei","ziwei","ziwei","ziwei","ziwei","ziwei","ziwei"], body = ["ziwei","ziwei","ziwei","ziwei","ziwei","ziwei","ziwei","ziwei","ziwei","ziwei","ziwei","ziwei"] })"),
         "masters.toml", ": masters[0]: life and body tables must each contain 12 star keys"},
        {"unknown body master", "masters.toml",
         rule_file("masters", "{ life = " + master_keys() + ", body = " + master_keys(11, "tanlang") + " }"),
         "masters.toml", ": masters[0].body: unknown star key 'tanlang'"},
        {"life and body resolved index by index", "masters.toml",
         rule_file("masters", "{ life = " + master_keys(11, "nobody") + ", body = " + master_keys(0, "tanlang") + " }"),
         "masters.toml", ": masters[0].body: unknown star key 'tanlang'"},
        {"duplicate master option", "masters.toml",
         rule_file("masters", "{ option = \"m\", life = " + master_keys() + ", body = " + master_keys() + " },\n" +
                                  "{ option = \"m\", life = " + master_keys() + ", body = " + master_keys() + " }"),
         "masters.toml", ": masters[1]: duplicate option 'm'"},
        {"star file version 2", "stars.toml", "format_version = 2\nnatal_stars = []\nflow_stars = []\n",
         "stars.toml", ": format_version: expected format_version 1, actual 2"},
        {"master file version 0", "masters.toml", "format_version = 0\n", "masters.toml",
         ": format_version: expected format_version 1, actual 0"},
    };
    for (const FileFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // A fresh copy per case keeps earlier rewrites out of later cases, and its destructor
        // deletes the folder after each one.
        const ScratchCatalog scratch;
        scratch.write(fault.file, fault.text);
        expect_error<RuleLoadError>([&] { load_catalog_snapshot(scratch.path()); },
                                    scratch.path(fault.source) + fault.rest);
    }
}

TEST(LoadCatalogSnapshot, RefusesEmptyAndNulRuleFilePaths) {
    struct Case {
        const char* key;
        std::string value;  // TOML text
        const char* detail;
    };
    const Case cases[] = {
        {"stars", "\"\"", "rule file path must not be empty"},
        {"sihua_rules", "\"\"", "rule file path must not be empty"},
        {"master_rules", "\"\"", "rule file path must not be empty"},
        {"placement_rules", "\"placements.toml\\u0000.bak\"", "path must not contain a NUL byte"},
        {"master_rules", "\"masters.toml\\u0000\"", "path must not contain a NUL byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        const ScratchCatalog scratch;
        std::string profile = scratch.read("profile.toml");
        const std::string line = std::string(c.key) + " = ";
        const std::size_t start = profile.find(line);
        // Replaces everything from the key to the end of its line, so the profile must already
        // hold a line starting with the key followed by " = ".
        profile.replace(start, profile.find('\n', start) - start, line + c.value);
        scratch.write("profile.toml", profile);
        expect_error<RuleLoadError>([&] { load_catalog_snapshot(scratch.path()); },
                                    scratch.path() + ": " + c.key + ": " + c.detail);
    }
}

TEST(LoadCatalogSnapshot, LibraryAndOpeningFaultsCarryTheProfilePath) {
    struct Case {
        const char* name;
        const char* file;
        const char* text;
        const char* begins;  // after the profile path and ": "
    };
    const Case cases[] = {
        {"malformed rule file", "sihua.toml", "format_version = 1\nsihua = [\n", "[error]"},
        {"missing transform", "sihua.toml",
         "format_version = 1\nsihua = [{ stem = \"jia\", lu = \"ziwei\", quan = \"ziwei\", ke = \"ziwei\" }]\n",
         "[error] key \"ji\" not found"},
        {"positions of text", "placements.toml",
         "format_version = 1\nplacements = [{ star = \"ziwei\", inputs = [\"birth.gender\"], shape = [2], positions = \"01\" }]\n",
         "[error] toml::value::as_array()"},
        {"stars not a string", "profile.toml", "format_version = 1\nstars = 5\n", "[error] toml::value::as_string()"},
        {"format version as text", "brightness.toml", "format_version = \"1\"\n",
         "[error] toml::value::as_integer()"},
    };
    // Faults worded by the TOML library start with "[error]" and are prefixed with the profile
    // path, even when the bad text is in sihua.toml or placements.toml. Only the beginning is
    // compared because the rest is the library's wording.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchCatalog scratch;
        scratch.write(c.file, c.text);
        test_support::expect_load_error_beginning([&] { load_catalog_snapshot(scratch.path()); },
                                                  scratch.path() + ": " + c.begins);
    }

    const ScratchCatalog scratch;
    // A folder named stars.toml exists, so the file is not missing. It cannot be opened as a file,
    // and that is reported as a RuleLoadError with the profile prefix rather than as
    // RuleFileNotFoundError.
    std::filesystem::remove(scratch.path("stars.toml"));
    std::filesystem::create_directory(scratch.path("stars.toml"));
    expect_error<RuleLoadError>([&] { load_catalog_snapshot(scratch.path()); },
                                scratch.path() + ": failed to open TOML file '" + scratch.path("stars.toml") + "'");
}

TEST(LoadCatalogSnapshot, AMissingFileIsReportedWithoutPrefix) {
    const ScratchCatalog scratch;
    // Missing files raise RuleFileNotFoundError with no profile prefix, whether the absent file is
    // a rule file or the profile itself.
    scratch.remove("brightness.toml");
    expect_error<RuleFileNotFoundError>([&] { load_catalog_snapshot(scratch.path()); },
                                        "TOML file not found '" + scratch.path("brightness.toml") + "'");
    expect_error<RuleFileNotFoundError>([&] { load_catalog_snapshot(scratch.path("absent.toml")); },
                                        "TOML file not found '" + scratch.path("absent.toml") + "'");
}

TEST(LoadCatalogSnapshot, ReadsAllRuleFilePathsThenParsesAllFilesThenChecksVersions) {
    const ScratchCatalog scratch;
    // stars.toml carries version 2 and sihua.toml is gone. The missing file is what gets reported,
    // so every file is opened before any format version is checked.
    scratch.write("stars.toml", "format_version = 2\nnatal_stars = []\nflow_stars = []\n");
    scratch.remove("sihua.toml");
    expect_error<RuleFileNotFoundError>([&] { load_catalog_snapshot(scratch.path()); },
                                        "TOML file not found '" + scratch.path("sihua.toml") + "'");

    // With stars.toml now gone too, the empty sihua_rules path is reported rather than the missing
    // stars file, so all paths are read from the profile before any rule file is opened. The 12 is
    // the length of "\"sihua.toml\"" including its quotes.
    scratch.remove("stars.toml");
    std::string profile = scratch.read("profile.toml");
    profile.replace(profile.find("\"sihua.toml\""), 12, "\"\"");
    scratch.write("profile.toml", profile);
    expect_error<RuleLoadError>([&] { load_catalog_snapshot(scratch.path()); },
                                scratch.path() + ": sihua_rules: rule file path must not be empty");
}

TEST(LoadCatalogSnapshot, TheMasterFileIsOpenedLast) {
    const ScratchCatalog scratch;
    scratch.remove("masters.toml");
    // masters.toml is missing and sihua names the unknown star x. The sihua error is the one
    // expected, so the master file is opened only after the sihua entries are resolved.
    scratch.write("sihua.toml", rule_file("sihua", R"({ stem = "jia", lu = "x", quan = "ziwei", ke = "ziwei", ji = "ziwei" })"));
    expect_error<RuleLoadError>([&] { load_catalog_snapshot(scratch.path()); },
                                scratch.path("sihua.toml") + ": sihua[0].lu: unknown star key 'x'");
}

TEST(LoadCatalogSnapshot, WithoutMasterRulesThereAreNoMasterTables) {
    const auto snapshot = load_catalog_snapshot(test_support::catalog_fixture_path("no_masters/profile.toml"));
    EXPECT_TRUE(snapshot->master_tables.empty());
    // With no master rules, the default master option stays an empty string.
    EXPECT_EQ(snapshot->defaults.masters, "");
}

TEST(LoadCatalogSnapshot, RuleFilesMayLieOutsideTheProfileFolder) {
    const ScratchCatalog scratch;
    const ScratchCatalog elsewhere;
    std::string profile = scratch.read("profile.toml");
    // stars.toml becomes an absolute path into the other scratch folder. sihua.toml becomes a path
    // relative to the profile's folder that climbs into it, which works because both scratch
    // folders sit in the same temporary directory.
    profile.replace(profile.find("\"stars.toml\""), 12, "\"" + elsewhere.path("stars.toml") + "\"");
    profile.replace(profile.find("\"sihua.toml\""), 12,
                    "\"../" + elsewhere.folder().filename().string() + "/sihua.toml\"");
    scratch.write("profile.toml", profile);
    // Deleting the local copies shows that both files were read from the other folder.
    scratch.remove("stars.toml");
    scratch.remove("sihua.toml");
    EXPECT_EQ(load_catalog_snapshot(scratch.path())->registry.size(), 15u);
}

TEST(LoadCatalogSnapshot, GenerationsCountLoadsThatParsedTheirFiles) {
    const ScratchCatalog unknown_star;
    unknown_star.write("placements.toml", placement_file(R"({ star = "nobody", inputs = ["birth.gender"], shape = [2], positions = [0, 1] })"));
    const ScratchCatalog bad_version;
    bad_version.write("sihua.toml", "format_version = 3\n");

    // Getting generation 1 here requires that no earlier load has run in this process.
    EXPECT_EQ(load_catalog_snapshot(minimal_profile_path())->generation, 1u);
    // Neither the missing profile nor the version-3 sihua file takes a generation. The unknown
    // star, found after parsing and version checks, takes one, so the next good load reads 3.
    EXPECT_THROW(load_catalog_snapshot(unknown_star.path("absent.toml")), RuleFileNotFoundError);
    EXPECT_THROW(load_catalog_snapshot(bad_version.path()), RuleLoadError);
    EXPECT_THROW(load_catalog_snapshot(unknown_star.path()), RuleLoadError);  // draws 2
    EXPECT_EQ(load_catalog_snapshot(minimal_profile_path())->generation, 3u);
}

TEST(CheckLongevityVariants, AnOptionPlacesAllTwelveLifeStagesOrNone) {
    CatalogTable<PlacementTable> tables;
    // All twelve stages under option1, plus a non-stage table under option2, pass. An option with
    // no life-stage tables is not checked.
    for (std::string_view stage : kLifeStageKeys) tables[table_key(stage, "option1")] = {};
    tables[table_key("ziwei", "option2")] = {};
    EXPECT_NO_THROW(check_longevity_variants("p.toml", tables));

    CatalogTable<PlacementTable> eleven = tables;
    // option3 gets eleven of the stages and is refused by its count.
    for (std::size_t i = 0; i < 11; ++i) eleven[table_key(kLifeStageKeys[i], "option3")] = {};
    expect_error<RuleLoadError>([&] { check_longevity_variants("p.toml", eleven); },
                                "p.toml: placements: option 'option3' must define every one of the 12 life stages");

    // A key without a line feed counts under the empty option but is no table of it.
    CatalogTable<PlacementTable> bare;
    // Stages 1..11 under the empty option plus the bare key "muyu" make twelve keys counted for
    // option ''. The count therefore passes, and the per-stage lookup then finds changsheng
    // absent.
    for (std::size_t i = 1; i < 12; ++i) bare[table_key(kLifeStageKeys[i], "")] = {};
    bare["muyu"] = {};
    expect_error<RuleLoadError>([&] { check_longevity_variants("p.toml", bare); },
                                "p.toml: placements: option '' is missing 'changsheng'");
}

}  // namespace
}  // namespace morvek::ziwei::detail
