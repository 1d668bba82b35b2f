// The reverse calendar search: the birth moments within a time range whose
// natal charts put chosen stars in chosen branches.
//
// The candidates are the first instant, every later Chinese-hour boundary
// (odd hours, and midnight too when the rat hour is split) and every jie up
// to the last instant. A jie inside an hour adds a candidate that is reported
// only when its chart differs from the chart just before the jie.
//
// Statuses: 0; -1 invalid request, tables of another registry or a local time
// the bridge cannot convert or step; -2 out of memory; -3 no progress between
// two candidates or any other failure; any status of the clock, the facts, the
// natal builder or the bridge unchanged. Runs inside the base package's
// calendar callback.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "morvek/calendar_api.hpp"
#include "morvek/time_types.hpp"
#include "ziwei_astrology/engine/chart_clock.hpp"
#include "ziwei_astrology/chart_records/chart_facts.hpp"

namespace morvek::ziwei {

class CompiledTables;
class StarRegistry;

inline constexpr std::size_t kReverseTargetCount = 9;

// The stars a search can ask for, by registry key, in target order.
inline constexpr std::array<std::string_view, kReverseTargetCount> kReverseTargetStarKeys = {
    "lucun", "hongluan", "zuofu", "youbi", "wenchang", "wenqu", "santai", "bazuo", "ziwei"};

// A target that any branch satisfies.
inline constexpr std::int32_t kAnyBranch = -1;

using ReverseTargets = std::array<std::int32_t, kReverseTargetCount>;

struct ReverseRequest {
    SplitJulianDate start{};
    SplitJulianDate end{};           // inclusive, to the nanosecond
    CalendarDateTime local_start{};  // chart time of `start` when no clock is given
    std::uint8_t gender = 0;         // 0 male, 1 female
    BirthOptions birth_options{};    // for every candidate
    // Branch 0..11 of each target star, kAnyBranch where any will do.
    ReverseTargets targets = {kAnyBranch, kAnyBranch, kAnyBranch, kAnyBranch, kAnyBranch,
                              kAnyBranch, kAnyBranch, kAnyBranch, kAnyBranch};
};

// One birth moment found.
struct ReverseMatch {
    SplitJulianDate instant{};
    CalendarDateTime local{};  // its chart time
    std::int32_t lunar_year = 0;
    std::int32_t lunar_group_year = 0;
    std::uint8_t lunar_month = 0;  // as the calendar gives it
    std::uint8_t lunar_day = 0;
    std::uint8_t lunar_is_leap = 0;
    std::uint8_t lunar_month_name = 0;
    std::uint8_t hour_branch = 0;  // of the solar hour pillar
    std::uint8_t rat_segment = 0;  // RatHourSegment of the local hour
};

// Zero instants and local time, gender 0, the default birth options and no
// target set. Does nothing for a null request.
void init_reverse_request(ReverseRequest* request) noexcept;

// Writes the matches in time order into `matches` on status 0, replacing its
// content; leaves it unchanged on any other status. `clock` null means no
// clock: the request's local start is the chart time of its start. A local
// start within half a nanosecond of the context zone's time of the start is
// taken as that time, to the nanosecond the calendar renders; every later
// hour candidate's instant is then the zone's instant of its local time, and
// each jie's local time the zone's time of the jie, exactly as the calendar
// converts them. Any other local start keeps its offset from the start. A jie
// candidate keeps the jie's instant. `aux` is handed unchanged to the bridge
// calls that take one.
std::int32_t reverse_search(const ChineseCalendarContext* context, const ReverseRequest& request,
                            const ChartClock* clock, const CompiledTables& tables,
                            const StarRegistry& registry, std::vector<ReverseMatch>* matches,
                            void* aux) noexcept;

std::int32_t reverse_search_local(const ChineseCalendarContext* context,
                                  const ReverseRequest& request, const CompiledTables& tables,
                                  const StarRegistry& registry, std::vector<ReverseMatch>* matches,
                                  void* aux) noexcept;

// The local start is recomputed from the start by the clock.
std::int32_t reverse_search_clocked(const ChineseCalendarContext* context,
                                    const ReverseRequest& request, const ChartClock& clock,
                                    const CompiledTables& tables, const StarRegistry& registry,
                                    std::vector<ReverseMatch>* matches, void* aux) noexcept;

}  // namespace morvek::ziwei
