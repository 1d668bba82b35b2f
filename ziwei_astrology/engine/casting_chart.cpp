/*
 * Lays out a casting chart. It checks the five inputs and the options, places the anchors
 * (palaces, bureau, ziwei, tianfu) with place_anchors, builds the table of rule input values, and
 * looks each natal placement table up against that table. It then picks the four-transformation
 * row and the life and body masters. Rule inputs are filled in two passes, lunar and solar, which
 * differ only in the source codes they write and the base pillars they read. With a base natal
 * chart, the values it already holds stand unless an override replaces them. The output fields are
 * written only after every step has succeeded.
 */
#include "ziwei_astrology/engine/casting_chart.hpp"

#include <optional>
#include <utility>

#include "morvek/status.hpp"
#include "ziwei_astrology/catalog/placement_table.hpp"
#include "ziwei_astrology/chart_records/value_range.hpp"

namespace morvek::ziwei {
namespace {

using Source = RuleInputSource;

// The ranges follow the CastingInput field comments. The year stem and branch may differ in
// parity; fill_void_pair later treats that case as unknown.
bool is_valid_input(const CastingInput& input) noexcept {
    return in_range(input.year_stem, 0, 9) && in_range(input.year_branch, 0, 11) &&
           in_range(input.month, 1, 12) && in_range(input.day, 1, 30) &&
           in_range(input.hour_branch, 0, 11);
}

// Each boundary option is a two-way switch (0 or 1), and chart_mode selects one of three
// life-palace rules, as place_anchors also checks.
bool is_valid_options(const ChartOptions& options) noexcept {
    return options.chart_mode <= 2 && options.wu_hu_dun_boundary <= 1 &&
           options.sihua_boundary <= 1 && options.body_master_boundary <= 1;
}

// Non-negative remainder for a positive modulus. Plain % keeps the sign of a negative value, so -8
// % 60 is -8, while this gives 52.
std::int32_t remainder_of(std::int32_t value, std::int32_t modulus) noexcept {
    return ((value % modulus) + modulus) % modulus;
}

// The codes one pass writes, and the pillars of a base natal chart it reads.
struct PassCodes {
    Source year_stem, year_branch;
    Source month_stem, month_branch;
    Source hour_stem, hour_branch;
    Source zheng_kong, fu_kong;
    Source month_index, day_index;
    // Pointer to the ChartAnchors member (lunar_pillars or solar_pillars) whose year and day
    // pillars this pass falls back on.
    std::array<Pillar, 4> ChartAnchors::*base_pillars;
    // Only the solar pass rebuilds its month from the base chart's solar month branch in
    // pass_month.
    bool solar;
};

// Both passes run in casting_input_values, lunar first. Each writes its own set of sources and
// only reads the inputs and the base chart, so their order does not change the result.
constexpr PassCodes kLunarPass{Source::lunar_year_stem,   Source::lunar_year_branch,
                               Source::lunar_month_stem,  Source::lunar_month_branch,
                               Source::lunar_hour_stem,   Source::lunar_hour_branch,
                               Source::lunar_zheng_kong,  Source::lunar_fu_kong,
                               Source::lunar_month_index, Source::lunar_day_index,
                               &ChartAnchors::lunar_pillars, false};
constexpr PassCodes kSolarPass{Source::solar_year_stem,   Source::solar_year_branch,
                               Source::solar_month_stem,  Source::solar_month_branch,
                               Source::solar_hour_stem,   Source::solar_hour_branch,
                               Source::solar_zheng_kong,  Source::solar_fu_kong,
                               Source::solar_month_index, Source::solar_day_index,
                               &ChartAnchors::solar_pillars, true};

// The casting's view of the inputs that both passes share; null `base` for a
// fresh casting.
struct PassInputs {
    const CastingInput& input;
    const InputOverrides& overrides;
    // These are references, so the input and overrides must outlive the struct;
    // build_casting_chart builds it on its own stack.
    const NatalChart* base;
};

// The void (kong) pair of the ten-pillar run holding year pillar (stem,
// branch); zheng kong takes the stem's parity. Unknown when the parities differ.
void fill_void_pair(RuleInputValues& values, const PassCodes& pass, std::int32_t stem,
                    std::int32_t branch) noexcept {
    std::int32_t zheng = kUnknownInput;
    std::int32_t fu = kUnknownInput;
    // A sexagenary pillar exists only for a stem and branch of equal parity. A casting input may
    // break this, and then both voids stay unknown.
    if (stem % 2 == branch % 2) {
        // Solves i % 10 == stem and i % 12 == branch for i in 0..59. For stem 2 and branch 4: 12 -
        // 20 = -8, which wraps to 52, and 52 % 10 is 2 while 52 % 12 is 4.
        const std::int32_t sexagenary = remainder_of(6 * stem - 5 * branch, 60);
        // Each run of ten pillars leaves two branches unpaired. Run 0 (i 0..9) leaves 10 and 11,
        // and each later run moves them back by two, so run 5 (i = 52) gives 0 and 1.
        const std::int32_t first = 10 - 2 * (sexagenary / 10);
        // With stem 2 (even), zheng kong is 0 and fu kong is 1; an odd stem swaps them.
        zheng = stem % 2 == 0 ? first : first + 1;
        fu = stem % 2 == 0 ? first + 1 : first;
    }
    input_value(values, pass.zheng_kong) = zheng;
    input_value(values, pass.fu_kong) = fu;
}

// The month a pass lays its month pillar from, or none when it keeps the base
// chart's month values.
std::optional<std::int32_t> pass_month(const PassInputs& in, const PassCodes& pass) noexcept {
    // An override month wins even when a base chart is given.
    if (is_overridden(in.overrides.month)) return in.overrides.month;
    if (in.base == nullptr) return in.input.month;
    // A base chart with its own year stem keeps the month values natal_input_values wrote. An
    // overridden year stem changes the month stem, so the month pillar must be laid again.
    if (!is_overridden(in.overrides.year_stem)) return std::nullopt;
    // The lunar pass takes the input month as given.
    if (!pass.solar) return in.input.month;
    // The solar month whose branch is the base chart's solar month branch.
    return (in.base->anchors.solar_pillars[kMonthPillar].branch + 10) % 12 + 1;
}

// Writes one pass's year, void, month, day and hour inputs. Each comes from the override if set,
// else from the base chart (or stays as natal_input_values wrote it), else from the casting input.
void fill_pass(RuleInputValues& values, const PassInputs& in, const PassCodes& pass) noexcept {
    const std::array<Pillar, 4>* base_pillars =
        in.base != nullptr ? &(in.base->anchors.*pass.base_pillars) : nullptr;
    // Each part is taken from the override first, then from the base chart's year pillar for this
    // pass, then from the casting input. So with a base chart, the input year is used only when
    // overridden.
    const auto resolve = [&](std::int32_t override_value, std::uint8_t Pillar::*part,
                             std::int32_t input_value) -> std::int32_t {
        if (is_overridden(override_value)) return override_value;
        if (base_pillars != nullptr) return (*base_pillars)[kYearPillar].*part;
        return input_value;
    };
    const std::int32_t year_stem = resolve(in.overrides.year_stem, &Pillar::stem, in.input.year_stem);
    const std::int32_t year_branch =
        resolve(in.overrides.year_branch, &Pillar::branch, in.input.year_branch);
    input_value(values, pass.year_stem) = year_stem;
    input_value(values, pass.year_branch) = year_branch;
    fill_void_pair(values, pass, year_stem, year_branch);

    if (const std::optional<std::int32_t> month = pass_month(in, pass)) {
        // Five tigers rule: year stem 0 gives month 1 the stem (1 + 0 + 1) % 10 = 2. Year stem 5
        // gives the same, because only stem % 5 counts.
        input_value(values, pass.month_stem) = (*month + 2 * (year_stem % 5) + 1) % 10;
        // Month 1 lands on branch 2 and month 11 on branch 0, so month 12 is branch 1.
        input_value(values, pass.month_branch) = (*month + 1) % 12;
        // Zero-based: month 1 is index 0.
        input_value(values, pass.month_index) = *month - 1;
    }
    // A casting's day index counts lunar days, also where a natal chart's
    // solar day index counts days from the last jie.
    if (is_overridden(in.overrides.day) || in.base == nullptr) {
        // Without an override, the base chart's day index already in values is kept.
        input_value(values, pass.day_index) = in.input.day - 1;
    }
    // Likewise, the hour inputs are rewritten only for a fresh casting or an overridden hour.
    if (is_overridden(in.overrides.hour_branch) || in.base == nullptr) {
        input_value(values, pass.hour_branch) = in.input.hour_branch;
        // The hour stem needs the base chart's day stem, so a fresh casting leaves it unknown.
        // With day stem 3 and hour branch 4 it is (4 + 2 * 3) % 10 = 0.
        input_value(values, pass.hour_stem) =
            base_pillars == nullptr
                ? kUnknownInput
                : (in.input.hour_branch + 2 * ((*base_pillars)[kDayPillar].stem % 5)) % 10;
    }
}

// The value of every rule input the casting knows.
RuleInputValues casting_input_values(const PassInputs& in, const AnchorPlacement& placement,
                                     const AnchorPlacement* base_placement,
                                     std::uint8_t gender) noexcept {
    RuleInputValues values;
    // Starting all unknown marks every source a fresh casting cannot know. With a base chart, its
    // natal values for every rule input replace this start, and the writes below overlay them.
    values.fill(kUnknownInput);
    if (in.base != nullptr) {
        values = natal_input_values(in.base->facts, in.base->anchors, in.base->body_palace,
                                    kEveryRuleInput);
    }
    // Bureau, ziwei and tianfu always come from this casting's own placement, even when a base
    // chart is given.
    input_value(values, Source::anchor_bureau) = placement.bureau;
    input_value(values, Source::anchor_ziwei) = placement.ziwei;
    input_value(values, Source::anchor_tianfu) = placement.tianfu;
    // The life and body palaces come first from a casting being changed, then from the base natal
    // chart, then from this placement. These two sources therefore keep the earlier chart's
    // palaces when one is given.
    if (base_placement != nullptr) {
        input_value(values, Source::anchor_life) = base_placement->palace_branches[0];
        input_value(values, Source::anchor_body) = base_placement->body_palace;
    } else if (in.base != nullptr) {
        input_value(values, Source::anchor_life) = in.base->anchors.life_branch();
        input_value(values, Source::anchor_body) = in.base->body_palace;
    } else {
        input_value(values, Source::anchor_life) = placement.palace_branches[0];
        input_value(values, Source::anchor_body) = placement.body_palace;
    }
    input_value(values, Source::birth_gender) = gender;
    // The passes run last, so their year, month, day and hour values overwrite the natal ones
    // wherever an override or a fresh casting calls for it.
    fill_pass(values, in, kLunarPass);
    fill_pass(values, in, kSolarPass);
    return values;
}

// The stars of a casting: placed where every input of their table is known,
// omitted (with the inputs they lacked) otherwise.
struct Placement {
    PalaceStars stars;
    // Indexed by star id; holds kUnplaced until a table places the star.
    std::vector<std::uint8_t> star_branches;
    // One entry for each table that lacked inputs, in table order.
    std::vector<OmittedPlacement> omitted;
};

// Returns -1 as soon as a lookup fails. The partial placement is then dropped, because
// build_casting_chart writes its output only after success.
std::int32_t place_stars(const CompiledTables& tables, const RuleInputValues& values,
                         Placement* placement) {
    placement->star_branches.assign(tables.star_count, kUnplaced);
    // Sizes each palace's bitset and the branch list to the table set's star count, so each star
    // id has a slot.
    for (DynamicBitset& stars : placement->stars) stars.resize(tables.star_count, false);
    for (const PlacementTable& table : tables.natal_tables) {
        // Created fresh for each table, so each omitted entry carries only its own table's missing
        // sources.
        std::vector<Source> missing;
        std::uint8_t branch = 0;
        switch (look_up_placement(table, values, &branch, &missing)) {
            case TableLookup::failed: return MORVEK_ERROR_INVALID_ARGUMENT;
            case TableLookup::lacking_inputs:
                placement->omitted.push_back({table.star, std::move(missing)});
                break;
            case TableLookup::placed:
                placement->star_branches[table.star] = branch;
                placement->stars[branch].set(table.star);
                break;
        }
    }
    return MORVEK_OK;
}

// A master table's key in a casting: the life palace for mode 0, the input's
// year branch for every year mode.
std::uint8_t casting_master_key(MasterIndexMode mode, const AnchorPlacement& placement,
                                const CastingInput& input) noexcept {
    // Any other mode uses input.year_branch directly.
    return mode == MasterIndexMode::life_palace ? placement.palace_branches[0]
                                                : static_cast<std::uint8_t>(input.year_branch);
}

}  // namespace

std::int32_t build_casting_chart(const CastingInput& input, const InputOverrides& overrides,
                                 std::uint8_t gender, const ChartOptions& options,
                                 const CompiledTables& tables, const NatalChart* base_chart,
                                 const AnchorPlacement* base_placement,
                                 const std::uint8_t* forced_bureau, CastingChart* out) {
    // All checks come before any work, so a rejected call writes nothing.
    if (out == nullptr || !is_valid_input(input) || !overrides_in_range(overrides) || gender > 1 ||
        !is_valid_options(options) || !tables.validate(tables.star_count)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    // A natal chart being changed keeps its own year stem unless it is overridden.
    const bool base_year_stem = base_chart != nullptr && !is_overridden(overrides.year_stem);

    AnchorPlacement placement;
    // The anchors are laid from the input's month, day and hour. Only the year stem may come from
    // the base chart, picked by the wu_hu_dun boundary option.
    std::int32_t status = place_anchors(
        input.month, input.day, input.hour_branch,
        base_year_stem ? year_stem_by(options.wu_hu_dun_boundary, base_chart->anchors) : input.year_stem,
        options.chart_mode, &placement, forced_bureau);
    // Returning here leaves out untouched, as every later failure does.
    if (status != MORVEK_OK) return status;

    const PassInputs pass_inputs{input, overrides, base_chart};
    const RuleInputValues values = casting_input_values(pass_inputs, placement, base_placement, gender);
    Placement stars;
    status = place_stars(tables, values, &stars);
    if (status != MORVEK_OK) return status;

    // The transform stem is chosen by a separate option, sihua_boundary, so it may differ from the
    // stem that set the palace stems.
    const std::uint8_t transform_stem =
        base_year_stem ? year_stem_by(options.sihua_boundary, base_chart->anchors)
                       : static_cast<std::uint8_t>(input.year_stem);
    // Only a base chart whose anchors no check has passed can hold another stem.
    if (transform_stem > 9) return MORVEK_ERROR_INVALID_ARGUMENT;
    const SihuaEntry transforms = tables.sihua_rows[transform_stem];

    StarId life_master = kNoStar;
    StarId body_master = kNoStar;
    const MasterEntry& masters = tables.masters;
    // Tables without masters leave both masters as kNoStar.
    if (masters.present != 0) {
        life_master = masters.life[casting_master_key(masters.life_mode, placement, input)];
        body_master = masters.body[casting_master_key(masters.body_mode, placement, input)];
    }
    TransformMasks masks;
    // The masks are built from the stars just placed and this casting's palace stems.
    build_transform_mask(stars.stars, placement.palace_stems, transforms, tables, &masks);

    // Every output field is written here, after all the steps that can fail, so out is either
    // fully updated or unchanged. Fields after omitted_placements (mode, method, overrides,
    // original) stay as the caller set them.
    out->fingerprint = tables.fingerprint;
    out->input = input;
    out->bureau = placement.bureau;
    out->ziwei = placement.ziwei;
    out->tianfu = placement.tianfu;
    out->body_palace = placement.body_palace;
    out->palace_branches = placement.palace_branches;
    out->palace_stems = placement.palace_stems;
    out->gender = gender;
    out->life_master = life_master;
    out->body_master = body_master;
    out->year_transform_stem = transform_stem;
    out->transforms = transforms;
    out->palace_stars = std::move(stars.stars);
    out->star_branches = std::move(stars.star_branches);
    out->transform_masks = std::move(masks);
    out->omitted_placements = std::move(stars.omitted);
    return MORVEK_OK;
}

CastingInput overridden_inputs(const InputOverrides& overrides,
                               const CastingInput& fallback) noexcept {
    return {overridden_or(overrides.year_stem, fallback.year_stem),
            overridden_or(overrides.year_branch, fallback.year_branch),
            overridden_or(overrides.month, fallback.month),
            overridden_or(overrides.day, fallback.day),
            overridden_or(overrides.hour_branch, fallback.hour_branch)};
}

CastingInput placement_inputs(const NatalChart& chart) noexcept {
    // A derived chart reads its placement values from the chart as first built, so its overrides
    // stack on the original, not on earlier derived values.
    const NatalChart& base = chart.original != nullptr ? *chart.original : chart;
    const ChartAnchors& anchors = base.anchors;
    // The year stem and branch come from the lunar year pillar and the hour from the lunar hour
    // pillar; the month is the effective lunar month.
    return overridden_inputs(
        chart.overrides,
        {anchors.lunar_pillars[kYearPillar].stem, anchors.lunar_pillars[kYearPillar].branch,
         base.facts.effective_lunar_month, base.facts.lunar_day,
         anchors.lunar_pillars[kHourPillar].branch});
}

}  // namespace morvek::ziwei
