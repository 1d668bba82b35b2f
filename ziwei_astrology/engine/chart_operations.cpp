#include "ziwei_astrology/engine/chart_operations.hpp"

#include <array>
#include <memory>
#include <utility>

#include "morvek/status.hpp"
#include "ziwei_astrology/chart_records/value_range.hpp"
#include "ziwei_astrology/engine/casting_methods.hpp"
#include "ziwei_astrology/engine/engine_status.hpp"

namespace morvek::ziwei {
namespace {

using Branches = std::array<std::uint8_t, 12>;

// The chart as first built: the one `original` points to, else the chart itself.
template <class Chart>
const Chart& first_built(const Chart& chart) noexcept {
    return chart.original != nullptr ? *chart.original : chart;
}

// The `original` of a chart derived from `receiver`. The receiver is const and
// cannot keep a copy made here, so two derivations of one first-built chart
// hold two copies of it.
template <class Chart>
std::shared_ptr<const Chart> shared_first_built(const Chart& receiver) {
    return receiver.original != nullptr ? receiver.original
                                        : std::make_shared<const Chart>(receiver);
}

Branches& palace_branches_of(NatalChart& chart) noexcept { return chart.anchors.palace_branches; }
const Branches& palace_branches_of(const NatalChart& chart) noexcept {
    return chart.anchors.palace_branches;
}
Branches& palace_branches_of(CastingChart& chart) noexcept { return chart.palace_branches; }
const Branches& palace_branches_of(const CastingChart& chart) noexcept {
    return chart.palace_branches;
}

// `value` moved by `steps` (-11..11) and taken modulo 12.
std::uint8_t stepped(std::uint8_t value, std::int32_t steps) noexcept {
    return static_cast<std::uint8_t>((value + steps + 12) % 12);
}

Branches rotated(const Branches& branches, std::int32_t steps) noexcept {
    Branches result{};
    for (std::size_t k = 0; k < result.size(); ++k) result[k] = stepped(branches[k], steps);
    return result;
}

// The receiver's accumulated choices with `overrides` merged over them: a set
// value wins, an unset one keeps the earlier. The stored overrides never
// record update_bureau; the merged choice lives in `update_bureau`.
template <class Chart>
void carry_choices(const Chart& receiver, const InputOverrides& overrides, Chart* next) noexcept {
    InputOverrides& own = next->overrides;
    own = receiver.overrides;
    own.year_stem = overridden_or(overrides.year_stem, own.year_stem);
    own.year_branch = overridden_or(overrides.year_branch, own.year_branch);
    own.month = overridden_or(overrides.month, own.month);
    own.day = overridden_or(overrides.day, own.day);
    own.hour_branch = overridden_or(overrides.hour_branch, own.hour_branch);
    next->update_bureau = is_overridden(overrides.update_bureau) ? overrides.update_bureau == 1
                                                                  : receiver.update_bureau;
    next->life_palace_shift = receiver.life_palace_shift;
}

// The bureau a re-placement is forced to: the first-built chart's, unless the
// bureau is to be recomputed.
const std::uint8_t* kept_bureau(bool recompute, const std::uint8_t& first_built_bureau) noexcept {
    return recompute ? nullptr : &first_built_bureau;
}

// What differs between modifying a natal chart and a casting: which charts
// are accepted, which chart the result starts from, and how the stars are
// placed again.
struct NatalModification {
    const ChartOptions& options;
    const CompiledTables& tables;

    // A chart the flows and operations can trust, built by these tables.
    bool usable(const NatalChart& chart) const noexcept {
        // Valid anchors also hold the lunar year pillar and hour branch in range.
        return chart.fingerprint == tables.fingerprint && validate_anchors(chart.anchors) &&
               chart.body_palace <= 11 && chart.gender <= 1 &&
               in_range(chart.facts.lunar_day, 1, 30) &&
               in_range(chart.facts.effective_lunar_month, 1, 12);
    }

    bool accepts(const NatalChart& base, const NatalChart& receiver) const noexcept {
        return usable(base) && usable(receiver) && tables.validate(tables.star_count) &&
               options.chart_mode <= 2 && options.wu_hu_dun_boundary <= 1 &&
               options.sihua_boundary <= 1 && options.body_master_boundary <= 1;
    }

    // Pillars, facts, body palace, stems and masters all stay the first-built chart's.
    const NatalChart& starting_chart(const NatalChart& base, const NatalChart&) const noexcept {
        return base;
    }

    // Only bureau, ziwei, tianfu, the stars and the year transforms follow the
    // re-placement by the casting rules.
    std::int32_t place_stars(const NatalChart& base, NatalChart* next) const {
        CastingChart placement;
        const std::int32_t status = build_casting_chart(
            placement_inputs(*next), next->overrides, base.gender, options, tables, &base, nullptr,
            kept_bureau(next->update_bureau, base.anchors.bureau), &placement);
        if (status != MORVEK_OK) return status;
        next->anchors.bureau = placement.bureau;
        next->anchors.ziwei = placement.ziwei;
        next->anchors.tianfu = placement.tianfu;
        next->palace_stars = std::move(placement.palace_stars);
        next->omitted_placements = std::move(placement.omitted_placements);
        next->year_transform_stem = placement.year_transform_stem;
        next->transforms = placement.transforms;
        return MORVEK_OK;
    }
};

struct CastingModification {
    const CompiledTables& tables;

