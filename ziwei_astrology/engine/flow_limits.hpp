// The limits a natal chart is read through year by year: the ten-year decade
// limits from the age the bureau gives, the childhood limit of the years
// before the first decade, and the small limit that moves one palace a year.
// Also the records every limit and flow coordinate is handed on in.
//
// Ages are virtual ages (1 in the birth year); years are whole years in the
// caller's reckoning. Every operation is a pure function of the chart and its
// arguments: status 0, or -1 for an unusable chart or an argument out of
// range, and the output is written only on 0. Nothing here allocates.
#pragma once

#include <cstdint>

#include "ziwei_astrology/engine/natal_chart.hpp"

namespace morvek::ziwei {

// The five levels a chart is layered with; layer k of a chart has level k.
enum ZiweiFlowLevel : std::uint8_t {
    kDecadeFlow = 0,  // a decade or the childhood limit
    kYearFlow = 1,
    kMonthFlow = 2,
    kDayFlow = 3,
    kHourFlow = 4,
};

inline constexpr std::uint8_t kFlowLevelCount = 5;

// Where a limit or flow stands: the head of every limit and flow record.
struct FlowPosition {
    std::uint8_t level = kDecadeFlow;  // a ZiweiFlowLevel
    std::uint8_t stem = 0;
    std::uint8_t branch = 0;        // the palace the flow stands in
    std::uint8_t palace_index = 0;  // place of `branch` in the palace order, 0 the life palace
};

struct DecadeLimit {
    FlowPosition position;  // level 0, with the palace stem of its branch
    std::uint16_t index = 0;  // decade k = 1, 2, ...; 0 for the childhood limit
    std::int32_t start_age = 0;
    std::int32_t end_age = 0;
    std::int32_t start_year = 0;
    std::int32_t end_year = 0;
    bool is_childhood = false;
};

// Shown in summaries; never a flow layer.
struct SmallLimit {
    std::uint8_t stem = 0;  // palace stem of `branch`
    std::uint8_t branch = 0;
    std::uint8_t palace_index = 0;
    std::int32_t virtual_age = 0;
};

// Valid anchors, body palace at most 11 and gender at most 1: what a flow
// layer needs of its chart.
bool has_usable_anchors(const NatalChart& chart) noexcept;

// has_usable_anchors and every palace stem at most 9: what every limit and
// flow coordinate needs of its chart.
bool is_usable_chart(const NatalChart& chart) noexcept;

// The position of `level` at `branch` of a usable chart (its anchors hold every
// branch once), with the given stem.
FlowPosition flow_position(const NatalChart& chart, std::uint8_t level, std::uint8_t stem,
                           std::uint8_t branch) noexcept;

// x mod m taken into 0..m-1, also for negative x.
constexpr std::int64_t floor_mod(std::int64_t x, std::int64_t m) noexcept {
    return ((x % m) + m) % m;
}

// Decade k of a birth in year `birth_year`: ten years from age
// bureau number + 10 (k - 1), in the life palace for k = 1 and moving on
// forward or backward by the birth year's parity and the gender. -1 also for
// k = 0 and for end years past the 32-bit range.
std::int32_t decade_limit(const NatalChart& chart, std::int32_t birth_year, std::uint16_t decade,
                          DecadeLimit* limit) noexcept;

// The childhood limit of `target_year`, a year before the first decade begins.
// Mode 0 places the ages 1..5 by the traditional offsets from the life palace,
// mode 1 steps one palace a year in the decades' direction.
std::int32_t childhood_limit(const NatalChart& chart, std::int32_t birth_year,
                             std::int32_t target_year, std::uint8_t childhood_mode,
                             DecadeLimit* limit) noexcept;

// The childhood limit or the decade that holds `target_year`.
std::int32_t limit_for_year(const NatalChart& chart, std::int32_t birth_year,
                            std::int32_t target_year, std::uint8_t childhood_mode,
                            DecadeLimit* limit) noexcept;

// The small limit at virtual age v >= 1 of a birth whose year branch is
// `year_branch`: from the starting branch of the year's triad, forward for a
// man and backward for a woman.
std::int32_t compute_small_limit(const NatalChart& chart, std::uint8_t year_branch,
                                 std::int32_t virtual_age, SmallLimit* limit) noexcept;

}  // namespace morvek::ziwei
