// One placement rule of one star, compiled into a table: a branch for every
// combination of its inputs' values. Charts only look tables up; no rule is
// evaluated while a chart is built.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ziwei_astrology/catalog/fnv1a_digest.hpp"
#include "ziwei_astrology/catalog/rule_input_source.hpp"
#include "ziwei_astrology/catalog/star_registry.hpp"

namespace morvek::ziwei {

struct ChartFacts;
struct ChartAnchors;

struct PlacementTable {
    // kNoStar in a rule module's table until the module merge stores the star.
    StarId star = kNoStar;
    std::vector<RuleInputSource> inputs;
    // Row-major, last input fastest: the last stride is 1, each earlier one the
    // product of the cardinalities after it.
    std::vector<std::uint64_t> strides;
    // One branch 0..11 per combination; exactly one entry without inputs.
    std::vector<std::uint8_t> positions;

    // The star's branch for a natal chart. False, writing nothing, when an
    // input has no valid value, the index overflows or leaves `positions`, or
    // the entry found is not a branch. Never allocates.
    bool lookup(const ChartFacts& facts, const ChartAnchors& anchors, std::uint8_t body_branch,
                std::uint8_t* branch) const noexcept;

    // The star's branch for a flow layer: the flow pillar stands in for the
    // year pillar, and only year, anchor and gender inputs are served.
    // `natal_anchors` may be null; a natal body branch above 11 means none.
    bool lookup_flow(std::uint8_t flow_stem, std::uint8_t flow_branch, std::uint8_t gender,
                     std::uint8_t* branch, const ChartAnchors* natal_anchors,
                     std::uint8_t natal_body_branch) const noexcept;

    // Folds the table into a running compiled-tables digest.
    void hash_into(detail::Fnv1aDigest& digest) const noexcept;
};

enum class TableLookup : std::uint8_t {
    placed,          // the index or branch written
    lacking_inputs,  // the codes of the unknown inputs appended to *missing
    failed,          // a value beyond its input, an index that overflows or
                     // leaves the table, or an entry that is not a branch
};

// The placement look-up every chart kind shares, in two steps so that tables
// with the same inputs compute their index once. Inline: a chart looks up
// every one of its tables.

// The index of `values` in a table over `inputs` with `strides`. Without a
// `missing` list an unknown input fails. Throws std::bad_alloc when `missing`
// cannot grow.
inline TableLookup placement_index(std::span<const RuleInputSource> inputs,
                                   std::span<const std::uint64_t> strides,
                                   const RuleInputValues& values, std::uint64_t* index,
                                   std::vector<RuleInputSource>* missing) {
    if (inputs.size() != strides.size()) return TableLookup::failed;
    std::uint64_t position = 0;
    bool lacking = false;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const RuleInputSource source = inputs[i];
        const std::int32_t value = static_cast<std::uint8_t>(source) < kRuleInputSourceCount
                                       ? input_value(values, source)
                                       : kUnknownInput;
        if (value < 0) {
            if (missing == nullptr) return TableLookup::failed;
            missing->push_back(source);
            lacking = true;
            continue;
        }
        const auto known = static_cast<std::uint64_t>(value);
        std::uint64_t term = 0;
        if (known >= input_source_cardinality(source) ||
            __builtin_mul_overflow(known, strides[i], &term) ||
            __builtin_add_overflow(position, term, &position)) {
            return TableLookup::failed;
        }
    }
    if (lacking) return TableLookup::lacking_inputs;
    *index = position;
    return TableLookup::placed;
}

// The branch at `index` of a table's `positions`.
inline TableLookup placement_entry(std::span<const std::uint8_t> positions, std::uint64_t index,
                                   std::uint8_t* branch) noexcept {
    if (index >= positions.size() || positions[index] > 11) return TableLookup::failed;
    *branch = positions[index];
    return TableLookup::placed;
}

// The branch `table` gives for `values`: placement_index, then placement_entry.
inline TableLookup look_up_placement(const PlacementTable& table, const RuleInputValues& values,
                                     std::uint8_t* branch, std::vector<RuleInputSource>* missing) {
    std::uint64_t index = 0;
    const TableLookup found = placement_index(table.inputs, table.strides, values, &index, missing);
    return found == TableLookup::placed ? placement_entry(table.positions, index, branch) : found;
}

}  // namespace morvek::ziwei
