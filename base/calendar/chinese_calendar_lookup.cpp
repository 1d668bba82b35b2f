/*
 * Finds which cached span, and which month or term entry in it, covers a civil day or a UT
 * instant. Each look-up first tries the span named after the civil year of the day, moves to the
 * next year's span when the day or instant lies past that span's end, then scans the span's
 * entries one by one. year_tables computes and caches a span on first use.
 */
#include "calendar/chinese_calendar_lookup.hpp"

#include "calendar/chinese_calendar_cache.hpp"
#include "calendar/civil_time.hpp"

namespace morvek::calendar {
namespace {

using chinese_calendar::ChineseCalendarContext;
using chinese_calendar::ChineseYearTables;
using chinese_calendar::kSuiClosingSolstice;
using chinese_calendar::kSuiTermCount;

std::int32_t civil_year_of(std::int64_t civil_day) {
    return static_cast<std::int32_t>(civil_date_of_julian_day_number(civil_day).year);
}

}  // namespace

MonthPosition month_holding_day(const ChineseCalendarContext& context, std::int64_t civil_day) {
    // A span begins in November or December of the year before the one it is named after.
    const std::int32_t year = civil_year_of(civil_day);
    const ChineseYearTables* span = &year_tables(context, year);
    // Days from the month holding the year's December solstice onward belong to the next span. For
    // example, a late-December day on or after end_day goes to span year + 1, while a January day
    // stays in span year.
    if (civil_day >= span->end_day()) {
        span = &year_tables(context, year + 1);
    }
    // Scans back from the last month to the latest month starting on or before the day. Index 0 is
    // returned unchecked, so the day must not precede the span's first month.
    std::size_t index = span->month_count - 1;
    while (index > 0 && span->months[index].start_day > civil_day) {
        --index;
    }
    return {span, index};
}

const ChineseYearTables& span_holding_instant(const ChineseCalendarContext& context,
                                              const SplitJulianDate& instant) {
    // A span opens at the December solstice of the year before the one it is named after.
    const std::int32_t year = civil_year_of(civil_day_number(instant));
    const ChineseYearTables& span = year_tables(context, year);
    // Instants before the closing solstice belong to this span; the solstice instant itself and
    // later ones fall to the next span.
    if (instant_before(instant, span.terms[kSuiClosingSolstice].instant)) {
        return span;
    }
    return year_tables(context, year + 1);
}

TermPosition jie_at_or_before(const ChineseCalendarContext& context,
                              const SplitJulianDate& instant) {
    const ChineseYearTables& span = span_holding_instant(context, instant);
    // Term 0, daxue at 255 degrees, is a jie lying before the opening solstice, so for any instant
    // the span owns the scan stops on a jie.
    std::size_t index = kSuiClosingSolstice;
    while (index > 0 && !(span.terms[index].is_jie != 0 &&
                          instant_not_after(span.terms[index].instant, instant))) {
        --index;
    }
    return {&span, index};
}

TermPosition jie_after(const ChineseCalendarContext& context, const SplitJulianDate& instant) {
    const ChineseYearTables& span = span_holding_instant(context, instant);
    // The last term, xiaohan at 285 degrees after the closing solstice, is a jie later than every
    // instant the span owns, so the scan stops on a jie.
    std::size_t index = 0;
    while (index + 1 < kSuiTermCount &&
           !(span.terms[index].is_jie != 0 && instant_before(instant, span.terms[index].instant))) {
        ++index;
    }
    return {&span, index};
}

}  // namespace morvek::calendar
