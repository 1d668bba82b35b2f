// The values of the rule inputs of one birth, read once for all the tables of
// its chart.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "ziwei_astrology/catalog/rule_input_source.hpp"
#include "ziwei_astrology/chart_records/chart_facts.hpp"

namespace morvek::ziwei {

// Every code, in order.
inline constexpr std::array<RuleInputSource, kRuleInputSourceCount> kEveryRuleInput = [] {
    std::array<RuleInputSource, kRuleInputSourceCount> codes{};
    for (std::uint8_t code = 0; code < kRuleInputSourceCount; ++code) {
        codes[code] = static_cast<RuleInputSource>(code);
    }
    return codes;
}();

// What read_input_source reads from a birth's records for each of `sources`;
// kUnknownInput for every other code.
RuleInputValues natal_input_values(const ChartFacts& facts, const ChartAnchors& anchors,
                                   std::uint8_t body_branch,
                                   std::span<const RuleInputSource> sources) noexcept;

}  // namespace morvek::ziwei
