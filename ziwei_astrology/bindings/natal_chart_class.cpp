#include "ziwei_astrology/bindings/natal_chart_class.hpp"

#include <pybind11/stl.h>

#include <cstring>
#include <utility>

#include "morvek/status.hpp"
#include "morvek/time_types.hpp"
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

constexpr char kComputeAnchorsLabel[] = "ZiweiContext.compute_anchors";
constexpr char kCreateChartLabel[] = "ZiweiContext.create_chart";

std::uint8_t byte_of(std::int32_t value) { return static_cast<std::uint8_t>(value); }

// Besides sequences, the iterables whose items a pillar list may come from.
bool is_accepted_iterable(py::handle object) {
    PyObject* const pointer = object.ptr();
    return PyObject_TypeCheck(pointer, &PyDictKeys_Type) ||
           PyObject_TypeCheck(pointer, &PyDictValues_Type) ||
           PyObject_TypeCheck(pointer, &PyDictItems_Type) ||
           PyObject_TypeCheck(pointer, &PyMap_Type) || PyObject_TypeCheck(pointer, &PyZip_Type);
}

// The bytes of a pillar sequence. An accepted iterable is read into a list
// first; its cast failure still names the type the caller gave.
std::vector<std::uint8_t> pillar_bytes(py::handle pillars) {
    using Bytes = std::vector<std::uint8_t>;
    if (!is_accepted_iterable(pillars)) return pillars.cast<Bytes>();
    const py::list items(py::reinterpret_borrow<py::object>(pillars));
    try {
        return items.cast<Bytes>();
    } catch (const py::cast_error&) {
        throw cast_failure<Bytes>(pillars);
    }
}

// The facts a caller gives in a dict, read in a fixed key order.
ChartFacts facts_from_dict(const py::dict& facts, const SplitJulianDate& instant_utc,
                           const CalendarDateTime& virtual_time, std::uint8_t gender) {
    ChartFacts result;
    result.instant_utc = instant_utc;
    result.virtual_time = virtual_time;
    result.gender = gender;
    result.lunar_year = facts["lunar_year"].cast<std::int32_t>();
    result.lunar_group_year = result.lunar_year;
    result.lunar_month = facts["lunar_month"].cast<std::uint8_t>();
    result.lunar_day = facts["lunar_day"].cast<std::uint8_t>();
    result.lunar_is_leap = facts["lunar_is_leap"].cast<bool>() ? 1 : 0;
    result.lunar_month_name = facts["lunar_month_name"].cast<std::uint8_t>();
    result.effective_lunar_year = facts["effective_lunar_year"].cast<std::int32_t>();
    result.effective_lunar_month = facts["effective_lunar_month"].cast<std::uint8_t>();
    result.solar_day_from_previous_jie = facts["solar_day_from_previous_jie"].cast<std::uint16_t>();
    result.solar_pillars = load_four_pillars(facts["solar_pillars"]);
    result.lunar_pillars = load_four_pillars(facts["lunar_pillars"]);
    return result;
}

// rat_hour_mode is taken but has no effect: the dict already carries the
// calendar facts.
std::unique_ptr<NatalChartObject> create_chart(
    const ZiweiContext& context, const py::dict& facts, const SplitJulianDate& instant_utc,
    const CalendarDateTime& virtual_time, std::int32_t gender, std::int32_t /*rat_hour_mode*/,
    std::int32_t leap_month_strategy, std::int32_t chart_mode, std::int32_t wu_hu_dun_boundary,
    std::int32_t sihua_boundary, std::int32_t body_master_boundary) {
    const ChartOptions options{byte_of(wu_hu_dun_boundary), byte_of(sihua_boundary),
                               byte_of(body_master_boundary), byte_of(chart_mode)};
    const ChartFacts birth = facts_from_dict(facts, instant_utc, virtual_time, byte_of(gender));
    // Values beyond a byte are refused rather than wrapped into one; like the
    // engine's own refusals, after the dict has been read.
    for (std::int32_t value : {gender, leap_month_strategy, chart_mode, wu_hu_dun_boundary,
                               sihua_boundary, body_master_boundary}) {
        if (!in_range(value, 0, 255)) check_status(MORVEK_ERROR_INVALID_ARGUMENT, kCreateChartLabel);
    }

    NatalChart chart;
    std::int32_t status = MORVEK_OK;
    const char* label = kComputeAnchorsLabel;
    {
        py::gil_scoped_release release;
        ChartAnchors anchors;
        std::uint8_t body_palace = 0;
        status = compute_anchors(birth, options, &anchors, &body_palace);
        if (status == MORVEK_OK) {
            label = kCreateChartLabel;
            status = build_natal_chart(birth, anchors, body_palace, options, context.tables(), &chart);
        }
    }
    check_status(status, label);
    return std::make_unique<NatalChartObject>(context, byte_of(leap_month_strategy), options,
                                              kUpdateBureauNotSet, std::move(chart));
}

