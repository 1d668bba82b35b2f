/*
 * Runs the reverse search behind NativeZiweiContext.reverse_calendar. Arguments are validated and
 * packed into a ReverseRequest, then one calendar context runs the search and a lunar month-length
 * lookup for every match, and the matches become Python tuples. The search fills `matches` first
 * and month_lengths appends one entry per match in the same order, so the two vectors pair up by
 * index. A failing status from either step ends the lambda early and is handed back to
 * with_calendar_context, whose word is returned beside the list.
 */
#include "ziwei_astrology/bindings/reverse_calendar.hpp"

#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "morvek/status.hpp"
#include "morvek/time_types.hpp"
#include "ziwei_astrology/bindings/calendar_context_runner.hpp"
#include "ziwei_astrology/bindings/converters.hpp"
#include "ziwei_astrology/chart_records/value_range.hpp"
#include "ziwei_astrology/engine/calendar_bridge.hpp"
#include "ziwei_astrology/engine/calendar_facts.hpp"
#include "ziwei_astrology/engine/reverse_search.hpp"

namespace py = pybind11;

namespace morvek::ziwei::bindings {
namespace {

// The targets are checked by the search itself.
ReverseRequest make_request(const SplitJulianDate& start, const SplitJulianDate& end,
                            const CalendarDateTime& local_start, std::int32_t gender,
                            std::span<const std::int32_t> birth_options,
                            std::span<const std::int32_t> targets) {
    ReverseRequest request;
    // Starts from the request's initial values, so any field not assigned below keeps them.
    init_reverse_request(&request);
    request.start = start;
    request.end = end;
    request.local_start = local_start;
    // The caller has already limited gender to 0 or 1, so keeping only its low byte loses nothing.
    request.gender = low_byte(gender);
    request.birth_options = parse_birth_options(birth_options);
    // The caller has checked that there are exactly kReverseTargetCount targets; their values are
    // left for the search to check.
    std::copy(targets.begin(), targets.end(), request.targets.begin());
    return request;
}

// Without a clock the request's local start is the chart time of its start
// (reverse_search says how it ties later local times to instants).
std::int32_t search_range(const ChineseCalendarContext* context, const ReverseRequest& request,
                          const ChartClock& clock, const CompiledTables& tables,
                          const StarRegistry& registry, std::vector<ReverseMatch>* matches) {
    // kNoClock selects the local search, which takes no clock; every other mode goes through the
    // clocked search.
    if (clock.mode == kNoClock) {
        return reverse_search_local(context, request, tables, registry, matches, nullptr);
    }
    return reverse_search_clocked(context, request, clock, tables, registry, matches, nullptr);
}

// The day count of the lunar month that holds each match's local date.
std::int32_t month_lengths(const ChineseCalendarContext* context,
                           const std::vector<ReverseMatch>& matches, std::int32_t rat_hour_mode,
                           std::vector<std::uint8_t>* month_days) {
    for (const ReverseMatch& match : matches) {
        LunarDate lunar;
        // Each match gets a fresh lunar date, initialised before the conversion fills it.
        calendar_bridge_init_lunar_date(&lunar);
        const std::int32_t status =
            local_time_to_lunar_date(context, match.local, rat_hour_mode, &lunar);
        // The first failing conversion returns its status at once, leaving month_days shorter than
        // matches.
        if (status != MORVEK_OK) return status;
        month_days->push_back(lunar.month_days);
    }
    return MORVEK_OK;
}

// (instant, local time, lunar date dict, hour branch, rat-hour segment).
py::tuple match_to_tuple(const ReverseMatch& match, std::uint8_t month_days) {
    py::dict lunar;
    lunar["year"] = match.lunar_year;
    lunar["month"] = match.lunar_month;
    lunar["day"] = match.lunar_day;
    // Any non-zero leap flag reaches Python as True.
    lunar["is_leap"] = match.lunar_is_leap != 0;
    lunar["month_name"] = match.lunar_month_name;
    lunar["month_days"] = month_days;
    return py::make_tuple(match.instant, match.local, lunar, match.hour_branch, match.rat_segment);
}

}  // namespace

py::tuple context_reverse_calendar(const ZiweiContext& context, py::handle calendar,
                                   const SplitJulianDate& start, const SplitJulianDate& end,
                                   const CalendarDateTime& local_start, std::int32_t clock_mode,
                                   double longitude, std::int32_t gender,
                                   const IntListArgument& birth_options,
                                   const IntListArgument& targets) {
    // Checked before any calendar work: a gender of 2, or a target list one value short, raises
    // ValueError here.
    if (!in_range(gender, 0, 1) || targets.values().size() != kReverseTargetCount) {
        throw py::value_error("invalid reverse request");
    }
    const ChartClock clock = make_chart_clock(clock_mode, longitude);
    const ReverseRequest request =
        make_request(start, end, local_start, gender, birth_options.values(), targets.values());
    const CompiledTables& tables = context.tables();
    const StarRegistry& registry = context.registry();
    std::vector<ReverseMatch> matches;
    std::vector<std::uint8_t> month_days;
    // Captures by reference, so the matches and month lengths it collects stay in the locals read
    // after the calendar run.
    auto search = [&](const ChineseCalendarContext* calendar_context) {
        const std::int32_t status =
            search_range(calendar_context, request, clock, tables, registry, &matches);
        if (status != MORVEK_OK) return status;
        return month_lengths(calendar_context, matches, request.birth_options.rat_hour_mode,
                             &month_days);
    };
    const std::uint32_t word = with_calendar_context(calendar, "Ziwei reverse lookup", search);
    py::list result;
    // k indexes both vectors; they line up because month_lengths pushed exactly one length per
    // match, in match order.
    for (std::size_t k = 0; k < matches.size(); ++k) {
        result.append(match_to_tuple(matches[k], month_days[k]));
    }
    return py::make_tuple(result, word);
}

}  // namespace morvek::ziwei::bindings
