// The calendar facts of a birth and the options that steer a chart. Records
// only: the catalog reads them, so they must not need the engine library.
#pragma once

#include <array>
#include <cstdint>

#include "morvek/time_types.hpp"
#include "ziwei_astrology/chart_records/anchor_records.hpp"

namespace morvek::ziwei {

struct ChartOptions {
    std::uint8_t wu_hu_dun_boundary = 1;    // palace stems from the year stem: 1 lunar, 0 solar
    std::uint8_t sihua_boundary = 1;        // year transforms: 1 lunar, 0 solar
    std::uint8_t body_master_boundary = 1;  // year branch of year-indexed masters: 1 lunar, 0 solar
    std::uint8_t chart_mode = 0;            // life palace placement, 0..2
};

constexpr ChartOptions default_chart_options() noexcept { return ChartOptions{}; }

struct BirthOptions {
    // 0: the whole rat hour belongs to the next day; 1, 2: hour 23 stays on
    // its civil day, split into late and early rat hours.
    std::int32_t rat_hour_mode = 0;
    std::uint8_t leap_month_strategy = 2;  // 0..2
    ChartOptions chart_options{};
};

struct ChartFacts {
    SplitJulianDate instant_utc{};
    CalendarDateTime virtual_time{};  // local chart time, normalised
    std::uint8_t gender = 0;          // 0 male, 1 female
    std::int32_t lunar_year = 0;
    // The year the calendar groups the lunar month under; effective years and
    // month ordinals count by it.
    std::int32_t lunar_group_year = 0;
    std::uint8_t lunar_month = 0;  // 1..13 as the calendar gives it
    std::uint8_t lunar_day = 0;    // 1..30
    std::uint8_t lunar_is_leap = 0;
    std::uint8_t lunar_month_name = 0;
    std::array<Pillar, 4> solar_pillars{};  // by the solar terms
    // Effective lunar year and month, then the solar day and hour pillars.
    std::array<Pillar, 4> lunar_pillars{};
    std::int32_t effective_lunar_year = 0;          // after the leap-month strategy
    std::uint8_t effective_lunar_month = 0;         // 1..12
    std::uint16_t solar_day_from_previous_jie = 0;  // 1-based
    std::uint8_t leap_month_strategy = 2;
    ChartAnchors anchors{};
    std::uint8_t body_palace = 0;  // branch
};

}  // namespace morvek::ziwei
