// The calendar against the independent reference computations of
// tests/data/calendar (1900..2100); the README there says which rows are fragile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "calendar/calendar_api_table.hpp"
#include "calendar/calendar_reference_data.hpp"
#include "calendar/chinese_calendar_cache.hpp"
#include "calendar/chinese_calendar_entries.hpp"
#include "calendar/civil_time.hpp"
#include "morvek/calendar_api.hpp"

namespace morvek::calendar {
namespace {

using namespace chinese_calendar;

constexpr double kSecondsPerDay = 86400.0;
// One tolerance serves both the table terms and the previous/next jie lookups: day differences are
// multiplied by kSecondsPerDay, so 60 s is about 0.000694 of a day.
constexpr double kTermToleranceSeconds = 60.0;

// Counts failed comparisons and keeps the first few for the failure message.
class Mismatches {
public:
    template <class... Parts>
    void add(const Parts&... parts) {
        ++count_;
        // Only the first ten messages are formatted and kept, but count_ grows on every call, so
        // count() can exceed the number of examples shown.
        if (examples_.size() < 10) {
            std::ostringstream text;
            (text << ... << parts);
            examples_.push_back(text.str());
        }
    }
    int count() const { return count_; }
    std::string examples() const {
        std::string text;
        for (const std::string& example : examples_) {
            text += "\n  " + example;
        }
        return text;
    }

private:
    int count_ = 0;
    std::vector<std::string> examples_;
};

class CalendarReferenceTest : public ::testing::Test {
protected:
    // Turns a Julian day number into the SolarDate the API takes; the casts narrow the year to 32
    // bits and the month and day to one byte each.
    SolarDate solar_date_of(std::int64_t civil_day) const {
        const CivilDate civil = civil_date_of_julian_day_number(civil_day);
        return {static_cast<std::int32_t>(civil.year), static_cast<std::uint8_t>(civil.month),
                static_cast<std::uint8_t>(civil.day)};
    }

    std::int32_t lunar_date_of(std::int64_t civil_day, LunarDate* lunar) const {
        const SolarDate date = solar_date_of(civil_day);
        // Returns the API status, which every test here treats as success only when it is 0.
        return api_.solar_to_lunar(context_.get(), &date, lunar, nullptr);
    }

    // The reference month holding a civil day, and whether its lunar dates are
    // reliable: neither it nor the month after it is borderline.
    bool lunar_dates_reliable(const std::vector<reference::MonthRow>& months,
                              std::int64_t civil_day) const {
        // Requires months sorted by start_day: upper_bound finds the first month starting after
        // the day, and the one before it holds the day. For month starts 100, 129 and 159 and day
        // 130, after points at 159 and the holding month is 129.
        const auto after = std::upper_bound(
            months.begin(), months.end(), civil_day,
            [](std::int64_t day, const reference::MonthRow& row) { return day < row.start_day; });
        const bool next_borderline = after != months.end() && after->borderline;
        // A day before the first reference month leaves after at begin and counts as unreliable;
        // the next month is checked too because its start fixes where this month ends and so its
        // length.
        return after != months.begin() && !std::prev(after)->borderline && !next_borderline;
    }

