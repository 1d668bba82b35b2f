#include "ziwei_astrology/engine/rule_input_values.hpp"

namespace morvek::ziwei {

RuleInputValues natal_input_values(const ChartFacts& facts, const ChartAnchors& anchors,
                                   std::uint8_t body_branch) noexcept {
    RuleInputValues values;
    for (std::uint8_t code = 0; code < kRuleInputSourceCount; ++code) {
        std::uint8_t value = 0;
        values[code] = read_input_source(static_cast<RuleInputSource>(code), &facts, &anchors,
                                         body_branch, &value)
                           ? value
                           : kUnknownInput;
    }
    return values;
}

TableLookup look_up_table(const PlacementTable& table, const RuleInputValues& values,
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
