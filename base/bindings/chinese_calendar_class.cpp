/*
 * Wraps one Chinese-calendar context, made for a fixed UTC offset in minutes, as the Python class
 * ChineseCalendar and binds its conversions. Each method narrows Python integers into the
 * library's records and calls the matching entry of the shared calendar API table with the
 * calendar's context. Any non-OK status becomes a Python exception through raise_for_status before
 * a result is read. Local civil time and instants are related by shifting by the offset in days.
 * The class gets its own layout and the guarded __init__ before its methods are defined, and it
 * pickles as a calendar rebuilt from its offset.
 */
#include "bindings/chinese_calendar_class.hpp"

#include <pybind11/stl.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <tuple>

#include "bindings/common_base.hpp"
#include "bindings/constructed_caster.hpp"
#include "bindings/pickling.hpp"
#include "bindings/status_errors.hpp"
#include "bindings/value_types.hpp"
#include "calendar/calendar_api_table.hpp"
#include "calendar/chinese_calendar_entries.hpp"
#include "morvek/calendar_api.hpp"
#include "morvek/status.hpp"

namespace py = pybind11;

namespace morvek::python {
namespace {

using namespace chinese_calendar;

// Used both for the accepted offset range and for turning minutes into fractions of a day.
constexpr std::int32_t kMinutesPerDay = 1440;

// Every calendar operation goes through this one table, so all methods reach the same
// implementation.
const CalendarApi& table() { return calendar::calendar_api_table(); }

class ChineseCalendar {
public:
    // The offset has already been range-checked by make_calendar; the context is built once and
    // kept for the object's life.
    explicit ChineseCalendar(std::int32_t utc_offset_minutes)
        : context_(calendar::make_chinese_calendar_context(utc_offset_minutes)) {}

    // A borrowed pointer: it stays valid only while this calendar object lives, which is why the
    // capsule keeps the Python object alive.
    const ChineseCalendarContext* context() const { return context_.get(); }
    std::int32_t utc_offset_minutes() const { return context_->utc_offset_minutes; }
    // Example: the default 480 minutes gives 480 / 1440 = 0.3333 days, the shift applied between
    // local time and the instant.
    double utc_offset_days() const {
        return static_cast<double>(utc_offset_minutes()) / kMinutesPerDay;
    }

private:
    calendar::ChineseCalendarContextHandle context_;
};

}  // namespace
}  // namespace morvek::python

// Every member refuses a calendar object whose __init__ never ran.
template <>
class pybind11::detail::type_caster<morvek::python::ChineseCalendar>
    : public morvek::python::ConstructedCaster<morvek::python::ChineseCalendar> {};

