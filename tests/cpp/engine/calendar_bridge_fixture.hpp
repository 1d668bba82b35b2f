// A calendar table for engine tests: the stand-in's, with entries a test may
// replace to make the bridge misbehave on purpose.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "calendar/calendar_api_table.hpp"
#include "calendar/chinese_calendar_entries.hpp"
#include "ziwei_astrology/engine/calendar_bridge.hpp"

namespace morvek::ziwei::test_support {

// The stand-in's calendar table, copied so that a test can replace entries,
// and a Chinese-calendar context for UTC+8. Restores the real table after.
class CalendarBridgeTest : public ::testing::Test {
protected:
    CalendarBridgeTest()
        : table_(calendar::calendar_api_table()),
          context_(calendar::make_chinese_calendar_context(480)) {}

    void SetUp() override { install_calendar_api(&table_); }
    void TearDown() override { install_calendar_api(&calendar::calendar_api_table()); }

    const ChineseCalendarContext* context() const { return context_.get(); }

    CalendarApi table_;
    calendar::ChineseCalendarContextHandle context_;
};

inline CalendarDateTime civil(std::int32_t year, std::int32_t month, std::int32_t day,
                              std::int32_t hour = 0, std::int32_t minute = 0, double second = 0.0) {
    return CalendarDateTime{year, month, day, hour, minute, second};
}

// The instant of a civil time read as UTC.
inline SplitJulianDate utc_instant(const CalendarDateTime& time) {
    SplitJulianDate instant;
    EXPECT_TRUE(calendar_bridge_civil_to_julian(&time, &instant));
    return instant;
}

// The instant of a civil time read in UTC+8.
inline SplitJulianDate beijing_instant(const CalendarDateTime& time) {
    const SplitJulianDate utc = utc_instant(time);
    return calendar_bridge_add_days_value(&utc, -480.0 / 1440.0);
}

}  // namespace morvek::ziwei::test_support
