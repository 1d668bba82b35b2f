/*
 * Binds the chart's flow members, which compute flow layers over a natal chart and read them back.
 * set_flow_calendar checks its options, runs the flow through a calendar context on a working copy
 * of the chart state, and moves only the new layers into the object. _oracle_limits takes a
 * 25-item limit record, derives every flow from its fields in turn, and replaces the layers with
 * the result. Both return the summary dict that flow_summary_to_dict builds. The other members
 * read or truncate object.state.flow_layers and reach a layer through layer_at, which raises
 * IndexError for a layer that is not present.
 */
#include "ziwei_astrology/bindings/natal_chart_flow.hpp"

#include <pybind11/stl.h>

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "morvek/status.hpp"
#include "morvek/time_types.hpp"
#include "ziwei_astrology/bindings/calendar_context_runner.hpp"
#include "ziwei_astrology/bindings/status_check.hpp"
#include "ziwei_astrology/chart_records/value_range.hpp"
#include "ziwei_astrology/engine/chart_clock.hpp"
#include "ziwei_astrology/engine/flow_calendar.hpp"
#include "ziwei_astrology/engine/flow_coordinates.hpp"
#include "ziwei_astrology/engine/flow_layers.hpp"
#include "ziwei_astrology/engine/flow_limits.hpp"

namespace py = pybind11;

