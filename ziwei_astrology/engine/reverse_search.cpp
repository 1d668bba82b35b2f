#include "ziwei_astrology/engine/reverse_search.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "morvek/status.hpp"
#include "ziwei_astrology/catalog/compiled_tables.hpp"
#include "ziwei_astrology/catalog/placement_table.hpp"
#include "ziwei_astrology/catalog/rule_input_source.hpp"
#include "ziwei_astrology/catalog/star_registry.hpp"
#include "ziwei_astrology/engine/calendar_bridge.hpp"
#include "ziwei_astrology/engine/calendar_facts.hpp"
#include "ziwei_astrology/engine/engine_status.hpp"
#include "ziwei_astrology/engine/natal_chart.hpp"

namespace morvek::ziwei {
namespace {

constexpr std::int32_t kLateRatHourOfDay = 23;
// Civil times resolve nanoseconds: a candidate less than half of one from the
// range's end is the end, however rounding placed the two.
constexpr double kHalfNanosecondDays = 0.5e-9 / 86400.0;

using TargetStars = std::array<StarId, kReverseTargetCount>;
// The natal table of each target star; null where no natal table places it.
using TargetTables = std::array<const PlacementTable*, kReverseTargetCount>;

bool is_valid_target(std::int32_t target) noexcept { return target >= kAnyBranch && target <= 11; }

bool is_valid_request(const ReverseRequest& request) noexcept {
    if (!calendar_bridge_is_valid(&request.start) || !calendar_bridge_is_valid(&request.end)) {
        return false;
    }
    if (calendar_bridge_before(&request.end, &request.start) || request.gender > 1) return false;
    const ReverseTargets& targets = request.targets;
    return std::all_of(targets.begin(), targets.end(), is_valid_target) &&
           std::any_of(targets.begin(), targets.end(),
                       [](std::int32_t target) { return target != kAnyBranch; });
}

// The registry cannot change during a search, so each key is looked up once;
// kNoStar where the registry lacks it.
TargetStars resolve_target_stars(const StarRegistry& registry) {
    TargetStars stars;
    stars.fill(kNoStar);
    for (std::size_t k = 0; k < kReverseTargetCount; ++k) {
        registry.find(kReverseTargetStarKeys[k], &stars[k]);
    }
    return stars;
}

// Validated tables place each natal star by exactly one natal table, and only
// natal tables fill a chart's star sets.
TargetTables target_tables_of(const TargetStars& stars, const CompiledTables& tables) noexcept {
    TargetTables found;
    found.fill(nullptr);
    for (std::size_t k = 0; k < kReverseTargetCount; ++k) {
        const auto table = std::find_if(
            tables.natal_tables.begin(), tables.natal_tables.end(),
            [&](const PlacementTable& natal) { return stars[k] != kNoStar && natal.star == stars[k]; });
        if (table != tables.natal_tables.end()) found[k] = &*table;
    }
    return found;
}

// The distinct inputs the natal tables read, in code order.
std::vector<RuleInputSource> natal_inputs_of(const CompiledTables& tables) {
    std::array<bool, kRuleInputSourceCount> read{};
    for (const PlacementTable& table : tables.natal_tables) {
        for (RuleInputSource source : table.inputs) {
            const auto code = static_cast<std::uint8_t>(source);
            if (code < kRuleInputSourceCount) read[code] = true;
        }
    }
    std::vector<RuleInputSource> inputs;
    for (std::uint8_t code = 0; code < kRuleInputSourceCount; ++code) {
        if (read[code]) inputs.push_back(static_cast<RuleInputSource>(code));
    }
    return inputs;
}

// The first branch whose star set holds `star`; kAnyBranch when none does.
std::int32_t branch_holding(const NatalChart& chart, StarId star) {
    for (std::int32_t branch = 0; branch < 12; ++branch) {
        const DynamicBitset& stars = chart.palace_stars[static_cast<std::size_t>(branch)];
        if (star < stars.size() && stars.test(star)) return branch;
    }
    return kAnyBranch;
}

bool satisfies_targets(const NatalChart& chart, const ReverseTargets& targets,
                       const TargetStars& stars) {
    for (std::size_t k = 0; k < kReverseTargetCount; ++k) {
        if (targets[k] == kAnyBranch) continue;
        if (stars[k] == kNoStar || branch_holding(chart, stars[k]) != targets[k]) return false;
    }
    return true;
}

// Whether two charts read alike for a search: palaces, body palace, bureau,
// ziwei, tianfu, masters, palace stems, transform masks and stars. Pillars,
// gender and facts do not count.
bool same_reading(const NatalChart& a, const NatalChart& b) noexcept {
    return a.anchors.palace_branches == b.anchors.palace_branches &&
           a.body_palace == b.body_palace && a.anchors.bureau == b.anchors.bureau &&
           a.anchors.ziwei == b.anchors.ziwei && a.anchors.tianfu == b.anchors.tianfu &&
           a.life_master == b.life_master && a.body_master == b.body_master &&
           a.palace_stems == b.palace_stems && a.transform_masks == b.transform_masks &&
           a.palace_stars == b.palace_stars;
}

bool before_on_grid(const SplitJulianDate& a, const SplitJulianDate& b) noexcept {
    return calendar_bridge_span(&a, &b) >= kHalfNanosecondDays;
}

bool not_after_on_grid(const SplitJulianDate& a, const SplitJulianDate& b) noexcept {
    return calendar_bridge_span(&a, &b) > -kHalfNanosecondDays;
}

bool same_on_grid(const SplitJulianDate& a, const SplitJulianDate& b) noexcept {
    return std::fabs(calendar_bridge_span(&a, &b)) < kHalfNanosecondDays;
}

// How far the local times of a search without a clock run ahead of their
// instants, whole days apart from the fraction so that an offset of many days
// keeps the fraction's precision.
struct LocalOffset {
    std::int64_t days = 0;
    double fraction = 0.0;
};

// `from` moved by the offset, forward for `sign` 1 and back for -1, as the
// calendar moves a local time by its zone offset. `from` must be valid.
bool shift_by(const SplitJulianDate& from, const LocalOffset& offset, std::int64_t sign,
              SplitJulianDate* to) noexcept {
    const SplitJulianDate whole_days_on{from.day + sign * offset.days, from.fraction};
    return calendar_bridge_add_days(&whole_days_on, to,
                                    static_cast<double>(sign) * offset.fraction);
}

// One candidate birth moment.
struct Candidate {
    SplitJulianDate instant{};
    CalendarDateTime local{};
    std::uint8_t segment = kNotRatHour;
    // With a clock: the instant's own chart time where finding the instant
    // gave it. It can lie just after `local`, the chart time asked for.
    std::optional<CalendarDateTime> clock_time;
};

ReverseMatch match_of(const Candidate& candidate, const ChartFacts& facts) noexcept {
    ReverseMatch match;
    match.instant = candidate.instant;
    match.local = candidate.local;
    match.lunar_year = facts.lunar_year;
    match.lunar_group_year = facts.lunar_group_year;
    match.lunar_month = facts.lunar_month;
    match.lunar_day = facts.lunar_day;
    match.lunar_is_leap = facts.lunar_is_leap;
    match.lunar_month_name = facts.lunar_month_name;
    match.hour_branch = facts.solar_pillars[kHourPillar].branch;
    match.rat_segment = candidate.segment;
    return match;
}

// One run of the search. Only the previous chart and the next jie are kept
// from one candidate to the next.
class ReverseSearch {
public:
    ReverseSearch(const ChineseCalendarContext* context, const ReverseRequest& request,
                  const ChartClock* clock, const CompiledTables& tables, TargetStars stars,
                  void* aux)
        : context_(context),
          request_(request),
          clock_(clock),
          tables_(tables),
          stars_(stars),
          target_tables_(target_tables_of(stars, tables)),
          natal_inputs_(natal_inputs_of(tables)),
          aux_(aux),
          rat_hour_mode_(request.birth_options.rat_hour_mode),
          facts_series_(context, clock) {}

