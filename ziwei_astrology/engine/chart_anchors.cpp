/*
 * Places a chart's anchors from the lunar month, day, hour branch and a year stem. The anchors are
 * the body and life palaces, the twelve palace branches, the palace stems, the bureau (from the
 * life palace's stem and branch), and the ziwei and tianfu branches. place_anchors does the work
 * for castings and natal charts alike. compute_anchors feeds it from chart facts and copies the
 * result into ChartAnchors, and validate_anchors checks a stored set of anchors for range and
 * distinct palace branches. The outputs are written only after every check passes.
 */
#include "ziwei_astrology/engine/chart_anchors.hpp"

#include "morvek/status.hpp"

namespace morvek::ziwei {
namespace {

// Remainder in 0..11, also for negative x.
constexpr std::uint8_t branch_of(std::int32_t x) noexcept {
    return static_cast<std::uint8_t>(((x % 12) + 12) % 12);
}

void fill_palace_stems(std::int32_t year_stem, std::array<std::uint8_t, 12>& stems) noexcept {
    // Five tigers: the year stem sets the stem of the yin palace (branch 2);
    // the count runs from yin through hai and on into zi and chou.
    const std::int32_t yin_stem = ((year_stem % 5) + 1) * 2;
    for (std::size_t branch = 0; branch < stems.size(); ++branch) {
        const std::int32_t from_yin = branch_of(static_cast<std::int32_t>(branch) - 2);
        // For year stem 0, branch 2 gets stem 2, branch 11 gets (2 + 9) % 10 = 1, and branch 0,
        // ten steps past yin, gets 2.
        stems[branch] = static_cast<std::uint8_t>((yin_stem + from_yin) % 10);
    }
}

// The bureau of the life palace from its stem and branch.
std::uint8_t bureau_of_life_palace(std::uint8_t life_stem, std::uint8_t life_branch) noexcept {
    constexpr std::uint8_t kBureauByRemainder[5] = {kMetal4, kWater2, kFire6, kEarth5, kWood3};
    // Stem 2 and branch 2 give x = 1 + 1 = 2, which picks kFire6. x is at most 4 + 2 = 6, so the %
    // 5 keeps the index inside the table.
    const int x = life_stem / 2 + (life_branch / 2) % 3;
    return kBureauByRemainder[x % 5];
}

// Ziwei's branch from the lunar day and the bureau number n: borrow the days
// e that lift the day to a multiple of n, then step back by an odd e or
// forward by an even one.
std::uint8_t ziwei_branch(std::int32_t lunar_day, std::uint8_t bureau) noexcept {
    // n is the bureau code plus two. Day 10 with n = 5 divides evenly: q = 2, branch 3. Day 13
    // borrows 2 (even): q = 15 / 5 + 2 = 5, branch 6. Day 2 borrows 3 (odd): q = 1 - 3 = -2, which
    // wraps to branch 11.
    const std::int32_t n = bureau + 2;
    const std::int32_t remainder = lunar_day % n;
    std::int32_t q = lunar_day / n;
    if (remainder != 0) {
        const std::int32_t borrowed = n - remainder;
        q = (lunar_day + borrowed) / n;
        q = borrowed % 2 == 1 ? q - borrowed : q + borrowed;
    }
    return branch_of(q + 1);
}

bool all_pillars_valid(const std::array<Pillar, 4>& pillars) noexcept {
    for (Pillar pillar : pillars) {
        if (!is_valid_pillar(pillar)) return false;
    }
    return true;
}

bool is_valid_chart_options(const ChartOptions& options) noexcept {
    return options.wu_hu_dun_boundary <= 1 && options.sihua_boundary <= 1 &&
           options.body_master_boundary <= 1 && options.chart_mode <= 2;
}

}  // namespace

std::int32_t palace_stems_from_year_stem(std::uint8_t year_stem,
                                         std::array<std::uint8_t, 12>* stems) noexcept {
    if (stems == nullptr || year_stem > 9) return MORVEK_ERROR_INVALID_ARGUMENT;
    fill_palace_stems(year_stem, *stems);
    return MORVEK_OK;
}

std::int32_t place_anchors(std::int32_t lunar_month, std::int32_t lunar_day,
                           std::int32_t hour_branch, std::int32_t year_stem,
                           std::int32_t chart_mode, AnchorPlacement* placement,
                           const std::uint8_t* forced_bureau) noexcept {
    const bool valid = placement != nullptr && lunar_month >= 1 && lunar_month <= 12 &&
                       lunar_day >= 1 && lunar_day <= 30 && hour_branch >= 0 && hour_branch <= 11 &&
                       year_stem >= 0 && year_stem <= 9 && chart_mode >= 0 && chart_mode <= 2 &&
                       (forced_bureau == nullptr || *forced_bureau <= kFire6);
    if (!valid) return MORVEK_ERROR_INVALID_ARGUMENT;

    AnchorPlacement result;
    // Month 3 and hour 4 give body (3 + 1 + 4) = 8 and counted life (3 + 1 - 4) = 0. Month 1 and
    // hour 0 put both on branch 2.
    result.body_palace = branch_of(lunar_month + 1 + hour_branch);
    const std::uint8_t counted_life = branch_of(lunar_month + 1 - hour_branch);
    // Mode 1 puts the life palace on the body palace; mode 2 puts it two branches past the counted
    // one.
    const std::uint8_t life = chart_mode == 0   ? counted_life
                              : chart_mode == 1 ? result.body_palace
                                                : branch_of(counted_life + 2);
    for (std::size_t palace = 0; palace < result.palace_branches.size(); ++palace) {
        // The palaces run backwards through the branches from the life palace, so life branch 0
        // gives 0, 11, 10 and so on.
        result.palace_branches[palace] = branch_of(life - static_cast<std::int32_t>(palace));
    }
    fill_palace_stems(year_stem, result.palace_stems);
    // The bureau reads the stem at the life branch, so the stems must be filled first.
    result.bureau = forced_bureau != nullptr
                        ? *forced_bureau
                        : bureau_of_life_palace(result.palace_stems[life], life);
    result.ziwei = ziwei_branch(lunar_day, result.bureau);
    // Tianfu mirrors ziwei across the yin-shen axis.
    result.tianfu = branch_of(16 - result.ziwei);
    *placement = result;
    return MORVEK_OK;
}

std::int32_t compute_anchors(const ChartFacts& facts, const ChartOptions& options,
                             ChartAnchors* anchors, std::uint8_t* body_palace) noexcept {
    if (anchors == nullptr || body_palace == nullptr) return MORVEK_ERROR_INVALID_ARGUMENT;
    if (!all_pillars_valid(facts.solar_pillars) || !all_pillars_valid(facts.lunar_pillars)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    if (facts.effective_lunar_month < 1 || facts.effective_lunar_month > 12 ||
        facts.lunar_day < 1 || facts.lunar_day > 30 || !is_valid_chart_options(options)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }

    // Boundary option 1 takes the year stem from the lunar pillars, any other value from the solar
    // ones. The hour always comes from the lunar hour pillar.
    const std::array<Pillar, 4>& stem_pillars =
        options.wu_hu_dun_boundary == 1 ? facts.lunar_pillars : facts.solar_pillars;
    AnchorPlacement placement;
    const std::int32_t status = place_anchors(
        facts.effective_lunar_month, facts.lunar_day, facts.lunar_pillars[kHourPillar].branch,
        stem_pillars[kYearPillar].stem, options.chart_mode, &placement);
    if (status != MORVEK_OK) return status;

    // Written only after place_anchors succeeds. Palace stems are not stored; the body palace goes
    // out through its own output.
    anchors->solar_pillars = facts.solar_pillars;
    anchors->lunar_pillars = facts.lunar_pillars;
    anchors->bureau = placement.bureau;
    anchors->ziwei = placement.ziwei;
    anchors->tianfu = placement.tianfu;
    anchors->palace_branches = placement.palace_branches;
    *body_palace = placement.body_palace;
    return MORVEK_OK;
}

bool validate_anchors(const ChartAnchors& anchors) noexcept {
    if (!all_pillars_valid(anchors.solar_pillars) || !all_pillars_valid(anchors.lunar_pillars)) {
        return false;
    }
    if (anchors.bureau > kFire6 || anchors.ziwei > 11 || anchors.tianfu > 11) return false;
    // One bit per branch: a repeated branch fails the check, so a valid set holds distinct
    // branches in 0..11.
    std::uint16_t branches_seen = 0;
    for (std::uint8_t branch : anchors.palace_branches) {
        if (branch > 11) return false;
        const auto bit = static_cast<std::uint16_t>(1u << branch);
        if ((branches_seen & bit) != 0) return false;
        branches_seen |= bit;
    }
    return true;
}

}  // namespace morvek::ziwei
