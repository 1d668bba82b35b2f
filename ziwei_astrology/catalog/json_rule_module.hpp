// Rule modules written in JSON: a label and five JSON texts that add stars with
// their placement rules and patch brightness, sihua and master tables. The
// compile checks and compiles everything it can without the catalog; star
// names, options and stems are resolved when a context merges the module.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ziwei_astrology/catalog/compiled_tables.hpp"
#include "ziwei_astrology/catalog/json_value.hpp"
#include "ziwei_astrology/catalog/placement_table.hpp"
#include "ziwei_astrology/catalog/rule_set.hpp"
#include "ziwei_astrology/catalog/runtime_rule.hpp"
#include "ziwei_astrology/catalog/star_registry.hpp"

namespace morvek::ziwei {

// What a caller hands in; an empty text means the module has no such part.
// Messages name the texts "starsJson", "brightnessJson", "sihuaJson",
// "flowJson" and "mastersJson".
struct JsonRuleModuleSource {
    std::string label{};
    std::string stars_json{};
    std::string brightness_json{};
    std::string sihua_json{};
    std::string flow_json{};
    std::string masters_json{};
};

struct StarDeclaration {
    std::string key;  // as written, untrimmed
    StarCategory category = StarCategory::other;
    bool category_given = false;  // false when the default was taken
    bool natal = false;           // false for a star of "flowJson"
};

// One stem's transforms, lu, quan, ke, ji; a reference counts only where its
// flag is set, and at least one is.
struct SihuaPatch {
    std::array<bool, 4> present{};
    std::array<StarRef, 4> refs{};
};

namespace detail {

template <typename Value>
using ModuleTable = std::map<std::string, Value, std::less<>>;

struct ZiweiRuleModuleData {
    std::string label;  // trimmed, never empty
    // Those of "starsJson" in array order, then those of "flowJson"; keys unique.
    std::vector<StarDeclaration> declarations;
    // Keyed by star key; each table's star is kNoStar until the merge stores it.
    ModuleTable<PlacementTable> natal_placements;
    ModuleTable<PlacementTable> flow_placements;
    // Keyed by star key, not checked against any star list here.
    ModuleTable<BrightnessRow> brightness_rows;
    // Keyed by stem key "jia" .. "gui".
    ModuleTable<SihuaPatch> sihua_patches;
    std::uint8_t life_master_given = 0;
    std::uint8_t body_master_given = 0;
    MasterIndexMode life_master_mode = MasterIndexMode::life_palace;
    MasterIndexMode body_master_mode = MasterIndexMode::year_branch;
    // By master table index; meaningful only when the matching given byte is 1.
    std::array<StarRef, 12> life_masters{};
    std::array<StarRef, 12> body_masters{};
};

}  // namespace detail

// Checks and compiles a module. Throws RuleLoadError for bad content: the
// errors of the module's own checks as they are, any other failure (the JSON
// reader's above all) as "JSON rule module '<label as given>': <what>";
// std::bad_alloc passes through.
ZiweiRuleModule compile_json_rule_module(const JsonRuleModuleSource& source);

// The label without surrounding space, tab, carriage return and line feed;
// throws RuleLoadError "rule module label must not be empty" when nothing is left.
std::string normalize_module_label(std::string_view label);

// Reads "starsJson" (natal) or "flowJson" into the data.
void load_module_stars(std::string_view text, bool natal, detail::ZiweiRuleModuleData& data);

// Reads one object of brightness rows; later rows replace earlier ones of the
// same key. Skipping passes over the reserved keys of the top-level object.
void read_brightness_table(const JsonValue& object, bool skip_reserved_keys,
                           detail::ZiweiRuleModuleData& data);

// Reads "ming_zhu" (the life table) or "shen_zhu" (the body table).
void read_master_table(const JsonValue& value, std::string_view name, bool is_life_table,
                       MasterIndexMode& mode, std::array<StarRef, 12>& masters);

}  // namespace morvek::ziwei
