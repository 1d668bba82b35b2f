// The values of all thirty rule inputs of one birth, read once for all the
// tables of its chart.
#pragma once

#include <cstdint>

#include "ziwei_astrology/catalog/rule_input_source.hpp"
#include "ziwei_astrology/chart_records/chart_facts.hpp"

namespace morvek::ziwei {

// What read_input_source reads for every code from a birth's records.
RuleInputValues natal_input_values(const ChartFacts& facts, const ChartAnchors& anchors,
                                   std::uint8_t body_branch) noexcept;

}  // namespace morvek::ziwei
