#include "ziwei_astrology/catalog/placement_table.hpp"

#include "ziwei_astrology/chart_records/chart_facts.hpp"

namespace morvek::ziwei {
namespace {

// The lookup both chart kinds share; `read_value(source, &value)` supplies
// the input values. Fails on a missing or out-of-range value, an index that
// overflows or leaves the table, or an entry that is not a branch.
template <class ReadValue>
bool find_branch(const PlacementTable& table, const ReadValue& read_value,
                 std::uint8_t* branch) noexcept {
    if (branch == nullptr || table.inputs.size() != table.strides.size()) return false;
    std::uint64_t index = 0;
    for (std::size_t i = 0; i < table.inputs.size(); ++i) {
        const RuleInputSource source = table.inputs[i];
        std::uint8_t value = 0;
        if (!read_value(source, &value) || value >= input_source_cardinality(source)) return false;
        std::uint64_t term = 0;
        if (__builtin_mul_overflow(std::uint64_t{value}, table.strides[i], &term) ||
            __builtin_add_overflow(index, term, &index)) {
            return false;
        }
    }
    if (index >= table.positions.size()) return false;
    const std::uint8_t found = table.positions[index];
    if (found > 11) return false;
    *branch = found;
    return true;
}

// The values a flow layer can supply: its pillar stands in for the year
// pillar. Raw values only; find_branch refuses those beyond the cardinality.
struct FlowInputs {
    std::uint8_t stem;
    std::uint8_t branch;
    std::uint8_t gender;
    const ChartAnchors* natal_anchors;
    std::uint8_t natal_body_branch;
};

bool read_flow_input(const FlowInputs& flow, RuleInputSource source, std::uint8_t* value) noexcept {
    switch (source) {
        case RuleInputSource::solar_year_stem:
        case RuleInputSource::lunar_year_stem: *value = flow.stem; return true;
        case RuleInputSource::solar_year_branch:
        case RuleInputSource::lunar_year_branch: *value = flow.branch; return true;
        case RuleInputSource::birth_gender: *value = flow.gender; return true;
        case RuleInputSource::anchor_body: *value = flow.natal_body_branch; return true;
        default: break;
    }
    const ChartAnchors* natal = flow.natal_anchors;
    if (natal == nullptr) return false;
    switch (source) {
        case RuleInputSource::anchor_bureau: *value = natal->bureau; return true;
        case RuleInputSource::anchor_ziwei: *value = natal->ziwei; return true;
        case RuleInputSource::anchor_tianfu: *value = natal->tianfu; return true;
        case RuleInputSource::anchor_life: *value = natal->life_branch(); return true;
        default: return false;
    }
}

}  // namespace

bool PlacementTable::lookup(const ChartFacts& facts, const ChartAnchors& anchors,
                            std::uint8_t body_branch, std::uint8_t* branch) const noexcept {
    return find_branch(
        *this,
        [&](RuleInputSource source, std::uint8_t* value) {
            return read_input_source(source, &facts, &anchors, body_branch, value);
        },
        branch);
}

bool PlacementTable::lookup_flow(std::uint8_t flow_stem, std::uint8_t flow_branch,
                                 std::uint8_t gender, std::uint8_t* branch,
                                 const ChartAnchors* natal_anchors,
                                 std::uint8_t natal_body_branch) const noexcept {
    if (flow_stem > 9 || flow_branch > 11 || gender > 1) return false;
    const FlowInputs flow{flow_stem, flow_branch, gender, natal_anchors, natal_body_branch};
    return find_branch(
        *this,
        [&](RuleInputSource source, std::uint8_t* value) {
            return read_flow_input(flow, source, value);
        },
        branch);
}

void PlacementTable::hash_into(detail::Fnv1aDigest& digest) const noexcept {
    digest.add_u64(star);
    digest.add_u64(inputs.size());
    for (RuleInputSource input : inputs) digest.add_byte(static_cast<std::uint8_t>(input));
    digest.add_u64(strides.size());
    for (std::uint64_t stride : strides) digest.add_u64(stride);
    digest.add_u64(positions.size());
    for (std::uint8_t position : positions) digest.add_byte(position);
}

}  // namespace morvek::ziwei
