// Merging rule modules into a private copy of a catalog snapshot. Each module
// adds its stars and stores its tables as new options named after its label;
// the catalog's own snapshot is never touched, so a context sees only the
// modules it was built with.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "ziwei_astrology/catalog/catalog_snapshot.hpp"
#include "ziwei_astrology/catalog/compiled_tables.hpp"
#include "ziwei_astrology/catalog/json_rule_module.hpp"
#include "ziwei_astrology/catalog/placement_table.hpp"
#include "ziwei_astrology/catalog/rule_set.hpp"
#include "ziwei_astrology/catalog/runtime_rule.hpp"
#include "ziwei_astrology/catalog/star_registry.hpp"

namespace morvek::ziwei::detail {

// A copy of `snapshot` (same profile path and generation) with the modules
// applied in order, then the life-stage check run over its placements.
// Throws RuleLoadError, the registry's exceptions and std::bad_alloc; nothing
// but the discarded copy changes on failure.
std::shared_ptr<const ZiweiCatalogSnapshot> merge_rule_modules(
    const std::shared_ptr<const ZiweiCatalogSnapshot>& snapshot,
    const std::vector<ZiweiRuleModule>& modules);

// One module's step on the copy. `catalog_star_count` is the registry size
// before the first module: numeric references may name only those stars.
void apply_rule_module(ZiweiCatalogSnapshot& copy, const ZiweiRuleModuleData& module,
                       std::uint64_t catalog_star_count);

// The star `ref` names in the merged registry. Failures read
// label + ": " + path + ": " + detail.
StarId resolve_star_ref(const StarRef& ref, const StarRegistry& registry,
                        std::uint64_t catalog_star_count, std::string_view label,
                        std::string_view path);

// Store under table_key(star_key, label), never replacing: an existing key
// fails at component + "." + star_key with "option '<label>' already exists".
void add_module_placement(CatalogTable<PlacementTable>& placement_tables, std::string_view label,
                          std::string_view component, std::string_view star_key,
                          PlacementTable table);
void add_module_brightness(CatalogTable<BrightnessRow>& brightness_rows, std::string_view label,
                           std::string_view component, std::string_view star_key,
                           const BrightnessRow& row);

}  // namespace morvek::ziwei::detail
