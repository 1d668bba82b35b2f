/*
 * Binds the natal chart. Two context members build a NatalChartObject, and the chart's read
 * members turn that chart into Python ints, lists and dicts. create_chart_calendar computes the
 * chart through a calendar context and returns it with the bridge word. create_chart takes the
 * calendar facts as a dict: it reads and checks them while holding the interpreter lock, then
 * computes the anchors and builds the chart with the lock released. The read members take the
 * object by const reference and reach the chart through chart_of. Each star read rebuilds a
 * star-to-branch index from the chart instead of keeping one.
 */
#include "ziwei_astrology/bindings/natal_chart_class.hpp"

#include <pybind11/stl.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "morvek/status.hpp"
#include "ziwei_astrology/bindings/calendar_context_runner.hpp"
#include "ziwei_astrology/bindings/cast_failure.hpp"
#include "ziwei_astrology/bindings/status_check.hpp"
#include "ziwei_astrology/chart_records/value_range.hpp"
#include "ziwei_astrology/engine/calendar_facts.hpp"
#include "ziwei_astrology/engine/chart_anchors.hpp"
#include "ziwei_astrology/engine/chart_clock.hpp"

namespace py = pybind11;

namespace morvek::ziwei::bindings {
namespace {

// create_chart reports a failure under the first label when computing the anchors fails, and under
// the second when building the chart fails.
constexpr char kComputeAnchorsLabel[] = "ZiweiContext.compute_anchors";
constexpr char kCreateChartLabel[] = "ZiweiContext.create_chart";

// Besides sequences, the iterables whose items a pillar list may come from.
bool is_accepted_iterable(py::handle object) {
    // PyObject_TypeCheck admits subclasses too. A generator or a set is none of these types and is
    // not a sequence either, so read_sequence_items refuses it.
    PyObject* const pointer = object.ptr();
    return PyObject_TypeCheck(pointer, &PyDictKeys_Type) ||
           PyObject_TypeCheck(pointer, &PyDictValues_Type) ||
           PyObject_TypeCheck(pointer, &PyDictItems_Type) ||
           PyObject_TypeCheck(pointer, &PyMap_Type) || PyObject_TypeCheck(pointer, &PyZip_Type);
}

// The bytes of a pillar sequence or accepted iterable, read by the items it
// holds, so that an endless one ends at the cap; the cast failure names the
// type the caller gave.
std::vector<std::uint8_t> pillar_bytes(py::handle pillars) {
    using Bytes = std::vector<std::uint8_t>;
    Bytes bytes;
    // Dict views, map and zip are read by iterating them; lists, tuples and other sequences go
    // through read_sequence_items. convert is true, so pybind11's implicit integer conversions
    // apply to each item.
    const bool read = is_accepted_iterable(pillars) ? read_iterated_items(pillars, true, &bytes)
                                                    : read_sequence_items(pillars, true, &bytes);
    // Raised for a non-sequence and for an item that does not fit a uint8_t, such as 256 or -1.
    if (!read) throw cast_failure<Bytes>(pillars);
    return bytes;
}

// Four packed pillars (stem x 16 + branch) from a sequence of four ints
// 0..255. RuntimeError (the cast failure) for anything else, ValueError "four
// pillars required" or "invalid pillar".
std::array<Pillar, 4> load_four_pillars(py::handle pillars) {
    const std::vector<std::uint8_t> bytes = pillar_bytes(pillars);
    if (bytes.size() != 4) throw py::value_error("four pillars required");
    std::array<Pillar, 4> result;
    for (std::size_t k = 0; k < 4; ++k) {
        // The high nibble is the stem and the low nibble the branch: the byte 91 (0x5B) gives stem
        // 5 and branch 11.
        const Pillar pillar{low_byte(bytes[k] >> 4), low_byte(bytes[k] & 0x0F)};
        if (!is_valid_pillar(pillar)) throw py::value_error("invalid pillar");
        result[k] = pillar;
    }
    return result;
}

// The facts a caller gives in a dict, read in a fixed key order.
ChartFacts facts_from_dict(const py::dict& facts, const SplitJulianDate& instant_utc,
                           const CalendarDateTime& virtual_time, std::uint8_t gender) {
    ChartFacts result;
    result.instant_utc = instant_utc;
    result.virtual_time = virtual_time;
    result.gender = gender;
    // A missing key raises KeyError from the lookup, and a value that does not fit its type raises
    // a cast error. Keys are read in the order written, so the first bad key decides which error
    // is raised.
    result.lunar_year = facts["lunar_year"].cast<std::int32_t>();
    // Not read from the dict: the group year always equals lunar_year here.
    result.lunar_group_year = result.lunar_year;
    result.lunar_month = facts["lunar_month"].cast<std::uint8_t>();
    result.lunar_day = facts["lunar_day"].cast<std::uint8_t>();
    // Stored as 1 or 0, whatever value of the dict was cast to true or false.
    result.lunar_is_leap = facts["lunar_is_leap"].cast<bool>() ? 1 : 0;
    result.lunar_month_name = facts["lunar_month_name"].cast<std::uint8_t>();
    result.effective_lunar_year = facts["effective_lunar_year"].cast<std::int32_t>();
    result.effective_lunar_month = facts["effective_lunar_month"].cast<std::uint8_t>();
    result.solar_day_from_previous_jie = facts["solar_day_from_previous_jie"].cast<std::uint16_t>();
    result.solar_pillars = load_four_pillars(facts["solar_pillars"]);
    result.lunar_pillars = load_four_pillars(facts["lunar_pillars"]);
    return result;
}

const NatalChart& chart_of(const NatalChartObject& object) { return object.state.chart; }

// The star's branch, kUnplaced when the chart does not place it.
std::uint8_t branch_of_star(const NatalChartObject& object, StarId star) {
    // The whole index is rebuilt on every call. A failure is reported under the star_position
    // label even when star_palace or brightness asked for it.
    std::vector<std::uint8_t> branches;
    check_status(build_star_branch_index(chart_of(object), &branches), "ZiweiChart.star_position");
    return star_branch(branches, star);
}

}  // namespace

py::tuple context_create_chart_calendar(const SharedContext& context, py::handle calendar,
                                        const SplitJulianDate& instant,
                                        const CalendarDateTime& local_time,
                                        std::int32_t clock_mode, double longitude,
                                        std::int32_t gender,
                                        const IntListArgument& birth_options) {
    // The birth options and the clock are parsed before gender is checked, so their errors are
    // raised first.
    const BirthOptions options = parse_birth_options(birth_options.values());
    const ChartClock clock = make_chart_clock(clock_mode, longitude);
    if (!in_range(gender, 0, 1)) throw py::value_error("invalid gender");
    // The object exists before the calendar run so that compute can build the chart in place, in
    // object->state.chart. kUpdateBureauNotSet records that modify has not yet set update_bureau.
    auto object = std::make_unique<NatalChartObject>(context.pointer, options.leap_month_strategy,
                                                     options.chart_options, kUpdateBureauNotSet);
    // Captures by reference and is used only within the with_calendar_context call below. A clock
    // of mode kNoClock is passed as null.
    auto compute = [&](const ChineseCalendarContext* calendar_context) {
        return compute_natal_chart(calendar_context, instant, local_time,
                                   clock.mode == kNoClock ? nullptr : &clock, low_byte(gender),
                                   options, context.pointer->tables(), &object->state.chart);
    };
    // The word with_calendar_context returns is handed back beside the chart.
    const std::uint32_t word = with_calendar_context(calendar, "Ziwei create chart", compute);
    return py::make_tuple(owning_object(std::move(object)), word);
}

// The anchors and the build run without the interpreter lock: they touch no
// Python object.
std::unique_ptr<NatalChartObject> context_create_chart(
    const SharedContext& context, const py::dict& facts, const SplitJulianDate& instant_utc,
    const CalendarDateTime& virtual_time, std::int32_t gender, std::int32_t /*rat_hour_mode*/,
    std::int32_t leap_month_strategy, std::int32_t chart_mode, std::int32_t wu_hu_dun_boundary,
    std::int32_t sihua_boundary, std::int32_t body_master_boundary) {
    // The byte forms are built before the range check, but the loop below throws before options,
    // birth or any narrowed value reaches the engine.
    const ChartOptions options{low_byte(wu_hu_dun_boundary), low_byte(sihua_boundary),
                               low_byte(body_master_boundary), low_byte(chart_mode)};
    const ChartFacts birth = facts_from_dict(facts, instant_utc, virtual_time, low_byte(gender));
    // Values beyond a byte are refused rather than wrapped into one; like the
    // engine's own refusals, after the dict has been read.
    for (std::int32_t value : {gender, leap_month_strategy, chart_mode, wu_hu_dun_boundary,
                               sihua_boundary, body_master_boundary}) {
        // rat_hour_mode is left out of this check because it is never used.
        if (!in_range(value, 0, 255)) check_status(MORVEK_ERROR_INVALID_ARGUMENT, kCreateChartLabel);
    }

    auto object = std::make_unique<NatalChartObject>(context.pointer, low_byte(leap_month_strategy),
                                                     options, kUpdateBureauNotSet);
    // status and label live outside the released block, so check_status runs after the lock is
    // taken back: raising a Python exception needs the lock.
    std::int32_t status = MORVEK_OK;
    const char* label = kComputeAnchorsLabel;
    {
        // Only pure computation runs here. The results go into object->state.chart, which no
        // Python code can reach before the object is returned.
        py::gil_scoped_release release;
        ChartAnchors anchors;
        std::uint8_t body_palace = 0;
        status = compute_anchors(birth, options, &anchors, &body_palace);
        if (status == MORVEK_OK) {
            // Switched only after the anchors succeed, so a build failure is reported under the
            // create_chart label.
            label = kCreateChartLabel;
            status = build_natal_chart(birth, anchors, body_palace, options,
                                       context.pointer->tables(), &object->state.chart);
        }
    }
    check_status(status, label);
    return object;
}

py::dict chart_placement(const NatalChartObject& object) {
    const NatalChart& chart = chart_of(object);
    py::dict result;
    result["input"] = casting_input_to_dict(placement_inputs(chart));
    result["overrides"] = input_overrides_to_dict(chart.overrides, object.update_bureau);
    result["life_palace_shift"] = chart.life_palace_shift;
    return result;
}

py::list chart_omitted_placements(const NatalChartObject& object) {
    return omitted_placements_to_list(chart_of(object).omitted_placements);
}

py::list chart_anchors(const NatalChartObject& object) {
    // Returns every byte of the struct's object representation, any padding included, in the
    // machine's byte order, one list item per byte.
    const ChartAnchors copied = copy_anchors(chart_of(object));
    std::array<std::uint8_t, sizeof(ChartAnchors)> bytes;
    std::memcpy(bytes.data(), &copied, bytes.size());
    py::list result;
    for (std::uint8_t byte : bytes) result.append(byte);
    return result;
}

py::dict chart_summary(const NatalChartObject& object) {
    const NatalChart& chart = chart_of(object);
    py::dict result;
    result["gender"] = chart.gender;
    result["bureau"] = chart.anchors.bureau;
    result["body_palace"] = chart.body_palace;
    result["life_master"] = chart.life_master;
    result["body_master"] = chart.body_master;
    result["transforms"] = sihua_entry_to_dict(chart.transforms);
    // pybind11/stl.h converts the stems container into a Python list.
    result["palace_stems"] = py::cast(chart.palace_stems);
    return result;
}

int chart_star_position(const NatalChartObject& object, std::uint16_t star) {
    // -1 when the chart does not place the star.
    return branch_or_minus_one(branch_of_star(object, star));
}

int chart_star_palace(const NatalChartObject& object, std::uint16_t star) {
    // The index of the star's branch among the chart's palace branches.
    return palace_index_of(chart_of(object).anchors.palace_branches, branch_of_star(object, star));
}

int chart_brightness(const NatalChartObject& object, std::uint16_t star) {
    return brightness_in_branch(object.context->tables(), star, branch_of_star(object, star),
                                "ZiweiChart.brightness");
}

py::list chart_palace_stars(const NatalChartObject& object, std::uint8_t branch) {
    return stars_in_branch(chart_of(object).palace_stars, branch, "branch must be from 0 through 11");
}

int chart_transform_mask(const NatalChartObject& object, std::uint16_t star) {
    return transform_mask_value(chart_of(object).transform_masks, star);
}

bool chart_has_transform(const NatalChartObject& object, std::uint16_t star, std::int32_t mark) {
    // Only mark is checked here, against 0 through kTransformMarkCount - 1; star goes to
    // transform_mask_has as given.
    if (!in_range(mark, 0, kTransformMarkCount - 1)) throw py::value_error("invalid Ziwei transform mark");
    return transform_mask_has(chart_of(object).transform_masks, mark, star);
}

}  // namespace morvek::ziwei::bindings
