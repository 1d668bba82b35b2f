// The fixed points a chart is laid out from: life and body palace, palace
// order and stems, bureau, and the branches of ziwei and tianfu. Pure
// arithmetic on small integers: nothing here allocates or throws.
#pragma once

#include <array>
#include <cstdint>

namespace morvek::ziwei {

struct ChartFacts;    // chart_facts.hpp, which includes this header
struct ChartOptions;  // chart_facts.hpp

inline constexpr std::uint8_t kMissingValue = 0xFF;

// A stem 0..9 and a branch 0..11; 0xFF where unknown.
struct Pillar {
    std::uint8_t stem = kMissingValue;
    std::uint8_t branch = kMissingValue;
};

// Indexes into the four pillars of a birth.
enum PillarIndex : std::uint8_t {
    kYearPillar = 0,
    kMonthPillar = 1,
    kDayPillar = 2,
    kHourPillar = 3
};

// Bureau index i is the five-element bureau numbered i + 2.
enum BureauIndex : std::uint8_t { kWater2 = 0, kWood3 = 1, kMetal4 = 2, kEarth5 = 3, kFire6 = 4 };

// 31 bytes: the solar and lunar pillars of the birth, then the placement.
struct ChartAnchors {
    std::array<Pillar, 4> solar_pillars{};  // year, month, day, hour
    std::array<Pillar, 4> lunar_pillars{};
    std::uint8_t bureau = 0;
    std::uint8_t ziwei = 0;
    std::uint8_t tianfu = 0;
    // palace_branches[k] holds the branch of palace k; palace 0 is the life palace.
    std::array<std::uint8_t, 12> palace_branches{};

    std::uint8_t life_branch() const noexcept { return palace_branches[0]; }
};

// What place_anchors derives; its bytes are laid out like the matching fields
// of a casting chart.
struct AnchorPlacement {
    std::uint8_t bureau = 0;
    std::uint8_t ziwei = 0;
    std::uint8_t tianfu = 0;
    std::uint8_t body_palace = 0;
    std::array<std::uint8_t, 12> palace_branches{};  // palace order, life first
    std::array<std::uint8_t, 12> palace_stems{};     // by branch, zi first
};

static_assert(sizeof(Pillar) == 2);
static_assert(sizeof(ChartAnchors) == 31);
static_assert(sizeof(AnchorPlacement) == 28);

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

// Stem and branch in range and of equal parity.
constexpr bool is_valid_pillar(Pillar pillar) noexcept {
    return pillar.stem <= 9 && pillar.branch <= 11 && pillar.stem % 2 == pillar.branch % 2;
}

}  // namespace morvek::ziwei
