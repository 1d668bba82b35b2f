/*
 * Checks a profile's option-default and option-selection tables against the loaded catalog
 * snapshot, then stores fully spelled-out defaults on it. apply_catalog_defaults runs every check
 * before spelled_out_defaults reads the profile, and afterwards compiles an empty selection whose
 * errors propagate to the caller. Each problem is thrown as a rule load error that names the
 * profile path and a dotted key, such as "defaults.masters" or "placement.<star key>".
 */
#include "ziwei_astrology/catalog/catalog_defaults.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "ziwei_astrology/catalog/catalog_keys.hpp"
#include "ziwei_astrology/catalog/option_selection.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"
#include "ziwei_astrology/catalog/toml_catalog_files.hpp"

namespace morvek::ziwei::detail {
namespace {

// The only names accepted as keys under [defaults]; any other key there is an unknown rule
// component.
constexpr std::array<std::string_view, 5> kRuleComponents{"placement", "brightness", "sihua",
                                                          "masters", "longevity"};

bool is_rule_component(std::string_view name) {
    return std::find(kRuleComponents.begin(), kRuleComponents.end(), name) != kRuleComponents.end();
}

void check_defaults_table(const toml::value& profile, const ZiweiCatalogSnapshot& snapshot) {
    const std::string& source = snapshot.profile_path;
    // A profile without [defaults] passes this check; a present value that is not a table is an
    // error.
    if (!profile.contains("defaults")) return;
    const toml::value& defaults = profile.at("defaults");
    if (!defaults.is_table()) {
        throw make_rule_load_error(source, "defaults", "expected an option-default table");
    }
    // The checks run in this order within each entry: component name, then a string value, then
    // masters availability. The first failure ends the load.
    for (const auto& [component, option] : defaults.as_table()) {
        const std::string path = "defaults." + component;
        if (!is_rule_component(component)) {
            throw make_rule_load_error(source, path, "unknown rule component");
        }
        if (!option.is_string()) {
            throw make_rule_load_error(source, path, "expected a string option name");
        }
        // masters can be given a default only when the snapshot has master tables; for example,
        // defaults.masters = "x" fails here when none were loaded.
        if (component == "masters" && snapshot.master_tables.empty()) {
            throw make_rule_load_error(source, path, "masters resource is not available");
        }
    }
}

// The profile's table under `component`, or null when it has none or the
// value is the component's own rule array.
const toml::table* option_table(const toml::value& profile, const ZiweiCatalogSnapshot& snapshot,
                                const std::string& component) {
    if (!profile.contains(component)) return nullptr;
    const toml::value& value = profile.at(component);
    if (profile_is_rules_file(snapshot.profile_path, profile, component, value.type())) return nullptr;
    // Any other value that is not a table, such as a plain string, is an error.
    if (!value.is_table()) {
        throw make_rule_load_error(snapshot.profile_path, component, "expected an option-selection table");
    }
    return &value.as_table();
}

// Star keys only; a placement choice cannot split the twelve life stages.
void check_star_option_table(const toml::value& profile, const ZiweiCatalogSnapshot& snapshot,
                             const std::string& component) {
    const toml::table* table = option_table(profile, snapshot, component);
    if (table == nullptr) return;
    for (const auto& [key, option] : *table) {
        const std::string path = component + "." + key;
        StarId id = kNoStar;
        // The id it finds is not used; only the key's presence in the registry matters.
        if (!snapshot.registry.find(key, &id)) {
            throw make_rule_load_error(snapshot.profile_path, path, "unknown star key");
        }
        // This rule applies to placement only, so brightness keys may name life-stage stars.
        if (component == "placement" && is_life_stage_key(key)) {
            throw make_rule_load_error(snapshot.profile_path, path,
                                       "twelve-life-stage stars must use the longevity option");
        }
    }
}

void check_sihua_option_table(const toml::value& profile, const ZiweiCatalogSnapshot& snapshot) {
    const toml::table* table = option_table(profile, snapshot, "sihua");
    if (table == nullptr) return;
    for (const auto& [key, option] : *table) {
        // Only the keys are checked here; the option values under them are not read.
        if (!is_stem_key(key)) {
            throw make_rule_load_error(snapshot.profile_path, "sihua." + key, "unknown stem key");
        }
    }
}

// Every star and stem with its option spelled out; no component-wide default.
OptionSelection spelled_out_defaults(const toml::value& profile, const ZiweiCatalogSnapshot& snapshot) {
    OptionSelection defaults;
    // Every registered star, life-stage stars included, gets a placement and a brightness entry;
    // ids run from 0 to size - 1.
    for (std::uint64_t id = 0; id < snapshot.registry.size(); ++id) {
        const std::string& key = snapshot.registry.at(static_cast<StarId>(id)).key;
        defaults.placement[key] = profile_selected_option(profile, "placement", key);
        defaults.brightness[key] = profile_selected_option(profile, "brightness", key);
    }
    for (std::string_view stem : kStemKeys) {
        const std::string key(stem);
        defaults.sihua[key] = profile_selected_option(profile, "sihua", key);
    }
    // Without master tables, masters keeps its default-constructed value, in step with the refusal
    // in check_defaults_table.
    if (!snapshot.master_tables.empty()) defaults.masters = profile_default_option(profile, "masters");
    defaults.longevity = profile_default_option(profile, "longevity");
    return defaults;
}

}  // namespace

void apply_catalog_defaults(const toml::value& profile,
                            const std::shared_ptr<ZiweiCatalogSnapshot>& snapshot) {
    check_defaults_table(profile, *snapshot);
    check_star_option_table(profile, *snapshot, "placement");
    check_star_option_table(profile, *snapshot, "brightness");
    check_sihua_option_table(profile, *snapshot);
    // Assigned only after all the checks have passed, so a rejected profile leaves the snapshot's
    // previous defaults unchanged.
    snapshot->defaults = spelled_out_defaults(profile, *snapshot);

    // Proves every default names a table; the result itself is not kept.
    std::shared_ptr<const CompiledTables> tables;
    OptionSelection resolved;
    // It is given an empty selection, and any error it throws leaves apply_catalog_defaults after
    // the new defaults have already been stored.
    compile_selection(snapshot, OptionSelection{}, tables, resolved);
}

}  // namespace morvek::ziwei::detail
