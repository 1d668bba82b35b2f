/*
 * Turns a non-zero status into a Python exception, raised by morvek.errors._raise_for_status from
 * the status's code, name, message and category.
 */
#include "bindings/status_errors.hpp"

#include <pybind11/pybind11.h>

#include <stdexcept>

#include "morvek/status.hpp"

namespace py = pybind11;

namespace morvek::python {

void raise_for_status(const char* operation, std::int32_t status) {
    if (status == MORVEK_OK) {
        return;
    }
    const StatusDescription description = describe_status(status);
    py::module_::import("morvek.errors")
        .attr("_raise_for_status")(operation, status, description.name, description.message,
                                   description.category);
    // This is reached only if that function returns instead of raising, and it keeps callers from
    // carrying on as if the call succeeded.
    throw std::runtime_error("morvek.errors._raise_for_status returned without raising");
}

}  // namespace morvek::python
