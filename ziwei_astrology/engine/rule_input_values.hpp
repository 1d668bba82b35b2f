// The values of all thirty rule inputs of one chart, read once, and the
// placement table look-up over them that natal and casting charts share.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ziwei_astrology/catalog/placement_table.hpp"
#include "ziwei_astrology/catalog/rule_input_source.hpp"
#include "ziwei_astrology/chart_records/chart_facts.hpp"

namespace morvek::ziwei {

// One value per RuleInputSource code; kUnknownInput where the chart has none.
using RuleInputValues = std::array<std::int32_t, kRuleInputSourceCount>;
inline constexpr std::int32_t kUnknownInput = -1;

template <class Values>
auto& input_value(Values& values, RuleInputSource source) noexcept {
    return values[static_cast<std::size_t>(source)];
}

// What read_input_source reads for every code from a birth's records.
RuleInputValues natal_input_values(const ChartFacts& facts, const ChartAnchors& anchors,
                                   std::uint8_t body_branch) noexcept;

enum class TableLookup : std::uint8_t {
    placed,          // *branch written
    lacking_inputs,  // the codes of the unknown inputs appended to *missing
    failed,          // a value beyond its input, or a position outside the table
};

// The branch `table` gives for `values`. Without a `missing` list an unknown
// input fails the look-up. Throws std::bad_alloc when `missing` cannot grow.
// Inline: a chart looks up every one of its tables.
inline TableLookup look_up_table(const PlacementTable& table, const RuleInputValues& values,
                                 std::uint8_t* branch, std::vector<RuleInputSource>* missing) {
    if (table.inputs.size() != table.strides.size()) return TableLookup::failed;
    std::uint64_t position = 0;
    bool lacking = false;
    for (std::size_t i = 0; i < table.inputs.size(); ++i) {
        const RuleInputSource source = table.inputs[i];
        const std::int32_t value = static_cast<std::uint8_t>(source) < kRuleInputSourceCount
                                       ? input_value(values, source)
                                       : kUnknownInput;
        if (value < 0) {
            if (missing == nullptr) return TableLookup::failed;
            missing->push_back(source);
            lacking = true;
        } else if (static_cast<std::uint64_t>(value) >= input_source_cardinality(source)) {
            return TableLookup::failed;
        } else {
            // Below every cardinality, so within a table whose shape validated.
            position += static_cast<std::uint64_t>(value) * table.strides[i];
        }
    }
    if (lacking) return TableLookup::lacking_inputs;
    if (position >= table.positions.size() || table.positions[position] > 11) {
        return TableLookup::failed;
    }
    *branch = table.positions[position];
    return TableLookup::placed;
}

}  // namespace morvek::ziwei
