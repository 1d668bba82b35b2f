// Flow layers: the flow stars of one level (decade, year, month, day or hour)
// placed onto the twelve branches of a natal chart. A layer's coordinate, the
// stem and branch of a flow position, becomes its life palace, selects its
// four transforms and stands in for the year pillar in every flow star's
// placement table. A chart carries at most five layers, one per level in
// level order.
//
// Statuses: 0, -1 invalid argument or a flow star that cannot be placed, -2
// out of memory, -3 any other failure. Outputs and states are written only on
// 0, and no exception leaves these operations.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ziwei_astrology/catalog/compiled_tables.hpp"
#include "ziwei_astrology/engine/flow_limits.hpp"
#include "ziwei_astrology/engine/natal_chart.hpp"

namespace morvek::ziwei {

struct FlowLayer {
    std::uint64_t fingerprint = 0;  // of the CompiledTables that placed the stars; never 0
    std::uint8_t level = kDecadeFlow;
    std::uint8_t life_palace = 0;  // the coordinate branch
    std::uint8_t coordinate_stem = 0;
    std::uint8_t coordinate_branch = 0;  // always equal to life_palace
    // Only flow stars are set; each stands in at most one branch.
    PalaceStars palace_stars;
    SihuaEntry transforms;  // of the coordinate stem
};

// A natal chart with its layers. push_flow_layer keeps the layers in order:
// layer k has level k, carries the chart's fingerprint, transforms below the
// chart's star count N and twelve sets of N bits.
struct ChartFlowState {
    NatalChart chart;
    std::vector<FlowLayer> flow_layers;
};

// An empty layer: the fields set and twelve sets of `star_count` clear bits.
// -1 for a level above 4, a coordinate out of range, fingerprint 0 or a
// transform id not below `star_count`.
std::int32_t make_flow_layer(std::uint8_t level, std::uint8_t coordinate_stem,
                             std::uint8_t coordinate_branch, std::uint64_t fingerprint,
                             std::uint64_t star_count, const SihuaEntry& transforms,
                             FlowLayer* layer) noexcept;

// The layer of a coordinate with every flow star of `tables` placed. The
// tables must carry the chart's fingerprint and pass validation; one flow star
// that cannot be looked up fails the whole layer. The coordinate's parity is
// not examined and the level does not change the placement.
std::int32_t compute_flow_layer(std::uint8_t level, std::uint8_t coordinate_stem,
                                std::uint8_t coordinate_branch, const NatalChart& chart,
                                const CompiledTables& tables, FlowLayer* layer) noexcept;

// compute_flow_layer at a position whose four bytes are in range; its palace
// index is checked but not otherwise used.
std::int32_t compute_flow_layer_at(const FlowPosition& position, const NatalChart& chart,
                                   const CompiledTables& tables, FlowLayer* layer) noexcept;

// Computes the layer of `position` from the state's chart and pushes it.
std::int32_t append_flow_layer(ChartFlowState* state, const FlowPosition& position,
                               const CompiledTables& tables) noexcept;

// Replaces the state's layers by those of `positions`, the k-th of level k.
// They are built on a copy of the chart, so that on any failure the state
// keeps the layers it held. -1 for a null state or more than five positions.
std::int32_t replace_flow_layers(ChartFlowState* state, std::span<const FlowPosition> positions,
                                 const CompiledTables& tables) noexcept;

// Appends `layer` after checking the chart, every layer held and the new one;
// its level must be the number of layers held.
std::int32_t push_flow_layer(ChartFlowState* state, FlowLayer&& layer) noexcept;

// Removes layers from the end until at most `first_removed_level` remain:
// 0 removes all of them. -1 for a null state or a level above 4.
std::int32_t truncate_flow_layers(ChartFlowState* state, std::uint8_t first_removed_level) noexcept;

// One byte per StarId: its branch in the layer, or kUnplaced.
std::int32_t flow_star_positions(const FlowLayer& layer,
                                 std::vector<std::uint8_t>* branches) noexcept;

}  // namespace morvek::ziwei