// (new chart, bridge word).
py::tuple create_chart_calendar(const ZiweiContext& context, py::handle calendar,
                                const SplitJulianDate& instant, const CalendarDateTime& local_time,
                                std::int32_t clock_mode, double longitude, std::int32_t gender,
                                const std::vector<std::int32_t>& birth_options) {
    const BirthOptions options = parse_birth_options(birth_options);
    const ChartClock clock = make_chart_clock(clock_mode, longitude);
    if (!in_range(gender, 0, 1)) throw py::value_error("invalid gender");
    NatalChart chart;
    auto compute = [&](const ChineseCalendarContext* calendar_context) {
        return compute_natal_chart(calendar_context, instant, local_time,
                                   clock.mode == kNoClock ? nullptr : &clock, byte_of(gender),
                                   options, context.tables(), &chart);
    };
    const std::uint32_t word = with_calendar_context(calendar, "Ziwei create chart", compute);
    auto object = std::make_unique<NatalChartObject>(context, options.leap_month_strategy,
                                                     options.chart_options, kUpdateBureauNotSet,
                                                     std::move(chart));
    return py::make_tuple(py::cast(std::move(object)), word);
}

const NatalChart& chart_of(const NatalChartObject& object) { return object.state.chart; }

// The star's branch, kUnplaced when the chart does not place it.
std::uint8_t branch_of_star(const NatalChartObject& object, StarId star) {
    std::vector<std::uint8_t> branches;
    check_status(build_star_branch_index(chart_of(object), &branches), "ZiweiChart.star_position");
    return star < branches.size() ? branches[star] : kUnplaced;
}

int star_position(const NatalChartObject& object, std::uint16_t star) {
    const std::uint8_t branch = branch_of_star(object, star);
    return branch == kUnplaced ? -1 : branch;
}

int star_palace(const NatalChartObject& object, std::uint16_t star) {
    return palace_index_of(chart_of(object).anchors.palace_branches, branch_of_star(object, star));
}

int brightness(const NatalChartObject& object, std::uint16_t star) {
    const std::uint8_t branch = branch_of_star(object, star);
    if (branch == kUnplaced) return -1;
    return brightness_in_branch(object.context.tables(), star, branch, "ZiweiChart.brightness");
}

py::list palace_stars(const NatalChartObject& object, std::uint8_t branch) {
    if (branch > 11) throw py::value_error("branch must be from 0 through 11");
    return star_ids_in(chart_of(object).palace_stars[branch]);
}

py::list anchors(const NatalChartObject& object) {
    const ChartAnchors copied = copy_anchors(chart_of(object));
    std::array<std::uint8_t, sizeof(ChartAnchors)> bytes;
    std::memcpy(bytes.data(), &copied, bytes.size());
    py::list result;
    for (std::uint8_t byte : bytes) result.append(byte);
    return result;
}

int transform_mask(const NatalChartObject& object, std::uint16_t star) {
    return transform_mask_value(chart_of(object).transform_masks, star);
}

bool has_transform(const NatalChartObject& object, std::uint16_t star, std::int32_t mark) {
    if (!in_range(mark, 0, kTransformMarkCount - 1)) throw py::value_error("invalid Ziwei transform mark");
    return transform_mask_has(chart_of(object).transform_masks, mark, star);
}

py::list omitted_placements(const NatalChartObject& object) {
    return omitted_placements_to_list(chart_of(object).omitted_placements);
}

py::dict placement(const NatalChartObject& object) {
    const NatalChart& chart = chart_of(object);
    py::dict result;
    result["input"] = casting_input_to_dict(placement_inputs(chart));
    result["overrides"] = input_overrides_to_dict(chart.overrides, object.update_bureau);
    result["life_palace_shift"] = chart.life_palace_shift;
    return result;
}

py::dict summary(const NatalChartObject& object) {
    const NatalChart& chart = chart_of(object);
    py::dict result;
    result["gender"] = chart.gender;
    result["bureau"] = chart.anchors.bureau;
    result["body_palace"] = chart.body_palace;
    result["life_master"] = chart.life_master;
    result["body_master"] = chart.body_master;
    result["transforms"] = sihua_entry_to_dict(chart.transforms);
    result["palace_stems"] = py::cast(chart.palace_stems);
    return result;
}

}  // namespace

void define_context_create_chart_calendar(ContextClass& context_class) {
    context_class.def("create_chart_calendar", &create_chart_calendar);
}

void define_context_create_chart(ContextClass& context_class) {
    context_class.def("create_chart", &create_chart, py::arg("facts"), py::arg("instant_utc"),
                      py::arg("virtual_time"), py::arg("gender"), py::arg("rat_hour_mode") = 0,
                      py::arg("leap_month_strategy") = 2, py::arg("chart_mode") = 0,
                      py::arg("wu_hu_dun_boundary") = 1, py::arg("sihua_boundary") = 1,
                      py::arg("body_master_boundary") = 1);
}

void define_chart_placement(NatalChartClass& chart_class) { chart_class.def("placement", &placement); }

