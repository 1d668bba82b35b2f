// What every chart is computed from: the catalog snapshot it was built from,
// that snapshot's stars, the tables compiled from a selection and the options
// the compile used. A context is a value; copies share the immutable parts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ziwei_astrology/catalog/compiled_tables.hpp"
#include "ziwei_astrology/catalog/option_selection.hpp"
#include "ziwei_astrology/catalog/star_registry.hpp"

namespace morvek::ziwei {

namespace detail {
struct ZiweiCatalogSnapshot;  // ziwei_astrology/catalog/catalog_snapshot.hpp
}  // namespace detail

class ZiweiContext {
public:
    // Not initialized: no snapshot, no registry, default tables.
    ZiweiContext() = default;

    // `registry` aliases the snapshot's registry; `tables` come from
    // CompiledTables::seal, so the engine's per-chart checks are answered
    // from the seal.
    ZiweiContext(std::shared_ptr<const detail::ZiweiCatalogSnapshot> snapshot,
                 std::shared_ptr<const StarRegistry> registry,
                 std::shared_ptr<const CompiledTables> tables, OptionSelection resolved);

    // Throws std::logic_error "ZiweiContext is not initialized" without a registry.
    const StarRegistry& registry() const;
    const CompiledTables& tables() const noexcept;
    const OptionSelection& resolved_selection() const noexcept;

    // The held snapshot's generation; 0 without one.
    std::uint64_t generation() const noexcept;

    // Snapshot and registry present, and the tables belong to that registry.
    bool is_consistent() const noexcept;

private:
    std::shared_ptr<const detail::ZiweiCatalogSnapshot> snapshot_;
    std::shared_ptr<const StarRegistry> registry_;
    std::shared_ptr<const CompiledTables> tables_;
    // Shared like the tables: every chart copies its context, and a copy of
    // the resolved maps per chart would cost more than building the chart.
    std::shared_ptr<const OptionSelection> resolved_;
};

// Compiles `selection` against the (non-null) snapshot into a context that
// holds that snapshot. Throws what compile_selection throws.
ZiweiContext make_context(std::shared_ptr<const detail::ZiweiCatalogSnapshot> snapshot,
                          const OptionSelection& selection);

// The stars and default-selection tables of one profile, as plain values.
struct CompiledProfile {
    StarRegistry registry;
    CompiledTables tables;
};

// Loads the profile (drawing a generation number) and compiles its defaults.
CompiledProfile compile_profile(const std::string& profile_path);

}  // namespace morvek::ziwei
