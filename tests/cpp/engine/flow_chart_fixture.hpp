// Rule tables with flow stars and natal charts of a chosen shape, for the
// tests of limits, flow coordinates, flow layers and the flow calendar.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/chart_tables_fixture.hpp"
#include "ziwei_astrology/engine/chart_anchors.hpp"
#include "ziwei_astrology/engine/natal_chart.hpp"

namespace morvek::ziwei::test_support {

// Natal stars 0..3, then the flow stars below; the transforms of every stem
// name natal stars only.
inline constexpr std::uint64_t kFlowFixtureNatalStars = 4;
inline constexpr StarId kStemStar = 4;    // flow stem + 2
inline constexpr StarId kBranchStar = 5;  // opposite the flow branch
inline constexpr StarId kBodyStar = 6;    // on the natal body palace
inline constexpr StarId kLifeStar = 7;    // life palace, or its opposite for a woman
inline constexpr std::uint64_t kFlowFixtureStars = 8;

inline std::uint8_t branch_value(const InputValues& values, std::size_t k, std::uint64_t plus = 0) {
    return static_cast<std::uint8_t>((values[k] + plus) % 12);
}

// `natal` with `flows` added as flow stars, fingerprinted again.
inline CompiledTables with_flow_stars(CompiledTables natal, std::vector<PlacementTable> flows) {
    natal.star_count += flows.size();
    natal.natal_flags.resize(natal.star_count, 0);
    natal.brightness_rows.resize(natal.star_count, BrightnessRow{});
    natal.flow_tables = std::move(flows);
    natal.fingerprint = natal.compute_fingerprint(0xF10);
    return natal;
}

inline CompiledTables flow_fixture_tables() {
    CompiledTables natal = natal_tables({
        rule_table(0, {Source::lunar_year_branch}, [](const InputValues& v) { return branch_value(v, 0); }),
        rule_table(1, {Source::anchor_life}, [](const InputValues& v) { return branch_value(v, 0, 1); }),
        rule_table(2, {}, [](const InputValues&) { return std::uint8_t{9}; }),
        rule_table(3, {Source::birth_gender}, [](const InputValues& v) { return branch_value(v, 0, 3); }),
    });
    return with_flow_stars(
        std::move(natal),
        {
            rule_table(kStemStar, {Source::solar_year_stem},
                       [](const InputValues& v) { return branch_value(v, 0, 2); }),
            rule_table(kBranchStar, {Source::lunar_year_branch},
                       [](const InputValues& v) { return branch_value(v, 0, 6); }),
            rule_table(kBodyStar, {Source::anchor_body},
                       [](const InputValues& v) { return branch_value(v, 0); }),
            rule_table(kLifeStar, {Source::anchor_life, Source::birth_gender},
                       [](const InputValues& v) { return branch_value(v, 0, 6 * v[1]); }),
        });
}

// What the limits read of a chart.
struct ChartShape {
    std::uint8_t life = 2;
    std::uint8_t bureau = kWater2;
    std::uint8_t gender = 0;
    std::uint8_t body = 6;
    std::uint8_t year_stem = 0;  // sets the palace stems
};

// Palace k stands k branches before the life palace.
inline std::array<std::uint8_t, 12> palaces_from(std::uint8_t life) {
    std::array<std::uint8_t, 12> branches{};
    for (int k = 0; k < 12; ++k) branches[k] = static_cast<std::uint8_t>((life - k + 12) % 12);
    return branches;
}

// A natal chart built by `tables` with the anchors and stems of `shape`.
// Throws std::runtime_error when the tables cannot build it.
inline NatalChart shaped_chart(const ChartShape& shape, const CompiledTables& tables) {
    ChartAnchors anchors;
    const Pillar year{shape.year_stem, static_cast<std::uint8_t>(shape.year_stem % 2)};
    anchors.solar_pillars = {{year, {2, 2}, {4, 4}, {6, 6}}};
    anchors.lunar_pillars = anchors.solar_pillars;
    anchors.bureau = shape.bureau;
    anchors.ziwei = 5;
    anchors.tianfu = 11;
    anchors.palace_branches = palaces_from(shape.life);
    ChartFacts facts;
    facts.gender = shape.gender;
    facts.solar_pillars = anchors.solar_pillars;
    facts.lunar_pillars = anchors.lunar_pillars;
    facts.effective_lunar_month = 1;
    facts.lunar_day = 1;
    facts.solar_day_from_previous_jie = 1;
    NatalChart chart;
    if (build_natal_chart(facts, anchors, shape.body, ChartOptions{}, tables, &chart) != 0) {
        throw std::runtime_error("the tables cannot build the shaped chart");
    }
    return chart;
}

}  // namespace morvek::ziwei::test_support