    // Each test gets its own context, and every API call in that test goes through it.
    ChineseCalendarContextHandle context_ = make_chinese_calendar_context(480);
    const CalendarApi& api_ = calendar_api_table();
};

// Collects computed terms keyed by rounded longitude and UTC civil day, then matches each
// reference row against them by the same key.
TEST_F(CalendarReferenceTest, SolarTermsFallWithinAMinuteOfTheReference) {
    // Every term the tables own, by its longitude and UTC day.
    std::map<std::pair<int, std::int64_t>, SolarTermInfo> computed;
    // Runs through 2101 so terms late in 2100 that belong to the following span are also present;
    // a term repeated by neighbouring spans lands on the same key and only overwrites it.
    for (std::int32_t year = 1900; year <= 2101; ++year) {
        const ChineseYearTables& span = year_tables(*context_, year);
        for (std::size_t i = kSuiOpeningSolstice; i < kSuiClosingSolstice; ++i) {
            const SolarTermInfo& term = span.terms[i];
            computed[{static_cast<int>(std::lround(term.sun_longitude_deg)),
                      civil_day_number(term.instant)}] = term;
        }
    }
    for (const char* file : {"jie.csv", "zhongqi.csv"}) {
        const bool jie_file = std::string(file) == "jie.csv";
        Mismatches mismatches;
        double worst_seconds = 0.0;
        for (const reference::TermRow& row : reference::load_terms(file)) {
            const std::int64_t day = civil_day_number(row.utc);
            const SolarTermInfo* match = nullptr;
            // The reference UTC day and the computed day can differ by one when the two instants
            // straddle midnight, so the two neighbouring days are tried after the exact day.
            for (const std::int64_t candidate : {day, day - 1, day + 1}) {
                const auto found = computed.find({row.sun_longitude_deg, candidate});
                if (found != computed.end()) {
                    match = &found->second;
                    break;
                }
            }
            if (match == nullptr) {
                mismatches.add(row.sun_longitude_deg, " deg near day ", day, ": no term");
                continue;
            }
            const double error_seconds = difference_days(match->instant, row.utc) * kSecondsPerDay;
            worst_seconds = std::max(worst_seconds, std::fabs(error_seconds));
            // A row also fails when the computed jie flag disagrees with the file it came from,
            // jie.csv holding jie and zhongqi.csv the others.
            if (std::fabs(error_seconds) > kTermToleranceSeconds ||
                (match->is_jie != 0) != jie_file) {
                mismatches.add(row.sun_longitude_deg, " deg on day ", day, ": off by ",
                               error_seconds, " s, is_jie ", int{match->is_jie});
            }
        }
        EXPECT_EQ(mismatches.count(), 0)
            << file << ": worst error " << worst_seconds << " s" << mismatches.examples();
        // The worst error is written to the test report even when every row is within tolerance.
        RecordProperty(std::string(file) + " worst seconds", std::to_string(worst_seconds));
    }
}

TEST_F(CalendarReferenceTest, LunarMonthsStartOnTheReferenceDays) {
    const std::vector<reference::MonthRow> months = reference::load_months();
    Mismatches mismatches;
    for (std::size_t i = 0; i < months.size(); ++i) {
        const reference::MonthRow& row = months[i];
        if (row.borderline) {
            continue;
        }
        LunarDate lunar;
        const std::int32_t status = lunar_date_of(row.start_day, &lunar);
        // A month's length depends on where the next month starts, so it is compared only when the
        // next row is not borderline; the last row has no successor and is always compared.
        const bool length_reliable = i + 1 == months.size() || !months[i + 1].borderline;
        // On the first day of a month, both year and group_year must equal the reference lunar
        // year, and month_name is required to equal the is_leap flag.
        if (status != 0 || lunar.year != row.lunar_year || lunar.group_year != row.lunar_year ||
            lunar.month != row.month || lunar.day != 1 || (lunar.is_leap != 0) != row.leap ||
            lunar.month_name != lunar.is_leap ||
            (length_reliable && lunar.month_days != row.days)) {
            mismatches.add("start day ", row.start_day, " (", row.lunar_year, "/", row.month,
                           row.leap ? " leap" : "", "): status ", status, ", got ", lunar.year, "/",
                           int{lunar.month}, "/", int{lunar.day}, " leap ", int{lunar.is_leap},
                           " of ", int{lunar.month_days}, " days");
        }
    }
    EXPECT_EQ(mismatches.count(), 0) << mismatches.count() << " of " << months.size()
                                     << " months differ" << mismatches.examples();
}

TEST_F(CalendarReferenceTest, SampledInstantsHaveTheReferenceDatesAndPillars) {
    const std::vector<reference::MonthRow> months = reference::load_months();
    const std::vector<reference::InstantRow> instants = reference::load_instants();
    Mismatches lunar_mismatches;
    Mismatches pillar_mismatches;
    Mismatches jie_mismatches;
    double worst_jie_seconds = 0.0;
    for (const reference::InstantRow& row : instants) {
        // The lunar date is looked up from the local calendar date of the sample, not from its UTC
        // instant.
        const std::int64_t civil_day =
            julian_day_number(row.local.year, row.local.month, row.local.day);
        if (lunar_dates_reliable(months, civil_day)) {
            LunarDate lunar;
            const std::int32_t status = lunar_date_of(civil_day, &lunar);
            if (status != 0 || lunar.year != row.lunar_year || lunar.month != row.lunar_month ||
                lunar.day != row.lunar_day || (lunar.is_leap != 0) != row.leap ||
                lunar.month_days != row.month_days) {
                lunar_mismatches.add(row.text, ": status ", status, ", got ", lunar.year, "/",
                                     int{lunar.month}, "/", int{lunar.day}, " of ",
                                     int{lunar.month_days});
            }
        }

        // At the local 23 o'clock hour, mode 0 expects the next day's day pillar, while modes 1
        // and 2 keep the same day; mode 2 also expects the same-day hour stem.
        const bool late_rat_hour = row.local.hour == 23;
        for (std::int32_t mode = 0; mode <= 2; ++mode) {
            FourPillars pillars;
            const std::int32_t status =
                api_.four_pillars(context_.get(), &row.utc, &row.local, mode, &pillars, nullptr);
            const reference::Pillar day = late_rat_hour && mode == 0 ? row.next_day : row.day;
            const int hour_stem = mode == 2 ? row.hour_stem_same_day : row.hour_stem;
            // The year and month pillars change at a jie, so near one they are not compared, while
            // the day and hour pillars always are.
            const bool solar_month_reliable = !row.near_jie;
            if (status != 0 || pillars.day != reference::packed(day) ||
                pillars.hour != reference::packed({hour_stem, row.hour_branch}) ||
                (solar_month_reliable && (pillars.year != reference::packed(row.year) ||
                                          pillars.month != reference::packed(row.month)))) {
                pillar_mismatches.add(row.text, " mode ", mode, ": status ", status, ", pillars ",
                                      int{pillars.year}, " ", int{pillars.month}, " ",
                                      int{pillars.day}, " ", int{pillars.hour});
            }
        }

        // Previous and next jie are checked only away from a jie, and both errors feed the worst
        // value reported on failure.
        if (!row.near_jie) {
            SolarTermInfo info;
            SplitJulianDate previous;
            SplitJulianDate next;
            const std::int32_t previous_status =
                api_.previous_jie(context_.get(), &row.utc, &info, &previous, nullptr);
            const std::int32_t next_status =
                api_.next_jie(context_.get(), &row.utc, &info, &next, nullptr);
            const double previous_error =
                difference_days(previous, row.previous_jie) * kSecondsPerDay;
            const double next_error = difference_days(next, row.next_jie) * kSecondsPerDay;
            worst_jie_seconds =
                std::max({worst_jie_seconds, std::fabs(previous_error), std::fabs(next_error)});
            if (previous_status != 0 || next_status != 0 ||
                std::fabs(previous_error) > kTermToleranceSeconds ||
                std::fabs(next_error) > kTermToleranceSeconds) {
                jie_mismatches.add(row.text, ": previous off by ", previous_error,
                                   " s, next off by ", next_error, " s");
            }
        }
    }
    // Three separate expectations keep failures in one category from hiding those in the others.
    EXPECT_EQ(lunar_mismatches.count(), 0) << lunar_mismatches.count() << " of " << instants.size()
                                           << " lunar dates differ" << lunar_mismatches.examples();
    EXPECT_EQ(pillar_mismatches.count(), 0)
        << pillar_mismatches.count() << " pillar sets differ" << pillar_mismatches.examples();
    EXPECT_EQ(jie_mismatches.count(), 0) << jie_mismatches.count() << " jie differ, worst "
                                         << worst_jie_seconds << " s" << jie_mismatches.examples();
}

}  // namespace
}  // namespace morvek::calendar
