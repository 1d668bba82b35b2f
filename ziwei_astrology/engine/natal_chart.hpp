// The finished reading of one birth: which star stands in which branch, the
// palace stems, the year transforms with a transform mask per star, and the
// life and body masters, laid out by the compiled rule tables of a context.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ziwei_astrology/catalog/compiled_tables.hpp"
#include "ziwei_astrology/catalog/dynamic_bitset.hpp"
#include "ziwei_astrology/catalog/rule_input_source.hpp"
#include "ziwei_astrology/catalog/star_registry.hpp"
#include "ziwei_astrology/engine/chart_anchors.hpp"
#include "ziwei_astrology/chart_records/chart_facts.hpp"

namespace morvek::ziwei {

inline constexpr std::int32_t kNotOverridden = -1;

// Placement inputs a changed chart was made with; kNotOverridden where a field
// keeps the base chart's value.
struct InputOverrides {
    std::int32_t year_stem = kNotOverridden;    // 0..9
    std::int32_t year_branch = kNotOverridden;  // 0..11
    std::int32_t month = kNotOverridden;        // 1..12
    std::int32_t day = kNotOverridden;          // 1..30
    std::int32_t hour_branch = kNotOverridden;  // 0..11
    std::int32_t update_bureau = kNotOverridden;  // 0 keep the base bureau, 1 recompute it
};

constexpr bool is_overridden(std::int32_t field) noexcept { return field != kNotOverridden; }

// The field's value where it is overridden, else `fallback`.
constexpr std::int32_t overridden_or(std::int32_t field, std::int32_t fallback) noexcept {
    return is_overridden(field) ? field : fallback;
}

// True when each field is kNotOverridden or in its range: year stem 0..9,
// year branch 0..11, month 1..12, day 1..30, hour branch 0..11, update_bureau
// 0..1.
bool overrides_in_range(const InputOverrides& overrides) noexcept;

// A star the rules left unplaced, with the rule inputs its table needed and
// the chart did not know, in the table's order.
struct OmittedPlacement {
    StarId star_id = kNoStar;
    std::vector<RuleInputSource> missing_inputs;
};

// The twelve star sets of a chart, indexed by branch: bit s of set b means
// star s stands in branch b.
using PalaceStars = std::array<DynamicBitset, 12>;

// A star's 16 transform bits: bits 0..3 the year transforms lu, quan, ke, ji;
// bits 4..7 the same by the stem of the star's own branch; bits 8..11 by the
// stem of the opposite branch; bits 12..15 zero.
struct StarTransformMask {
    StarId star = kNoStar;
    std::uint16_t mask = 0;

    bool operator==(const StarTransformMask&) const noexcept = default;
};

// The masks that are not zero, by ascending StarId: a chart's transforms mark
// a dozen or so stars of a catalog's hundred-odd, and a mask for every star
// would be a quarter of a chart's memory. Equal charts hold equal vectors.
using TransformMasks = std::vector<StarTransformMask>;

inline constexpr std::int32_t kTransformMarkCount = 12;

// Immutable once built; held by value and copied whole. Only `original` is
// shared: the chart as first built, in a chart derived from it. The fields of
// eight-byte alignment come first and the bytes last, so that no padding sits
// between them: every live chart carries the layout.
struct NatalChart {
    std::shared_ptr<const NatalChart> original;
    std::vector<OmittedPlacement> omitted_placements;
    // The birth's facts from instant_utc through solar_day_from_previous_jie;
    // the trailing leap-month strategy, anchors and body palace are not kept
    // here (they stay value-initialised).
    ChartFacts facts;
    std::uint64_t fingerprint = 0;  // of the CompiledTables that built the chart
    PalaceStars palace_stars;
    TransformMasks transform_masks;
    InputOverrides overrides;  // update_bureau stays kNotOverridden in a stored chart
    SihuaEntry transforms;
    StarId life_master = kNoStar;
    StarId body_master = kNoStar;
    ChartAnchors anchors;
    std::array<std::uint8_t, 12> palace_stems{};  // by branch
    bool update_bureau = false;
    std::uint8_t life_palace_shift = 0;
    std::uint8_t body_palace = 0;  // branch
    std::uint8_t gender = 0;
    std::uint8_t year_transform_stem = 0;
};

// The natal chart of a birth. Status 0, -1 (missing output, invalid anchors,
// body branch above 11, gender above 1, boundary option above 1, tables that
// fail validation, a placement that cannot be looked up), -2 out of memory,
// -3 any other failure; `chart` is replaced only on 0.
std::int32_t build_natal_chart(const ChartFacts& facts, const ChartAnchors& anchors,
                               std::uint8_t body_branch, const ChartOptions& options,
                               const CompiledTables& tables, NatalChart* chart) noexcept;

// Builds natal charts one after another into the same chart, reusing the
// storage of the chart: the reverse search builds one per
// candidate. The statuses of build_natal_chart; on a non-zero status `chart`
// holds no usable chart.
class NatalChartBuilder {
public:
    std::int32_t build(const ChartFacts& facts, const ChartAnchors& anchors,
                       std::uint8_t body_branch, const ChartOptions& options,
                       const CompiledTables& tables, NatalChart* chart) noexcept;

private:
    std::int32_t place(const ChartFacts& facts, const ChartAnchors& anchors,
                       std::uint8_t body_branch, const ChartOptions& options,
                       const CompiledTables& tables, NatalChart& chart);
};

// Fills `masks` with the marked stars below the star count of `tables`.
// Throws std::bad_alloc.
void build_transform_mask(const PalaceStars& stars, const std::array<std::uint8_t, 12>& stems,
                          const SihuaEntry& year_transforms, const CompiledTables& tables,
                          TransformMasks* masks);

// 0 for a star without a mark, and so for an id at or beyond the star count.
std::uint16_t transform_mask_value(const TransformMasks& masks, StarId star) noexcept;

// True when `mark` (a bit number 0..11) is set in the star's mask.
bool transform_mask_has(const TransformMasks& masks, std::int32_t mark, StarId star) noexcept;

inline constexpr std::uint8_t kUnplaced = 0xFF;

// One byte per StarId of twelve star sets: its branch, or kUnplaced. Status
// 0, -1 for a null output, sets of different sizes or a star in two branches,
// -2, -3; `branches` is replaced only on 0.
std::int32_t star_branch_index(const PalaceStars& stars,
                               std::vector<std::uint8_t>* branches) noexcept;

// star_branch_index of the chart's stars.
std::int32_t build_star_branch_index(const NatalChart& chart,
                                     std::vector<std::uint8_t>* branches) noexcept;

// The year stem a boundary option picks: 1 the lunar year's, 0 the solar year's.
inline std::uint8_t year_stem_by(std::uint8_t boundary, const ChartAnchors& anchors) noexcept {
    return boundary == 1 ? anchors.lunar_pillars[kYearPillar].stem
                         : anchors.solar_pillars[kYearPillar].stem;
}

inline ChartAnchors copy_anchors(const NatalChart& chart) noexcept { return chart.anchors; }

}  // namespace morvek::ziwei
