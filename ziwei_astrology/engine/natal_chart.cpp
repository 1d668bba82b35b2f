#include "ziwei_astrology/engine/natal_chart.hpp"

#include <utility>

#include "morvek/status.hpp"
#include "ziwei_astrology/engine/engine_status.hpp"
#include "ziwei_astrology/engine/rule_input_values.hpp"

namespace morvek::ziwei {
namespace {

// Offsets within a transform mask of the three groups of four bits.
constexpr int kYearTransformBits = 0;
constexpr int kOwnStemBits = 4;
constexpr int kOppositeStemBits = 8;

// The facts a chart keeps: everything up to the jie day count.
ChartFacts kept_facts(const ChartFacts& facts) noexcept {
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
            return body_master_boundary == 1 ? lunar_year_branch : solar_year_branch;
        case MasterIndexMode::lunar_year_branch: return lunar_year_branch;
        case MasterIndexMode::solar_year_branch: break;
    }
    return solar_year_branch;
}

bool is_valid_boundaries(const ChartOptions& options) noexcept {
    return options.wu_hu_dun_boundary <= 1 && options.sihua_boundary <= 1 &&
           options.body_master_boundary <= 1;
}

}  // namespace

std::int32_t build_natal_chart(const ChartFacts& facts, const ChartAnchors& anchors,
                               std::uint8_t body_branch, const ChartOptions& options,
                               const CompiledTables& tables, NatalChart* chart) noexcept {
    if (chart == nullptr) return MORVEK_ERROR_INVALID_ARGUMENT;
    if (!validate_anchors(anchors) || body_branch > 11) return MORVEK_ERROR_INVALID_ARGUMENT;
    if (facts.gender > 1 || !is_valid_boundaries(options)) return MORVEK_ERROR_INVALID_ARGUMENT;
    if (!tables.validate(tables.star_count)) return MORVEK_ERROR_INVALID_ARGUMENT;
    return status_boundary([&]() -> std::int32_t {
        NatalChart built;
        built.facts = kept_facts(facts);
        built.fingerprint = tables.fingerprint;
        built.anchors = anchors;
        built.body_palace = body_branch;
        built.gender = facts.gender;
        // Valid anchors hold stems 0..9, which always give stems.
        palace_stems_from_year_stem(year_stem_by(options.wu_hu_dun_boundary, anchors),
                                    &built.palace_stems);

        for (DynamicBitset& stars : built.palace_stars) stars.resize(tables.star_count, false);
        // The same look-up as PlacementTable::lookup, with the inputs read
        // once for all tables.
        const RuleInputValues values = natal_input_values(facts, anchors, body_branch);
        for (const PlacementTable& table : tables.natal_tables) {
            std::uint8_t branch = 0;
            // A natal chart is built whole or not at all.
            if (look_up_table(table, values, &branch, nullptr) != TableLookup::placed) {
                return MORVEK_ERROR_INVALID_ARGUMENT;
            }
            built.palace_stars[branch].set(table.star);
        }

        built.year_transform_stem = year_stem_by(options.sihua_boundary, anchors);
        built.transforms = tables.sihua_rows[built.year_transform_stem];
        build_transform_mask(built.palace_stars, built.palace_stems, built.transforms, tables,
                             &built.transform_masks);

        const MasterEntry& masters = tables.masters;
        if (masters.present != 0) {
            built.life_master =
                masters.life[master_key(masters.life_mode, anchors, options.body_master_boundary)];
            built.body_master =
                masters.body[master_key(masters.body_mode, anchors, options.body_master_boundary)];
        }
        *chart = std::move(built);
        return MORVEK_OK;
    });
}

void build_transform_mask(const PalaceStars& stars, const std::array<std::uint8_t, 12>& stems,
                          const SihuaEntry& year_transforms, const CompiledTables& tables,
                          TransformMasks* masks) {
    masks->assign(tables.star_count, 0);
    const auto mark = [masks](StarId star, int bit) {
        if (star < masks->size()) (*masks)[star] |= static_cast<std::uint16_t>(1u << bit);
    };
    const std::array<StarId, 4> year = year_transforms.in_order();
    for (int k = 0; k < 4; ++k) mark(year[k], kYearTransformBits + k);

    // Marks the stars standing in `branch` that the transforms of `stem` name.
    const auto mark_by_stem = [&](std::size_t branch, std::uint8_t stem, int first_bit) {
        if (stem > 9) return;
        const DynamicBitset& here = stars[branch];
        const std::array<StarId, 4> named = tables.sihua_rows[stem].in_order();
        for (int k = 0; k < 4; ++k) {
            if (named[k] < here.size() && here.test(named[k])) mark(named[k], first_bit + k);
        }
    };
    for (std::size_t branch = 0; branch < 12; ++branch) {
        mark_by_stem(branch, stems[branch], kOwnStemBits);
        mark_by_stem(branch, stems[(branch + 6) % 12], kOppositeStemBits);
    }
}

std::uint16_t transform_mask_value(const TransformMasks& masks, StarId star) noexcept {
    return star < masks.size() ? masks[star] : 0;
}

bool transform_mask_has(const TransformMasks& masks, std::int32_t mark, StarId star) noexcept {
    if (mark < 0 || mark >= kTransformMarkCount) return false;
    return ((transform_mask_value(masks, star) >> mark) & 1u) != 0;
}

std::int32_t build_star_branch_index(const NatalChart& chart,
                                     std::vector<std::uint8_t>* branches) noexcept {
    if (branches == nullptr) return MORVEK_ERROR_INVALID_ARGUMENT;
    const std::uint64_t star_count = chart.palace_stars[0].size();
    for (const DynamicBitset& stars : chart.palace_stars) {
        if (stars.size() != star_count) return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    return status_boundary([&]() -> std::int32_t {
        std::vector<std::uint8_t> index(star_count, kUnplaced);
        for (std::uint8_t branch = 0; branch < 12; ++branch) {
            const DynamicBitset& stars = chart.palace_stars[branch];
            for (std::uint64_t star = 0; star < star_count; ++star) {
                if (!stars.test(star)) continue;
                if (index[star] != kUnplaced) return MORVEK_ERROR_INVALID_ARGUMENT;
                index[star] = branch;
            }
        }
        *branches = std::move(index);
        return MORVEK_OK;
    });
}

}  // namespace morvek::ziwei
