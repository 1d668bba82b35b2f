#include "ziwei_astrology/bindings/casting_chart_class.hpp"

#include <pybind11/stl.h>

#include "ziwei_astrology/bindings/natal_chart_class.hpp"

namespace py = pybind11;

namespace morvek::ziwei::bindings {
namespace {

// The casting as first made: `original` in a changed chart, else the chart itself.
const CastingChart& first_made(const CastingChart& chart) {
    return chart.original != nullptr ? *chart.original : chart;
}

std::uint8_t branch_of_star(const CastingChart& chart, std::uint16_t star) {
    return star < chart.star_branches.size() ? chart.star_branches[star] : kUnplaced;
}

py::dict summary(const CastingChartObject& object) {
    const CastingChart& chart = object.chart;
    const CastingChart& original = first_made(chart);
    py::dict result;
    result["input"] = casting_input_to_dict(chart.input);
    result["original_input"] = casting_input_to_dict(original.input);
    result["overrides"] = input_overrides_to_dict(chart.overrides, object.update_bureau);
    result["index"] = py::none();
    if (chart.casting_number != kNoCastingNumber) result["index"] = chart.casting_number;
    result["number"] = py::str(chart.number_text);
    result["method"] = chart.method;
    result["gender"] = chart.gender;
    result["chart_mode"] = chart.chart_mode;
    result["bureau"] = chart.bureau;
    result["original_bureau"] = original.bureau;
    result["body_palace"] = chart.body_palace;
    result["ziwei"] = chart.ziwei;
    result["tianfu"] = chart.tianfu;
    result["life_master"] = chart.life_master;
    result["body_master"] = chart.body_master;
    result["year_transform_stem"] = chart.year_transform_stem;
    result["transforms"] = sihua_entry_to_dict(chart.transforms);
    result["update_bureau"] = chart.update_bureau;
    result["life_palace_shift"] = chart.life_palace_shift;
    result["palace_branches"] = py::cast(chart.palace_branches);
    result["palace_stems"] = py::cast(chart.palace_stems);
    return result;
}

py::list omitted_placements(const CastingChartObject& object) {
    return omitted_placements_to_list(object.chart.omitted_placements);
}

int star_position(const CastingChartObject& object, std::uint16_t star) {
    const std::uint8_t branch = branch_of_star(object.chart, star);
    return branch == kUnplaced ? -1 : branch;
}

int star_palace(const CastingChartObject& object, std::uint16_t star) {
    return palace_index_of(object.chart.palace_branches, branch_of_star(object.chart, star));
}

int brightness(const CastingChartObject& object, std::uint16_t star) {
    const std::uint8_t branch = branch_of_star(object.chart, star);
    if (branch == kUnplaced) return -1;
    return brightness_in_branch(object.context.tables(), star, branch, "CastingChart.brightness");
}

py::list palace_stars(const CastingChartObject& object, std::int32_t branch) {
    if (branch < 0 || branch > 11) throw py::value_error("branch must be 0..11");
    return star_ids_in(object.chart.palace_stars[branch]);
}

int transform_mask(const CastingChartObject& object, std::uint16_t star) {
    return transform_mask_value(object.chart.transform_masks, star);
}

}  // namespace

void define_casting_summary(CastingChartClass& casting_class) {
    casting_class.def("summary", &summary);
}

void define_casting_omitted_placements(CastingChartClass& casting_class) {
    casting_class.def("omitted_placements", &omitted_placements);
}

void define_casting_star_position(CastingChartClass& casting_class) {
    casting_class.def("star_position", &star_position);
}

void define_casting_star_palace(CastingChartClass& casting_class) {
    casting_class.def("star_palace", &star_palace);
}

void define_casting_brightness(CastingChartClass& casting_class) {
    casting_class.def("brightness", &brightness);
}

void define_casting_palace_stars(CastingChartClass& casting_class) {
    casting_class.def("palace_stars", &palace_stars);
}

void define_casting_transform_mask(CastingChartClass& casting_class) {
    casting_class.def("transform_mask", &transform_mask);
}

}  // namespace morvek::ziwei::bindings
