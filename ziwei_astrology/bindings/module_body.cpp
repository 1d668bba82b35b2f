#include "ziwei_astrology/bindings/module_body.hpp"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "morvek/calendar_api.hpp"
#include "ziwei_astrology/engine/calendar_bridge.hpp"

namespace py = pybind11;

namespace morvek::ziwei::bindings {
namespace {

bool header_matches(const void* table) {
    std::uint32_t version = 0;
    std::uint64_t size = 0;
    std::memcpy(&version, table, sizeof version);
    std::memcpy(&size, static_cast<const unsigned char*>(table) + 8, sizeof size);
    return version == kCalendarApiVersion && size == kCalendarApiSize;
}

}  // namespace

void install_base_calendar_api() {
    const py::module_ native = py::module_::import("morvek._native");
    const py::capsule capsule = native.attr("_CALENDAR_API");
    const void* table = PyCapsule_GetPointer(capsule.ptr(), kCalendarApiCapsuleName);
    if (table == nullptr) {
        throw py::error_already_set();
    }
    if (!header_matches(table)) {
        throw std::runtime_error("incompatible Morvek calendar bridge; upgrade the base package");
    }
    install_calendar_api(static_cast<const CalendarApi*>(table));
}

void define_module(py::module_ module) {
    module.attr("__doc__") = kModuleDoc;
    install_base_calendar_api();
}

}  // namespace morvek::ziwei::bindings
