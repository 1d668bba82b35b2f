// All the rule data one engine context computes charts from, flattened into
// arrays indexed by StarId.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ziwei_astrology/catalog/placement_plan.hpp"
#include "ziwei_astrology/catalog/placement_table.hpp"
#include "ziwei_astrology/catalog/star_registry.hpp"

namespace morvek::ziwei {

// Brightness levels by branch 0 (zi) .. 11 (hai), each -1..6; -1 gives no level.
using BrightnessRow = std::array<std::int8_t, 12>;

// The four transforms of one stem.
struct SihuaEntry {
    StarId lu = kNoStar;
    StarId quan = kNoStar;
    StarId ke = kNoStar;
    StarId ji = kNoStar;

    // lu, quan, ke, ji: the order of the transform-mask bits.
    std::array<StarId, 4> in_order() const noexcept { return {lu, quan, ke, ji}; }
};

// Which branch indexes a master table. One byte; validated tables hold 0..3.
enum class MasterIndexMode : std::uint8_t {
    life_palace = 0,  // the first palace branch of the anchors
    year_branch = 1,  // lunar when body_master_boundary is 1, else solar
    lunar_year_branch = 2,
    solar_year_branch = 3,
};

// The life and body master tables of one option. The default value is the
// "no master tables" entry.
struct MasterEntry {
    std::uint8_t present = 0;
    MasterIndexMode life_mode = MasterIndexMode::life_palace;
    MasterIndexMode body_mode = MasterIndexMode::year_branch;
    std::array<StarId, 12> life = filled_with_no_star();
    std::array<StarId, 12> body = filled_with_no_star();

private:
    static constexpr std::array<StarId, 12> filled_with_no_star() noexcept {
        std::array<StarId, 12> ids{};
        ids.fill(kNoStar);
        return ids;
    }
};

namespace detail {

// The "validated in full" mark of sealed tables, with the placement plan
// derived from them when they were sealed. Copying or moving never carries
// either over, so CompiledTables' defaulted copy and move members give
// unsealed tables.
class SealVerdict {
public:
    SealVerdict() noexcept = default;
    SealVerdict(const SealVerdict&) noexcept {}
    SealVerdict& operator=(const SealVerdict&) noexcept {
        sealed_ = false;
        plan_ = PlacementPlan{};
        return *this;
    }

    bool sealed() const noexcept { return sealed_; }
    const PlacementPlan& plan() const noexcept { return plan_; }
    // Throws std::bad_alloc, leaving the verdict unsealed.
    void mark_sealed(const std::vector<PlacementTable>& natal_tables) {
        plan_ = PlacementPlan(natal_tables);
        sealed_ = true;
    }

private:
    bool sealed_ = false;
    PlacementPlan plan_;
};

}  // namespace detail

class CompiledTables {
public:
    static constexpr std::int32_t kCompiledVersion = 2;
    // One fewer than the registry admits.
    static constexpr std::uint64_t kMaxStarCount = 65534;

    std::int32_t version = 0;       // kCompiledVersion once compiled
    std::uint64_t star_count = 0;   // N, the registry size compiled for
    std::uint64_t fingerprint = 0;  // 0: none
    std::uint64_t natal_star_count = 0;
    std::vector<std::uint8_t> natal_flags;       // N entries, 1 natal, 0 flow
    std::vector<PlacementTable> natal_tables;    // one per natal star, StarId order
    std::vector<PlacementTable> flow_tables;     // one per flow star, StarId order
    std::vector<BrightnessRow> brightness_rows;  // N rows
    std::array<SihuaEntry, 10> sihua_rows{};     // by stem jia .. gui
    MasterEntry masters;

    // Validates in full once; null when the tables fail validate(star_count).
    // A sealed object answers validate(star_count) from its verdict.
    static std::shared_ptr<const CompiledTables> seal(CompiledTables&& tables);

    bool is_sealed() const noexcept { return verdict_.sealed(); }

    // The natal tables grouped by their inputs; null unless sealed.
    const PlacementPlan* natal_plan() const noexcept {
        return verdict_.sealed() ? &verdict_.plan() : nullptr;
    }

    // Every structural check, in order, for a registry of n stars. Sealed
    // tables asked for their own star count answer at once.
    bool validate(std::uint64_t n) const noexcept;

    // 64-bit FNV-1a digest of the tables seeded with `seed` (the registry's
    // fingerprint); never 0. The stored `fingerprint` is not part of it.
    std::uint64_t compute_fingerprint(std::uint64_t seed) const noexcept;

    // The stored fingerprint is set and belongs to `registry`, and the tables
    // validate for its size.
    bool matches_registry(const StarRegistry& registry) const noexcept;

    // Status 0 with the level written; -1 for a null output, a branch above 11
    // or a star without a row; -3 for a stored level outside -1..6.
    std::int32_t brightness(StarId star, std::uint8_t branch, std::int8_t* level) const noexcept;

private:
    bool validate_in_full(std::uint64_t n) const noexcept;

    detail::SealVerdict verdict_;
};

}  // namespace morvek::ziwei
