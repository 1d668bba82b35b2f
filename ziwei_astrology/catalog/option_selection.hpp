// Which option of each rule component a context uses, and the compile that
// turns a selection and a catalog snapshot into the tables charts are built
// from.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ziwei_astrology/catalog/catalog_keys.hpp"
#include "ziwei_astrology/catalog/compiled_tables.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"

namespace morvek::ziwei {

namespace detail {
struct ZiweiCatalogSnapshot;  // ziwei_astrology/catalog/catalog_snapshot.hpp
}  // namespace detail

// Option names are compared byte for byte. The same record holds a caller's
// selection, a snapshot's defaults and the options a compile actually used.
struct OptionSelection {
    // Component-wide choices; empty means none.
    std::string placement_default;
    std::string brightness_default;
    std::string sihua_default;
    std::string masters;
    std::string longevity;  // the placement option of the twelve life-stage stars
    // Per star key (placement, brightness) or stem key (sihua).
    std::unordered_map<std::string, std::string> placement;
    std::unordered_map<std::string, std::string> brightness;
    std::unordered_map<std::string, std::string> sihua;
};

// The option of one star or stem: the selection's entry for the key (even an
// empty one), else a non-empty component default, else the snapshot default's
// entry, else "option1".
std::string resolve_option(const std::unordered_map<std::string, std::string>& selection_map,
                           std::string_view component_default,
                           const std::unordered_map<std::string, std::string>& snapshot_default_map,
                           const std::string& key);

// The row stored under table_key(key, option); absent, it fails at
// component + "." + key with "missing selected option '<option>'".
template <typename Row>
const Row& find_selected_option(std::string_view source,
                                const std::unordered_map<std::string, Row>& table,
                                std::string_view component, std::string_view key,
                                std::string_view option) {
    const auto found = table.find(detail::table_key(key, option));
    if (found == table.end()) {
        std::string path(component);
        path.append(1, '.').append(key);
        throw make_rule_load_error(source, path,
                                   "missing selected option '" + std::string(option) + "'");
    }
    return found->second;
}

// Resolves `selection` against the (non-null) snapshot: the sealed tables and
// the options used for every star, stem and the masters. Throws RuleLoadError
// with the snapshot's profile path as source; both outputs are replaced only
// on success.
void compile_selection(const std::shared_ptr<const detail::ZiweiCatalogSnapshot>& snapshot,
                       const OptionSelection& selection,
                       std::shared_ptr<const CompiledTables>& tables, OptionSelection& resolved);

}  // namespace morvek::ziwei
