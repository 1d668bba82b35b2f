/*
 * Implements PlacementTable's lookups and hashing. Both lookups build a full RuleInputValues array
 * and pass it to look_up_placement through placed. The natal lookup takes its values from
 * natal_input_values; the flow lookup takes them from flow_input_values, where any source it does
 * not set stays kUnknownInput. hash_into feeds every field into an FNV-1a digest.
 */
#include "ziwei_astrology/catalog/placement_table.hpp"

#include "ziwei_astrology/chart_records/chart_facts.hpp"

namespace morvek::ziwei {
namespace {

// No value known yet.
RuleInputValues unknown_values() noexcept {
    RuleInputValues values;
    values.fill(kUnknownInput);
    return values;
}

// The values a flow layer can supply: its pillar stands in for the year
// pillar. Raw values only; the look-up refuses those beyond the cardinality.
RuleInputValues flow_input_values(std::uint8_t stem, std::uint8_t branch, std::uint8_t gender,
                                  const ChartAnchors* natal_anchors,
                                  std::uint8_t natal_body_branch) noexcept {
    using Source = RuleInputSource;
    // Any source not set below stays kUnknownInput.
    RuleInputValues values = unknown_values();
    input_value(values, Source::solar_year_stem) = stem;
    input_value(values, Source::lunar_year_stem) = stem;
    input_value(values, Source::solar_year_branch) = branch;
    input_value(values, Source::lunar_year_branch) = branch;
    input_value(values, Source::birth_gender) = gender;
    // The body branch is set even when no natal anchors are given.
    input_value(values, Source::anchor_body) = natal_body_branch;
    // Without natal anchors, the bureau, ziwei, tianfu and life sources stay unknown.
    if (natal_anchors != nullptr) {
        input_value(values, Source::anchor_bureau) = natal_anchors->bureau;
        input_value(values, Source::anchor_ziwei) = natal_anchors->ziwei;
        input_value(values, Source::anchor_tianfu) = natal_anchors->tianfu;
        input_value(values, Source::anchor_life) = natal_anchors->life_branch();
    }
    return values;
}

bool placed(const PlacementTable& table, const RuleInputValues& values,
            std::uint8_t* branch) noexcept {
    // Without a list of missing inputs the look-up never allocates.
    return branch != nullptr &&
           look_up_placement(table, values, branch, nullptr) == TableLookup::placed;
}

}  // namespace

bool PlacementTable::lookup(const ChartFacts& facts, const ChartAnchors& anchors,
                            std::uint8_t body_branch, std::uint8_t* branch) const noexcept {
    return placed(*this, natal_input_values(facts, anchors, body_branch, inputs), branch);
}

bool PlacementTable::lookup_flow(std::uint8_t flow_stem, std::uint8_t flow_branch,
                                 std::uint8_t gender, std::uint8_t* branch,
                                 const ChartAnchors* natal_anchors,
                                 std::uint8_t natal_body_branch) const noexcept {
    // Stems must be 0 to 9, branches 0 to 11 and gender 0 or 1. For example, flow_branch 12
    // returns false before any lookup.
    if (flow_stem > 9 || flow_branch > 11 || gender > 1) return false;
    return placed(*this,
                  flow_input_values(flow_stem, flow_branch, gender, natal_anchors,
                                    natal_body_branch),
                  branch);
}

void PlacementTable::hash_into(detail::Fnv1aDigest& digest) const noexcept {
    // Each sequence is preceded by its length, so moving a value from one list to the next changes
    // the digest.
    digest.add_u64(star);
    digest.add_u64(inputs.size());
    for (RuleInputSource input : inputs) digest.add_byte(static_cast<std::uint8_t>(input));
    digest.add_u64(strides.size());
    for (std::uint64_t stride : strides) digest.add_u64(stride);
    digest.add_u64(positions.size());
    for (std::uint8_t position : positions) digest.add_byte(position);
}

}  // namespace morvek::ziwei
