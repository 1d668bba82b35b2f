// A divination chart laid out from five placement inputs instead of a birth
// instant. A casting knows fewer rule inputs than a natal chart: stars whose
// tables need one it lacks are listed as omitted placements, not placed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ziwei_astrology/catalog/compiled_tables.hpp"
#include "ziwei_astrology/engine/chart_anchors.hpp"
#include "ziwei_astrology/engine/natal_chart.hpp"

namespace morvek::ziwei {

struct CastingInput {
    std::int32_t year_stem = 0;    // 0..9
    std::int32_t year_branch = 0;  // 0..11; its parity need not match the stem's
    std::int32_t month = 1;        // 1..12, lunar
    std::int32_t day = 1;          // 1..30, lunar
    std::int32_t hour_branch = 0;  // 0..11
};

// How a casting's inputs were obtained.
enum CastingMethod : std::uint8_t {
    kExplicitInputs = 0,
    kCastingNumber = 1,
    kDigitText = 2,
    kRandomDraw = 3,
};

inline constexpr std::uint32_t kNoCastingNumber = 0xFFFFFFFF;

// Immutable once built; copied whole. Only `original` is shared: the casting
// as first made, in a chart derived from it. The fields `fingerprint` through
// `omitted_placements` are the ones build_casting_chart fills.
struct CastingChart {
    std::uint64_t fingerprint = 0;  // of the CompiledTables that placed the stars
    CastingInput input;             // as the builder received it
    // bureau .. palace_stems: the fields of the AnchorPlacement the inputs give.
    std::uint8_t bureau = 0;
    std::uint8_t ziwei = 0;
    std::uint8_t tianfu = 0;
    std::uint8_t body_palace = 0;
    std::array<std::uint8_t, 12> palace_branches{};  // palace order, life first
    std::array<std::uint8_t, 12> palace_stems{};     // by branch
    std::uint8_t gender = 0;
    StarId life_master = kNoStar;
    StarId body_master = kNoStar;
    std::uint8_t year_transform_stem = 0;
    SihuaEntry transforms;
    PalaceStars palace_stars;
    std::vector<std::uint8_t> star_branches;  // kUnplaced for a star not placed
    TransformMasks transform_masks;
    std::vector<OmittedPlacement> omitted_placements;  // in table order

    std::uint8_t chart_mode = 0;
    std::uint8_t method = kExplicitInputs;
    std::uint32_t casting_number = kNoCastingNumber;  // 0..259199
    std::string number_text;  // normalised digits of a digit-text casting
    InputOverrides overrides;
    bool update_bureau = false;
    std::uint8_t life_palace_shift = 0;
    std::shared_ptr<const CastingChart> original;
};

// Places the stars of a casting into `out`, writing the fields `fingerprint`
// through `omitted_placements` and leaving the rest as the caller set them.
//
// Overrides that are set carry the same values as `input` and tell which
// inputs replace those of `base_chart` (a natal chart being changed; may be
// null). `base_placement` (may be null) gives the life and body palaces of a
// casting being changed; `forced_bureau` (may be null) keeps a bureau.
// Status 0, -1 (an argument out of range, tables that fail validation, a
// known input beyond its cardinality, a position outside its table) or the
// status of place_anchors; `out` is untouched on failure. Allocation failure
// propagates as std::bad_alloc.
std::int32_t build_casting_chart(const CastingInput& input, const InputOverrides& overrides,
                                 std::uint8_t gender, const ChartOptions& options,
                                 const CompiledTables& tables, const NatalChart* base_chart,
                                 const AnchorPlacement* base_placement,
                                 const std::uint8_t* forced_bureau, CastingChart* out);

// Each input from `overrides` where it is set, else from `fallback`.
CastingInput overridden_inputs(const InputOverrides& overrides,
                               const CastingInput& fallback) noexcept;

// The five placement inputs a natal chart is laid out with: its own overrides
// where set, else the values of the chart as first built.
CastingInput placement_inputs(const NatalChart& chart) noexcept;

}  // namespace morvek::ziwei
