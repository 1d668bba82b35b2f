/*
 * Checks, fingerprints and reads CompiledTables. seal moves the tables into a shared object, runs
 * the full validation once and records a verdict with the natal placement plan. Later, validate
 * answers at once for that object's own star count. The full validation checks sizes, gives every
 * star exactly one placement table, and checks shapes, flow inputs, brightness levels and that
 * sihua and master stars are natal. The fingerprint covers every field except the stored
 * fingerprint and is seeded with the registry's fingerprint; matches_registry needs both the
 * fingerprint and the validation to agree.
 */
#include "ziwei_astrology/catalog/compiled_tables.hpp"

#include <bitset>

#include "morvek/status.hpp"
#include "ziwei_astrology/catalog/fnv1a_digest.hpp"

namespace morvek::ziwei {
namespace {

// Checks star < n before indexing; callers have already confirmed natal_flags holds n entries.
bool is_natal_star(const CompiledTables& tables, StarId star, std::uint64_t n) {
    return star < n && tables.natal_flags[star] != 0;
}

// Strides row-major with the last input fastest, and exactly one position per
// combination of input values (one without inputs).
bool has_consistent_shape(const PlacementTable& table) {
    if (table.inputs.size() != table.strides.size()) return false;
    std::uint64_t combinations = 1;
    for (std::size_t i = table.inputs.size(); i-- > 0;) {
        const std::uint64_t cardinality = input_source_cardinality(table.inputs[i]);
        if (cardinality == 0 || table.strides[i] != combinations) return false;
        // An overflowing product rejects the table instead of wrapping.
        if (__builtin_mul_overflow(combinations, cardinality, &combinations)) return false;
    }
    return table.positions.size() == combinations;
}

bool holds_only_branches(const PlacementTable& table) {
    for (std::uint8_t position : table.positions) {
        if (position > 11) return false;
    }
    return true;
}

// The inputs PlacementTable::lookup_flow serves.
bool is_flow_input(RuleInputSource input) {
    switch (input) {
        case RuleInputSource::solar_year_stem:
        case RuleInputSource::solar_year_branch:
        case RuleInputSource::lunar_year_stem:
        case RuleInputSource::lunar_year_branch:
        case RuleInputSource::anchor_bureau:
        case RuleInputSource::anchor_ziwei:
        case RuleInputSource::anchor_tianfu:
        case RuleInputSource::anchor_life:
        case RuleInputSource::anchor_body:
        case RuleInputSource::birth_gender: return true;
        default: return false;
    }
}

bool is_valid_level(std::int8_t level) { return level >= -1 && level <= 6; }

bool is_valid_master_mode(MasterIndexMode mode) {
    return static_cast<std::uint8_t>(mode) <=
           static_cast<std::uint8_t>(MasterIndexMode::solar_year_branch);
}

}  // namespace

std::shared_ptr<const CompiledTables> CompiledTables::seal(CompiledTables&& tables) {
    // The verdict starts unsealed because SealVerdict never carries over on a move, and validation
    // runs on the object that will be returned.
    auto sealed = std::make_shared<CompiledTables>(std::move(tables));
    if (!sealed->validate_in_full(sealed->star_count)) return nullptr;
    // If this throws std::bad_alloc, the new object is dropped and the exception leaves seal.
    sealed->verdict_.mark_sealed(sealed->natal_tables);
    return sealed;
}

bool CompiledTables::validate(std::uint64_t n) const noexcept {
    // Only seal() marks tables, and only const ones it has just validated.
    if (verdict_.sealed() && n == star_count) return true;
    return validate_in_full(n);
}

bool CompiledTables::validate_in_full(std::uint64_t n) const noexcept {
    if (version == 0 || fingerprint == 0 || star_count != n) return false;
    // natal_star_count ≤ n is checked here, before the subtraction n - natal_star_count on the
    // next line, so that subtraction cannot wrap.
    if (natal_star_count != natal_tables.size() || natal_star_count > n) return false;
    if (natal_flags.size() != n || flow_tables.size() != n - natal_star_count) return false;
    // Keeping n ≤ kMaxStarCount means the bitset below covers every id below n.
    if (n > kMaxStarCount || brightness_rows.size() != n) return false;

    std::bitset<kMaxStarCount> seen;
    // There are n tables in total, and each must name a distinct star below n, so every star ends
    // up with exactly one table, in the list its natal flag names.
    const auto check_table = [&](const PlacementTable& table, bool natal_list) {
        if (table.star >= n || (natal_flags[table.star] != 0) != natal_list) return false;
        if (seen.test(table.star)) return false;
        seen.set(table.star);
        return has_consistent_shape(table) && holds_only_branches(table);
    };
    for (const PlacementTable& table : natal_tables) {
        if (!check_table(table, true)) return false;
    }
    for (const PlacementTable& table : flow_tables) {
        if (!check_table(table, false)) return false;
    }
    for (const PlacementTable& table : flow_tables) {
        for (RuleInputSource input : table.inputs) {
            if (!is_flow_input(input)) return false;
        }
    }

    for (const BrightnessRow& row : brightness_rows) {
        for (std::int8_t level : row) {
            if (!is_valid_level(level)) return false;
        }
    }
    for (const SihuaEntry& row : sihua_rows) {
        for (StarId star : row.in_order()) {
            if (!is_natal_star(*this, star, n)) return false;
        }
    }

    // When no master tables are present, the modes and star arrays are not checked.
    if (masters.present == 0) return true;
    if (!is_valid_master_mode(masters.life_mode) || !is_valid_master_mode(masters.body_mode)) {
        return false;
    }
    for (std::size_t k = 0; k < 12; ++k) {
        if (!is_natal_star(*this, masters.life[k], n) ||
            !is_natal_star(*this, masters.body[k], n)) {
            return false;
        }
    }
    return true;
}

std::uint64_t CompiledTables::compute_fingerprint(std::uint64_t seed) const noexcept {
    detail::Fnv1aDigest digest;
    digest.add_u64(seed);
    digest.add_u64(static_cast<std::uint32_t>(version));
    digest.add_u64(star_count);
    digest.add_u64(natal_star_count);
    // Each length is hashed before its elements, so different splits between lists give different
    // streams.
    digest.add_u64(natal_flags.size());
    for (std::uint8_t flag : natal_flags) digest.add_byte(flag);
    digest.add_u64(natal_tables.size());
    for (const PlacementTable& table : natal_tables) table.hash_into(digest);
    digest.add_u64(flow_tables.size());
    for (const PlacementTable& table : flow_tables) table.hash_into(digest);
    digest.add_u64(brightness_rows.size());
    for (const BrightnessRow& row : brightness_rows) {
        for (std::int8_t level : row) digest.add_byte(static_cast<std::uint8_t>(level));
    }
    for (const SihuaEntry& row : sihua_rows) {
        for (StarId star : row.in_order()) digest.add_u64(star);
    }
    digest.add_byte(masters.present);
    digest.add_byte(static_cast<std::uint8_t>(masters.life_mode));
    digest.add_byte(static_cast<std::uint8_t>(masters.body_mode));
    for (std::size_t k = 0; k < 12; ++k) {
        digest.add_u64(masters.life[k]);
        digest.add_u64(masters.body[k]);
    }
    // 0 means "no fingerprint".
    return digest.value() == 0 ? 1 : digest.value();
}

bool CompiledTables::matches_registry(const StarRegistry& registry) const noexcept {
    // Seeding with the registry's fingerprint makes tables compiled for a different registry fail
    // here.
    return fingerprint != 0 && fingerprint == compute_fingerprint(registry.fingerprint()) &&
           validate(registry.size());
}

std::int32_t CompiledTables::brightness(StarId star, std::uint8_t branch,
                                        std::int8_t* level) const noexcept {
    // All checks run before indexing, so the array read below stays in range.
    if (level == nullptr || branch > 11 || star >= brightness_rows.size()) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    const std::int8_t stored = brightness_rows[star][branch];
    if (!is_valid_level(stored)) return MORVEK_ERROR_INTERNAL;
    *level = stored;
    return MORVEK_OK;
}

}  // namespace morvek::ziwei
