/*
 * Binds SplitJulianDate and CalendarDateTime as Python classes with keyword constructors,
 * read-write fields, field-wise equality and a repr written as a constructor call. Each class gets
 * give_own_layout, then define_init with a maker function, then its members, then define_pickling.
 * The argument function passed to define_pickling returns the maker's parameters in the maker's
 * order, so an unpickled object is rebuilt by calling the class with that tuple.
 */
#include "bindings/value_types.hpp"

#include <string>

#include "bindings/common_base.hpp"
#include "bindings/pickling.hpp"

namespace py = pybind11;

namespace morvek::python {
namespace {

// Python's float repr is the shortest text that reads back as the same double. std::to_string
// would print six decimals, so 1e-9 would become 0.000000.
std::string float_repr(double value) { return py::repr(py::float_(value)).cast<std::string>(); }

std::string split_julian_date_repr(const SplitJulianDate& value) {
    return "SplitJulianDate(day=" + std::to_string(value.day) +
           ", fraction=" + float_repr(value.fraction) + ")";
}

std::string calendar_date_time_repr(const CalendarDateTime& value) {
    return "CalendarDateTime(year=" + std::to_string(value.year) +
           ", month=" + std::to_string(value.month) + ", day=" + std::to_string(value.day) +
           ", hour=" + std::to_string(value.hour) + ", minute=" + std::to_string(value.minute) +
           ", second=" + float_repr(value.second) + ")";
}

SplitJulianDate make_split_julian_date(std::int64_t day, double fraction) {
    return SplitJulianDate{day, fraction};
}

CalendarDateTime make_calendar_date_time(std::int32_t year, std::int32_t month, std::int32_t day,
                                         std::int32_t hour, std::int32_t minute, double second) {
    return CalendarDateTime{year, month, day, hour, minute, second};
}

bool same_instant_fields(const SplitJulianDate& a, const SplitJulianDate& b) {
    return a.day == b.day && a.fraction == b.fraction;
}

bool same_civil_fields(const CalendarDateTime& a, const CalendarDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

// Both pickle and copy field for field, a finite double bit for bit (its
// repr, which protocol 0 writes, reads back as the same double; a NaN comes
// back a NaN, its sign and payload kept from protocol 1 on).
py::tuple split_julian_date_arguments(const SplitJulianDate& value) {
    return py::make_tuple(value.day, value.fraction);
}

// The tuple's order must stay that of make_calendar_date_time's parameters, or unpickling would
// put each value into the wrong field.
py::tuple calendar_date_time_arguments(const CalendarDateTime& value) {
    return py::make_tuple(value.year, value.month, value.day, value.hour, value.minute,
                          value.second);
}

}  // namespace

void bind_value_types(py::module_& module) {
    py::class_<SplitJulianDate> split_julian_date(module, "SplitJulianDate");
    give_own_layout(split_julian_date);
    define_init(split_julian_date, &make_split_julian_date, py::arg("day") = 0,
                py::arg("fraction") = 0.0);
    split_julian_date
        .def_readwrite("day", &SplitJulianDate::day)
        .def_readwrite("fraction", &SplitJulianDate::fraction)
        .def("__eq__", &same_instant_fields, py::is_operator())
        .def("__repr__", &split_julian_date_repr);
    define_pickling<SplitJulianDate, &split_julian_date_arguments>(split_julian_date);

    py::class_<CalendarDateTime> calendar_date_time(module, "CalendarDateTime");
    give_own_layout(calendar_date_time);
    // Only the time fields default, so CalendarDateTime(2000, 1, 1) is midnight and omitting year,
    // month or day is a TypeError.
    define_init(calendar_date_time, &make_calendar_date_time, py::arg("year"), py::arg("month"),
                py::arg("day"), py::arg("hour") = 0, py::arg("minute") = 0, py::arg("second") = 0.0);
    calendar_date_time
        .def_readwrite("year", &CalendarDateTime::year)
        .def_readwrite("month", &CalendarDateTime::month)
        .def_readwrite("day", &CalendarDateTime::day)
        .def_readwrite("hour", &CalendarDateTime::hour)
        .def_readwrite("minute", &CalendarDateTime::minute)
        .def_readwrite("second", &CalendarDateTime::second)
        .def("__eq__", &same_civil_fields, py::is_operator())
        .def("__repr__", &calendar_date_time_repr);
    define_pickling<CalendarDateTime, &calendar_date_time_arguments>(calendar_date_time);
}

}  // namespace morvek::python
