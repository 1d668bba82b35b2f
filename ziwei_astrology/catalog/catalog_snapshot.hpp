// One loaded catalog: every option of every rule component that the profile's
// rule files define, the stars, and the profile's default selection. A
// snapshot is built whole by one load, then shared read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ziwei_astrology/catalog/compiled_tables.hpp"
#include "ziwei_astrology/catalog/option_selection.hpp"
#include "ziwei_astrology/catalog/placement_table.hpp"
#include "ziwei_astrology/catalog/star_registry.hpp"

namespace morvek::ziwei::detail {

// Keyed by table_key(star or stem key, option).
template <typename Row>
using CatalogTable = std::unordered_map<std::string, Row>;

struct ZiweiCatalogSnapshot {
    std::string profile_path;  // as the caller gave it; the source of selection messages
    std::uint64_t generation = 0;
    StarRegistry registry;  // natal stars, then flow stars, in file order
    std::uint64_t natal_star_count = 0;
    OptionSelection defaults;  // every star and stem spelled out
    CatalogTable<PlacementTable> placement_tables;
    CatalogTable<BrightnessRow> brightness_rows;
    CatalogTable<SihuaEntry> sihua_rows;
    std::unordered_map<std::string, MasterEntry> master_tables;  // keyed by option name
    std::set<std::string> module_star_keys;  // filled only in a rule-module merge's copy
};

// Loads the profile and the rule files it names. Throws RuleFileNotFoundError
// for a missing file, RuleLoadError for any other fault (with the profile path
// in front when the TOML or standard library found it) and std::bad_alloc.
// Every load past parsing and version checks draws the next generation number
// of the process, failing or not.
std::shared_ptr<const ZiweiCatalogSnapshot> load_catalog_snapshot(const std::string& profile_path);

// An option either places all twelve life-stage stars or none of them.
void check_longevity_variants(std::string_view source,
                              const CatalogTable<PlacementTable>& placement_tables);

}  // namespace morvek::ziwei::detail
