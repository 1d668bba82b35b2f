// The module functions clock_time and step_clock: the chart clock for Python,
// converting between an instant and its chart time and stepping both.
#pragma once

#include <pybind11/pybind11.h>

namespace morvek::ziwei::bindings {

// In their registration order.
void define_clock_time(pybind11::module_& module);
void define_step_clock(pybind11::module_& module);

}  // namespace morvek::ziwei::bindings
