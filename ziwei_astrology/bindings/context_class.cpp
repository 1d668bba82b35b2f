#include "ziwei_astrology/bindings/context_class.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "ziwei_astrology/bindings/catalog_class.hpp"
#include "ziwei_astrology/catalog/json_rule_module.hpp"
#include "ziwei_astrology/catalog/rule_set.hpp"

namespace py = pybind11;

namespace morvek::ziwei::bindings {
namespace {

void read_option_name(const py::dict& selection, const char* key, std::string& field) {
    const py::object value = selection.attr("get")(key);
    if (!value.is_none()) field = value.cast<std::string>();
}

// Anything but a dict goes through dict() first, so a list of pairs works.
void read_option_map(const py::dict& selection, const char* key,
                     std::unordered_map<std::string, std::string>& field) {
    const py::object value = selection.attr("get")(key);
    if (value.is_none()) return;
    const py::dict entries(value);
    for (const auto& [entry_key, option] : entries) {
        field.insert_or_assign(entry_key.cast<std::string>(), option.cast<std::string>());
    }
}

// The five option names, then the three maps, each read with the dict's `get`;
// None leaves a field empty.
OptionSelection selection_from_dict(const py::dict& selection) {
    OptionSelection options;
    read_option_name(selection, "placement_default", options.placement_default);
    read_option_name(selection, "brightness_default", options.brightness_default);
    read_option_name(selection, "sihua_default", options.sihua_default);
    read_option_name(selection, "masters", options.masters);
    read_option_name(selection, "longevity", options.longevity);
    read_option_map(selection, "placement", options.placement);
    read_option_map(selection, "brightness", options.brightness);
    read_option_map(selection, "sihua", options.sihua);
    return options;
}

// The six texts of one module dict by subscript, in this order; each value
// goes through the string conversion.
JsonRuleModuleSource module_source(py::handle item) {
    static constexpr std::pair<const char*, std::string JsonRuleModuleSource::*> kFields[] = {
        {"label", &JsonRuleModuleSource::label},
        {"stars_json", &JsonRuleModuleSource::stars_json},
        {"brightness_json", &JsonRuleModuleSource::brightness_json},
        {"sihua_json", &JsonRuleModuleSource::sihua_json},
        {"flow_json", &JsonRuleModuleSource::flow_json},
        {"masters_json", &JsonRuleModuleSource::masters_json},
    };
    const auto module = py::reinterpret_borrow<py::object>(item);
    JsonRuleModuleSource source;
    for (const auto& [key, field] : kFields) source.*field = module[key].cast<std::string>();
    return source;
}

// The list's items as they stand now, each held by the tuple. Reading a module
// runs Python code (a dict's __getitem__, a value's __str__) that may shrink
// or grow the list and free the array its items live in.
py::tuple items_of(const py::list& list) {
    PyObject* items = PyList_AsTuple(list.ptr());
    if (items == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::tuple>(items);
}

// Each item of the list as it was on entry is read and compiled whole before
// the next is touched; a repeated label is refused as the module joins the set.
ZiweiRuleSet rule_set_from_modules(const py::list& modules) {
    ZiweiRuleSet rule_set;
    for (const py::handle item : items_of(modules)) {
        rule_set = rule_set.with_module(compile_json_rule_module(module_source(item)));
    }
    return rule_set;
}

}  // namespace

std::shared_ptr<ZiweiContext> make_context_object(const py::capsule& catalog,
                                                  const py::dict& selection,
                                                  const py::list& modules) {
    const OpenedCatalog opened = open_catalog_capsule(catalog);
    const OptionSelection options = selection_from_dict(selection);
    const ZiweiRuleSet rule_set = rule_set_from_modules(modules);
    return std::make_shared<ZiweiContext>(live_catalog(opened).create_context(options, rule_set));
}

py::dict context_star_metadata(const ZiweiContext& context, StarId id) {
    const StarEntry& star = context.registry().at(id);
    py::dict row;
    row["id"] = id;
    row["key"] = py::str(star.key);
    row["category"] = static_cast<int>(star.category);
    row["is_natal"] = star.is_natal;
    return row;
}

std::uint64_t context_generation(const ZiweiContext& context) { return context.generation(); }

std::uint64_t context_star_count(const ZiweiContext& context) { return context.registry().size(); }

int context_find_star(const ZiweiContext& context, const TextArgument& key) {
    StarId id = kNoStar;
    return context.registry().find(key.utf8, &id) ? static_cast<int>(id) : -1;
}

}  // namespace morvek::ziwei::bindings
