/*
 * Builds, checks and stacks the flow layers of a natal chart. make_flow_layer produces an empty
 * layer with star sets sized to the star count. compute_flow_layer fills it by looking up every
 * flow placement table at the coordinate, and compute_flow_layer_at and append_flow_layer feed it
 * from a FlowPosition. push_flow_layer is the one path that grows a ChartFlowState: it rechecks
 * the chart, every held layer and the new one, so layer k keeps level k. Work that can allocate
 * runs inside status_boundary, which returns the lambda's status.
 */
#include "ziwei_astrology/engine/flow_layers.hpp"

#include <utility>

#include "morvek/status.hpp"
#include "ziwei_astrology/engine/engine_status.hpp"

namespace morvek::ziwei {
namespace {

bool transforms_below(const SihuaEntry& transforms, std::uint64_t star_count) noexcept {
    // An empty transform entry passes. Any id at or above star_count fails, so each transform id
    // indexes into a set of star_count bits.
    for (StarId star : transforms.in_order()) {
        if (star >= star_count) return false;
    }
    return true;
}

// Twelve sets of `star_count` bits in which no star stands in two branches:
// the stars of a union are as many as those of its parts only when the parts
// are disjoint. Throws std::bad_alloc.
bool stars_stand_once(const PalaceStars& sets, std::uint64_t star_count) {
    for (const DynamicBitset& stars : sets) {
        if (stars.size() != star_count) return false;
    }
    DynamicBitset placed(star_count, false);
    std::uint64_t placements = 0;
    for (const DynamicBitset& stars : sets) {
        placed |= stars;
        placements += stars.count();
    }
    // Example: star 5 set in branches 2 and 7 gives 2 placements but a union count of 1, so the
    // check fails. Twelve empty sets give 0 == 0 and pass.
    return placed.count() == placements;
}

// What every layer of a chart with `fingerprint` and `star_count` stars holds
// at index `expected_level`. Throws std::bad_alloc.
bool passes_layer_check(const FlowLayer& layer, std::size_t expected_level,
                        std::uint64_t fingerprint, std::uint64_t star_count) {
    // coordinate_branch must equal life_palace, as make_flow_layer sets them. The star sets must
    // have exactly the chart's star count.
    return layer.level < kFlowLevelCount && layer.level == expected_level &&
           layer.life_palace <= 11 && layer.coordinate_stem <= 9 &&
           layer.coordinate_branch == layer.life_palace && layer.fingerprint == fingerprint &&
           transforms_below(layer.transforms, star_count) &&
           stars_stand_once(layer.palace_stars, star_count);
}

bool is_position_in_range(const FlowPosition& position) noexcept {
    return position.level < kFlowLevelCount && position.stem <= 9 && position.branch <= 11 &&
           position.palace_index <= 11;
}

}  // namespace

std::int32_t make_flow_layer(std::uint8_t level, std::uint8_t coordinate_stem,
                             std::uint8_t coordinate_branch, std::uint64_t fingerprint,
                             std::uint64_t star_count, const SihuaEntry& transforms,
                             FlowLayer* layer) noexcept {
    // Every check runs before any allocation. Refusing fingerprint 0 means a made layer never
    // carries 0.
    if (layer == nullptr || level >= kFlowLevelCount || coordinate_stem > 9 ||
        coordinate_branch > 11 || fingerprint == 0 || !transforms_below(transforms, star_count)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    return status_boundary([&]() -> std::int32_t {
        // Built in a local and moved into *layer at the end, so a failing resize leaves *layer as
        // it was.
        FlowLayer made{.fingerprint = fingerprint,
                       .level = level,
                       .life_palace = coordinate_branch,
                       .coordinate_stem = coordinate_stem,
                       .coordinate_branch = coordinate_branch,
                       .palace_stars = {},
                       .transforms = transforms};
        for (DynamicBitset& stars : made.palace_stars) stars.resize(star_count, false);
        *layer = std::move(made);
        return MORVEK_OK;
    });
}

std::int32_t compute_flow_layer(std::uint8_t level, std::uint8_t coordinate_stem,
                                std::uint8_t coordinate_branch, const NatalChart& chart,
                                const CompiledTables& tables, FlowLayer* layer) noexcept {
    // The level is left to make_flow_layer, which refuses kFlowLevelCount and above.
    if (layer == nullptr || !has_usable_anchors(chart)) return MORVEK_ERROR_INVALID_ARGUMENT;
    if (chart.fingerprint == 0 || chart.fingerprint != tables.fingerprint) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    if (!tables.validate(tables.star_count)) return MORVEK_ERROR_INVALID_ARGUMENT;
    if (coordinate_stem > 9 || coordinate_branch > 11) return MORVEK_ERROR_INVALID_ARGUMENT;
    return status_boundary([&]() -> std::int32_t {
        FlowLayer placed;
        const std::int32_t status =
            make_flow_layer(level, coordinate_stem, coordinate_branch, tables.fingerprint,
                            tables.star_count, tables.sihua_rows[coordinate_stem], &placed);
        if (status != MORVEK_OK) return status;
        // Each table places its one star at the branch that lookup_flow returns. A failed lookup
        // abandons the whole layer and leaves *layer untouched. Two tables placing one star in two
        // branches pass here, but push_flow_layer's disjointness check refuses that layer.
        for (const PlacementTable& table : tables.flow_tables) {
            std::uint8_t branch = 0;
            if (!table.lookup_flow(coordinate_stem, coordinate_branch, chart.gender, &branch,
                                   &chart.anchors, chart.body_palace)) {
                return MORVEK_ERROR_INVALID_ARGUMENT;
            }
            placed.palace_stars[branch].set(table.star);
        }
        *layer = std::move(placed);
        return MORVEK_OK;
    });
}

std::int32_t compute_flow_layer_at(const FlowPosition& position, const NatalChart& chart,
                                   const CompiledTables& tables, FlowLayer* layer) noexcept {
    if (!is_position_in_range(position)) return MORVEK_ERROR_INVALID_ARGUMENT;
    return compute_flow_layer(position.level, position.stem, position.branch, chart, tables, layer);
}

std::int32_t append_flow_layer(ChartFlowState* state, const FlowPosition& position,
                               const CompiledTables& tables) noexcept {
    if (state == nullptr || !is_position_in_range(position)) return MORVEK_ERROR_INVALID_ARGUMENT;
    FlowLayer layer;
    const std::int32_t status = compute_flow_layer_at(position, state->chart, tables, &layer);
    if (status != MORVEK_OK) return status;
    return push_flow_layer(state, std::move(layer));
}

std::int32_t replace_flow_layers(ChartFlowState* state, std::span<const FlowPosition> positions,
                                 const CompiledTables& tables) noexcept {
    if (state == nullptr || positions.size() > kFlowLevelCount) return MORVEK_ERROR_INVALID_ARGUMENT;
    return status_boundary([&]() -> std::int32_t {
        // Layers are appended to a copy with the same chart and no layers, so position k must
        // yield level k. Example: positions of levels 0 and 2 fail at the second.
        ChartFlowState work{state->chart, {}};
        for (const FlowPosition& position : positions) {
            const std::int32_t status = append_flow_layer(&work, position, tables);
            if (status != MORVEK_OK) return status;
        }
        // The swap runs only after every position succeeds, and the old layers leave with work. An
        // empty span clears the layers.
        state->flow_layers.swap(work.flow_layers);
        return MORVEK_OK;
    });
}

std::int32_t push_flow_layer(ChartFlowState* state, FlowLayer&& layer) noexcept {
    if (state == nullptr || state->chart.fingerprint == 0) return MORVEK_ERROR_INVALID_ARGUMENT;
    std::vector<FlowLayer>& layers = state->flow_layers;
    // Layers go on in level order, decade first.
    if (layers.size() >= kFlowLevelCount || layer.level != layers.size()) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    return status_boundary([&]() -> std::int32_t {
        const NatalChart& chart = state->chart;
        // The star count comes from the chart's first palace set. stars_stand_once then requires
        // all twelve natal sets to have that size and no star in two branches.
        const std::uint64_t star_count = chart.palace_stars[0].size();
        if (!stars_stand_once(chart.palace_stars, star_count)) return MORVEK_ERROR_INVALID_ARGUMENT;
        // Every held layer is rechecked on each push, so a state whose layers were edited in place
        // is refused rather than extended.
        for (std::size_t held = 0; held < layers.size(); ++held) {
            if (!passes_layer_check(layers[held], held, chart.fingerprint, star_count)) {
                return MORVEK_ERROR_INVALID_ARGUMENT;
            }
        }
        if (!passes_layer_check(layer, layers.size(), chart.fingerprint, star_count)) {
            return MORVEK_ERROR_INVALID_ARGUMENT;
        }
        layers.push_back(std::move(layer));
        return MORVEK_OK;
    });
}

std::int32_t truncate_flow_layers(ChartFlowState* state,
                                  std::uint8_t first_removed_level) noexcept {
    // A state that already holds no more than first_removed_level layers is left as it is and
    // still returns 0.
    if (state == nullptr || first_removed_level >= kFlowLevelCount) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    while (state->flow_layers.size() > first_removed_level) state->flow_layers.pop_back();
    return MORVEK_OK;
}

std::int32_t flow_star_positions(const FlowLayer& layer,
                                 std::vector<std::uint8_t>* branches) noexcept {
    // Only the level and coordinate are checked; the star sets go to star_branch_index unchecked.
    if (branches == nullptr || layer.level >= kFlowLevelCount || layer.coordinate_stem > 9 ||
        layer.coordinate_branch > 11) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    return star_branch_index(layer.palace_stars, branches);
}

}  // namespace morvek::ziwei
