#include "calendar/calendar_api_table.hpp"

#include "calendar/chinese_calendar_entries.hpp"
#include "calendar/civil_time.hpp"
#include "morvek/status.hpp"

namespace morvek::calendar {
namespace {

using namespace chinese_calendar;

// The table's entries are C functions: they check their pointers and never throw.

bool entry_is_valid(const SplitJulianDate* instant) {
    return instant != nullptr && is_valid_instant(*instant);
}

bool entry_civil_to_julian(const CalendarDateTime* civil, SplitJulianDate* out) {
    return civil != nullptr && out != nullptr && civil_to_instant(*civil, out);
}

bool entry_julian_to_civil(const SplitJulianDate* instant, CalendarDateTime* out) {
    return instant != nullptr && out != nullptr && instant_to_civil(*instant, out);
}

bool entry_add_days(const SplitJulianDate* instant, SplitJulianDate* out, double days) {
    return instant != nullptr && out != nullptr && add_days(*instant, days, out);
}

bool entry_add_seconds(const SplitJulianDate* instant, SplitJulianDate* out, double seconds) {
    return instant != nullptr && out != nullptr && add_seconds(*instant, seconds, out);
}

double entry_span(const SplitJulianDate* a, const SplitJulianDate* b) {
    return difference_days(*b, *a);
}

// By value: an instant that cannot be moved comes back unchanged.
SplitJulianDate entry_add_days_value(const SplitJulianDate* instant, double days) {
    SplitJulianDate moved = *instant;
    add_days(*instant, days, &moved);
    return moved;
}

SplitJulianDate entry_subtract_days_value(const SplitJulianDate* instant, double days) {
    return entry_add_days_value(instant, -days);
}

double entry_difference_days(const SplitJulianDate* a, const SplitJulianDate* b) {
    return difference_days(*a, *b);
}

bool entry_equal(const SplitJulianDate* a, const SplitJulianDate* b) {
    return instants_equal(*a, *b);
}

bool entry_before(const SplitJulianDate* a, const SplitJulianDate* b) {
    return instant_before(*a, *b);
}

bool entry_not_after(const SplitJulianDate* a, const SplitJulianDate* b) {
    return instant_not_after(*a, *b);
}

std::int32_t entry_normalize_civil(const CalendarDateTime* civil, CalendarDateTime* out) {
    if (civil == nullptr || out == nullptr) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    return normalize_civil(*civil, out);
}

void init_solar_date(SolarDate* record) { *record = SolarDate{}; }
void init_lunar_date(LunarDate* record) { *record = LunarDate{}; }
void init_term_item(SolarTermInfo* record) { *record = SolarTermInfo{}; }
void init_pillars(FourPillars* record) { *record = FourPillars{}; }
void init_lunation_item(LunationInfo* record) { *record = LunationInfo{}; }
void init_month_entry(LunarMonthEntry* record) { *record = LunarMonthEntry{}; }

void init_lunar_year_table(LunarYearTable* record) {
    for (SolarTermInfo& term : record->terms) {
        init_term_item(&term);
    }
    for (LunationInfo& lunation : record->lunations) {
        init_lunation_item(&lunation);
    }
    for (LunarMonthEntry& month : record->months) {
        init_month_entry(&month);
    }
    record->term_count = 0;
    record->lunation_count = 0;
    record->month_count = 0;
    record->leap_month = 0;
}

constexpr CalendarApi kTable = {
    kCalendarApiVersion,
    0,
    kCalendarApiSize,
    &with_context,
    &entry_is_valid,
    &entry_civil_to_julian,
    &entry_julian_to_civil,
    &entry_add_days,
    &entry_add_seconds,
    &entry_span,
    &entry_add_days_value,
    &entry_subtract_days_value,
    &entry_difference_days,
    &entry_equal,
    &entry_before,
    &entry_not_after,
    &entry_normalize_civil,
    &solar_to_lunar,
    &lunar_to_solar,
    &lunar_year_table,
    &previous_jie,
    &next_jie,
    &four_pillars,
    &mean_to_true_solar,
    &true_to_mean_solar,
    &init_solar_date,
    &init_lunar_date,
    &init_term_item,
    &init_pillars,
    &init_lunar_year_table,
    &init_lunation_item,
    &init_month_entry,
};

}  // namespace

const CalendarApi& calendar_api_table() { return kTable; }

}  // namespace morvek::calendar
