// One placement rule of one star, compiled into a table: a branch for every
// combination of its inputs' values. Charts only look tables up; no rule is
// evaluated while a chart is built.
#pragma once

#include <cstdint>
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

}  // namespace morvek::ziwei
