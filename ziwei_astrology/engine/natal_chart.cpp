/*
 * Builds a natal chart from a birth's facts, anchors and compiled tables, and reads charts back.
 * build_natal_chart builds into a local chart through NatalChartBuilder::build. build checks its
 * inputs, then runs place inside status_boundary. place resets every field a reused chart may
 * carry, sets the palace stems, places every natal star, and then derives the year transforms, the
 * per-star transform masks and the masters. build_transform_mask collects masks densely by star id
 * and keeps only the nonzero ones in ascending id order, which transform_mask_value
 * binary-searches. star_branch_index turns the twelve star sets into one branch per star.
 */
#include "ziwei_astrology/engine/natal_chart.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

#include "morvek/status.hpp"
#include "ziwei_astrology/chart_records/value_range.hpp"
#include "ziwei_astrology/engine/engine_status.hpp"

namespace morvek::ziwei {
namespace {

// Offsets within a transform mask of the three groups of four bits.
constexpr int kYearTransformBits = 0;
// The own-stem group covers bits 4..7 and the opposite-stem group bits 8..11, so bits 12..15 of a
// mask stay clear.
constexpr int kOwnStemBits = 4;
constexpr int kOppositeStemBits = 8;

// The facts a chart keeps: everything up to the jie day count.
ChartFacts kept_facts(const ChartFacts& facts) noexcept {
    // A default ChartFacts supplies the reset values, so everything else is copied while
    // leap_month_strategy, anchors and body_palace stay value-initialised; the chart holds anchors
    // and body palace in its own fields.
    const ChartFacts blank;
    ChartFacts kept = facts;
    kept.leap_month_strategy = blank.leap_month_strategy;
    kept.anchors = blank.anchors;
    kept.body_palace = blank.body_palace;
    return kept;
}

// The branch a master table is read at. Validated tables hold no other mode.
std::uint8_t master_key(MasterIndexMode mode, const ChartAnchors& anchors,
                        std::uint8_t body_master_boundary) noexcept {
    const std::uint8_t lunar_year_branch = anchors.lunar_pillars[kYearPillar].branch;
    const std::uint8_t solar_year_branch = anchors.solar_pillars[kYearPillar].branch;
    switch (mode) {
        case MasterIndexMode::life_palace: return anchors.life_branch();
        case MasterIndexMode::year_branch:
            // The shared year_branch mode takes the lunar year's branch when body_master_boundary
            // is 1 and the solar year's otherwise.
            return body_master_boundary == 1 ? lunar_year_branch : solar_year_branch;
        case MasterIndexMode::lunar_year_branch: return lunar_year_branch;
        // The solar case leaves the switch and is handled by the return below it.
        case MasterIndexMode::solar_year_branch: break;
    }
    return solar_year_branch;
}

bool is_valid_boundaries(const ChartOptions& options) noexcept {
    // Each boundary option is a 0/1 choice; year_stem_by reads 1 as the lunar year and 0 as the
    // solar year.
    return options.wu_hu_dun_boundary <= 1 && options.sihua_boundary <= 1 &&
           options.body_master_boundary <= 1;
}

bool unset_or_within(std::int32_t field, std::int32_t low, std::int32_t high) noexcept {
    // A field left at kNotOverridden passes; a set field must satisfy in_range with the given
    // bounds.
    return !is_overridden(field) || in_range(field, low, high);
}

// Twelve sets of `star_count` clear bits, reusing the words they hold.
void clear_star_sets(PalaceStars& sets, std::uint64_t star_count) {
    for (DynamicBitset& stars : sets) stars.assign(star_count, false);
}

// Places the star of every natal table in `sets`: through the plan of sealed
// tables, table by table otherwise. False when a table cannot be looked up.
bool place_natal_stars(const CompiledTables& tables, const ChartFacts& facts,
                       const ChartAnchors& anchors, std::uint8_t body_branch, PalaceStars& sets) {
    const auto place = [&sets](StarId star, std::uint8_t branch) { sets[branch].set(star); };
    if (const PlacementPlan* plan = tables.natal_plan()) {
        const RuleInputValues values =
            natal_input_values(facts, anchors, body_branch, plan->inputs());
        // With a sealed plan the inputs are gathered once; any outcome of place_all other than
        // placed fails the whole placement.
        return plan->place_all(values, place) == TableLookup::placed;
    }
    for (const PlacementTable& table : tables.natal_tables) {
        std::uint8_t branch = 0;
        // The first failed lookup ends the loop. Stars already set stay in `sets`, but the caller
        // then returns an error.
        if (!table.lookup(facts, anchors, body_branch, &branch)) return false;
        place(table.star, branch);
    }
    return true;
}

// One mask per star, zeroed: on the stack for up to as many stars as a star
// set keeps inline, in `heap` beyond. Throws std::bad_alloc.
std::span<std::uint16_t> dense_masks(
    std::uint64_t star_count, std::array<std::uint16_t, DynamicBitset::kInlineBits>& inline_masks,
    std::vector<std::uint16_t>& heap) {
    // At or below the inline size, a prefix of the zeroed stack array is used. Above it, `heap` is
    // sized and zeroed, and the span views `heap`, so `heap` must outlive it.
    if (star_count <= inline_masks.size()) {
        return std::span<std::uint16_t>(inline_masks).first(static_cast<std::size_t>(star_count));
    }
    heap.assign(static_cast<std::size_t>(star_count), 0);
    return heap;
}

// The masks that are not zero, by star.
void keep_marked(std::span<const std::uint16_t> dense, TransformMasks* masks) {
    const auto is_marked = [](std::uint16_t mask) { return mask != 0; };
    // Counting first lets resize fit the vector exactly. The scan walks ids upward, so the output
    // ascends by star, as transform_mask_value's lower_bound needs.
    masks->resize(static_cast<std::size_t>(std::ranges::count_if(dense, is_marked)));
    auto out = masks->begin();
    for (std::size_t star = 0; star < dense.size(); ++star) {
        if (is_marked(dense[star])) *out++ = {static_cast<StarId>(star), dense[star]};
    }
}

}  // namespace

bool overrides_in_range(const InputOverrides& overrides) noexcept {
    return unset_or_within(overrides.year_stem, 0, 9) &&
           unset_or_within(overrides.year_branch, 0, 11) &&
           unset_or_within(overrides.month, 1, 12) && unset_or_within(overrides.day, 1, 30) &&
           unset_or_within(overrides.hour_branch, 0, 11) &&
           unset_or_within(overrides.update_bureau, 0, 1);
}

std::int32_t build_natal_chart(const ChartFacts& facts, const ChartAnchors& anchors,
                               std::uint8_t body_branch, const ChartOptions& options,
                               const CompiledTables& tables, NatalChart* chart) noexcept {
    if (chart == nullptr) return MORVEK_ERROR_INVALID_ARGUMENT;
    NatalChart built;
    const std::int32_t status =
        NatalChartBuilder{}.build(facts, anchors, body_branch, options, tables, &built);
    // The chart is built into a local and moved in only on success, so a failed build leaves
    // *chart as it was.
    if (status == MORVEK_OK) *chart = std::move(built);
    return status;
}

std::int32_t NatalChartBuilder::build(const ChartFacts& facts, const ChartAnchors& anchors,
                                      std::uint8_t body_branch, const ChartOptions& options,
                                      const CompiledTables& tables, NatalChart* chart) noexcept {
    if (chart == nullptr) return MORVEK_ERROR_INVALID_ARGUMENT;
    // These checks come before any write. Once place starts, a failure can leave `chart`
    // half-built.
    if (!validate_anchors(anchors) || body_branch > 11) return MORVEK_ERROR_INVALID_ARGUMENT;
    if (facts.gender > 1 || !is_valid_boundaries(options)) return MORVEK_ERROR_INVALID_ARGUMENT;
    if (!tables.validate(tables.star_count)) return MORVEK_ERROR_INVALID_ARGUMENT;
    // status_boundary turns exceptions thrown by place, such as std::bad_alloc from the star sets
    // or masks, into statuses.
    return status_boundary(
        [&] { return place(facts, anchors, body_branch, options, tables, *chart); });
}

std::int32_t NatalChartBuilder::place(const ChartFacts& facts, const ChartAnchors& anchors,
                                      std::uint8_t body_branch, const ChartOptions& options,
                                      const CompiledTables& tables, NatalChart& chart) {
    // Every field is reset because a builder reuses a chart from an earlier build. Otherwise a
    // derived chart's original, overrides, shift or omitted placements would carry into this one.
    chart.original.reset();
    chart.overrides = InputOverrides{};
    chart.update_bureau = false;
    chart.life_palace_shift = 0;
    chart.omitted_placements.clear();
    chart.facts = kept_facts(facts);
    chart.fingerprint = tables.fingerprint;
    chart.anchors = anchors;
    chart.body_palace = body_branch;
    chart.gender = facts.gender;
    chart.life_master = kNoStar;
    chart.body_master = kNoStar;
    // Valid anchors hold stems 0..9, which always give stems.
    palace_stems_from_year_stem(year_stem_by(options.wu_hu_dun_boundary, anchors),
                                &chart.palace_stems);

    clear_star_sets(chart.palace_stars, tables.star_count);
    // A natal chart is built whole or not at all.
    if (!place_natal_stars(tables, facts, anchors, body_branch, chart.palace_stars)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }

    chart.year_transform_stem = year_stem_by(options.sihua_boundary, anchors);
    chart.transforms = tables.sihua_rows[chart.year_transform_stem];
    build_transform_mask(chart.palace_stars, chart.palace_stems, chart.transforms, tables,
                         &chart.transform_masks);

    const MasterEntry& masters = tables.masters;
    // When the tables hold no masters, both masters keep the kNoStar set above.
    if (masters.present != 0) {
        chart.life_master =
            masters.life[master_key(masters.life_mode, anchors, options.body_master_boundary)];
        chart.body_master =
            masters.body[master_key(masters.body_mode, anchors, options.body_master_boundary)];
    }
    return MORVEK_OK;
}

void build_transform_mask(const PalaceStars& stars, const std::array<std::uint8_t, 12>& stems,
                          const SihuaEntry& year_transforms, const CompiledTables& tables,
                          TransformMasks* masks) {
    // The brace initialiser zeroes the stack masks, matching the zero fill of the heap path.
    std::array<std::uint16_t, DynamicBitset::kInlineBits> inline_masks{};
    std::vector<std::uint16_t> heap_masks;
    const std::span<std::uint16_t> dense =
        dense_masks(tables.star_count, inline_masks, heap_masks);
    // One past the highest star marked: the transforms name few stars, and
    // the scan for them stops there.
    std::size_t marked_end = 0;
    const auto mark = [dense, &marked_end](StarId star, int bit, bool marked) {
        if (star < dense.size()) {
            // A star id at or past the star count is dropped. A call with `marked` false ORs in
            // zero and leaves marked_end unchanged. For example, marking star 7 raises marked_end
            // to 8.
            dense[star] |= static_cast<std::uint16_t>(static_cast<unsigned>(marked) << bit);
            marked_end = std::max(marked_end, marked ? std::size_t{star} + 1 : 0);
        }
    };
    const std::array<StarId, 4> year = year_transforms.in_order();
    for (std::size_t k = 0; k < year.size(); ++k) {
        // Year transform k (lu, quan, ke, ji in in_order's order) sets bit k of its star.
        mark(year[k], kYearTransformBits + static_cast<int>(k), true);
    }

    // Marks the stars standing in `branch` that the transforms of `stem` name.
    const auto mark_by_stem = [&](std::uint8_t branch, std::uint8_t stem, int first_bit) {
        // A stem above 9 names no transform row, so its branch adds nothing.
        if (stem > 9) return;
        const DynamicBitset& here = stars[branch];
        const std::array<StarId, 4> named = tables.sihua_rows[stem].in_order();
        for (std::size_t k = 0; k < named.size(); ++k) {
            // Without a branch on where the star stands: which of the twelve
            // sets holds a named star is as good as random.
            const bool stands_here = named[k] < here.size() && here.test(named[k]);
            // A named star standing elsewhere still gets a mark call with `marked` false. Only the
            // branch that holds it sets the bit.
            mark(named[k], first_bit + static_cast<int>(k), stands_here);
        }
    };
    for (std::uint8_t branch = 0; branch < 12; ++branch) {
        mark_by_stem(branch, stems[branch], kOwnStemBits);
        // (branch + 6) % 12 is the opposite branch: branch 3 reads the stem of branch 9, and
        // branch 8 reads that of branch 2.
        mark_by_stem(branch, stems[(branch + 6u) % 12u], kOppositeStemBits);
    }
    // Only ids below marked_end can hold a nonzero mask, so the scan stops there.
    keep_marked(dense.first(marked_end), masks);
}

std::uint16_t transform_mask_value(const TransformMasks& masks, StarId star) noexcept {
    const auto found = std::lower_bound(
        masks.begin(), masks.end(), star,
        [](const StarTransformMask& entry, StarId id) { return entry.star < id; });
    // A star absent from the vector, including any id at or past the star count, reads as 0.
    return found != masks.end() && found->star == star ? found->mask : 0;
}

bool transform_mask_has(const TransformMasks& masks, std::int32_t mark, StarId star) noexcept {
    // Marks outside 0..11 are false without a lookup.
    if (mark < 0 || mark >= kTransformMarkCount) return false;
    return ((transform_mask_value(masks, star) >> mark) & 1) != 0;
}

std::int32_t star_branch_index(const PalaceStars& stars,
                               std::vector<std::uint8_t>* branches) noexcept {
    if (branches == nullptr) return MORVEK_ERROR_INVALID_ARGUMENT;
    // The first set's size fixes the star count, and all twelve sets must match it.
    const std::uint64_t star_count = stars[0].size();
    for (const DynamicBitset& set : stars) {
        if (set.size() != star_count) return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    return status_boundary([&]() -> std::int32_t {
        std::vector<std::uint8_t> index(star_count, kUnplaced);
        for (std::uint8_t branch = 0; branch < 12; ++branch) {
            const DynamicBitset& here = stars[branch];
            for (std::uint64_t star = 0; star < star_count; ++star) {
                if (!here.test(star)) continue;
                // A star found in a second branch fails the whole index, and *branches is not
                // touched.
                if (index[star] != kUnplaced) return MORVEK_ERROR_INVALID_ARGUMENT;
                index[star] = branch;
            }
        }
        *branches = std::move(index);
        return MORVEK_OK;
    });
}

std::int32_t build_star_branch_index(const NatalChart& chart,
                                     std::vector<std::uint8_t>* branches) noexcept {
    return star_branch_index(chart.palace_stars, branches);
}

}  // namespace morvek::ziwei
