/*
 * Checks the structural rules of computed Chinese year tables outside the reference years, plus
 * one rare leap-month case. spans_from computes consecutive spans, and each neighbouring pair goes
 * to expect_month_rules and expect_term_sequence, which test a span on its own and its seam with
 * the next: where its months end and which term instants the next span repeats.
 */
#include "calendar/chinese_year_tables.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "calendar/civil_time.hpp"

namespace morvek::calendar {
namespace {

using namespace chinese_calendar;

// The reference data covers 1900..2100; the month rules must hold over the
// rest of the calendar's range as well.
std::vector<ChineseYearTables> spans_from(std::int32_t first_year, std::int32_t last_year) {
    std::vector<ChineseYearTables> spans;
    for (std::int32_t year = first_year; year <= last_year; ++year) {
        spans.push_back(compute_chinese_year_tables(year));
    }
    return spans;
}

bool holds_day(const LunarMonthEntry& month, std::int64_t day) {
    // Half-open range: a month starting on day 100 with 29 days holds days 100 through 128.
    return day >= month.start_day && day < month.start_day + month.month_days;
}

void expect_month_rules(const ChineseYearTables& span, const ChineseYearTables& next) {
    SCOPED_TRACE(span.year);
    // ASSERT stops this helper early so the month loop never runs on an impossible count.
    ASSERT_TRUE(span.month_count == 12 || span.month_count == 13);
    EXPECT_EQ(span.end_day(), next.months[0].start_day);
    EXPECT_TRUE(holds_day(span.months[0], span.terms[kSuiOpeningSolstice].civil_day));
    EXPECT_EQ(span.months[0].month, 11);
    int leap_months = 0;
    for (std::size_t i = 0; i < span.month_count; ++i) {
        const LunarMonthEntry& month = span.months[i];
        EXPECT_TRUE(month.month_days == 29 || month.month_days == 30) << i;
        EXPECT_EQ(civil_day_in_utc8(month.new_moon), month.start_day) << i;
        // The branch is the month number plus one, modulo 12: month 11 gives 0, month 12 gives 1
        // and month 1 gives 2.
        EXPECT_EQ(month.month_branch, (month.month + 1) % 12) << i;
        // Months 11 and 12 at the start of a span belong to the previous lunar year; the bound i <
        // 3 also covers a leap month 11 or 12 sitting at index 1 or 2.
        EXPECT_EQ(month.year, month.month >= 11 && i < 3 ? span.year - 1 : span.year) << i;
        bool holds_middle_term = false;
        // Visits every second term from the opening solstice through the closing one, inclusive;
        // these are the terms whose day marks a month as holding a middle term.
        for (std::size_t t = kSuiOpeningSolstice; t <= kSuiClosingSolstice; t += 2) {
            holds_middle_term = holds_middle_term || holds_day(month, span.terms[t].civil_day);
        }
        if (month.is_leap != 0) {
            ++leap_months;
            EXPECT_FALSE(holds_middle_term) << i;
            // A leap month repeats the number of the month before it; index 0 is never leap here,
            // since month 0 holds the opening solstice.
            EXPECT_EQ(month.month, span.months[i - 1].month) << i;
        } else if (i > 0) {
            EXPECT_EQ(month.month, span.months[i - 1].month % 12 + 1) << i;
        }
        // In a 13-month span every month before the leap one must hold a middle term, so the leap
        // month is the first month without one.
        if (leap_months == 0 && span.month_count == 13) {
            EXPECT_TRUE(holds_middle_term) << "month " << i << " before the leap month";
        }
    }
    EXPECT_EQ(leap_months, span.month_count == 13 ? 1 : 0);
}

void expect_term_sequence(const ChineseYearTables& span, const ChineseYearTables& next) {
    SCOPED_TRACE(span.year);
    for (std::size_t i = 0; i < kSuiTermCount; ++i) {
        const SolarTermInfo& term = span.terms[i];
        // Longitudes start at 255 and step by 15: index 1 gives 270 and index 7 wraps to 0.
        EXPECT_EQ(term.sun_longitude_deg, std::fmod(255.0 + 15.0 * i, 360.0)) << i;
        EXPECT_EQ(term.is_jie, term.term_index % 2 == 0 ? 1 : 0) << i;
        EXPECT_EQ(term.civil_day, civil_day_in_utc8(term.instant)) << i;
        if (i > 0) {
            const double gap = difference_days(term.instant, span.terms[i - 1].instant);
            // Consecutive terms must lie between 14.6 and 15.8 days apart.
            EXPECT_GT(gap, 14.6) << i;
            EXPECT_LT(gap, 15.8) << i;
        }
    }
    // The terms the next span repeats are the same instants.
    for (std::size_t i = 0; i + kSuiClosingSolstice - 1 < kSuiTermCount; ++i) {
        EXPECT_NEAR(
            difference_days(span.terms[kSuiClosingSolstice - 1 + i].instant, next.terms[i].instant),
            0.0, 1e-6);
    }
}

TEST(ChineseYearTablesTest, KeepTheMonthRulesOutsideTheReferenceYears) {
    // Each range reaches one year into the reference years so that seam is checked too; a range
    // gives pairs only up to its second-to-last year.
    for (const auto& [first, last] : {std::pair{1799, 1900}, std::pair{2100, 2202}}) {
        const std::vector<ChineseYearTables> spans = spans_from(first, last);
        for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
            expect_month_rules(spans[i], spans[i + 1]);
            expect_term_sequence(spans[i], spans[i + 1]);
        }
    }
}

TEST(ChineseYearTablesTest, PlaceTheLeapMonthOfTheWinterOf2033) {
    // The rare leap eleventh month: it follows month 11 of 2033 and belongs to
    // lunar year 2033, in the span that ends at the solstice of 2034.
    const ChineseYearTables span = compute_chinese_year_tables(2034);
    ASSERT_EQ(span.month_count, 13);
    EXPECT_EQ(span.months[1].month, 11);
    EXPECT_EQ(span.months[1].is_leap, 1);
    EXPECT_EQ(span.months[1].year, 2033);
    EXPECT_EQ(span.months[1].start_day, julian_day_number(2033, 12, 22));
    EXPECT_EQ(span.months[1].month_branch, span.months[0].month_branch);
    EXPECT_EQ(span.months[3].month, 1);
    EXPECT_EQ(span.months[3].year, 2034);
}

}  // namespace
}  // namespace morvek::calendar
