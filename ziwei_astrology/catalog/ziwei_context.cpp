/*
 * Builds and reads ZiweiContext. make_context compiles a selection against a snapshot and wraps
 * the results. The accessors fall back to static defaults, or throw, when a part is missing.
 * compile_profile loads a profile and copies out its registry and default tables.
 */
#include "ziwei_astrology/catalog/ziwei_context.hpp"

#include <stdexcept>
#include <utility>

#include "ziwei_astrology/catalog/catalog_snapshot.hpp"
#include "ziwei_astrology/catalog/data_catalog.hpp"

namespace morvek::ziwei {

ZiweiContext::ZiweiContext(std::shared_ptr<const detail::ZiweiCatalogSnapshot> snapshot,
                           std::shared_ptr<const StarRegistry> registry,
                           std::shared_ptr<const CompiledTables> tables, OptionSelection resolved)
    : snapshot_(std::move(snapshot)),
      registry_(std::move(registry)),
      tables_(std::move(tables)),
      resolved_(std::make_shared<const OptionSelection>(std::move(resolved))) {}

const StarRegistry& ZiweiContext::registry() const {
    if (!registry_) throw std::logic_error("ZiweiContext is not initialized");
    return *registry_;
}

const CompiledTables& ZiweiContext::tables() const noexcept {
    static const CompiledTables kNoTables;
    // With no tables, a function-local static empty table answers, so a default context can be
    // queried without throwing; registry() throws instead.
    return tables_ ? *tables_ : kNoTables;
}

const OptionSelection& ZiweiContext::resolved_selection() const noexcept {
    static const OptionSelection kNoSelection;
    return resolved_ ? *resolved_ : kNoSelection;
}

std::uint64_t ZiweiContext::generation() const noexcept {
    return snapshot_ ? snapshot_->generation : 0;
}

bool ZiweiContext::is_consistent() const noexcept {
    return snapshot_ && registry_ && tables_ && tables_->matches_registry(*registry_);
}

ZiweiContext make_context(std::shared_ptr<const detail::ZiweiCatalogSnapshot> snapshot,
                          const OptionSelection& selection) {
    std::shared_ptr<const CompiledTables> tables;
    OptionSelection resolved;
    // compile_selection fills tables and resolved through its out parameters.
    compile_selection(snapshot, selection, tables, resolved);
    // Aliasing constructor: the registry pointer shares ownership of the whole snapshot, which
    // stays alive while the registry is held. It is built before the snapshot is moved on the next
    // line.
    std::shared_ptr<const StarRegistry> registry(snapshot, &snapshot->registry);
    return ZiweiContext(std::move(snapshot), std::move(registry), std::move(tables),
                        std::move(resolved));
}

CompiledProfile compile_profile(const std::string& profile_path) {
    const ZiweiDataCatalog catalog(profile_path, detail::load_catalog_snapshot(profile_path));
    const ZiweiContext context = catalog.create_context();
    // The registry and tables are copied out, so the result outlives catalog and context.
    return CompiledProfile{context.registry(), context.tables()};
}

}  // namespace morvek::ziwei
