/*
 * Builds one catalog snapshot from a profile TOML file. It resolves the profile's four rule files,
 * then parses them, then version-checks them, and fills a fresh snapshot in a fixed order: stars,
 * placements, then a check that life stages are complete, brightness, sihua, optional master
 * tables, and defaults. Every star or stem row is stored under table_key(key, option), and a
 * repeated key stops the load with the entry's location. Each failure below is thrown as an error
 * naming the source file and entry path, and load_catalog_snapshot rethrows any escaping exception
 * with the profile path in front.
 */
#include "ziwei_astrology/catalog/catalog_snapshot.hpp"

#include <array>
#include <atomic>
#include <utility>
#include <vector>

#include "ziwei_astrology/catalog/catalog_defaults.hpp"
#include "ziwei_astrology/catalog/catalog_keys.hpp"
#include "ziwei_astrology/catalog/printable_text.hpp"
#include "ziwei_astrology/catalog/rule_input_source.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"
#include "ziwei_astrology/catalog/toml_catalog_files.hpp"

namespace morvek::ziwei::detail {
namespace {

// Only uniqueness and growth of the numbers matter, so relaxed increments do.
std::atomic<std::uint64_t> next_generation{1};

// fetch_add returns the value before the increment, so the first snapshot of the process gets 1
// and the snapshot's default of 0 is never drawn.
std::uint64_t draw_generation() { return next_generation.fetch_add(1, std::memory_order_relaxed); }

// The rule files every profile names, in the order they are read.
enum RuleFileRole : std::size_t { kStarFile, kPlacementFile, kBrightnessFile, kSihuaFile };
// Entry i is the profile key for RuleFileRole i, so this array and the enum must keep the same
// order.
constexpr std::array<const char*, 4> kRuleFileKeys{"stars", "placement_rules", "brightness_rules",
                                                   "sihua_rules"};

// paths[i] and documents[i] both belong to RuleFileRole i.
struct RuleFiles {
    std::array<std::string, 4> paths;
    std::array<toml::value, 4> documents;
};

// indexed("placements", 3) gives "placements[3]", the entry path used in error messages.
std::string indexed(std::string_view name, std::size_t index) {
    std::string path(name);
    path.append(1, '[').append(std::to_string(index)).append(1, ']');
    return path;
}

// The resolved path of the rule file under `key`. An empty value would name
// the profile's directory, and a NUL byte would cut the name short.
std::string rule_file_path(const std::string& profile_path, const toml::value& profile,
                           const std::string& key) {
    // A missing key or a non-string value makes the TOML library throw, and load_catalog_snapshot
    // rethrows that with the profile path.
    const std::string& value = profile.at(key).as_string().str;
    if (value.empty()) {
        throw make_rule_load_error(profile_path, key, "rule file path must not be empty");
    }
    if (value.find('\0') != std::string::npos) {
        throw make_rule_load_error(profile_path, key, "path must not contain a NUL byte");
    }
    return resolve_rule_path(profile_path, value);
}

// Three separate passes: every path is checked and resolved before any file is opened, and every
// file is parsed before any version is checked.
RuleFiles read_rule_files(const std::string& profile_path, const toml::value& profile) {
    RuleFiles files;
    for (std::size_t role = 0; role < kRuleFileKeys.size(); ++role) {
        files.paths[role] = rule_file_path(profile_path, profile, kRuleFileKeys[role]);
    }
    for (std::size_t role = 0; role < kRuleFileKeys.size(); ++role) {
        files.documents[role] = parse_toml_file(files.paths[role]);
    }
    for (std::size_t role = 0; role < kRuleFileKeys.size(); ++role) {
        check_format_version(files.paths[role], files.documents[role]);
    }
    return files;
}

// The array under `key`, each element read as a Value (an integer or a
// string): an element of another TOML type is the library's type error.
template <typename Value>
std::vector<Value> read_array(const toml::value& entry, const std::string& key) {
    const toml::array& elements = entry.at(key).as_array();
    std::vector<Value> values;
    values.reserve(elements.size());
    // toml::get converts each element to Value, so a mixed array fails on its first element of the
    // wrong type.
    for (const toml::value& element : elements) values.push_back(toml::get<Value>(element));
    return values;
}

// duplicate_entry("star", "ziwei", "option1") gives "duplicate star/option entry 'ziwei/option1'".
std::string duplicate_entry(std::string_view kind, std::string_view key, std::string_view option) {
    std::string detail = "duplicate ";
    detail.append(kind).append("/option entry '").append(key).append(1, '/').append(option);
    detail.append(1, '\'');
    return detail;
}

// The location of one rule-file entry in messages.
struct EntryPlace {
    // A reference, so a place must not outlive the source string it was built from; every caller
    // passes its own source parameter.
    const std::string& source;
    std::string path;

