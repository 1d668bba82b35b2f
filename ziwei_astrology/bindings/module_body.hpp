#pragma once

#include <pybind11/pybind11.h>

namespace morvek::ziwei::bindings {

inline constexpr char kModuleDoc[] = "Direct pybind11 bindings for the optional Morvek Ziwei extension";

// Imports morvek._native, checks the header of its calendar table and keeps
// the table for the life of the process. Raises ImportError-worthy failures.
void install_base_calendar_api();

// The module body: docstring, calendar table, then the module functions and
// the classes in their registration order.
void define_module(pybind11::module_ module);

}  // namespace morvek::ziwei::bindings
