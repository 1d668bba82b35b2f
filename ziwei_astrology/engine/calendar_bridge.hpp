// The engine's only road to the base package's calendar: one process-wide
// pointer to the calendar table, and a one-line forwarder per table entry.
#pragma once

#include <atomic>
#include <cstdint>

#include "morvek/calendar_api.hpp"

namespace morvek::ziwei {

namespace detail {
// Declared extern, so every unit that includes this header shares the one atomic defined in
// calendar_bridge.cpp. It holds nullptr until install_calendar_api runs.
extern std::atomic<const CalendarApi*> installed_calendar_table;
}  // namespace detail

// The module body writes the pointer once, after checking the table header;
// test programs install tables of their own.
inline void install_calendar_api(const CalendarApi* table) {
    // A release store: writes made to the table before this call are visible to any thread whose
    // acquire load in calendar_table sees the pointer. A later call replaces the pointer, but
    // references already taken from calendar_table still point at the old table.
    detail::installed_calendar_table.store(table, std::memory_order_release);
}

inline const CalendarApi& calendar_table() {
    // There is no null check, so every forwarder below needs an installed table.
    return *detail::installed_calendar_table.load(std::memory_order_acquire);
}

using chinese_calendar::ChineseCalendarContext;
using chinese_calendar::FourPillars;
using chinese_calendar::LunarDate;
using chinese_calendar::LunarMonthEntry;
using chinese_calendar::LunarYearTable;
using chinese_calendar::SolarDate;
using chinese_calendar::SolarTermInfo;

// Each calendar_bridge_ function loads the pointer afresh and passes its arguments on unchanged,
// returning what the table entry returns. None checks pointers or results, and two calls may reach
// different tables if a table is installed between them.
inline std::int32_t calendar_bridge_with_context(const ChineseCalendarContext* context,
                                                 CalendarCallback callback, void* user_data,
                                                 std::uint32_t* word) {
    return calendar_table().with_context(context, callback, user_data, word);
}
inline bool calendar_bridge_is_valid(const SplitJulianDate* instant) {
    return calendar_table().is_valid(instant);
}
inline bool calendar_bridge_civil_to_julian(const CalendarDateTime* civil, SplitJulianDate* out) {
    return calendar_table().civil_to_julian(civil, out);
}
inline bool calendar_bridge_julian_to_civil(const SplitJulianDate* instant, CalendarDateTime* out) {
    return calendar_table().julian_to_civil(instant, out);
}
inline bool calendar_bridge_add_days(const SplitJulianDate* instant, SplitJulianDate* out,
                                     double days) {
    return calendar_table().add_days(instant, out, days);
}
inline bool calendar_bridge_add_seconds(const SplitJulianDate* instant, SplitJulianDate* out,
                                        double seconds) {
    return calendar_table().add_seconds(instant, out, seconds);
}
// span and difference_days both forward a and b in the given order. The bridge adds nothing that
// tells them apart beyond the entry each calls.
inline double calendar_bridge_span(const SplitJulianDate* a, const SplitJulianDate* b) {
    return calendar_table().span(a, b);
}
// The _value forms return the instant by value, with no bool or status, so no failure can come
// back through them.
inline SplitJulianDate calendar_bridge_add_days_value(const SplitJulianDate* instant, double days) {
    return calendar_table().add_days_value(instant, days);
}
inline SplitJulianDate calendar_bridge_subtract_days_value(const SplitJulianDate* instant,
                                                           double days) {
    return calendar_table().subtract_days_value(instant, days);
}
inline double calendar_bridge_difference_days(const SplitJulianDate* a, const SplitJulianDate* b) {
    return calendar_table().difference_days(a, b);
}
inline bool calendar_bridge_equal(const SplitJulianDate* a, const SplitJulianDate* b) {
    return calendar_table().equal(a, b);
}
// equal, before and not_after forward a and b in that order, so swapping the arguments changes the
// question put to the table.
inline bool calendar_bridge_before(const SplitJulianDate* a, const SplitJulianDate* b) {
    return calendar_table().before(a, b);
}
inline bool calendar_bridge_not_after(const SplitJulianDate* a, const SplitJulianDate* b) {
    return calendar_table().not_after(a, b);
}
inline std::int32_t calendar_bridge_normalize_civil(const CalendarDateTime* civil,
                                                    CalendarDateTime* out) {
    return calendar_table().normalize_civil(civil, out);
}
// The chinese_calendar entries take the context first and aux last. Both pass through untouched,
// and the int32 status comes back as is.
inline std::int32_t calendar_bridge_solar_to_lunar(const ChineseCalendarContext* context,
                                                   const SolarDate* date, LunarDate* out,
                                                   void* aux) {
    return calendar_table().solar_to_lunar(context, date, out, aux);
}
inline std::int32_t calendar_bridge_lunar_to_solar(const ChineseCalendarContext* context,
                                                   const LunarDate* date, SolarDate* out,
                                                   void* aux) {
    return calendar_table().lunar_to_solar(context, date, out, aux);
}
inline std::int32_t calendar_bridge_lunar_year_table(const ChineseCalendarContext* context,
                                                     SplitJulianDate instant, LunarYearTable* out,
                                                     void* aux) {
    return calendar_table().lunar_year_table(context, instant, out, aux);
}
inline std::int32_t calendar_bridge_previous_jie(const ChineseCalendarContext* context,
                                                 const SplitJulianDate* instant,
                                                 SolarTermInfo* info, SplitJulianDate* out,
                                                 void* aux) {
    return calendar_table().previous_jie(context, instant, info, out, aux);
}
inline std::int32_t calendar_bridge_next_jie(const ChineseCalendarContext* context,
                                             const SplitJulianDate* instant, SolarTermInfo* info,
                                             SplitJulianDate* out, void* aux) {
    return calendar_table().next_jie(context, instant, info, out, aux);
}
// rat_hour_mode reaches the table unchanged; the bridge does not check it against the 0..2 that
// BirthOptions describes.
inline std::int32_t calendar_bridge_four_pillars(const ChineseCalendarContext* context,
                                                 const SplitJulianDate* instant,
                                                 const CalendarDateTime* local,
                                                 std::int32_t rat_hour_mode, FourPillars* out,
                                                 void* aux) {
    return calendar_table().four_pillars(context, instant, local, rat_hour_mode, out, aux);
}
// The instant is passed by value and the longitude in radians. The converted instant goes to out,
// and only the int32 status is returned.
inline std::int32_t calendar_bridge_mean_to_true_solar(const ChineseCalendarContext* context,
                                                       SplitJulianDate instant,
                                                       SplitJulianDate* out, double longitude_rad,
                                                       void* aux) {
    return calendar_table().mean_to_true_solar(context, instant, out, longitude_rad, aux);
}
inline std::int32_t calendar_bridge_true_to_mean_solar(const ChineseCalendarContext* context,
                                                       SplitJulianDate instant,
                                                       SplitJulianDate* out, double longitude_rad,
                                                       void* aux) {
    return calendar_table().true_to_mean_solar(context, instant, out, longitude_rad, aux);
}
// The init_ forwarders hand each record to the table; the bridge writes no field itself.
inline void calendar_bridge_init_solar_date(SolarDate* record) {
    calendar_table().init_solar_date(record);
}
inline void calendar_bridge_init_lunar_date(LunarDate* record) {
    calendar_table().init_lunar_date(record);
}
inline void calendar_bridge_init_term_item(SolarTermInfo* record) {
    calendar_table().init_term_item(record);
}
inline void calendar_bridge_init_pillars(FourPillars* record) {
    calendar_table().init_pillars(record);
}
inline void calendar_bridge_init_lunar_year_table(LunarYearTable* record) {
    calendar_table().init_lunar_year_table(record);
}

// The civil day number of an instant: the day part of the instant plus half a day.
inline std::int64_t civil_day_number(const SplitJulianDate& instant) {
    // Adding 0.5 and keeping only .day moves the day boundary by half a day. With Julian days that
    // begin at noon, the day then changes at midnight.
    return calendar_bridge_add_days_value(&instant, 0.5).day;
}

// The zone offset the context carries, in minutes east of UTC.
inline std::int32_t context_utc_offset_minutes(const ChineseCalendarContext& context) {
    // Read straight from the context; the bridge keeps no zone of its own.
    return context.utc_offset_minutes;
}

// The same in days, rounded as the calendar's own conversions between local
// times and instants round it.
inline double context_utc_offset_days(const ChineseCalendarContext& context) {
    // No rounding is done here: 480 minutes gives 480 / 1440 = 0.333… days, and -300 gives about
    // -0.2083 days.
    return static_cast<double>(context_utc_offset_minutes(context)) / 1440.0;
}

}  // namespace morvek::ziwei