    std::int32_t run(std::vector<ReverseMatch>* found) {
        Candidate candidate;
        std::int32_t status = first_candidate(&candidate);
        if (status != MORVEK_OK) return status;
        std::vector<ReverseMatch> matches;
        while (not_after_on_grid(candidate.instant, request_.end)) {
            status = evaluate(candidate, &matches);
            if (status != MORVEK_OK) return status;
            if (!before_on_grid(candidate.instant, request_.end)) break;
            status = advance(&candidate);
            if (status != MORVEK_OK) return status;
        }
        *found = std::move(matches);
        return MORVEK_OK;
    }

private:
    std::int32_t first_candidate(Candidate* candidate) noexcept {
        candidate->instant = request_.start;
        candidate->local = request_.local_start;
        std::int32_t status = MORVEK_OK;
        if (clock_ != nullptr) {
            status = instant_to_chart_time(context_, *clock_, request_.start, &candidate->local);
            candidate->clock_time = candidate->local;
        } else {
            status = take_local_offset(&candidate->local);
        }
        if (status != MORVEK_OK) return status;
        candidate->segment = rat_hour_segment(rat_hour_mode_, candidate->local.hour);
        return MORVEK_OK;
    }

    std::int32_t local_start_days(SplitJulianDate* days) const noexcept {
        CalendarDateTime normalized;
        const std::int32_t status =
            calendar_bridge_normalize_civil(&request_.local_start, &normalized);
        if (status != MORVEK_OK) return status;
        if (!calendar_bridge_civil_to_julian(&normalized, days)) {
            return MORVEK_ERROR_INVALID_ARGUMENT;
        }
        return MORVEK_OK;
    }

