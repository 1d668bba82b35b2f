// The fixed points a chart is laid out from, as plain records: pillars, life
// and body palace, palace order and stems, bureau, and the branches of ziwei
// and tianfu. The engine computes them (engine/chart_anchors.hpp); the catalog
// reads them.
#pragma once

#include <array>
#include <cstdint>

namespace morvek::ziwei {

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

// Stem and branch in range and of equal parity.
constexpr bool is_valid_pillar(Pillar pillar) noexcept {
    return pillar.stem <= 9 && pillar.branch <= 11 && pillar.stem % 2 == pillar.branch % 2;
}

}  // namespace morvek::ziwei