    bool accepts(const CastingChart& base, const CastingChart& receiver) const noexcept {
        return receiver.fingerprint == tables.fingerprint &&
               base.fingerprint == receiver.fingerprint;
    }

    // Keeps the receiver's chart mode, method, casting number and number text.
    const CastingChart& starting_chart(const CastingChart&,
                                       const CastingChart& receiver) const noexcept {
        return receiver;
    }

    std::int32_t place_stars(const CastingChart& base, CastingChart* next) const {
        const CastingInput inputs = overridden_inputs(next->overrides, base.input);
        const AnchorPlacement base_placement{base.bureau, base.ziwei, base.tianfu,
                                             base.body_palace, base.palace_branches,
                                             base.palace_stems};
        const std::int32_t status = build_casting_chart(
            inputs, overrides_from_inputs(inputs), base.gender,
            casting_chart_options(base.chart_mode), tables, nullptr, &base_placement,
            kept_bureau(next->update_bureau, base.bureau), next);
        if (status != MORVEK_OK) return status;
        // The palaces and their masters stay the first-built casting's.
        next->body_palace = base.body_palace;
        next->palace_stems = base.palace_stems;
        next->life_master = base.life_master;
        next->body_master = base.body_master;
        return MORVEK_OK;
    }
};

template <class Chart, class Kind>
std::int32_t modify_chart(const Chart& receiver, const InputOverrides& overrides, const Kind& kind,
                          Chart* out) noexcept {
    return status_boundary([&]() -> std::int32_t {
        const Chart& base = first_built(receiver);
        if (out == nullptr || !overrides_in_range(overrides) || !kind.accepts(base, receiver)) {
            return MORVEK_ERROR_INVALID_ARGUMENT;
        }
        Chart next = kind.starting_chart(base, receiver);
        next.original = shared_first_built(receiver);
        carry_choices(receiver, overrides, &next);
        const std::int32_t status = kind.place_stars(base, &next);
        if (status != MORVEK_OK) return status;
        // The palaces never follow an overridden month or hour: they are the
        // first-built ones, rotated by the stored shift, so a shift survives
        // later modifications.
        palace_branches_of(next) = rotated(palace_branches_of(base), next.life_palace_shift);
        build_transform_mask(next.palace_stars, base.palace_stems, next.transforms, kind.tables,
                             &next.transform_masks);
        *out = std::move(next);
        return MORVEK_OK;
    });
}

template <class Chart>
std::int32_t shift_chart(const Chart& receiver, std::int32_t steps, bool shiftable,
                         Chart* out) noexcept {
    return status_boundary([&]() -> std::int32_t {
        if (out == nullptr || !shiftable) return MORVEK_ERROR_INVALID_ARGUMENT;
        Chart next = receiver;
        next.original = shared_first_built(receiver);
        // Truncating division keeps the sign of `steps`: -11..11, and every
        // 32-bit value is accepted without overflow.
        const std::int32_t reduced = steps % 12;
        palace_branches_of(next) = rotated(palace_branches_of(receiver), reduced);
        next.life_palace_shift = stepped(receiver.life_palace_shift, reduced);
        *out = std::move(next);
        return MORVEK_OK;
    });
}

template <class Chart>
std::int32_t reset_chart(const Chart& receiver, Chart* out) noexcept {
    return status_boundary([&]() -> std::int32_t {
        if (out == nullptr) return MORVEK_ERROR_INVALID_ARGUMENT;
        // The first-built chart has no `original` of its own, so the copy has none.
        Chart first = first_built(receiver);
        *out = std::move(first);
        return MORVEK_OK;
    });
}

}  // namespace

std::int32_t natal_chart_modify(const NatalChart& receiver, const InputOverrides& overrides,
                                const ChartOptions& options, const CompiledTables& tables,
                                NatalChart* out) noexcept {
    return modify_chart(receiver, overrides, NatalModification{options, tables}, out);
}

std::int32_t natal_chart_shift_life_palace(const NatalChart& receiver, std::int32_t steps,
                                           NatalChart* out) noexcept {
    return shift_chart(receiver, steps, validate_anchors(receiver.anchors), out);
}

std::int32_t natal_chart_reset(const NatalChart& receiver, NatalChart* out) noexcept {
    return reset_chart(receiver, out);
}

std::int32_t casting_chart_modify(const CastingChart& receiver, const InputOverrides& overrides,
                                  const CompiledTables& tables, CastingChart* out) noexcept {
    return modify_chart(receiver, overrides, CastingModification{tables}, out);
}

std::int32_t casting_chart_shift_life_palace(const CastingChart& receiver, std::int32_t steps,
                                             CastingChart* out) noexcept {
    // A fingerprint of 0 marks a record no builder filled.
    return shift_chart(receiver, steps, receiver.fingerprint != 0, out);
}

std::int32_t casting_chart_reset(const CastingChart& receiver, CastingChart* out) noexcept {
    return reset_chart(receiver, out);
}

}  // namespace morvek::ziwei
