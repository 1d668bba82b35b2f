/*
 * Builds the calendar function table from C-callable entries that check their pointers and forward
 * to the instant, civil-time and Chinese-calendar routines. Bool entries answer false for a null
 * pointer or a failed operation. Entries that return a span or an instant mark failure with NaN,
 * and the status entry returns an error code. The table is a constexpr object with static storage,
 * so the reference calendar_api_table hands out stays valid for the life of the process.
 */
#include "calendar/calendar_api_table.hpp"

#include <limits>

#include "calendar/chinese_calendar_entries.hpp"
#include "calendar/civil_time.hpp"
#include "morvek/status.hpp"

namespace morvek::calendar {
namespace {

using namespace chinese_calendar;

// The table's entries are C functions: they check their pointers and never throw.

bool entry_is_valid(const SplitJulianDate* instant) {
    // Short-circuit evaluation keeps the dereference behind the null check, and every entry below
    // follows the same pattern.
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

// Entries that answer by value report a null pointer or a failed move the
// only way their type allows: a NaN span or an instant that is not valid.
constexpr double kNoSpan = std::numeric_limits<double>::quiet_NaN();
constexpr SplitJulianDate kNoInstant{0, std::numeric_limits<double>::quiet_NaN()};

// Takes a then b but computes difference_days(*b, *a). That is the reverse of
// entry_difference_days, so the two entries give opposite signs for the same pair.
double entry_span(const SplitJulianDate* a, const SplitJulianDate* b) {
    return a != nullptr && b != nullptr ? difference_days(*b, *a) : kNoSpan;
}

SplitJulianDate entry_add_days_value(const SplitJulianDate* instant, double days) {
    SplitJulianDate moved;
    return instant != nullptr && add_days(*instant, days, &moved) ? moved : kNoInstant;
}

SplitJulianDate entry_subtract_days_value(const SplitJulianDate* instant, double days) {
    // Negates days, so subtracting -3.0 moves the instant three days forward, with the add entry's
    // null and failure handling.
    return entry_add_days_value(instant, -days);
}

double entry_difference_days(const SplitJulianDate* a, const SplitJulianDate* b) {
    return a != nullptr && b != nullptr ? difference_days(*a, *b) : kNoSpan;
}

bool entry_equal(const SplitJulianDate* a, const SplitJulianDate* b) {
    return a != nullptr && b != nullptr && instants_equal(*a, *b);
}

bool entry_before(const SplitJulianDate* a, const SplitJulianDate* b) {
    return a != nullptr && b != nullptr && instant_before(*a, *b);
}

bool entry_not_after(const SplitJulianDate* a, const SplitJulianDate* b) {
    return a != nullptr && b != nullptr && instant_not_after(*a, *b);
}

// Unlike the bool entries, this one returns a status: invalid-argument for a null pointer,
// otherwise whatever normalize_civil reports.
std::int32_t entry_normalize_civil(const CalendarDateTime* civil, CalendarDateTime* out) {
    if (civil == nullptr || out == nullptr) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    return normalize_civil(*civil, out);
}

// Prepares a record; a null pointer is left alone.
template <class Record>
void init_record(Record* record) {
    // Record{} value-initialises the whole record, zeroing every field without a default member
    // initialiser.
    if (record != nullptr) {
        *record = Record{};
    }
}

// Aggregate initialisation fills CalendarApi by position: the version, then 0, the size, and then
// the entries. Entries of one signature, such as entry_before and entry_not_after, would still
// compile if swapped, so this order must follow the struct's field order exactly.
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
    &init_record<SolarDate>,
    &init_record<LunarDate>,
    &init_record<SolarTermInfo>,
    &init_record<FourPillars>,
    &init_record<LunarYearTable>,
    &init_record<LunationInfo>,
    &init_record<LunarMonthEntry>,
};

}  // namespace

const CalendarApi& calendar_api_table() { return kTable; }

}  // namespace morvek::calendar