namespace morvek::python {
namespace {

std::unique_ptr<ChineseCalendar> make_calendar(std::int64_t utc_offset_minutes) {
    // Accepts -1439 through 1439; a full day or more either way is refused before the narrowing
    // cast below, so the int32 conversion cannot overflow.
    if (utc_offset_minutes <= -kMinutesPerDay || utc_offset_minutes >= kMinutesPerDay) {
        throw py::value_error("utc_offset_minutes must lie within one day of UTC");
    }
    return std::make_unique<ChineseCalendar>(static_cast<std::int32_t>(utc_offset_minutes));
}

// Members take the calendar by reference: reached through the class with
// None, a reference is an argument mismatch where a pointer would be null.
std::int32_t utc_offset_minutes(const ChineseCalendar& calendar) {
    return calendar.utc_offset_minutes();
}

// A calendar pickles and copies as a calendar of the same offset; its
// caches are not state.
py::tuple calendar_arguments(const ChineseCalendar& calendar) {
    return py::make_tuple(calendar.utc_offset_minutes());
}

// The capsule holds a reference to the calendar object, so the context it
// points at lives at least as long as the capsule.
void release_capsule_owner(PyObject* capsule) {
    // Py_XDECREF also accepts the null context of a capsule whose owner was never attached.
    Py_XDECREF(static_cast<PyObject*>(PyCapsule_GetContext(capsule)));
}

py::capsule context_capsule(py::object self) {
    // Raises TypeError for a self that is not an initialised calendar, before any capsule is made.
    const auto& calendar = value_of_self<ChineseCalendar>(self);
    py::capsule capsule(calendar.context(), kCalendarContextCapsuleName, &release_capsule_owner);
    // The owner's reference moves from self into the capsule's context, where
    // release_capsule_owner drops it when the capsule is destroyed.
    if (PyCapsule_SetContext(capsule.ptr(), self.release().ptr()) != 0) {
        throw py::error_already_set();
    }
    return capsule;
}

SplitJulianDate to_instant(const ChineseCalendar& calendar, const CalendarDateTime& local) {
    CalendarDateTime normalized;
    SplitJulianDate zone_instant;
    SplitJulianDate instant;
    // Each step runs only if the previous one succeeded, and the first failure skips the rest and
    // is reported as an invalid argument. The civil date is normalized and converted to a Julian
    // date in the calendar's zone, then the offset is subtracted: at +480 minutes, local 12:00
    // becomes 04:00 UTC.
    const bool converted = table().normalize_civil(&local, &normalized) == MORVEK_OK &&
                           table().civil_to_julian(&normalized, &zone_instant) &&
                           table().add_days(&zone_instant, &instant, -calendar.utc_offset_days());
    raise_for_status("ChineseCalendar.to_instant",
                     converted ? MORVEK_OK : MORVEK_ERROR_INVALID_ARGUMENT);
    return instant;
}

CalendarDateTime to_local(const ChineseCalendar& calendar, const SplitJulianDate& instant) {
    SplitJulianDate zone_instant;
    CalendarDateTime local;
    // The reverse of to_instant: the offset is added first, then the shifted Julian date is split
    // into civil fields, so 04:00 UTC reads as 12:00 at +480.
    const bool converted = table().add_days(&instant, &zone_instant, calendar.utc_offset_days()) &&
                           table().julian_to_civil(&zone_instant, &local);
    raise_for_status("ChineseCalendar.to_local",
                     converted ? MORVEK_OK : MORVEK_ERROR_INVALID_ARGUMENT);
    return local;
}

// Python ints narrowed to the records' fields; a value that does not fit is
// reported like any other bad argument.
template <class Field>
bool narrow(std::int64_t value, Field* field) {
    // Example for an int32 field: 2147483648 exceeds the maximum, so this returns false and leaves
    // the field untouched.
    if (value < std::numeric_limits<Field>::min() || value > std::numeric_limits<Field>::max()) {
        return false;
    }
    *field = static_cast<Field>(value);
    return true;
}

// Year, month and day of a SolarDate or LunarDate, narrowed.
template <class Date>
bool set_date(std::int64_t year, std::int64_t month, std::int64_t day, Date* date) {
    // Stops at the first field that does not fit; fields before it may already be written, but
    // callers then raise without using the record.
    return narrow(year, &date->year) && narrow(month, &date->month) && narrow(day, &date->day);
}

py::dict lunar_date_dict(const LunarDate& lunar) {
    py::dict result;
    result["year"] = lunar.year;
    result["group_year"] = lunar.group_year;
    result["month"] = lunar.month;
    result["day"] = lunar.day;
    result["is_leap"] = lunar.is_leap != 0;
    result["month_days"] = lunar.month_days;
    result["month_name"] = lunar.month_name;
    return result;
}

py::dict month_row_dict(const LunarMonthEntry& entry) {
    py::dict row;
    row["year"] = entry.year;
    row["group_year"] = entry.group_year;
    row["month"] = entry.month;
    row["is_leap"] = entry.is_leap != 0;
    row["month_name"] = entry.month_name;
    row["month_branch"] = entry.month_branch;
    row["start_day"] = entry.start_day;
    return row;
}

py::dict solar_to_lunar(const ChineseCalendar& calendar, std::int64_t year, std::int64_t month,
                        std::int64_t day) {
    SolarDate date;
    // Both records go through the table's init before use, so fields this function never sets are
    // not left indeterminate.
    table().init_solar_date(&date);
    LunarDate lunar;
    table().init_lunar_date(&lunar);
    const bool fits = set_date(year, month, day, &date);
    // When a value does not fit, the conversion is never called and the error is raised as an
    // invalid argument.
    raise_for_status("ChineseCalendar.solar_to_lunar",
                     fits ? table().solar_to_lunar(calendar.context(), &date, &lunar, nullptr)
                          : MORVEK_ERROR_INVALID_ARGUMENT);
    return lunar_date_dict(lunar);
}

std::tuple<std::int32_t, int, int> lunar_to_solar(const ChineseCalendar& calendar,
                                                  std::int64_t year, std::int64_t month,
                                                  std::int64_t day, bool is_leap) {
    LunarDate date;
    table().init_lunar_date(&date);
    SolarDate solar;
    table().init_solar_date(&solar);
    const bool fits = set_date(year, month, day, &date);
    // The lunar year given is also used as group_year, and the leap flag is stored as 0 or 1 in
    // the record's integer field.
    date.group_year = date.year;
    date.is_leap = is_leap ? 1 : 0;
    date.month_name = date.is_leap;
    raise_for_status("ChineseCalendar.lunar_to_solar",
                     fits ? table().lunar_to_solar(calendar.context(), &date, &solar, nullptr)
                          : MORVEK_ERROR_INVALID_ARGUMENT);
    return {solar.year, solar.month, solar.day};
}

py::object pillar_tuple(std::uint8_t packed) {
    // A missing pillar becomes None rather than a tuple.
    if (packed == kMissingPillar) {
        return py::none();
    }
    // Splits the byte into its high and low four bits: 0x2B gives (2, 11).
    return py::make_tuple(packed >> 4, packed & 0x0F);
}

py::tuple four_pillars(const ChineseCalendar& calendar, const SplitJulianDate& instant,
                       const CalendarDateTime& local, std::int64_t rat_hour_mode) {
    FourPillars pillars;
    table().init_pillars(&pillars);
    std::int32_t mode = 0;
    // A rat_hour_mode outside int32 is refused without calling the table.
    raise_for_status("ChineseCalendar.four_pillars",
                     narrow(rat_hour_mode, &mode)
                         ? table().four_pillars(calendar.context(), &instant, &local, mode,
                                                &pillars, nullptr)
                         : MORVEK_ERROR_INVALID_ARGUMENT);
    return py::make_tuple(pillar_tuple(pillars.year), pillar_tuple(pillars.month),
                          pillar_tuple(pillars.day), pillar_tuple(pillars.hour));
}

py::list lunar_year_table(const ChineseCalendar& calendar, const SplitJulianDate& instant) {
    LunarYearTable year_table;
    table().init_lunar_year_table(&year_table);
    std::int32_t status = table().lunar_year_table(calendar.context(), instant, &year_table, nullptr);
    // Guards the loop below: a count above the months array's capacity would read past it, so it
    // is reported as an internal error. A failing status is kept as it is.
    if (status == MORVEK_OK && year_table.month_count > kLunarYearMonthCapacity) {
        status = MORVEK_ERROR_INTERNAL;
    }
    raise_for_status("ChineseCalendar.lunar_year_table", status);
    py::list months;
    // Runs only after raise_for_status has returned, so month_count is at most the capacity here.
    for (std::size_t i = 0; i < year_table.month_count; ++i) {
        months.append(month_row_dict(year_table.months[i]));
    }
    return months;
}

using JieEntry = std::int32_t (*)(const ChineseCalendarContext*, const SplitJulianDate*,
                                  SolarTermInfo*, SplitJulianDate*, void*);

// Shared by previous_jie and next_jie, which differ only in the table entry and in the operation
// name used in errors. The term info is filled by the entry, but only the found date is returned.
SplitJulianDate find_jie(const char* operation, JieEntry entry, const ChineseCalendar& calendar,
                         const SplitJulianDate& instant) {
    SolarTermInfo info;
    table().init_term_item(&info);
    SplitJulianDate jie;
    raise_for_status(operation, entry(calendar.context(), &instant, &info, &jie, nullptr));
    return jie;
}

using SolarTimeEntry = std::int32_t (*)(const ChineseCalendarContext*, SplitJulianDate,
                                        SplitJulianDate*, double, void*);

// Shared by the two solar-time conversions. The instant is passed by value, as the entry's
// signature takes it, and the longitude is passed through unchanged.
SplitJulianDate convert_solar_time(const char* operation, SolarTimeEntry entry,
                                   const ChineseCalendar& calendar, const SplitJulianDate& instant,
                                   double longitude_rad) {
    SplitJulianDate converted;
    raise_for_status(operation,
                     entry(calendar.context(), instant, &converted, longitude_rad, nullptr));
    return converted;
}

SplitJulianDate previous_jie(const ChineseCalendar& calendar, const SplitJulianDate& instant) {
    return find_jie("ChineseCalendar.previous_jie", table().previous_jie, calendar, instant);
}

SplitJulianDate next_jie(const ChineseCalendar& calendar, const SplitJulianDate& instant) {
    return find_jie("ChineseCalendar.next_jie", table().next_jie, calendar, instant);
}

SplitJulianDate mean_to_true_solar(const ChineseCalendar& calendar, const SplitJulianDate& instant,
                                   double longitude_rad) {
    return convert_solar_time("ChineseCalendar.mean_to_true_solar", table().mean_to_true_solar,
                              calendar, instant, longitude_rad);
}

SplitJulianDate true_to_mean_solar(const ChineseCalendar& calendar, const SplitJulianDate& instant,
                                   double longitude_rad) {
    return convert_solar_time("ChineseCalendar.true_to_mean_solar", table().true_to_mean_solar,
                              calendar, instant, longitude_rad);
}

}  // namespace

void bind_chinese_calendar(py::module_& module) {
    py::class_<ChineseCalendar> calendar(module, "ChineseCalendar");
    // Must come before any object or subclass of the class exists, so it precedes every
    // definition.
    give_own_layout(calendar);
    // The default offset is 480 minutes. make_calendar's range check runs inside the guarded
    // __init__, which refuses a second initialisation of the same object.
    define_init(calendar, &make_calendar, py::arg("utc_offset_minutes") = 480);
    calendar
        .def("_core_context_capsule", &context_capsule)
        .def_property_readonly("utc_offset_minutes", &utc_offset_minutes)
        .def("to_instant", &to_instant, py::arg("local"))
        .def("to_local", &to_local, py::arg("instant"))
        .def("solar_to_lunar", &solar_to_lunar, py::arg("year"), py::arg("month"), py::arg("day"))
        .def("lunar_to_solar", &lunar_to_solar, py::arg("year"), py::arg("month"), py::arg("day"),
             py::arg("is_leap") = false)
        .def("four_pillars", &four_pillars, py::arg("instant"), py::arg("local"),
             py::arg("rat_hour_mode") = 0)
        .def("lunar_year_table", &lunar_year_table, py::arg("instant"))
        .def("previous_jie", &previous_jie, py::arg("instant"))
        .def("next_jie", &next_jie, py::arg("instant"))
        .def("mean_to_true_solar", &mean_to_true_solar, py::arg("instant"), py::arg("longitude"))
        .def("true_to_mean_solar", &true_to_mean_solar, py::arg("instant"), py::arg("longitude"));
    // Pickling and copying rebuild the calendar from calendar_arguments, that is, from its offset
    // alone.
    define_pickling<ChineseCalendar, &calendar_arguments>(calendar);
}

}  // namespace morvek::python