    // An empty field names the entry itself; fail_at(".shape", …) reports "placements[2].shape"
    // for a place at "placements[2]".
    [[noreturn]] void fail(std::string_view detail) const { fail_at("", detail); }
    [[noreturn]] void fail_at(std::string_view field, std::string_view detail) const {
        throw make_rule_load_error(source, path + std::string(field), detail);
    }
};

template <typename Row>
void insert_new_row(std::unordered_map<std::string, Row>& rows, std::string key, Row row,
                    const EntryPlace& place, const std::string& duplicate_detail) {
    // try_emplace leaves the map untouched when the key already exists, so the first entry keeps
    // its row and the load stops at the second.
    if (!rows.try_emplace(std::move(key), std::move(row)).second) place.fail(duplicate_detail);
}

// Dimensions, last input first, then the positions of every combination.
PlacementTable read_placement_table(const EntryPlace& place, const toml::value& entry, StarId star) {
    const std::vector<std::string> inputs = read_array<std::string>(entry, "inputs");
    const std::vector<std::int64_t> shape = read_array<std::int64_t>(entry, "shape");
    if (inputs.empty() || shape.size() != inputs.size()) {
        place.fail("inputs/shape must have the same non-zero dimensions");
    }

    PlacementTable table;
    table.star = star;
    table.inputs.resize(inputs.size());
    table.strides.resize(inputs.size());
    std::uint64_t size = 1;
    // Walks inputs from last to first, giving each input a stride equal to the product of the
    // cardinalities after it. With cardinalities 12 then 2, input 1 gets stride 1 (size 2), input
    // 0 gets stride 2 (size 24), and combination (i, j) sits at i*2+j.
    for (std::size_t w = inputs.size(); w-- > 0;) {
        table.inputs[w] = parse_input_source(place.source, place.path + indexed(".inputs", w), inputs[w]);
        const std::uint64_t cardinality = input_source_cardinality(table.inputs[w]);
        // The test shape[w] < 1 runs first, so a negative value is rejected before the cast could
        // turn it into a huge unsigned number.
        if (shape[w] < 1 || static_cast<std::uint64_t>(shape[w]) != cardinality) {
            place.fail_at(".shape", "shape entry " + std::to_string(w) + " expected " +
                                        std::to_string(cardinality) + ", actual " +
                                        std::to_string(shape[w]));
        }
        table.strides[w] = size;
        // The builtin stores the wrapped product and returns true on overflow, so size is never
        // used after it wraps.
        if (__builtin_mul_overflow(size, cardinality, &size)) {
            place.fail("flattened table size overflows size_t");
        }
    }

    const std::vector<std::int64_t> positions = read_array<std::int64_t>(entry, "positions");
    if (positions.size() != size) {
        place.fail_at(".positions", "expected " + std::to_string(size) + " positions, actual " +
                                        std::to_string(positions.size()));
    }
    table.positions.reserve(positions.size());
    for (std::size_t k = 0; k < positions.size(); ++k) {
        // Checking 0..11 here makes the narrowing to uint8_t below lossless.
        if (positions[k] < 0 || positions[k] > 11) {
            place.fail_at(".positions", "entry " + std::to_string(k) +
                                            " expected branch index 0..11, actual " +
                                            std::to_string(positions[k]));
        }
        table.positions.push_back(static_cast<std::uint8_t>(positions[k]));
    }
    return table;
}

BrightnessRow read_brightness_values(const EntryPlace& place, const toml::value& entry) {
    const std::vector<std::int64_t> values = read_array<std::int64_t>(entry, "values");
    BrightnessRow row{};
    if (values.size() != row.size()) {
        place.fail("expected 12 entries, actual " + std::to_string(values.size()));
    }
    for (std::size_t branch = 0; branch < row.size(); ++branch) {
        // Any value outside -1..6 fails the whole row; the message does not name the branch.
        if (values[branch] < -1 || values[branch] > 6) place.fail("brightness values must be in -1..6");
        row[branch] = static_cast<std::int8_t>(values[branch]);
    }
    return row;
}

// Placement and brightness entries: a row per star and option, read by `read_row`.
template <typename Row, typename ReadRow>
void read_star_rows(const std::string& source, const toml::value& document,
                    const std::string& array_name, const StarRegistry& registry,
                    CatalogTable<Row>& rows, ReadRow read_row) {
    const toml::array& entries = document.at(array_name).as_array();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntryPlace place{source, indexed(array_name, i)};
        const toml::value& entry = entries[i];
        // The key text, not the resolved id, goes into table_key, so rows are looked up by star
        // name.
        const std::string& star = entry.at("star").as_string().str;
        const std::string option = read_entry_option(source, place.path, entry);
        // Resolving needs the registry filled, which is why load_snapshot loads the star lists
        // before any rule table.
        const StarId id = resolve_star_key(source, place.path + ".star", registry, star);
        insert_new_row(rows, table_key(star, option), read_row(place, entry, id), place,
                       duplicate_entry("star", star, option));
    }
}

void read_placements(const std::string& source, const toml::value& document,
                     ZiweiCatalogSnapshot& snapshot) {
    read_star_rows(source, document, "placements", snapshot.registry, snapshot.placement_tables,
                   &read_placement_table);
}

// The id is only checked: a row belongs to its star by its key.
void read_brightness(const std::string& source, const toml::value& document,
                     ZiweiCatalogSnapshot& snapshot) {
    read_star_rows(source, document, "brightness", snapshot.registry, snapshot.brightness_rows,
                   [](const EntryPlace& place, const toml::value& entry, StarId) {
                       return read_brightness_values(place, entry);
                   });
}

// Pairs a TOML key with the SihuaEntry member it fills. kTransformFields lists lu, quan, ke, ji,
// the same order as in_order().
struct TransformField {
    const char* key;
    StarId SihuaEntry::*star;
};

constexpr TransformField kTransformFields[] = {
    {"lu", &SihuaEntry::lu}, {"quan", &SihuaEntry::quan}, {"ke", &SihuaEntry::ke}, {"ji", &SihuaEntry::ji}};

void read_sihua(const std::string& source, const toml::value& document,
                ZiweiCatalogSnapshot& snapshot) {
    const toml::array& entries = document.at("sihua").as_array();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntryPlace place{source, indexed("sihua", i)};
        const toml::value& entry = entries[i];
        const std::string& stem = entry.at("stem").as_string().str;
        // Stems are checked against the fixed kStemKeys list, not the registry.
        if (!is_stem_key(stem)) place.fail_at(".stem", "unknown stem key '" + stem + "'");
        const std::string option = read_entry_option(source, place.path, entry);
        SihuaEntry row;
        // All four transform keys are required, since entry.at throws for any that is absent, so
        // no field keeps kNoStar.
        for (const TransformField& field : kTransformFields) {
            row.*field.star = resolve_star_key(source, place.path + "." + field.key, snapshot.registry,
                                               entry.at(field.key).as_string().str);
        }
        insert_new_row(snapshot.sihua_rows, table_key(stem, option), row, place,
                       duplicate_entry("stem", stem, option));
    }
}

