// _ziwei_binding_probe: a test-only module over the binding sources, for the
// pieces that the public module reaches only through its members.
#include <pybind11/pybind11.h>

#include <string>

#include "morvek/calendar_api.hpp"
#include "ziwei_astrology/bindings/calendar_context_runner.hpp"
#include "ziwei_astrology/bindings/module_body.hpp"
#include "ziwei_astrology/bindings/status_check.hpp"
#include "ziwei_astrology/engine/calendar_bridge.hpp"

namespace py = pybind11;
using namespace morvek;
using namespace morvek::ziwei;

namespace {

// A bridge whose context run writes a chosen word and returns a chosen status
// without calling back, and otherwise forwards to the base package's table.
CalendarApi scripted_table;
// Read by scripted_with_context and set by install_scripted_bridge, so a later install changes
// what every later run sees.
std::uint32_t scripted_word = 0;
std::int32_t scripted_status = 0;

// Replaces the table's with_context entry. It ignores the context, the callback and its user data,
// so the callback never runs.
std::int32_t scripted_with_context(const chinese_calendar::ChineseCalendarContext*,
                                   CalendarCallback, void*, std::uint32_t* word) {
    *word = scripted_word;
    return scripted_status;
}

void install_scripted_bridge(std::uint32_t word, std::int32_t status) {
    bindings::install_base_calendar_api();
    // Copies the table that the base install just put in place, so every other entry still
    // forwards, and then swaps only with_context.
    scripted_table = calendar_table();
    scripted_table.with_context = &scripted_with_context;
    scripted_word = word;
    scripted_status = status;
    // Installs the address of the file-scope table, which stays valid while the module is loaded.
    install_calendar_api(&scripted_table);
}

std::uint32_t run_returning(py::handle calendar, const std::string& operation,
                            std::int32_t status) {
    // The callback ignores its context and returns the chosen status to the bridge.
    auto callback = [status](const chinese_calendar::ChineseCalendarContext*) { return status; };
    return bindings::with_calendar_context(calendar, operation.c_str(), callback);
}

std::uint32_t run_throwing(py::handle calendar, bool out_of_memory) {
    // invoke_calendar_callback maps bad_alloc to MORVEK_ERROR_OUT_OF_MEMORY and any other
    // exception to MORVEK_ERROR_INTERNAL, so the two branches probe both mappings.
    auto callback = [out_of_memory](const chinese_calendar::ChineseCalendarContext*) -> std::int32_t {
        if (out_of_memory) {
            throw std::bad_alloc();
        }
        throw std::logic_error("callback failure");
    };
    return bindings::with_calendar_context(calendar, "probe run", callback);
}

}  // namespace

// Exposes each binding piece on its own, so tests can reach check_status, the context runner and
// clock building without making a chart.
PYBIND11_MODULE(_ziwei_binding_probe, module) {
    module.def("install_base_calendar_api", &bindings::install_base_calendar_api);
    module.def("install_scripted_bridge", &install_scripted_bridge);
    module.def("check_status", [](std::int32_t status, const std::string& operation) {
        bindings::check_status(status, operation.c_str());
    });
    module.def("run_returning", &run_returning);
    module.def("run_throwing", &run_throwing);
    module.def("make_chart_clock", [](std::int32_t mode, double longitude) {
        const ChartClock clock = bindings::make_chart_clock(mode, longitude);
        // Returned as a tuple of mode and longitude so that a test can check both fields.
        return py::make_tuple(clock.mode, clock.longitude);
    });
}
