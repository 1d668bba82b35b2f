// The last steps of a catalog load: the profile's `defaults` and option
// tables become the snapshot's default selection, and an empty selection is
// compiled once to prove that every default names an existing table.
#pragma once

#include <memory>

#include <toml.hpp>

#include "ziwei_astrology/catalog/catalog_snapshot.hpp"

namespace morvek::ziwei::detail {

// Runs on a snapshot whose rule files are read; messages name its profile path.
void apply_catalog_defaults(const toml::value& profile,
                            const std::shared_ptr<ZiweiCatalogSnapshot>& snapshot);

}  // namespace morvek::ziwei::detail