MasterEntry read_master_entry(const EntryPlace& place, const toml::value& entry,
                              const StarRegistry& registry) {
    const std::vector<std::string> life = read_array<std::string>(entry, "life");
    const std::vector<std::string> body = read_array<std::string>(entry, "body");
    MasterEntry master;
    if (life.size() != master.life.size() || body.size() != master.body.size()) {
        place.fail("life and body tables must each contain 12 star keys");
    }
    // The modes are fixed here, not read from the file: the life table is indexed by the life
    // palace and the body table by year branch.
    master.present = 1;
    master.life_mode = MasterIndexMode::life_palace;
    master.body_mode = MasterIndexMode::year_branch;
    for (std::size_t k = 0; k < master.life.size(); ++k) {
        master.life[k] = resolve_star_key(place.source, place.path + ".life", registry, life[k]);
        master.body[k] = resolve_star_key(place.source, place.path + ".body", registry, body[k]);
    }
    return master;
}

void read_master_rules(const std::string& profile_path, const toml::value& profile,
                       ZiweiCatalogSnapshot& snapshot) {
    const std::string source = rule_file_path(profile_path, profile, "master_rules");
    const toml::value document = parse_toml_file(source);
    check_format_version(source, document);
    const toml::array& entries = document.at("masters").as_array();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntryPlace place{source, indexed("masters", i)};
        const toml::value& entry = entries[i];
        std::string option = read_entry_option(source, place.path, entry);
        // The message is built before the move below empties option.
        const std::string duplicate = "duplicate option '" + option + "'";
        insert_new_row(snapshot.master_tables, std::move(option),
                       read_master_entry(place, entry, snapshot.registry), place, duplicate);
    }
}

