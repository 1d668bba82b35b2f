/*
 * Applies rule modules to a copy of a catalog snapshot and returns the copy, leaving the given
 * snapshot untouched even when a module throws. Modules are applied in list order: the label is
 * checked as a new option, the star declarations enter the registry, then natal and flow
 * placements, brightness rows, sihua patches and a master patch are stored under the label. Every
 * store uses try_emplace and throws rather than replace an entry, and each error names the module
 * label and a dotted path. Numeric star references are checked against the registry size taken
 * before the first module.
 */
#include "ziwei_astrology/catalog/rule_module_merge.hpp"

#include <array>
#include <set>
#include <string>
#include <utility>

#include "ziwei_astrology/catalog/catalog_keys.hpp"
#include "ziwei_astrology/catalog/option_selection.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"

namespace morvek::ziwei::detail {
namespace {

// The stars the module being applied has added, in key order.
using NewStarKeys = std::set<std::string, std::less<>>;

std::string dotted(std::string_view component, std::string_view key) {
    std::string path(component);
    path.append(1, '.').append(key);
    return path;
}

RuleLoadError option_exists_error(std::string_view label, std::string_view path) {
    return make_rule_load_error(label, path, "option '" + std::string(label) + "' already exists");
}

// Every module store creates a key; none replaces a row.
template <typename Row>
void add_new_row(CatalogTable<Row>& table, std::string_view label, std::string_view component,
                 std::string_view key, Row row) {
    // try_emplace leaves the table unchanged when the composite key exists; the error then names
    // the label and a path such as "brightness." followed by the star key.
    if (!table.try_emplace(table_key(key, label), std::move(row)).second) {
        throw option_exists_error(label, dotted(component, key));
    }
}

// The text after the first line feed of a composite key, empty without one.
std::string_view option_of(std::string_view composite_key) {
    // The option is read as the text after the first line feed; a key without one gives an empty
    // option.
    const std::size_t line_feed = composite_key.find('\n');
    return line_feed == std::string_view::npos ? std::string_view() : composite_key.substr(line_feed + 1);
}

template <typename Row>
bool names_option(const CatalogTable<Row>& table, std::string_view option) {
    // A full scan, comparing each composite key's option part with the label.
    for (const auto& entry : table) {
        if (option_of(entry.first) == option) return true;
    }
    return false;
}

// The label becomes an option name: it must be new, and it must not hold a
// line feed, which would split the composite keys it is stored under.
void check_label_is_new_option(const ZiweiCatalogSnapshot& copy, const std::string& label) {
    if (label.find('\n') != std::string::npos) {
        throw make_rule_load_error(label, "option", "option name must not contain a line feed");
    }
    // Master tables are keyed by the option name alone, so contains suffices there, while the
    // three composite-keyed tables need the scan.
    if (names_option(copy.placement_tables, label) || names_option(copy.brightness_rows, label) ||
        names_option(copy.sihua_rows, label) || copy.master_tables.contains(label)) {
        throw make_rule_load_error(
            label, "option", "the catalog or another module already defines option '" + label + "'");
    }
}

// A known star keeps its scope and category; a new one is appended and takes
// the module's options by default.
void declare_star(ZiweiCatalogSnapshot& copy, const std::string& label,
                  const StarDeclaration& declaration, NewStarKeys& new_keys) {
    const std::string& key = declaration.key;
    StarId id = kNoStar;
    // A star already registered, by the catalog or an earlier module, is only checked: its scope
    // must match, and its category is compared only when the declaration gives one.
    if (copy.registry.find(key, &id)) {
        const StarEntry& known = copy.registry.at(id);
        if (known.is_natal != declaration.natal) {
            throw make_rule_load_error(label, key, "cannot change natal/flow scope");
        }
        if (declaration.category_given && known.category != declaration.category) {
            throw make_rule_load_error(label, key, "cannot replace a catalog star category");
        }
        return;
    }
    copy.registry.add(key, declaration.category, declaration.natal);
    // Only natal stars raise natal_star_count.
    if (declaration.natal) ++copy.natal_star_count;
    copy.module_star_keys.insert(key);
    // The new key's default placement and brightness options both point at this label.
    copy.defaults.placement[key] = label;
    copy.defaults.brightness[key] = label;
    new_keys.insert(key);
}

void add_placements(ZiweiCatalogSnapshot& copy, const std::string& label,
                    const ModuleTable<PlacementTable>& placements, bool natal) {
    const std::string_view path = natal ? "natalPlacements" : "flowPlacements";
    const std::string_view detail = natal ? "unknown or non-natal star" : "unknown or non-flow star";
    for (const auto& [key, table] : placements) {
        StarId id = kNoStar;
        // The star must be registered, by the catalog or this module's declarations, which run
        // first, and its natal flag must match the section, so a natal star in flowPlacements
        // fails.
        if (!copy.registry.find(key, &id) || copy.registry.at(id).is_natal != natal) {
            throw make_rule_load_error(label, dotted(path, key), detail);
        }
        // The module data is const, so the table is copied; the copy takes the registry id in
        // place of kNoStar.
        PlacementTable stored = table;
        stored.star = id;
        add_module_placement(copy.placement_tables, label, "placement", key, std::move(stored));
    }
}

// Stars the module gave no row get one without levels, so every added star
// has a brightness row under the label.
void add_brightness(ZiweiCatalogSnapshot& copy, const ZiweiRuleModuleData& module,
                    NewStarKeys& new_keys) {
    StarId id = kNoStar;
    for (const auto& [key, row] : module.brightness_rows) {
        // Any registered star may get a row here, not only one this module added; a second row
        // under the same label still fails in add_new_row.
        if (!copy.registry.find(key, &id)) {
            throw make_rule_load_error(module.label, dotted("brightness", key), "unknown star key");
        }
        add_module_brightness(copy.brightness_rows, module.label, "brightness", key, row);
        // After this loop new_keys holds only the added stars the module gave no row.
        new_keys.erase(key);
    }
    BrightnessRow no_levels;
    // -1 in every slot is the row without levels.
    no_levels.fill(-1);
    for (const std::string& key : new_keys) {
        add_module_brightness(copy.brightness_rows, module.label, "brightness", key, no_levels);
    }
}

// A patch replaces only the transforms it gives; the others come from the
// stem's default row.
void add_sihua_patches(ZiweiCatalogSnapshot& copy, const ZiweiRuleModuleData& module,
                       std::uint64_t catalog_star_count) {
    for (const auto& [stem, patch] : module.sihua_patches) {
        const std::string path = dotted("sihua", stem);
        if (!is_stem_key(stem)) throw make_rule_load_error(module.label, path, "unknown stem key");
        // The base row is the stem's default sihua option, or kDefaultOption when the defaults
        // name none, looked up in the sihua rows as they stand.
        const auto base_option = copy.defaults.sihua.find(stem);
        const SihuaEntry& base =
            find_selected_option(copy.profile_path, copy.sihua_rows, "sihua", stem,
                                 base_option == copy.defaults.sihua.end() ? kDefaultOption
                                                                          : base_option->second);
        // Example: a patch with only transform 2 present keeps base stars 0, 1 and 3 and replaces
        // star 2.
        std::array<StarId, 4> stars = base.in_order();
        for (std::size_t transform = 0; transform < stars.size(); ++transform) {
            if (!patch.present[transform]) continue;
            stars[transform] = resolve_star_ref(patch.refs[transform], copy.registry,
                                                catalog_star_count, module.label, path);
        }
        // The patched row is stored under the module label as a new option for that stem.
        add_new_row(copy.sihua_rows, module.label, "sihua", stem,
                    SihuaEntry{stars[0], stars[1], stars[2], stars[3]});
    }
}

void resolve_master_side(const StarRegistry& registry, std::uint64_t catalog_star_count,
                         std::string_view label, const std::array<StarRef, 12>& refs,
                         std::string_view path, std::array<StarId, 12>& stars) {
    for (std::size_t index = 0; index < stars.size(); ++index) {
        stars[index] = resolve_star_ref(refs[index], registry, catalog_star_count, label, path);
    }
}

void add_master_patch(ZiweiCatalogSnapshot& copy, const ZiweiRuleModuleData& module,
                      std::uint64_t catalog_star_count) {
    if (!module.life_master_given && !module.body_master_given) return;
    // The base master table is the defaults' masters option, or kDefaultOption when that is empty.
    const std::string base_option =
        copy.defaults.masters.empty() ? std::string(kDefaultOption) : copy.defaults.masters;
    MasterEntry entry;
    if (const auto base = copy.master_tables.find(base_option); base != copy.master_tables.end()) {
        entry = base->second;
    } else if (!module.life_master_given || !module.body_master_given) {
        throw make_rule_load_error(module.label, "masters",
                                   "a one-sided master patch requires a catalog master table");
    } else {
        entry.present = 1;
    }
    if (module.life_master_given) {
        entry.life_mode = module.life_master_mode;
        resolve_master_side(copy.registry, catalog_star_count, module.label, module.life_masters,
                            "masters.life", entry.life);
    }
    if (module.body_master_given) {
        entry.body_mode = module.body_master_mode;
        resolve_master_side(copy.registry, catalog_star_count, module.label, module.body_masters,
                            "masters.body", entry.body);
    }
    // Master tables are keyed by the label alone, one entry per module.
    if (!copy.master_tables.try_emplace(module.label, entry).second) {
        throw option_exists_error(module.label, "masters");
    }
}

}  // namespace

std::shared_ptr<const ZiweiCatalogSnapshot> merge_rule_modules(
    const std::shared_ptr<const ZiweiCatalogSnapshot>& snapshot,
    const std::vector<ZiweiRuleModule>& modules) {
    auto copy = std::make_shared<ZiweiCatalogSnapshot>(*snapshot);
    // Taken before any module adds stars: ids at or above it belong to module-added stars, whose
    // numbers follow the order modules are applied in.
    const std::uint64_t catalog_star_count = copy->registry.size();
    for (const ZiweiRuleModule& module : modules) {
        apply_rule_module(*copy, module.data(), catalog_star_count);
    }
    // Runs once over the merged placement tables, after every module has been applied.
    check_longevity_variants(copy->profile_path, copy->placement_tables);
    return copy;
}

void apply_rule_module(ZiweiCatalogSnapshot& copy, const ZiweiRuleModuleData& module,
                       std::uint64_t catalog_star_count) {
    // The label check runs before any store, so a label clash fails before this module changes the
    // copy.
    check_label_is_new_option(copy, module.label);
    NewStarKeys new_keys;
    for (const StarDeclaration& declaration : module.declarations) {
        declare_star(copy, module.label, declaration, new_keys);
    }
    // Declarations run first so placements, brightness rows and patches can name a star the same
    // module adds.
    add_placements(copy, module.label, module.natal_placements, true);
    add_placements(copy, module.label, module.flow_placements, false);
    add_brightness(copy, module, new_keys);
    add_sihua_patches(copy, module, catalog_star_count);
    add_master_patch(copy, module, catalog_star_count);
}

StarId resolve_star_ref(const StarRef& ref, const StarRegistry& registry,
                        std::uint64_t catalog_star_count, std::string_view label,
                        std::string_view path) {
    if (ref.by_id) {
        // Example: 40 catalog stars and 2 module stars make the registry size 42; id 41 fails as
        // user-added, id 42 as unknown, id 39 resolves.
        if (ref.id >= registry.size()) throw make_rule_load_error(label, path, "unknown numeric star id");
        if (ref.id >= catalog_star_count) {
            throw make_rule_load_error(
                label, path,
                "numeric references to user-added stars are unstable; use the star key instead");
        }
        return ref.id;
    }
    StarId id = kNoStar;
    // A key resolves any registered star, including ones added by this or earlier modules.
    if (!registry.find(ref.key, &id)) {
        throw make_rule_load_error(label, path, "unknown star key '" + ref.key + "'");
    }
    return id;
}

void add_module_placement(CatalogTable<PlacementTable>& placement_tables, std::string_view label,
                          std::string_view component, std::string_view star_key,
                          PlacementTable table) {
    add_new_row(placement_tables, label, component, star_key, std::move(table));
}

void add_module_brightness(CatalogTable<BrightnessRow>& brightness_rows, std::string_view label,
                           std::string_view component, std::string_view star_key,
                           const BrightnessRow& row) {
    add_new_row(brightness_rows, label, component, star_key, row);
}

}  // namespace morvek::ziwei::detail