void define_chart_omitted_placements(NatalChartClass& chart_class) {
    chart_class.def("omitted_placements", &omitted_placements);
}

void define_chart_anchors(NatalChartClass& chart_class) { chart_class.def("anchors", &anchors); }

void define_chart_summary(NatalChartClass& chart_class) { chart_class.def("summary", &summary); }

void define_chart_star_position(NatalChartClass& chart_class) {
    chart_class.def("star_position", &star_position);
}

void define_chart_star_palace(NatalChartClass& chart_class) {
    chart_class.def("star_palace", &star_palace);
}

void define_chart_brightness(NatalChartClass& chart_class) {
    chart_class.def("brightness", &brightness);
}

void define_chart_palace_stars(NatalChartClass& chart_class) {
    chart_class.def("palace_stars", &palace_stars);
}

void define_chart_transform_mask(NatalChartClass& chart_class) {
    chart_class.def("transform_mask", &transform_mask);
}

void define_chart_has_transform(NatalChartClass& chart_class) {
    chart_class.def("has_transform", &has_transform);
}

BirthOptions parse_birth_options(const std::vector<std::int32_t>& values) {
    if (values.size() != 6) throw py::value_error("six birth options required");
    // List order: rat hour mode, leap-month strategy, chart mode, then the three boundaries.
    constexpr std::int32_t kHighest[6] = {2, 2, 2, 1, 1, 1};
    for (std::size_t k = 0; k < 6; ++k) {
        if (!in_range(values[k], 0, kHighest[k])) throw py::value_error("invalid Ziwei birth option");
    }
    BirthOptions options;
    options.rat_hour_mode = values[0];
    options.leap_month_strategy = byte_of(values[1]);
    options.chart_options = ChartOptions{byte_of(values[3]), byte_of(values[4]), byte_of(values[5]),
                                         byte_of(values[2])};
    return options;
}

std::array<Pillar, 4> load_four_pillars(py::handle pillars) {
    const std::vector<std::uint8_t> bytes = pillar_bytes(pillars);
    if (bytes.size() != 4) throw py::value_error("four pillars required");
    std::array<Pillar, 4> result;
    for (std::size_t k = 0; k < 4; ++k) {
        const Pillar pillar{byte_of(bytes[k] >> 4), byte_of(bytes[k] & 0x0F)};
        if (!is_valid_pillar(pillar)) throw py::value_error("invalid pillar");
        result[k] = pillar;
    }
    return result;
}

py::list star_ids_in(const DynamicBitset& stars) {
    py::list result;
    for (std::uint64_t star = 0; star < stars.size(); ++star) {
        if (stars.test(star)) result.append(star);
    }
    return result;
}

int palace_index_of(const std::array<std::uint8_t, 12>& palace_branches, std::uint8_t branch) {
    for (int palace = 0; branch != kUnplaced && palace < 12; ++palace) {
        if (palace_branches[palace] == branch) return palace;
    }
    return -1;
}

int brightness_in_branch(const CompiledTables& tables, StarId star, std::uint8_t branch,
                         const char* operation) {
    std::int8_t level = -1;
    check_status(tables.brightness(star, branch, &level), operation);
    return level;
}

py::dict sihua_entry_to_dict(const SihuaEntry& transforms) {
    py::dict result;
    result["lu"] = transforms.lu;
    result["quan"] = transforms.quan;
    result["ke"] = transforms.ke;
    result["ji"] = transforms.ji;
    return result;
}

py::list omitted_placements_to_list(const std::vector<OmittedPlacement>& omitted) {
    py::list result;
    for (const OmittedPlacement& placement : omitted) {
        py::list missing;
        for (RuleInputSource source : placement.missing_inputs) {
            missing.append(static_cast<int>(source));
        }
        py::dict entry;
        entry["star_id"] = placement.star_id;
        entry["missing_inputs"] = missing;
        result.append(entry);
    }
    return result;
}

py::dict casting_input_to_dict(const CastingInput& input) {
    py::dict result;
    result["year_stem"] = input.year_stem;
    result["year_branch"] = input.year_branch;
    result["month"] = input.month;
    result["day"] = input.day;
    result["hour_branch"] = input.hour_branch;
    return result;
}

py::dict input_overrides_to_dict(const InputOverrides& overrides, std::int32_t update_bureau) {
    py::dict result;
    const std::pair<const char*, std::int32_t> fields[] = {
        {"year_stem", overrides.year_stem}, {"year_branch", overrides.year_branch},
        {"month", overrides.month},         {"day", overrides.day},
        {"hour_branch", overrides.hour_branch},
    };
    for (const auto& [key, value] : fields) {
        result[key] = py::none();
        if (value != kNotOverridden) result[key] = value;
    }
    result["update_bureau"] = py::none();
    if (update_bureau != kUpdateBureauNotSet) result["update_bureau"] = py::bool_(update_bureau != 0);
    return result;
}

}  // namespace morvek::ziwei::bindings