std::shared_ptr<const ZiweiCatalogSnapshot> load_snapshot(const std::string& profile_path) {
    const toml::value profile = parse_toml_file(profile_path);
    check_format_version(profile_path, profile);
    const RuleFiles files = read_rule_files(profile_path, profile);

    auto snapshot = std::make_shared<ZiweiCatalogSnapshot>();
    snapshot->profile_path = profile_path;
    // Drawn after every rule file has parsed and passed its version check. A failure in any later
    // step, including the master_rules file, still uses up this number.
    snapshot->generation = draw_generation();

    const std::string& star_file = files.paths[kStarFile];
    load_star_list(star_file, files.documents[kStarFile], "natal_stars", true, snapshot->registry);
    // The natal count is the registry size before flow stars are added, so natal ids come before
    // flow ids.
    snapshot->natal_star_count = snapshot->registry.size();
    load_star_list(star_file, files.documents[kStarFile], "flow_stars", false, snapshot->registry);

    read_placements(files.paths[kPlacementFile], files.documents[kPlacementFile], *snapshot);
    // Runs before brightness and sihua are read, so an incomplete life-stage option stops the load
    // early.
    check_longevity_variants(files.paths[kPlacementFile], snapshot->placement_tables);
    read_brightness(files.paths[kBrightnessFile], files.documents[kBrightnessFile], *snapshot);
    read_sihua(files.paths[kSihuaFile], files.documents[kSihuaFile], *snapshot);
    if (profile.contains("master_rules")) read_master_rules(profile_path, profile, *snapshot);

    // Last, because compiling the default selection needs every table above to be filled.
    apply_catalog_defaults(profile, snapshot);
    return snapshot;
}

}  // namespace

std::shared_ptr<const ZiweiCatalogSnapshot> load_catalog_snapshot(const std::string& profile_path) {
    try {
        return load_snapshot(profile_path);
    } catch (...) {
        // Catches everything, including errors from the TOML and standard libraries, so the caller
        // gets the profile path in front of each failure.
        rethrow_as_rule_load_error(printable_text(profile_path) + ": ");
    }
}

void check_longevity_variants(std::string_view source,
                              const CatalogTable<PlacementTable>& placement_tables) {
    // The string_views point into placement_tables' keys and stay valid only while that map is
    // unchanged.
    std::unordered_map<std::string_view, std::size_t> stages_per_option;
    for (const auto& [key, table] : placement_tables) {
        const std::string_view composite(key);
        const std::size_t separator = composite.find('\n');
        const std::string_view star = composite.substr(0, separator);
        const std::string_view option =
            separator == std::string_view::npos ? std::string_view() : composite.substr(separator + 1);
        if (is_life_stage_key(star)) ++stages_per_option[option];
    }
    for (const auto& [option, count] : stages_per_option) {
        // Map keys are unique, so a count of 12 means all twelve stage names appear for that
        // option. An option with no stage rows never enters the map and passes.
        if (count != kLifeStageKeys.size()) {
            throw make_rule_load_error(source, "placements",
                                       "option '" + std::string(option) +
                                           "' must define every one of the 12 life stages");
        }
    }
    for (const auto& [option, count] : stages_per_option) {
        for (std::string_view stage : kLifeStageKeys) {
            if (!placement_tables.contains(table_key(stage, option))) {
                throw make_rule_load_error(source, "placements",
                                           "option '" + std::string(option) + "' is missing '" +
                                               std::string(stage) + "'");
            }
        }
    }
}

}  // namespace morvek::ziwei::detail