    // Without a clock, a local start within half a nanosecond of the zone's
    // time of the start is that time: the search keeps the zone's offset, so
    // that the later candidates' instants and local times are the calendar's
    // own conversions of each other, and takes the zone's time of the start
    // as the calendar renders it for the first local time, which leaves no
    // hour boundary behind the start. Any other local start keeps its own
    // offset from the start. Either way each instant follows from its chart
    // time alone, as with a clock, so no rounding piles up from step to step.
    std::int32_t take_local_offset(CalendarDateTime* local) noexcept {
        SplitJulianDate local_days;
        const std::int32_t status = local_start_days(&local_days);
        if (status != MORVEK_OK) return status;
        const LocalOffset zone{0, context_utc_offset_days(*context_)};
        SplitJulianDate zone_days;
        CalendarDateTime zone_time;
        if (shift_by(request_.start, zone, 1, &zone_days) && same_on_grid(zone_days, local_days) &&
            calendar_bridge_julian_to_civil(&zone_days, &zone_time)) {
            local_offset_ = zone;
            *local = zone_time;
        } else {
            local_offset_ = {local_days.day - request_.start.day,
                             local_days.fraction - request_.start.fraction};
        }
        return MORVEK_OK;
    }

    std::int32_t instant_of(const CalendarDateTime& local, SplitJulianDate* instant,
                            std::optional<CalendarDateTime>* clock_time) const noexcept {
        if (clock_ != nullptr) {
            return chart_time_to_instant(context_, *clock_, local, instant, clock_time);
        }
        SplitJulianDate local_days;
        if (!calendar_bridge_civil_to_julian(&local, &local_days) ||
            !shift_by(local_days, local_offset_, -1, instant)) {
            return MORVEK_ERROR_INVALID_ARGUMENT;
        }
        return MORVEK_OK;
    }

    // With a clock, the candidate's chart time by the clock, found again
    // where finding the candidate did not give it.
    std::int32_t facts_of(const Candidate& candidate, ChartFacts* facts) noexcept {
        const BirthOptions& options = request_.birth_options;
        CalendarDateTime chart_time = candidate.local;
        if (clock_ != nullptr) {
            if (candidate.clock_time) {
                chart_time = *candidate.clock_time;
            } else {
                const std::int32_t status =
                    instant_to_chart_time(context_, *clock_, candidate.instant, &chart_time);
                if (status != MORVEK_OK) return status;
            }
        }
        return facts_series_.compute(candidate.instant, chart_time, request_.gender, options,
                                     facts);
    }

    // Keeps the candidate when its chart matches, unless it only repeats the
    // chart from before a jie inside the hour. The facts of the candidate
    // before stay at hand for that comparison.
    std::int32_t evaluate(const Candidate& candidate, std::vector<ReverseMatch>* matches) {
        ChartFacts& facts = facts_[newest_];
        std::int32_t status = facts_of(candidate, &facts);
        if (status != MORVEK_OK) return status;
        bool reported = false;
        status = is_reported(facts, &reported);
        if (status != MORVEK_OK) return status;
        if (reported) matches->push_back(match_of(candidate, facts));
        newest_ = 1 - newest_;
        return MORVEK_OK;
    }

