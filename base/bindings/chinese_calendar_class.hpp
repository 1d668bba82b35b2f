#pragma once

#include <pybind11/pybind11.h>

namespace morvek::python {

// Registers ChineseCalendar: the Python owner of one Chinese-calendar context.
void bind_chinese_calendar(pybind11::module_& module);

}  // namespace morvek::python
