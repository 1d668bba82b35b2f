/*
 * Turns a non-zero status into the Python exception raised by morvek.errors._raise_for_status,
 * passing the operation label, the code, and its described name, message and category.
 */
#include "ziwei_astrology/bindings/status_check.hpp"

#include <pybind11/pybind11.h>

#include <stdexcept>

#include "morvek/status.hpp"

namespace py = pybind11;

namespace morvek::ziwei::bindings {

void check_status(std::int32_t status, const char* operation) {
    if (status == MORVEK_OK) {
        return;
    }
    const StatusDescription description = describe_status(status);
    py::module_ errors = py::module_::import("morvek.errors");
    errors.attr("_raise_for_status")(py::str(operation), status, py::str(description.name),
                                     py::str(description.message), description.category);
    // Reached only if the raiser returns normally; the call still fails.
    throw std::runtime_error("native status raiser returned without throwing");
}

}  // namespace morvek::ziwei::bindings