    // Charts are built only for the candidates that the target stars' own
    // tables do not already rule out, over the storage of the last ones.
    std::int32_t is_reported(const ChartFacts& facts, bool* reported) {
        if (!may_match(facts)) return MORVEK_OK;
        std::int32_t status = build_chart(facts, &charts_[0]);
        if (status != MORVEK_OK) return status;
        if (!satisfies_targets(charts_[0], request_.targets, stars_)) return MORVEK_OK;
        if (skip_repeated_chart_) {
            status = build_chart(facts_[1 - newest_], &charts_[1]);
            if (status != MORVEK_OK) return status;
            if (same_reading(charts_[0], charts_[1])) return MORVEK_OK;
        }
        *reported = true;
        return MORVEK_OK;
    }

    std::int32_t build_chart(const ChartFacts& facts, NatalChart* chart) {
        return builder_.build(facts, facts.anchors, facts.body_palace,
                              request_.birth_options.chart_options, tables_, chart);
    }

    // False when the chart cannot satisfy the targets: a target star's table
    // gives another branch, or no natal table places it. Facts computed
    // without error hold valid anchors, and the search runs only on tables
    // that matches_registry validated, so once every input the natal tables
    // read has a value, every table places its star and a chart skipped here
    // hides no failing status; otherwise the chart is built and reports it.
    bool may_match(const ChartFacts& facts) const noexcept {
        if (!natal_inputs_readable(facts)) return true;
        for (std::size_t k = 0; k < kReverseTargetCount; ++k) {
            if (request_.targets[k] == kAnyBranch) continue;
            const PlacementTable* table = target_tables_[k];
            std::uint8_t branch = 0;
            if (table == nullptr) return false;
            if (!table->lookup(facts, facts.anchors, facts.body_palace, &branch)) return true;
            if (branch != request_.targets[k]) return false;
        }
        return true;
    }

    bool natal_inputs_readable(const ChartFacts& facts) const noexcept {
        return std::all_of(natal_inputs_.begin(), natal_inputs_.end(), [&](RuleInputSource source) {
            std::uint8_t value = 0;
            return read_input_source(source, &facts, &facts.anchors, facts.body_palace, &value);
        });
    }

    // The next Chinese-hour boundary, or the next jie when it comes first.
    std::int32_t advance(Candidate* candidate) {
        CalendarDateTime local;
        std::int32_t status = calendar_bridge_normalize_civil(&candidate->local, &local);
        if (status != MORVEK_OK) return status;
        // Odd hours start the Chinese hours; a split rat hour also stops at midnight.
        const std::int32_t hour = local.hour;
        const std::int32_t boundary_hour =
            rat_hour_mode_ != 0 && hour == kLateRatHourOfDay ? 24 : (hour + 1) | 1;
        Candidate next;
        CalendarDateTime on_the_hour = local;
        on_the_hour.minute = 0;
        on_the_hour.second = 0.0;
        status = boundary_of(on_the_hour, boundary_hour, &next.local);
        if (status != MORVEK_OK) return status;
        status = instant_of(next.local, &next.instant, &next.clock_time);
        if (status != MORVEK_OK) return status;

        status = stop_at_earlier_jie(*candidate, &next);
        if (status != MORVEK_OK) return status;
        if (!calendar_bridge_before(&candidate->instant, &next.instant)) {
            return MORVEK_ERROR_INTERNAL;
        }
        next.segment = rat_hour_segment(rat_hour_mode_, next.local.hour);
        *candidate = next;
        return MORVEK_OK;
    }

    // The civil time at `boundary_hour` counted from the start of a
    // normalized date's day (24 and on fall on the next day). Before midnight
    // the date stays as it is: civil_add_hours, which goes through the date's
    // midnight as an instant, gives a normalized date back unchanged.
    static std::int32_t boundary_of(const CalendarDateTime& on_the_hour,
                                    std::int32_t boundary_hour, CalendarDateTime* boundary) {
        if (boundary_hour < 24) {
            *boundary = on_the_hour;
            boundary->hour = boundary_hour;
            return MORVEK_OK;
        }
        return civil_add_hours(on_the_hour, boundary_hour - on_the_hour.hour, boundary);
    }

