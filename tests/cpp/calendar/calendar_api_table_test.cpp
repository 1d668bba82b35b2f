// The calendar table as extensions see it: its header, the init entries, and
// how every entry answers a null pointer or a move it cannot make.
#include "calendar/calendar_api_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "calendar/chinese_calendar_entries.hpp"
#include "morvek/status.hpp"

namespace morvek::calendar {
namespace {

using namespace chinese_calendar;

// Shorthand for the one calendar table that every test here goes through.
const CalendarApi& api() { return calendar_api_table(); }

// The pointer argument at `position`, or null when it is the one under test.
template <class T>
T* unless_null(T* pointer, int null_position, int position) {
    // With null_position -1 no position matches, so every pointer is passed; with null_position 1
    // only the second pointer argument becomes null.
    return null_position == position ? nullptr : pointer;
}

// A callback that always succeeds, so a with_context status reflects only its own argument checks.
std::int32_t succeed(const ChineseCalendarContext*, void*) { return MORVEK_OK; }

// Checks that the table's header carries the expected version and size, and that each init entry
// resets a record it is given.
TEST(CalendarApiTableTest, HeaderAndInitEntriesPrepareRecords) {
    EXPECT_EQ(kCalendarApiVersion, api().version);
    EXPECT_EQ(kCalendarApiSize, api().size);
    LunarYearTable table;
    // Non-zero values are planted first, so the test can see init_lunar_year_table clear them back
    // to 0.
    table.month_count = 9;
    table.months[3].month = 7;
    api().init_lunar_year_table(&table);
    EXPECT_EQ(0, table.month_count);
    EXPECT_EQ(0, table.months[3].month);
    FourPillars pillars{1, 2, 3, 4};
    api().init_pillars(&pillars);
    // init_pillars marks the hour pillar as missing rather than leaving a real pillar such as the
    // 4 set above.
    EXPECT_EQ(kMissingPillar, pillars.hour);
}

// Each entry is called once with every pointer given, and then once for each pointer argument with
// only that one null.
TEST(CalendarApiTableTest, EveryEntryRefusesEachNullPointer) {
    const ChineseCalendarContextHandle context = make_chinese_calendar_context(480);
    // later lies 0.75 of a day after instant, so span and difference_days are finite and before
    // and not_after answer true.
    const SplitJulianDate instant{2451545, 0.25};
    const SplitJulianDate later{2451546, 0.0};
    const CalendarDateTime civil{2000, 1, 1, 18, 0, 0.0};
    const SolarDate solar{2000, 1, 1};
    LunarDate lunar;
    // A lunar date that lunar_to_solar must accept, so the all-pointers call succeeds.
    lunar.year = 1999;
    lunar.group_year = 1999;
    lunar.month = 11;
    lunar.day = 25;
    SplitJulianDate instant_out;
    CalendarDateTime civil_out;
    SolarDate solar_out;
    LunarDate lunar_out;
    LunarYearTable table;
    SolarTermInfo info;
    FourPillars pillars;
    // The word with_context writes its result into; it is given in every case and never counted
    // among the nullable pointers.
    std::uint32_t word = 0;

    // Each call succeeds with every pointer given (null_position -1) and must
    // fail whichever one pointer is null.
    struct Case {
        const char* entry;
        int pointer_count;
        // Given the position to null, or -1 for none, succeeds reports whether the entry answered
        // with success.
        std::function<bool(int null_position)> succeeds;
    };
    const auto ok = [](std::int32_t status) { return status == MORVEK_OK; };
    // Value entries return an instant instead of a status, so their success is judged by is_valid
    // on the result.
    const auto valid = [](SplitJulianDate moved) { return api().is_valid(&moved); };
    const auto* ctx = context.get();
    const Case cases[] = {
        {"with_context", 2,
         [&](int n) {
             // The callback is a function pointer, not an object pointer, so position 1 is nulled
             // directly instead of through unless_null; user data stays null, which is allowed.
             return ok(api().with_context(unless_null(ctx, n, 0), n == 1 ? nullptr : &succeed,
                                          nullptr, &word));
         }},
        {"is_valid", 1, [&](int n) { return api().is_valid(unless_null(&instant, n, 0)); }},
        {"civil_to_julian", 2,
         [&](int n) {
             return api().civil_to_julian(unless_null(&civil, n, 0),
                                          unless_null(&instant_out, n, 1));
         }},
        {"julian_to_civil", 2,
         [&](int n) {
             return api().julian_to_civil(unless_null(&instant, n, 0),
                                          unless_null(&civil_out, n, 1));
         }},
        {"add_days", 2,
         [&](int n) {
             return api().add_days(unless_null(&instant, n, 0), unless_null(&instant_out, n, 1),
                                   1.0);
         }},
        {"add_seconds", 2,
         [&](int n) {
             return api().add_seconds(unless_null(&instant, n, 0),
                                      unless_null(&instant_out, n, 1), 1.0);
         }},
        {"span", 2,
         [&](int n) {
             // span and difference_days report failure as NaN, so success means a non-NaN result.
             return !std::isnan(api().span(unless_null(&instant, n, 0), unless_null(&later, n, 1)));
         }},
        {"add_days_value", 1,
         [&](int n) { return valid(api().add_days_value(unless_null(&instant, n, 0), 1.0)); }},
        {"subtract_days_value", 1,
         [&](int n) { return valid(api().subtract_days_value(unless_null(&instant, n, 0), 1.0)); }},
        {"difference_days", 2,
         [&](int n) {
             return !std::isnan(
                 api().difference_days(unless_null(&later, n, 0), unless_null(&instant, n, 1)));
         }},
        {"equal", 2,
         [&](int n) {
             // The same instant is passed twice, so equal is true whenever both pointers are
             // given.
             return api().equal(unless_null(&instant, n, 0), unless_null(&instant, n, 1));
         }},
        {"before", 2,
         [&](int n) {
             return api().before(unless_null(&instant, n, 0), unless_null(&later, n, 1));
         }},
        {"not_after", 2,
         [&](int n) {
             return api().not_after(unless_null(&instant, n, 0), unless_null(&later, n, 1));
         }},
        {"normalize_civil", 2,
         [&](int n) {
             return ok(api().normalize_civil(unless_null(&civil, n, 0),
                                             unless_null(&civil_out, n, 1)));
         }},
        {"solar_to_lunar", 3,
         [&](int n) {
             return ok(api().solar_to_lunar(unless_null(ctx, n, 0), unless_null(&solar, n, 1),
                                            unless_null(&lunar_out, n, 2), nullptr));
         }},
        {"lunar_to_solar", 3,
         [&](int n) {
             return ok(api().lunar_to_solar(unless_null(ctx, n, 0), unless_null(&lunar, n, 1),
                                            unless_null(&solar_out, n, 2), nullptr));
         }},
        {"lunar_year_table", 2,
         [&](int n) {
             // lunar_year_table takes its instant by value, so only the context and the table are
             // nullable: pointer_count 2.
             return ok(api().lunar_year_table(unless_null(ctx, n, 0), instant,
                                              unless_null(&table, n, 1), nullptr));
         }},
        {"previous_jie", 4,
         [&](int n) {
             return ok(api().previous_jie(unless_null(ctx, n, 0), unless_null(&instant, n, 1),
                                          unless_null(&info, n, 2),
                                          unless_null(&instant_out, n, 3), nullptr));
         }},
        {"next_jie", 4,
         [&](int n) {
             return ok(api().next_jie(unless_null(ctx, n, 0), unless_null(&instant, n, 1),
                                      unless_null(&info, n, 2), unless_null(&instant_out, n, 3),
                                      nullptr));
         }},
        {"four_pillars", 4,
         [&](int n) {
             return ok(api().four_pillars(unless_null(ctx, n, 0), unless_null(&instant, n, 1),
                                          unless_null(&civil, n, 2), 0,
                                          unless_null(&pillars, n, 3), nullptr));
         }},
        {"mean_to_true_solar", 2,
         [&](int n) {
             // The solar-time entries also take the instant by value; 2.0 is the longitude in
             // radians.
             return ok(api().mean_to_true_solar(unless_null(ctx, n, 0), instant,
                                                unless_null(&instant_out, n, 1), 2.0, nullptr));
         }},
        {"true_to_mean_solar", 2,
         [&](int n) {
             return ok(api().true_to_mean_solar(unless_null(ctx, n, 0), instant,
                                                unless_null(&instant_out, n, 1), 2.0, nullptr));
         }},
    };
    // For each entry: one call with every pointer must succeed, then a call with each single null
    // pointer must fail, and a failure names the entry and the position.
    for (const Case& c : cases) {
        EXPECT_TRUE(c.succeeds(-1)) << c.entry;
        for (int position = 0; position < c.pointer_count; ++position) {
            EXPECT_FALSE(c.succeeds(position)) << c.entry << ", null argument " << position;
        }
    }
    // The word of a context run is optional.
    EXPECT_EQ(api().with_context(ctx, &succeed, nullptr, nullptr), MORVEK_OK);
    // Init entries have nothing to report: a null record is left alone.
    api().init_solar_date(nullptr);
    api().init_lunar_date(nullptr);
    api().init_term_item(nullptr);
    api().init_pillars(nullptr);
    api().init_lunar_year_table(nullptr);
    api().init_lunation_item(nullptr);
    api().init_month_entry(nullptr);
}

// Moves that cannot be made must come back as an instant that is_valid rejects.
TEST(CalendarApiTableTest, ValueEntriesReportAMoveTheyCannotMakeByAnInvalidInstant) {
    // A result that looked like the unmoved instant would pass for a success.
    const SplitJulianDate start{2451545, 0.25};
    // Fraction 3.5 lies outside [0, 1), so the day and the fraction still need normalising.
    const SplitJulianDate unnormalised{2451545, 3.5};
    const double unusable_days[] = {std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(), 3e9};
    // Every unusable amount is tried on both a normal and an unnormalised start, in both
    // directions.
    for (const double days : unusable_days) {
        for (const SplitJulianDate& instant : {start, unnormalised}) {
            const SplitJulianDate later = api().add_days_value(&instant, days);
            const SplitJulianDate earlier = api().subtract_days_value(&instant, days);
            EXPECT_FALSE(api().is_valid(&later)) << days;
            EXPECT_FALSE(api().is_valid(&earlier)) << days;
        }
    }
    // A NaN fraction stays invalid even after a finite move of one day.
    const SplitJulianDate not_finite{2451545, std::numeric_limits<double>::quiet_NaN()};
    const SplitJulianDate moved = api().add_days_value(&not_finite, 1.0);
    EXPECT_FALSE(api().is_valid(&moved));
    // A move that can be made comes back normalised.
    const SplitJulianDate normalised = api().add_days_value(&unnormalised, 0.25);
    // 2451545 + 3.5 + 0.25 = 2451548.75, so the day is 2451548 and the fraction 0.75.
    EXPECT_EQ(normalised.day, 2451548);
    EXPECT_DOUBLE_EQ(normalised.fraction, 0.75);
}

}  // namespace
}  // namespace morvek::calendar
