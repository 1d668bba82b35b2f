// Places the fixed points a chart is laid out from (the records in
// chart_records/anchor_records.hpp). Pure arithmetic on small integers: nothing
// here allocates or throws.
#pragma once

#include <array>
#include <cstdint>

#include "ziwei_astrology/chart_records/anchor_records.hpp"
#include "ziwei_astrology/chart_records/chart_facts.hpp"

namespace morvek::ziwei {

// Stems of the twelve palaces by branch, counted from the yin palace whose
// stem the year stem sets. Status 0; -1 for a null output or a stem above 9.
std::int32_t palace_stems_from_year_stem(std::uint8_t year_stem,
                                         std::array<std::uint8_t, 12>* stems) noexcept;

// Places the anchors for lunar month 1..12, lunar day 1..30, hour branch 0..11,
// year stem 0..9 and chart mode 0..2; a forced bureau 0..4 replaces the one
// the life palace gives. Status 0, or -1 for any argument out of range or a
// null output (then nothing is written).
std::int32_t place_anchors(std::int32_t lunar_month, std::int32_t lunar_day,
                           std::int32_t hour_branch, std::int32_t year_stem,
                           std::int32_t chart_mode, AnchorPlacement* placement,
                           const std::uint8_t* forced_bureau = nullptr) noexcept;

// The anchors of a birth from its facts (effective lunar month, lunar day,
// lunar hour branch, the year stem the options pick) with its pillars copied
// in. Status 0, or -1 for a bad pillar, date, option or a null output.
std::int32_t compute_anchors(const ChartFacts& facts, const ChartOptions& options,
                             ChartAnchors* anchors, std::uint8_t* body_palace) noexcept;

// True when all pillars are valid, bureau <= 4, ziwei and tianfu <= 11 and the
// twelve palace branches are distinct branches. The palace order itself is not
// checked, so anchors rotated by a life-palace shift stay valid.
bool validate_anchors(const ChartAnchors& anchors) noexcept;

}  // namespace morvek::ziwei
