#include "ziwei_astrology/bindings/calendar_context_runner.hpp"

#include <new>

#include "morvek/status.hpp"
#include "ziwei_astrology/bindings/status_check.hpp"
#include "ziwei_astrology/chart_records/value_range.hpp"
#include "ziwei_astrology/engine/calendar_bridge.hpp"

namespace py = pybind11;

namespace morvek::ziwei::bindings {
namespace {

// What the bridge is given: calls the ContextCallback at user_data. No
// exception crosses the base package's C frames: an allocation failure becomes
// -2 and anything else -3.
extern "C" std::int32_t invoke_calendar_callback(const ChineseCalendarContext* context,
                                                 void* user_data) {
    try {
        return (*static_cast<const ContextCallback*>(user_data))(context);
    } catch (const std::bad_alloc&) {
        return MORVEK_ERROR_OUT_OF_MEMORY;
    } catch (...) {
        return MORVEK_ERROR_INTERNAL;
    }
}

// The calendar's capsule method, called by a name made once: building the
// name per chart cost a third of the calendar protocol. The name is never
// released, so it outlives the interpreter's teardown of module statics.
py::object call_context_capsule_method(py::handle calendar) {
    static PyObject* method_name = nullptr;
    if (method_name == nullptr) {
        // Kept only once made: a failed first attempt is retried by the next call.
        method_name = PyUnicode_InternFromString("_core_context_capsule");
        if (method_name == nullptr) throw py::error_already_set();
    }
    PyObject* result = PyObject_CallMethodNoArgs(calendar.ptr(), method_name);
    if (result == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

}  // namespace

std::uint32_t with_calendar_context(py::handle calendar, const char* operation,
                                    ContextCallback callback) {
    const py::capsule capsule = call_context_capsule_method(calendar);
    const void* pointer = PyCapsule_GetPointer(capsule.ptr(), kCalendarContextCapsuleName);
    if (pointer == nullptr) {
        throw py::error_already_set();
    }
    const auto* context = static_cast<const ChineseCalendarContext*>(pointer);
    std::uint32_t word = 0;
    const std::int32_t status =
        calendar_bridge_with_context(context, &invoke_calendar_callback, &callback, &word);
    check_status(status, operation);
    return word;
}

ChartClock make_chart_clock(std::int32_t mode, double longitude) {
    if (!in_range(mode, kNoClock, kTrueSolarTime)) {
        throw py::value_error("invalid Ziwei clock mode");
    }
    return ChartClock{mode, longitude};
}

}  // namespace morvek::ziwei::bindings
