// Look-ups in a context's per-year tables: the lunar month of a civil day, the
// jie around an instant, the equation of time at an instant. Each takes days
// and instants inside the calendar's coverage; they compute a year on first
// use and throw what the cache throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "calendar/chinese_year_tables.hpp"
#include "morvek/calendar_api.hpp"

namespace morvek::calendar {

struct MonthPosition {
    const chinese_calendar::ChineseYearTables* span;
    std::size_t index;

    const chinese_calendar::LunarMonthEntry& month() const { return span->months[index]; }
};

struct TermPosition {
    const chinese_calendar::ChineseYearTables* span;
    std::size_t index;

    const chinese_calendar::SolarTermInfo& term() const { return span->terms[index]; }
};

// The lunar month holding a civil day (UTC+8).
MonthPosition month_holding_day(const chinese_calendar::ChineseCalendarContext& context,
                                std::int64_t civil_day);

// The span owning a normalised UT instant (between its two December solstices).
const chinese_calendar::ChineseYearTables& span_holding_instant(
    const chinese_calendar::ChineseCalendarContext& context, const SplitJulianDate& instant);

// The latest jie at or before, and the first jie strictly after, a normalised instant.
TermPosition jie_at_or_before(const chinese_calendar::ChineseCalendarContext& context,
                              const SplitJulianDate& instant);
TermPosition jie_after(const chinese_calendar::ChineseCalendarContext& context,
                       const SplitJulianDate& instant);

// Apparent minus mean solar time, in days, at normalised UT instants, read
// from the span of the previous instant while its samples reach: any span
// holding an instant's nodes interpolates the same bits there, so a run of
// nearby instants needs one span look-up.
class EquationOfTimeReader {
public:
    explicit EquationOfTimeReader(const chinese_calendar::ChineseCalendarContext& context)
        : context_(context) {}

    double at(const SplitJulianDate& instant_ut) {
        if (span_ == nullptr || !samples_reach(span_->equation_of_time, instant_ut)) {
            span_ = &span_holding_instant(context_, instant_ut);
        }
        return interpolate_equation_of_time(span_->equation_of_time, instant_ut);
    }

private:
    const chinese_calendar::ChineseCalendarContext& context_;
    const chinese_calendar::ChineseYearTables* span_ = nullptr;
};

}  // namespace morvek::calendar