namespace morvek::ziwei::bindings {
namespace {

// Fields r[0] through r[24]; IntListArgument reads at most 65 items, so a longer list still
// reaches the length check.
constexpr std::size_t kOracleRecordLength = 25;

// life_palace is the branch of the decade's position.
py::dict decade_to_dict(const DecadeLimit& decade) {
    py::dict result;
    result["index"] = decade.index;
    result["start_age"] = decade.start_age;
    result["end_age"] = decade.end_age;
    result["start_year"] = decade.start_year;
    result["end_year"] = decade.end_year;
    result["is_childhood"] = decade.is_childhood;
    result["life_palace"] = decade.position.branch;
    return result;
}

py::dict small_limit_to_dict(const SmallLimit& limit) {
    py::dict result;
    result["virtual_age"] = limit.virtual_age;
    result["stem"] = limit.stem;
    result["branch"] = limit.branch;
    return result;
}

// The effective month and the palace month index come from the nested month_flow, not from facts
// itself.
py::dict flow_summary_to_dict(const FlowFacts& facts) {
    py::dict result;
    result["effective_birth_year"] = facts.effective_birth_year;
    result["effective_target_year"] = facts.effective_target_year;
    result["target_month"] = facts.target_month;
    result["target_effective_month"] = facts.month_flow.effective_month;
    result["target_month_sequence"] = facts.target_month_sequence;
    result["target_month_name"] = facts.target_month_name;
    result["target_palace_month_index"] = facts.month_flow.palace_month_index;
    result["target_month_building_branch"] = facts.target_month_building_branch;
    result["target_day"] = facts.target_day;
    result["target_hour_index"] = facts.target_hour_index;
    result["target_rat_hour_segment"] = facts.target_rat_hour_segment;
    result["target_month_is_leap"] = facts.target_month_is_leap;
    result["decade"] = decade_to_dict(facts.decade);
    result["small_limit"] = small_limit_to_dict(facts.small_limit);
    return result;
}

// rat_hour_mode may be 0..2, the other three modes 0..1, and level kDecadeFlow through kHourFlow.
bool flow_options_valid(std::int32_t flow_mode, std::int32_t rat_hour_mode,
                        std::int32_t childhood_mode, std::int32_t month_numbering,
                        std::int32_t level) {
    return in_range(flow_mode, 0, 1) && in_range(rat_hour_mode, 0, 2) &&
           in_range(childhood_mode, 0, 1) && in_range(month_numbering, 0, 1) &&
           in_range(level, kDecadeFlow, kHourFlow);
}

FlowOptions flow_options(std::int32_t flow_mode, std::int32_t rat_hour_mode,
                         std::int32_t childhood_mode, std::int32_t month_numbering) {
    FlowOptions options = default_flow_options();
    options.flow_mode = low_byte(flow_mode);
    options.rat_hour_mode = rat_hour_mode;
    options.childhood_mode = low_byte(childhood_mode);
    options.month_numbering = low_byte(month_numbering);
    return options;
}

// The virtual age in the target year; an age beyond 32 bits becomes 0, which
// the small limit refuses like any other age below 1.
std::int32_t virtual_age(std::int32_t birth_year, std::int32_t target_year) {
    // Computed in 64 bits so the subtraction cannot overflow. Birth 1990 and target 2024 give 35,
    // while birth INT32_MIN and target INT32_MAX give a value beyond 32 bits, hence 0.
    const std::int64_t age = std::int64_t{target_year} - birth_year + 1;
    const bool fits = age >= std::numeric_limits<std::int32_t>::min() &&
                      age <= std::numeric_limits<std::int32_t>::max();
    return fits ? static_cast<std::int32_t>(age) : 0;
}

// The limit record carries no rat-hour segment, and the hourly flow of the zi
// hour needs one: the record's zi hour is read as the whole rat hour (segment
// 1), every other hour as no rat hour (segment 0).
std::uint8_t oracle_rat_segment(std::uint8_t hour_branch) {
    // Branch 0 gives kWholeRatHour; branch 6, for example, gives kNotRatHour.
    return hour_branch == 0 ? kWholeRatHour : kNotRatHour;
}

// The record's byte fields, each with the label of the flow that reads it.
struct OracleByteField {
    std::size_t index;
    const char* label;
};
// The month with its count, the day with its stem, and the hour branch with its stem. The years
// are kept whole and the leap flag r[15] is only compared with zero, so these six fields are the
// only ones checked.
constexpr OracleByteField kOracleByteFields[] = {
    {13, "oracle month"}, {14, "oracle month"}, {18, "oracle day"},
    {19, "oracle day"},   {22, "oracle hour"},  {23, "oracle hour"},
};

// A byte field beyond its byte is refused, not cut to its low eight bits.
void check_oracle_byte_fields(std::span<const std::int32_t> record) {
    for (const OracleByteField& field : kOracleByteFields) {
        // The first out-of-range field raises under its flow's label: r[18] = 300 raises under
        // "oracle day".
        if (!in_range(record[field.index], 0, 255)) {
            check_status(MORVEK_ERROR_INVALID_ARGUMENT, field.label);
        }
    }
}

// The facts a limit record r[0..24] states: years r[1] (birth) and r[2]
// (target), month r[13] with its count r[14] and leap flag r[15], day r[18],
// hour branch r[22]; no other field is read here.
FlowFacts oracle_record_facts(std::span<const std::int32_t> record) {
    FlowFacts facts;
    facts.effective_birth_year = record[1];
    facts.effective_target_year = record[2];
    facts.target_month = low_byte(record[13]);
    facts.target_month_sequence = low_byte(record[14]);
    facts.target_day = low_byte(record[18]);
    facts.target_hour_index = low_byte(record[22]);
    // Any nonzero value marks a leap month.
    facts.target_month_is_leap = record[15] != 0;
    return facts;
}

// The limits and flow coordinates of the record's facts, with the day stem
// r[19] and the hour stem r[23]; the first failure raises under its label.
void compute_oracle_flows(const NatalChart& chart, std::span<const std::int32_t> record,
                          FlowFacts& facts) {
    const std::array<Pillar, 4>& natal_pillars = chart.anchors.solar_pillars;
    const std::int32_t birth_year = facts.effective_birth_year;
    const std::int32_t target_year = facts.effective_target_year;
    // Each step raises before the next one runs. The month, day and hour steps read the results of
    // the steps before them, so this order cannot change.
    check_status(limit_for_year(chart, birth_year, target_year, 0, &facts.decade), "oracle decade");
    check_status(compute_small_limit(chart, natal_pillars[kYearPillar].branch,
                                     virtual_age(birth_year, target_year), &facts.small_limit),
                 "oracle small limit");
    check_status(yearly_flow(chart, target_year, &facts.year_flow), "oracle year");
    // Besides the record's month fields, the month flow takes the natal chart's effective lunar
    // month and the branch of its hour pillar.
    check_status(monthly_flow(chart, target_year, facts.target_month, facts.target_month_sequence,
                              facts.target_month_is_leap ? 1 : 0, chart.facts.effective_lunar_month,
                              natal_pillars[kHourPillar].branch, &facts.month_flow),
                 "oracle month");
    // The byte check above has kept r[19] and r[23] within 0..255 before they are narrowed.
    check_status(daily_flow(chart, facts.month_flow, facts.target_day, low_byte(record[19]),
                            &facts.day_flow),
                 "oracle day");
    check_status(hourly_flow(chart, facts.day_flow, low_byte(record[23]), facts.target_hour_index,
                             oracle_rat_segment(facts.target_hour_index), &facts.hour_flow),
                 "oracle hour");
}

const FlowLayer& layer_at(const NatalChartObject& object, std::int32_t layer) {
    const std::vector<FlowLayer>& layers = object.state.flow_layers;
    // The sign is tested first because a negative layer cast to size_t would wrap to a huge index.
    if (layer < 0 || static_cast<std::size_t>(layer) >= layers.size()) {
        throw py::index_error("flow layer is not present");
    }
    return layers[static_cast<std::size_t>(layer)];
}

}  // namespace

py::tuple chart_set_flow_calendar(NatalChartObject& object, py::handle calendar,
                                  const SplitJulianDate& instant,
                                  const CalendarDateTime& local_time, std::int32_t clock_mode,
                                  double longitude, std::int32_t flow_mode,
                                  std::int32_t rat_hour_mode, std::int32_t childhood_mode,
                                  std::int32_t month_numbering, std::int32_t level) {
    // Checked before anything is computed, so a bad option raises ValueError and leaves the object
    // unchanged.
    if (!flow_options_valid(flow_mode, rat_hour_mode, childhood_mode, month_numbering, level)) {
        throw py::value_error("invalid Ziwei flow options");
    }
    const ChartClock clock = make_chart_clock(clock_mode, longitude);
    const FlowOptions options =
        flow_options(flow_mode, rat_hour_mode, childhood_mode, month_numbering);
    const ChartFacts natal = flow_natal_facts(object.state.chart, object.leap_month_strategy);
    const CompiledTables& tables = object.context->tables();
    // The flow runs on a copy of the chart with no layers. If with_calendar_context throws, the
    // object's chart and layers stay as they were.
    ChartFlowState work{object.state.chart, {}};
    FlowFacts facts;
    auto apply = [&](const ChineseCalendarContext* context) {
        // A clock of mode kNoClock takes the local-time path; any other clock mode takes the
        // clocked path.
        return clock.mode == kNoClock
                   ? apply_flow_calendar_local(context, natal, instant, local_time, options,
                                               low_byte(level), tables, &work, &facts, nullptr)
                   : apply_flow_calendar_clocked(context, natal, instant, clock, options,
                                                 low_byte(level), tables, &work, &facts, nullptr);
    };
    const std::uint32_t word = with_calendar_context(calendar, "Ziwei set flow", apply);
    // The new layers replace the old ones as a whole; the object's chart is not touched.
    object.state.flow_layers = std::move(work.flow_layers);
    return py::make_tuple(flow_summary_to_dict(facts), word);
}

py::dict chart_oracle_limits(NatalChartObject& object, const IntListArgument& record_argument) {
    const std::span<const std::int32_t> record = record_argument.values();
    // A record of any other length, such as 24 items, raises before any field is read.
    if (record.size() != kOracleRecordLength) throw py::value_error("invalid limit oracle record");
    // Runs before oracle_record_facts so that no byte field outside 0..255 is narrowed.
    check_oracle_byte_fields(record);
    FlowFacts facts = oracle_record_facts(record);
    // Throws on the first failing flow, before replace_flow_layers touches the object's state.
    compute_oracle_flows(object.state.chart, record, facts);
    const auto positions = flow_positions(facts);
    check_status(replace_flow_layers(&object.state, positions, object.context->tables()),
                 "oracle layer");
    return flow_summary_to_dict(facts);
}

void chart_truncate_flow(NatalChartObject& object, std::int32_t first_removed_level) {
    // The levels from first_removed_level on are the ones truncate_flow_layers is asked to remove.
    if (!in_range(first_removed_level, kDecadeFlow, kHourFlow)) {
        throw py::value_error("first_removed_level must be a ZiweiFlowLevel");
    }
    check_status(truncate_flow_layers(&object.state, low_byte(first_removed_level)),
                 "ZiweiChart.truncate_flow");
}

std::size_t chart_flow_layer_count(const NatalChartObject& object) {
    return object.state.flow_layers.size();
}

int chart_flow_star_position(const NatalChartObject& object, std::int32_t layer, std::uint16_t star) {
    // The branch index is rebuilt from the layer on every call.
    std::vector<std::uint8_t> branches;
    check_status(flow_star_positions(layer_at(object, layer), &branches),
                 "ZiweiChart.flow_star_position");
    return branch_or_minus_one(star_branch(branches, star));
}

py::dict chart_flow_layer_summary(const NatalChartObject& object, std::int32_t layer) {
    // Copied before any Python object is made: making one may run a finalizer
    // that replaces the chart's flow layers.
    const FlowLayer& flow = layer_at(object, layer);
    const std::uint8_t level = flow.level;
    const std::uint8_t life_palace = flow.life_palace;
    const std::uint8_t stem = flow.coordinate_stem;
    const std::uint8_t branch = flow.coordinate_branch;
    const SihuaEntry transforms = flow.transforms;
    py::dict result;
    result["level"] = level;
    result["life_palace"] = life_palace;
    result["coordinate_stem"] = stem;
    result["coordinate_branch"] = branch;
    result["transforms"] = sihua_entry_to_dict(transforms);
    return result;
}

py::list chart_flow_palace_stars(const NatalChartObject& object, std::int32_t layer,
                                 std::uint8_t branch) {
    const FlowLayer& flow = layer_at(object, layer);
    return stars_in_branch(flow.palace_stars, branch, "branch must be from 0 through 11");
}

}  // namespace morvek::ziwei::bindings
