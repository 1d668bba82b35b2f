/*
 * Compiles a caller's OptionSelection against a catalog snapshot into sealed CompiledTables.
 * compile_selection first checks the selection's keys, then builds tables sized from the snapshot
 * registry. It then fills placement and brightness per star, sihua per stem and finally the
 * masters, passing one CompiledTables and one OptionSelection through each helper. That second
 * record collects the option each step actually used. The fingerprint is computed from the filled
 * tables and the result is sealed; the caller's outputs are assigned only after sealing succeeds.
 */
#include "ziwei_astrology/catalog/option_selection.hpp"

#include <utility>

#include "ziwei_astrology/catalog/catalog_keys.hpp"
#include "ziwei_astrology/catalog/catalog_snapshot.hpp"

namespace morvek::ziwei {
namespace {

using detail::ZiweiCatalogSnapshot;

// The caller's selection may only name stars the catalog knows and stems.
void check_selection_keys(const ZiweiCatalogSnapshot& snapshot, const OptionSelection& selection) {
    // Every error here names the snapshot's profile path as its source.
    const std::string& source = snapshot.profile_path;
    // find reports the id through this pointer; only its bool result matters in these checks.
    StarId id = kNoStar;
    for (const auto& [key, option] : selection.placement) {
        const std::string path = "overrides.placement." + key;
        if (!snapshot.registry.find(key, &id)) throw make_rule_load_error(source, path, "unknown star key");
        // A known star key is still refused here when it names a life-stage star.
        if (detail::is_life_stage_key(key)) {
            throw make_rule_load_error(source, path,
                                       "twelve-life-stage stars must use the longevity option");
        }
    }
    for (const auto& [key, option] : selection.brightness) {
        if (!snapshot.registry.find(key, &id)) {
            throw make_rule_load_error(source, "overrides.brightness." + key, "unknown star key");
        }
    }
    // Sihua keys are checked against the stem keys, not the star registry.
    for (const auto& [key, option] : selection.sihua) {
        if (!detail::is_stem_key(key)) {
            throw make_rule_load_error(source, "overrides.sihua." + key, "unknown stem key");
        }
    }
}

// The per-star vectors are indexed by StarId and sized to the registry, starting as zero flags and
// default rows. The natal and flow vectors are only reserved, because compile_stars appends to
// them.
CompiledTables empty_tables(const ZiweiCatalogSnapshot& snapshot) {
    const std::uint64_t star_count = snapshot.registry.size();
    CompiledTables tables;
    tables.version = CompiledTables::kCompiledVersion;
    tables.star_count = star_count;
    tables.natal_star_count = snapshot.natal_star_count;
    tables.natal_flags.assign(star_count, 0);
    tables.natal_tables.reserve(snapshot.natal_star_count);
    // This guards the unsigned subtraction: when natal stars are not fewer than all stars, no flow
    // capacity is reserved.
    if (star_count > snapshot.natal_star_count) {
        tables.flow_tables.reserve(star_count - snapshot.natal_star_count);
    }
    tables.brightness_rows.assign(star_count, BrightnessRow{});
    return tables;
}

// Returns a reference to one of its arguments, so the result is valid only while that argument
// lives.
const std::string& first_non_empty(const std::string& first, const std::string& second) {
    return first.empty() ? second : first;
}

// Placement and brightness of every star, in StarId order.
void compile_stars(const ZiweiCatalogSnapshot& snapshot, const OptionSelection& selection,
                   CompiledTables& tables, OptionSelection& resolved) {
    const std::string& source = snapshot.profile_path;
    const OptionSelection& defaults = snapshot.defaults;
    // The result is copied, so the temporary built from kDefaultOption may end with this
    // statement. The chain is: the selection's longevity, else the snapshot default, else
    // kDefaultOption.
    const std::string longevity =
        first_non_empty(first_non_empty(selection.longevity, defaults.longevity),
                        std::string(detail::kDefaultOption));
    // Ids run densely from 0 to size - 1, which lets natal_flags and brightness_rows be indexed by
    // id directly.
    for (std::uint64_t id = 0; id < snapshot.registry.size(); ++id) {
        const StarEntry& star = snapshot.registry.at(static_cast<StarId>(id));
        tables.natal_flags[id] = star.is_natal ? 1 : 0;
        // Stars a rule module added follow the module's own defaults.
        const bool module_added = snapshot.module_star_keys.contains(star.key);

        // Only natal stars with a life-stage key take the longevity option; a flow star with such
        // a key is resolved like any other.
        const bool life_stage = star.is_natal && detail::is_life_stage_key(star.key);
        std::string placement_option =
            life_stage ? longevity
                       : resolve_option(selection.placement,
                                        module_added ? std::string_view() : selection.placement_default,
                                        defaults.placement, star.key);
        // The looked-up table is appended to the natal or flow list in StarId order. The component
        // name makes a missing option fail at "longevity.<key>" for life-stage stars and at
        // "placement.<key>" otherwise.
        const PlacementTable& table =
            find_selected_option(source, snapshot.placement_tables,
                                 life_stage ? "longevity" : "placement", star.key, placement_option);
        (star.is_natal ? tables.natal_tables : tables.flow_tables).push_back(table);
        // Every life-stage star stores the same longevity value, so the repeated assignment does
        // not change it.
        if (life_stage) {
            resolved.longevity = placement_option;
        } else {
            resolved.placement[star.key] = std::move(placement_option);
        }

        std::string brightness_option = resolve_option(
            selection.brightness, module_added ? std::string_view() : selection.brightness_default,
            defaults.brightness, star.key);
        tables.brightness_rows[id] = find_selected_option(source, snapshot.brightness_rows,
                                                          "brightness", star.key, brightness_option);
        resolved.brightness[star.key] = std::move(brightness_option);
    }
}

// All stem keys are compiled whether or not the selection names them, and sihua_rows is indexed by
// each key's position in kStemKeys.
void compile_sihua(const ZiweiCatalogSnapshot& snapshot, const OptionSelection& selection,
                   CompiledTables& tables, OptionSelection& resolved) {
    for (std::size_t stem = 0; stem < detail::kStemKeys.size(); ++stem) {
        const std::string key(detail::kStemKeys[stem]);
        std::string option =
            resolve_option(selection.sihua, selection.sihua_default, snapshot.defaults.sihua, key);
        tables.sihua_rows[stem] =
            find_selected_option(snapshot.profile_path, snapshot.sihua_rows, "sihua", key, option);
        resolved.sihua[key] = std::move(option);
    }
}

// Without any master table in the catalog, masters stay absent.
void compile_masters(const ZiweiCatalogSnapshot& snapshot, const OptionSelection& selection,
                     CompiledTables& tables, OptionSelection& resolved) {
    const std::string& source = snapshot.profile_path;
    // With no master tables, a selection that names masters fails, while an empty one leaves
    // masters unset.
    if (snapshot.master_tables.empty()) {
        if (!selection.masters.empty()) {
            throw make_rule_load_error(source, "overrides.masters", "masters resource is not available");
        }
        return;
    }
    const std::string& name = first_non_empty(selection.masters, snapshot.defaults.masters);
    // When both the selection and the defaults are empty, no masters are used, even when tables
    // exist.
    if (name.empty()) return;
    const auto found = snapshot.master_tables.find(name);
    if (found == snapshot.master_tables.end()) {
        // The error path is plain "masters", without the option name.
        throw make_rule_load_error(source, "masters", "missing selected option '" + name + "'");
    }
    tables.masters = found->second;
    resolved.masters = name;
}

}  // namespace

// The lookup order is: the selection map's entry, then the component default, then the snapshot
// default map, then kDefaultOption. For example, with no entry and a component default of
// "option2", the result is "option2" whatever the snapshot map holds.
std::string resolve_option(const std::unordered_map<std::string, std::string>& selection_map,
                           std::string_view component_default,
                           const std::unordered_map<std::string, std::string>& snapshot_default_map,
                           const std::string& key) {
    if (const auto chosen = selection_map.find(key); chosen != selection_map.end()) {
        return chosen->second;
    }
    if (!component_default.empty()) return std::string(component_default);
    if (const auto fallback = snapshot_default_map.find(key); fallback != snapshot_default_map.end()) {
        return fallback->second;
    }
    return std::string(detail::kDefaultOption);
}

void compile_selection(const std::shared_ptr<const detail::ZiweiCatalogSnapshot>& snapshot,
                       const OptionSelection& selection,
                       std::shared_ptr<const CompiledTables>& tables, OptionSelection& resolved) {
    // Keys are checked before anything is built, so a bad key fails before any table lookup.
    check_selection_keys(*snapshot, selection);

    CompiledTables compiled = empty_tables(*snapshot);
    OptionSelection used;
    compile_stars(*snapshot, selection, compiled, used);
    compile_sihua(*snapshot, selection, compiled, used);
    compile_masters(*snapshot, selection, compiled, used);

    // The fingerprint must come after every field is filled, and before seal, which returns a
    // const object.
    compiled.fingerprint = compiled.compute_fingerprint(snapshot->registry.fingerprint());
    std::shared_ptr<const CompiledTables> sealed = CompiledTables::seal(std::move(compiled));
    // seal returns null when the compiled invariants do not hold.
    if (!sealed) {
        throw make_rule_load_error(snapshot->profile_path, "compiled_tables",
                                   "compiled invariant validation failed");
    }
    tables = std::move(sealed);
    resolved = std::move(used);
}

}  // namespace morvek::ziwei
