// Small rule inputs and tables that the catalog tests build on.
#pragma once

#include <cstdint>
#include <vector>

#include "ziwei_astrology/catalog/placement_table.hpp"
#include "ziwei_astrology/chart_records/chart_facts.hpp"

namespace morvek::ziwei::test_support {

// A birth whose every rule input has a valid value, distinct enough that a
// value read from the wrong field shows.

struct ChartInputs {
    ChartFacts facts;
    ChartAnchors anchors;
    std::uint8_t body_branch = 0;
};

inline ChartInputs make_chart_inputs() {
    ChartInputs inputs;
    // jia-zi, bing-yin, wu-chen, geng-wu; then gui-hai, yi-mao, ji-si, xin-wei.
    inputs.anchors.solar_pillars = {{{0, 0}, {2, 2}, {4, 4}, {6, 6}}};
    inputs.anchors.lunar_pillars = {{{9, 11}, {1, 3}, {5, 5}, {7, 7}}};
    inputs.anchors.bureau = 3;
    inputs.anchors.ziwei = 5;
    inputs.anchors.tianfu = 11;
    inputs.anchors.palace_branches = {8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 10, 9};
    inputs.facts.solar_pillars = inputs.anchors.solar_pillars;
    inputs.facts.lunar_pillars = inputs.anchors.lunar_pillars;
    inputs.facts.anchors = inputs.anchors;
    inputs.facts.effective_lunar_month = 5;
    inputs.facts.lunar_day = 17;
    inputs.facts.solar_day_from_previous_jie = 20;
    inputs.facts.gender = 1;
    inputs.body_branch = 10;
    inputs.facts.body_palace = inputs.body_branch;
    return inputs;
}

// A table of `star` over `inputs` with row-major strides and every position 0.
inline PlacementTable table_over(StarId star, std::vector<RuleInputSource> inputs) {
    PlacementTable table;
    table.star = star;
    table.inputs = std::move(inputs);
    table.strides.resize(table.inputs.size());
    std::uint64_t combinations = 1;
    for (std::size_t i = table.inputs.size(); i-- > 0;) {
        table.strides[i] = combinations;
        combinations *= input_source_cardinality(table.inputs[i]);
    }
    table.positions.assign(combinations, 0);
    return table;
}

}  // namespace morvek::ziwei::test_support
