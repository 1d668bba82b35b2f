// The reloadable handle of one catalog: its profile path and the snapshot
// that is current. Readers take the current snapshot with one atomic load and
// keep it; a reload builds a whole new snapshot before one atomic store
// publishes it, and a failed reload leaves the current one in place.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "ziwei_astrology/catalog/option_selection.hpp"
#include "ziwei_astrology/catalog/rule_set.hpp"
#include "ziwei_astrology/catalog/ziwei_context.hpp"

namespace morvek::ziwei {

namespace detail {
struct ZiweiCatalogSnapshot;  // ziwei_astrology/catalog/catalog_snapshot.hpp
}  // namespace detail

class ZiweiDataCatalog {
public:
    // Loads the profile; throws what load_catalog_snapshot throws.
    explicit ZiweiDataCatalog(std::string profile_path);

    // Adopts a snapshot loaded from `profile_path` without loading again.
    ZiweiDataCatalog(std::string profile_path,
                     std::shared_ptr<const detail::ZiweiCatalogSnapshot> snapshot);

    // Both share the source's current snapshot and reload on their own after.
    ZiweiDataCatalog(const ZiweiDataCatalog& other);
    ZiweiDataCatalog(ZiweiDataCatalog&& other);
    ZiweiDataCatalog& operator=(const ZiweiDataCatalog&) = delete;
    ZiweiDataCatalog& operator=(ZiweiDataCatalog&&) = delete;

    // Loads the profile again and publishes the new snapshot; on failure the
    // exception leaves and the current snapshot stays.
    void reload();

    // The current snapshot's generation; 0 without a snapshot.
    std::uint64_t generation() const;

    const std::string& profile_path() const noexcept { return profile_path_; }

    // The current snapshot; throws std::logic_error
    // "ZiweiDataCatalog is not initialized" when there is none.
    std::shared_ptr<const detail::ZiweiCatalogSnapshot> current_snapshot() const;

    // A context over the current snapshot with the selection (the empty one
    // without argument). Throws std::logic_error without a snapshot and what
    // compile_selection throws.
    ZiweiContext create_context() const;
    ZiweiContext create_context(const OptionSelection& selection) const;
    // With modules, the context holds a private copy of the current snapshot
    // with the modules merged in (same generation); the catalog's snapshot
    // stays as it is. An empty set gives the form above. Also throws what
    // merge_rule_modules throws.
    ZiweiContext create_context(const OptionSelection& selection, const ZiweiRuleSet& modules) const;

private:
    std::string profile_path_;
    std::atomic<std::shared_ptr<const detail::ZiweiCatalogSnapshot>> snapshot_;
};

}  // namespace morvek::ziwei