    // Fetches the next jie once per solar term. A jie not after the hour
    // boundary replaces it as the next stop; one strictly inside the hour
    // makes the stop a repeat unless its chart differs.
    std::int32_t stop_at_earlier_jie(const Candidate& current, Candidate* next) {
        if (!cached_jie_) {
            SolarTermInfo term;
            calendar_bridge_init_term_item(&term);
            SplitJulianDate jie;
            const std::int32_t status =
                calendar_bridge_next_jie(context_, &current.instant, &term, &jie, aux_);
            if (status != MORVEK_OK) return status;
            cached_jie_ = jie;
        }
        const SplitJulianDate jie = *cached_jie_;
        skip_repeated_chart_ = calendar_bridge_before(&jie, &next->instant);
        if (!calendar_bridge_not_after(&jie, &next->instant)) return MORVEK_OK;
        next->instant = jie;
        const std::int32_t status = chart_time_of_jie(jie, &next->local);
        if (status != MORVEK_OK) return status;
        next->clock_time.reset();
        if (clock_ != nullptr) next->clock_time = next->local;
        cached_jie_.reset();
        return MORVEK_OK;
    }

    // Without a clock the jie keeps the search's offset from its local time.
    // The jie is valid here: the bridge compared it.
    std::int32_t chart_time_of_jie(const SplitJulianDate& jie,
                                   CalendarDateTime* local) const noexcept {
        if (clock_ != nullptr) return instant_to_chart_time(context_, *clock_, jie, local);
        SplitJulianDate jie_local;
        if (!shift_by(jie, local_offset_, 1, &jie_local) ||
            !calendar_bridge_julian_to_civil(&jie_local, local)) {
            return MORVEK_ERROR_INVALID_ARGUMENT;
        }
        return MORVEK_OK;
    }

    const ChineseCalendarContext* context_;
    const ReverseRequest& request_;
    const ChartClock* clock_;
    const CompiledTables& tables_;
    const TargetStars stars_;
    const TargetTables target_tables_;
    const std::vector<RuleInputSource> natal_inputs_;
    void* aux_;
    const std::int32_t rat_hour_mode_;
    LocalOffset local_offset_;  // without a clock
    CalendarFactsSeries facts_series_;

    NatalChartBuilder builder_;
    // The facts of the candidate being evaluated and those of the one before
    // it, which trade places after every candidate.
    std::array<ChartFacts, 2> facts_;
    std::size_t newest_ = 0;
    // The chart of the candidate being evaluated and, after a jie inside the
    // hour, that of the candidate before the jie.
    std::array<NatalChart, 2> charts_;
    std::optional<SplitJulianDate> cached_jie_;
    bool skip_repeated_chart_ = false;
};

}  // namespace

void init_reverse_request(ReverseRequest* request) noexcept {
    if (request != nullptr) *request = ReverseRequest{};
}

std::int32_t reverse_search(const ChineseCalendarContext* context, const ReverseRequest& request,
                            const ChartClock* clock, const CompiledTables& tables,
                            const StarRegistry& registry, std::vector<ReverseMatch>* matches,
                            void* aux) noexcept {
    if (context == nullptr || matches == nullptr || !is_valid_request(request) ||
        !tables.matches_registry(registry)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    return status_boundary([&] {
        ReverseSearch search(context, request, clock, tables, resolve_target_stars(registry), aux);
        return search.run(matches);
    });
}

std::int32_t reverse_search_local(const ChineseCalendarContext* context,
                                  const ReverseRequest& request, const CompiledTables& tables,
                                  const StarRegistry& registry, std::vector<ReverseMatch>* matches,
                                  void* aux) noexcept {
    return reverse_search(context, request, nullptr, tables, registry, matches, aux);
}

std::int32_t reverse_search_clocked(const ChineseCalendarContext* context,
                                    const ReverseRequest& request, const ChartClock& clock,
                                    const CompiledTables& tables, const StarRegistry& registry,
                                    std::vector<ReverseMatch>* matches, void* aux) noexcept {
    return reverse_search(context, request, &clock, tables, registry, matches, aux);
}

}  // namespace morvek::ziwei
