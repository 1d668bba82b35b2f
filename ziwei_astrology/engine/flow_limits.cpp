#include "ziwei_astrology/engine/flow_limits.hpp"

#include <algorithm>
#include <limits>

#include "morvek/status.hpp"

namespace morvek::ziwei {
namespace {

constexpr std::int64_t kMaxYear = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kYearsPerDecade = 10;
constexpr std::uint16_t kMaxDecade = std::numeric_limits<std::uint16_t>::max();

// Palace offsets from the life palace of the virtual ages 1..5 under
// childhood mode 0, whatever the direction; no bureau leaves more childhood
// years than these.
constexpr std::int64_t kChildhoodOffsets[] = {0, -4, -5, -2, -10};

// Starting branch of the small limit by year branch mod 4: xu for
// shen-zi-chen years, wei for si-you-chou, chen for yin-wu-xu, chou for
// hai-mao-wei.
constexpr std::uint8_t kSmallLimitStart[] = {10, 7, 4, 1};

// The bureau's number: water 2 .. fire 6, the age the first decade begins at.
std::int64_t bureau_number(const NatalChart& chart) noexcept { return chart.anchors.bureau + 2; }

// +1 when the birth year's stem has the gender's parity (a yang stem for a
// man, a yin stem for a woman), else -1. The stem (y + 6) mod 10 has the
// parity of y itself.
std::int64_t decade_direction(const NatalChart& chart, std::int32_t birth_year) noexcept {
    return floor_mod(birth_year, 2) == chart.gender ? 1 : -1;
}

std::uint8_t branch_from_life(const NatalChart& chart, std::int64_t offset) noexcept {
    return static_cast<std::uint8_t>(floor_mod(chart.anchors.life_branch() + offset, 12));
}

// A limit position: the palace at `branch` with its palace stem.
FlowPosition palace_position(const NatalChart& chart, std::uint8_t level,
                             std::uint8_t branch) noexcept {
    return flow_position(chart, level, chart.palace_stems[branch], branch);
}

bool can_count_limits(const NatalChart& chart, const DecadeLimit* limit) noexcept {
    return limit != nullptr && is_usable_chart(chart) && chart.anchors.bureau <= 4;
}

}  // namespace

bool has_usable_anchors(const NatalChart& chart) noexcept {
    return validate_anchors(chart.anchors) && chart.body_palace <= 11 && chart.gender <= 1;
}

bool is_usable_chart(const NatalChart& chart) noexcept {
    return has_usable_anchors(chart) &&
           std::all_of(chart.palace_stems.begin(), chart.palace_stems.end(),
                       [](std::uint8_t stem) { return stem <= 9; });
}

FlowPosition flow_position(const NatalChart& chart, std::uint8_t level, std::uint8_t stem,
                           std::uint8_t branch) noexcept {
    const auto& branches = chart.anchors.palace_branches;
    const auto palace = std::find(branches.begin(), branches.end(), branch);
    return {level, stem, branch, static_cast<std::uint8_t>(palace - branches.begin())};
}

std::int32_t decade_limit(const NatalChart& chart, std::int32_t birth_year, std::uint16_t decade,
                          DecadeLimit* limit) noexcept {
    if (decade == 0 || !can_count_limits(chart, limit)) return MORVEK_ERROR_INVALID_ARGUMENT;
    const std::int64_t steps = std::int64_t{decade} - 1;
    const std::int64_t start_age = bureau_number(chart) + kYearsPerDecade * steps;
    const std::int64_t start_year = std::int64_t{birth_year} + start_age - 1;
    if (start_year + kYearsPerDecade - 1 > kMaxYear) return MORVEK_ERROR_INVALID_ARGUMENT;

    DecadeLimit result;
    result.position = palace_position(
        chart, kDecadeFlow, branch_from_life(chart, decade_direction(chart, birth_year) * steps));
    result.index = decade;
    result.start_age = static_cast<std::int32_t>(start_age);
    result.end_age = static_cast<std::int32_t>(start_age + kYearsPerDecade - 1);
    result.start_year = static_cast<std::int32_t>(start_year);
    result.end_year = static_cast<std::int32_t>(start_year + kYearsPerDecade - 1);
    result.is_childhood = false;
    *limit = result;
    return MORVEK_OK;
}

std::int32_t childhood_limit(const NatalChart& chart, std::int32_t birth_year,
                             std::int32_t target_year, std::uint8_t childhood_mode,
                             DecadeLimit* limit) noexcept {
    if (!can_count_limits(chart, limit) || childhood_mode > 1 || target_year < birth_year) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    // The childhood ends when the first decade begins, at the bureau's number.
    const std::int64_t virtual_age = std::int64_t{target_year} - birth_year + 1;
    if (virtual_age >= bureau_number(chart)) return MORVEK_ERROR_INVALID_ARGUMENT;
    const std::int64_t offset = childhood_mode == 0
                                    ? kChildhoodOffsets[virtual_age - 1]
                                    : decade_direction(chart, birth_year) * (virtual_age - 1);

    DecadeLimit result;
    result.position = palace_position(chart, kDecadeFlow, branch_from_life(chart, offset));
    result.index = 0;
    result.start_age = result.end_age = static_cast<std::int32_t>(virtual_age);
    result.start_year = result.end_year = target_year;
    result.is_childhood = true;
    *limit = result;
    return MORVEK_OK;
}

std::int32_t limit_for_year(const NatalChart& chart, std::int32_t birth_year,
                            std::int32_t target_year, std::uint8_t childhood_mode,
                            DecadeLimit* limit) noexcept {
    if (limit == nullptr || !is_usable_chart(chart) || childhood_mode > 1 ||
        birth_year > target_year) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    const std::int64_t first_decade_year = std::int64_t{birth_year} + bureau_number(chart) - 1;
    if (target_year < first_decade_year) {
        return childhood_limit(chart, birth_year, target_year, childhood_mode, limit);
    }
    const std::int64_t decade = (target_year - first_decade_year) / kYearsPerDecade + 1;
    if (decade > kMaxDecade) return MORVEK_ERROR_INVALID_ARGUMENT;
    return decade_limit(chart, birth_year, static_cast<std::uint16_t>(decade), limit);
}

std::int32_t compute_small_limit(const NatalChart& chart, std::uint8_t year_branch,
                                 std::int32_t virtual_age, SmallLimit* limit) noexcept {
    if (limit == nullptr || !is_usable_chart(chart) || virtual_age <= 0 || year_branch > 11) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    // The direction follows the gender alone, not the year's parity.
    const std::int64_t years_on = std::int64_t{virtual_age} - 1;
    const std::int64_t step = chart.gender == 0 ? years_on : -years_on;
    const auto branch =
        static_cast<std::uint8_t>(floor_mod(kSmallLimitStart[year_branch % 4] + step, 12));
    const FlowPosition palace = palace_position(chart, kDecadeFlow, branch);
    *limit = SmallLimit{palace.stem, palace.branch, palace.palace_index, virtual_age};
    return MORVEK_OK;
}

}  // namespace morvek::ziwei
