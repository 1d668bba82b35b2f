/*
 * Compiles a JSON rule module from its five texts into one shared ZiweiRuleModuleData. The label
 * is trimmed and checked against the reserved names first. Then come natal stars, flow stars, a
 * check for duplicates across the two star texts, brightness, sihua and the master tables, in that
 * order. Each reader skips an empty text, checks the shape and the allowed members, and throws
 * RuleLoadError naming the path of the bad member. Star rules are compiled to placement tables
 * here, while star references are only stored. Any failure leaves through one catch that prefixes
 * the module label.
 */
#include "ziwei_astrology/catalog/json_rule_module.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "ziwei_astrology/catalog/catalog_keys.hpp"
#include "ziwei_astrology/catalog/printable_text.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"

namespace morvek::ziwei {

namespace {

using detail::ZiweiRuleModuleData;

bool is_ascii_letter_ignoring_case(char byte, char lower) {
    // `lower - 'a' + 'A'` is the ASCII uppercase of `lower`. It holds only when `lower` is a
    // lowercase letter, as every letter of "option" is.
    return byte == lower || byte == lower - 'a' + 'A';
}

// option1 .. option4 in any letter case name the catalog's built-in options.
bool is_reserved_label(std::string_view label) {
    constexpr std::string_view kOption = "option";
    // The label must be exactly seven characters, so "option" and "option12" are not reserved.
    if (label.size() != kOption.size() + 1) return false;
    for (std::size_t i = 0; i < kOption.size(); ++i) {
        if (!is_ascii_letter_ignoring_case(label[i], kOption[i])) return false;
    }
    // "OPTION3" is reserved, while "option0" and "option5" are not.
    return label.back() >= '1' && label.back() <= '4';
}

StarCategory category_of_word(const std::string& word) {
    const std::optional<StarCategory> category =
        star_category_from_word(word, CategoryWords::rule_module);
    if (!category) throw RuleLoadError("unknown star category " + quoted_text(word));
    return *category;
}

// A parsed module text, or nothing for an empty text.
std::optional<JsonValue> parse_module_text(std::string_view text) {
    // Only a text with no characters counts as absent. Whitespace alone still goes to the parser.
    if (text.empty()) return std::nullopt;
    return parse_json(text);
}

const JsonValue& require_object(const JsonValue& value, const std::string& name) {
    if (!value.is_object()) throw RuleLoadError(name + " must be an object");
    return value;
}

// `name` leads every message: key + ".brightness" for a flow star's own row,
// key + " brightness" for a row of the brightness text.
BrightnessRow read_brightness_row(const JsonValue& value, const std::string& name) {
    if (!value.is_array()) throw RuleLoadError(name + " must be an array");
    const JsonArray& levels = value.as_array();
    // One value per branch.
    if (levels.size() != 12) throw RuleLoadError(name + " must contain 12 values");
    BrightnessRow row{};
    for (std::size_t branch = 0; branch < row.size(); ++branch) {
        const std::int32_t level = json_int(levels[branch], "brightness");
        if (level < -1 || level > 6) throw RuleLoadError("brightness must be in -1..6");
        // The range check above keeps the level within `std::int8_t`, so the narrowing cannot
        // change its value.
        row[branch] = static_cast<std::int8_t>(level);
    }
    return row;
}

// Passed to `require_known_members`, which rejects any other member. Only flow stars may carry
// their own "brightness" row.
constexpr std::string_view kNatalStarMembers[] = {"key", "rule", "type", "category", "_comment"};
constexpr std::string_view kFlowStarMembers[] = {"key",      "rule",     "type",
                                                 "category", "_comment", "brightness"};

StarDeclaration read_declaration(const JsonValue& star, std::size_t index, bool natal) {
    if (!star.is_object()) throw RuleLoadError("star must be an object");
    if (natal) {
        require_known_members(star, kNatalStarMembers, "natal star");
    } else {
        require_known_members(star, kFlowStarMembers, "flow star");
    }
    if (!star.contains("key")) {
        // The index is the star's zero-based position in the array.
        throw RuleLoadError("star[" + std::to_string(index) + "].key is required");
    }
    StarDeclaration declaration;
    declaration.key = json_nonempty_string(star.at("key"), "star.key");
    declaration.natal = natal;
    const char* category_member =
        star.contains("type") ? "type" : (star.contains("category") ? "category" : nullptr);
    if (category_member != nullptr) {
        declaration.category =
            category_of_word(json_nonempty_string(star.at(category_member), "star.category"));
        declaration.category_given = true;
    } else {
        // The default category is `other` for natal stars and `cycle` for flow stars.
        // `category_given` stays false to record that the default was taken.
        declaration.category = natal ? StarCategory::other : StarCategory::cycle;
    }
    return declaration;
}

// A rule too costly to compile is named with its module and star: the caller
// cannot tell from the figures alone which of its rules it was.
PlacementTable compile_star_rule(const JsonValue& rule, const std::string& label,
                                 const std::string& key) {
    try {
        return compile_runtime_rule(rule);
    } catch (const RuleTableTooLarge& refusal) {
        throw RuleLoadError("JSON rule module " + quoted_text(label) + ": star " + quoted_text(key) +
                            ": " + refusal.what());
    }
}

void require_unique_across_texts(const ZiweiRuleModuleData& data) {
    for (const StarDeclaration& declaration : data.declarations) {
        // Each star text rejects its own duplicates as it loads, so this catches only a flow key
        // that was also declared natal. For example, "A" in both "starsJson" and "flowJson" throws
        // here, after both texts have been compiled.
        if (!declaration.natal && data.natal_placements.contains(declaration.key)) {
            throw RuleLoadError("duplicate star declaration " + quoted_text(declaration.key));
        }
    }
}

void load_module_brightness(std::string_view text, ZiweiRuleModuleData& data) {
    const std::optional<JsonValue> document = parse_module_text(text);
    if (!document) return;
    require_object(*document, "brightnessJson");
    // Later writes win: "static_stars", then "flow_stars", then the top level.
    for (const char* section : {"static_stars", "flow_stars"}) {
        if (document->contains(section)) read_brightness_table(document->at(section), false, data);
    }
    // Reserved keys are skipped at the top level so the section objects and comments are not read
    // as rows.
    read_brightness_table(*document, true, data);
}

constexpr std::string_view kTransformNames[] = {"lu", "quan", "ke", "ji"};

SihuaPatch read_sihua_patch(const JsonValue& value, const std::string& path) {
    require_object(value, path);
    require_known_members(value, kTransformNames, path);
    SihuaPatch patch;
    for (std::size_t transform = 0; transform < patch.refs.size(); ++transform) {
        // The transform index follows `kTransformNames`: 0 lu, 1 quan, 2 ke, 3 ji.
        const std::string_view name = kTransformNames[transform];
        if (!value.contains(name)) continue;
        patch.present[transform] = true;
        patch.refs[transform] = read_star_ref(value.at(name), path + "." + std::string(name));
    }
    // An empty object for a stem, such as {}, is refused.
    if (!patch.present[0] && !patch.present[1] && !patch.present[2] && !patch.present[3]) {
        throw RuleLoadError(path + " is empty");
    }
    return patch;
}

void load_module_sihua(std::string_view text, ZiweiRuleModuleData& data) {
    const std::optional<JsonValue> document = parse_module_text(text);
    if (!document) return;
    for (const auto& [stem, value] : require_object(*document, "sihuaJson").as_object()) {
        // Only stem keys are checked here. The stems are resolved when a context merges the
        // module.
        if (!detail::is_stem_key(stem)) {
            throw RuleLoadError("unknown sihua stem " + quoted_text(stem));
        }
        data.sihua_patches[stem] = read_sihua_patch(value, "sihua." + stem);
    }
}

constexpr std::string_view kMastersMembers[] = {"ming_zhu", "shen_zhu", "_comment"};
constexpr std::string_view kMasterTableMembers[] = {"table", "boundary", "_comment"};

void load_module_masters(std::string_view text, ZiweiRuleModuleData& data) {
    const std::optional<JsonValue> document = parse_module_text(text);
    if (!document) return;
    require_object(*document, "mastersJson");
    require_known_members(*document, kMastersMembers, "mastersJson");
    if (document->contains("ming_zhu")) {
        read_master_table(document->at("ming_zhu"), "ming_zhu", true, data.life_master_mode,
                          data.life_masters);
        // The flag is set only after `read_master_table` returns, so a table that fails leaves it
        // at 0.
        data.life_master_given = 1;
    }
    if (document->contains("shen_zhu")) {
        read_master_table(document->at("shen_zhu"), "shen_zhu", false, data.body_master_mode,
                          data.body_masters);
        data.body_master_given = 1;
    }
}

// "0" .. "11", in decimal without sign or leading zero.
bool is_master_table_key(const std::string& key) {
    for (int index = 0; index < 12; ++index) {
        // Matching against `to_string` output rejects "01", "+1" and "12".
        if (key == std::to_string(index)) return true;
    }
    return false;
}

MasterIndexMode read_master_mode(const JsonValue& table, const std::string& name,
                                 bool is_life_table) {
    if (!table.contains("boundary")) {
        // Without "boundary", the life table is indexed by life palace and the body table by year
        // branch.
        return is_life_table ? MasterIndexMode::life_palace : MasterIndexMode::year_branch;
    }
    const std::string& boundary = json_nonempty_string(table.at("boundary"), name + ".boundary");
    if (boundary == "lunar") return MasterIndexMode::lunar_year_branch;
    if (boundary == "solar") return MasterIndexMode::solar_year_branch;
    throw RuleLoadError(name + ".boundary must be 'lunar' or 'solar'");
}

}  // namespace

std::string normalize_module_label(std::string_view label) {
    while (!label.empty() && is_json_whitespace(label.front())) label.remove_prefix(1);
    while (!label.empty() && is_json_whitespace(label.back())) label.remove_suffix(1);
    // Only the whitespace that `is_json_whitespace` accepts is trimmed. A label of spaces alone
    // ends up empty and is refused.
    if (label.empty()) throw RuleLoadError("rule module label must not be empty");
    return std::string(label);
}

void load_module_stars(std::string_view text, bool natal, ZiweiRuleModuleData& data) {
    const std::optional<JsonValue> document = parse_module_text(text);
    if (!document) return;
    const std::string name = natal ? "starsJson" : "flowJson";
    if (!document->is_array()) throw RuleLoadError(name + " must be an array");
    detail::ModuleTable<PlacementTable>& placements =
        natal ? data.natal_placements : data.flow_placements;
    const JsonArray& stars = document->as_array();
    for (std::size_t index = 0; index < stars.size(); ++index) {
        const JsonValue& star = stars[index];
        // The declaration is read before the duplicate check, so a malformed repeat reports its
        // own fault first.
        StarDeclaration declaration = read_declaration(star, index, natal);
        // Every earlier star of this text already has its table.
        if (placements.contains(declaration.key)) {
            throw RuleLoadError("duplicate star declaration " + quoted_text(declaration.key));
        }
        if (!star.contains("rule")) {
            throw RuleLoadError(printable_text(declaration.key) + ".rule is required");
        }
        // `key` refers into the `declarations` vector. It is used only before the next
        // `emplace_back`, which may reallocate the vector and leave the reference dangling.
        const std::string& key = data.declarations.emplace_back(std::move(declaration)).key;
        // The rule member is compiled with the trimmed module label and this star's key, so a
        // refusal names both.
        placements[key] = compile_star_rule(star.at("rule"), data.label, key);
        // Natal stars cannot reach this point with "brightness", because `kNatalStarMembers`
        // rejects that member.
        if (!natal && star.contains("brightness")) {
            data.brightness_rows[key] =
                read_brightness_row(star.at("brightness"), printable_text(key) + ".brightness");
        }
    }
}

void read_brightness_table(const JsonValue& object, bool skip_reserved_keys,
                           ZiweiRuleModuleData& data) {
    constexpr std::string_view kReservedKeys[] = {"_comment", "static_stars", "flow_stars",
                                                  "brightness_labels"};
    for (const auto& [key, row] : require_object(object, "brightness table").as_object()) {
        if (skip_reserved_keys && std::find(std::begin(kReservedKeys), std::end(kReservedKeys),
                                            key) != std::end(kReservedKeys)) {
            continue;
        }
        // A later row for the same key overwrites the earlier one in `brightness_rows`.
        data.brightness_rows[key] = read_brightness_row(row, printable_text(key) + " brightness");
    }
}

void read_master_table(const JsonValue& value, std::string_view name, bool is_life_table,
                       MasterIndexMode& mode, std::array<StarRef, 12>& masters) {
    const std::string table_name(name);
    require_object(value, table_name);
    require_known_members(value, kMasterTableMembers, table_name);
    // The mode is read before "table" is looked up, so a bad "boundary" is reported even when
    // "table" is missing.
    const MasterIndexMode read_mode = read_master_mode(value, table_name, is_life_table);
    if (!value.contains("table")) throw RuleLoadError(table_name + ".table is required");
    const JsonValue& table = require_object(value.at("table"), table_name + ".table");
    for (const auto& [key, star] : table.as_object()) {
        // Every key is checked before any lookup, so an extra key such as "12" fails even when "0"
        // to "11" are all present.
        if (!is_master_table_key(key))
            throw RuleLoadError("unknown master table key " + quoted_text(key));
    }
    // The table is read into locals, so `mode` and `masters` change only after all twelve
    // references have been read.
    std::array<StarRef, 12> read_masters;
    for (std::size_t index = 0; index < read_masters.size(); ++index) {
        const std::string key = std::to_string(index);
        const std::string path = table_name + ".table." + key;
        if (!table.contains(key)) throw RuleLoadError(path + " is required");
        read_masters[index] = read_star_ref(table.at(key), path);
    }
    mode = read_mode;
    masters = std::move(read_masters);
}

ZiweiRuleModule compile_json_rule_module(const JsonRuleModuleSource& source) {
    try {
        // The data is built in a local object and handed to the module only once every text has
        // loaded.
        auto data = std::make_shared<ZiweiRuleModuleData>();
        data->label = normalize_module_label(source.label);
        // The reserved check uses the trimmed label, so " Option2 " is refused.
        if (is_reserved_label(data->label)) {
            throw RuleLoadError("custom JSON label is reserved by a built-in option: " +
                                printable_text(data->label));
        }
        load_module_stars(source.stars_json, true, *data);
        load_module_stars(source.flow_json, false, *data);
        // This must run after both star texts have loaded, because it reads the declarations of
        // both.
        require_unique_across_texts(*data);
        load_module_brightness(source.brightness_json, *data);
        load_module_sihua(source.sihua_json, *data);
        load_module_masters(source.masters_json, *data);
        return ZiweiRuleModule(std::move(data));
    } catch (...) {
        // The prefix quotes `source.label` untrimmed, so even an empty or reserved label appears
        // in the message.
        rethrow_as_rule_load_error("JSON rule module " + quoted_text(source.label) + ": ");
    }
}

}  // namespace morvek::ziwei
