/*
 * Implements the catalog handle. The constructors either load a snapshot from the profile path or
 * adopt one that is handed in. Copy and move take the source's current snapshot with one atomic
 * load. `reload` replaces the snapshot with one atomic store. The context factories read the
 * current snapshot once and build a context on it; when rule modules are given, they first merge
 * them into a private copy.
 */
#include "ziwei_astrology/catalog/data_catalog.hpp"

#include <stdexcept>
#include <utility>

#include "ziwei_astrology/catalog/catalog_snapshot.hpp"
#include "ziwei_astrology/catalog/rule_module_merge.hpp"

namespace morvek::ziwei {

ZiweiDataCatalog::ZiweiDataCatalog(std::string profile_path)
    : profile_path_(std::move(profile_path)),
      snapshot_(detail::load_catalog_snapshot(profile_path_)) {}

ZiweiDataCatalog::ZiweiDataCatalog(std::string profile_path,
                                   std::shared_ptr<const detail::ZiweiCatalogSnapshot> snapshot)
    : profile_path_(std::move(profile_path)), snapshot_(std::move(snapshot)) {}

// `std::atomic` can be neither copied nor moved, so the pointer is loaded from the source instead.
ZiweiDataCatalog::ZiweiDataCatalog(const ZiweiDataCatalog& other)
    : profile_path_(other.profile_path_), snapshot_(other.snapshot_.load()) {}

// Only the path is moved. The snapshot pointer is loaded and copied, so the source catalog still
// holds its snapshot.
ZiweiDataCatalog::ZiweiDataCatalog(ZiweiDataCatalog&& other)
    : profile_path_(std::move(other.profile_path_)), snapshot_(other.snapshot_.load()) {}

void ZiweiDataCatalog::reload() {
    // The whole load runs before the store: readers meanwhile see the old snapshot.
    snapshot_.store(detail::load_catalog_snapshot(profile_path_));
}

std::uint64_t ZiweiDataCatalog::generation() const {
    // A single load keeps the null test and the generation read on the same snapshot, even if a
    // reload stores a new one in between.
    const std::shared_ptr<const detail::ZiweiCatalogSnapshot> snapshot = snapshot_.load();
    // A null snapshot can only come from the adopting constructor being given one.
    return snapshot ? snapshot->generation : 0;
}

std::shared_ptr<const detail::ZiweiCatalogSnapshot> ZiweiDataCatalog::current_snapshot() const {
    std::shared_ptr<const detail::ZiweiCatalogSnapshot> snapshot = snapshot_.load();
    // Callers get the snapshot they checked, so a reload after this point cannot change what they
    // hold.
    if (!snapshot) throw std::logic_error("ZiweiDataCatalog is not initialized");
    return snapshot;
}

ZiweiContext ZiweiDataCatalog::create_context() const { return create_context(OptionSelection{}); }

ZiweiContext ZiweiDataCatalog::create_context(const OptionSelection& selection) const {
    return make_context(current_snapshot(), selection);
}

ZiweiContext ZiweiDataCatalog::create_context(const OptionSelection& selection,
                                              const ZiweiRuleSet& modules) const {
    // With no modules there is nothing to merge, and the context shares the catalog's snapshot
    // directly.
    if (modules.modules().empty()) return create_context(selection);
    // The snapshot is loaded once and passed to the merge. The merged copy belongs to this context
    // alone.
    return make_context(detail::merge_rule_modules(current_snapshot(), modules.modules()), selection);
}

}  // namespace morvek::ziwei
