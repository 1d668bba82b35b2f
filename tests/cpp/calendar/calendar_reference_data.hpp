// Readers for the calendar reference data in tests/data/calendar (see its
// README): solar terms, lunar months and sampled instants, UTC+8 civil times.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "calendar/civil_time.hpp"
#include "morvek/time_types.hpp"
#include "repository_path.hpp"

namespace morvek::calendar::reference {

inline std::string data_path(const std::string& file) {
    // The file name is resolved under tests/data/calendar below the repository root.
    return (morvek::test_support::repository_path("tests/data/calendar") / file).string();
}

// The rows of a CSV file as fields, header line dropped.
inline std::vector<std::vector<std::string>> read_rows(const std::string& file) {
    // A file that cannot be opened throws, and the message carries the full resolved path.
    std::ifstream in(data_path(file));
    if (!in) {
        throw std::runtime_error("cannot open " + data_path(file));
    }
    std::vector<std::vector<std::string>> rows;
    std::string line;
    // The first line is read and discarded as the header; a file holding only a header yields no
    // rows.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        // Fields are split at every comma, with no quoting, and getline drops the empty field
        // after a trailing comma.
        while (std::getline(stream, field, ',')) {
            fields.push_back(field);
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

inline CalendarDateTime parse_civil(const std::string& text) {
    CalendarDateTime civil;
    int second = 0;
    // sscanf returns how many fields it matched: "2000-01-01" gives 3, "2000-01-01T08:30" gives 5,
    // and "2000-01-01T08:30:15Z" gives 6, with the trailing Z ignored.
    const int fields = std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &civil.year, &civil.month,
                                   &civil.day, &civil.hour, &civil.minute, &second);
    // Only a bare date (3 fields) or a time with at least hour and minute (5 or 6 fields) is
    // accepted; 0 to 2, 4 fields or EOF throw.
    if (fields != 3 && fields < 5) {
        throw std::runtime_error("bad civil time '" + text + "'");
    }
    // Seconds are read as a whole number; a missing second defaults to 0.
    civil.second = second;
    return civil;
}

// Throws when civil_to_instant rejects the time.
inline SplitJulianDate instant_of(const CalendarDateTime& civil) {
    SplitJulianDate instant;
    if (!civil_to_instant(civil, &instant)) {
        throw std::runtime_error("civil time out of range");
    }
    return instant;
}

// "YYYY-MM-DDTHH:MM:SSZ".
inline SplitJulianDate parse_utc(const std::string& text) { return instant_of(parse_civil(text)); }

// "YYYY-MM-DD" as a civil day number.
inline std::int64_t parse_day(const std::string& text) {
    const CalendarDateTime civil = parse_civil(text);
    // Any time part is ignored; only year, month and day go into the day number.
    return julian_day_number(civil.year, civil.month, civil.day);
}

inline SplitJulianDate utc_of_utc8(const CalendarDateTime& local) {
    SplitJulianDate utc;
    // A UTC+8 civil time is read as if it were UTC and then moved back 8/24 of a day.
    add_days(instant_of(local), -8.0 / 24.0, &utc);
    return utc;
}

struct TermRow {
    int sun_longitude_deg;
    SplitJulianDate utc;
};

// jie.csv or zhongqi.csv.
inline std::vector<TermRow> load_terms(const std::string& file) {
    std::vector<TermRow> terms;
    for (const auto& fields : read_rows(file)) {
        // Column 0 is the sun's longitude in whole degrees and column 1 the UTC instant. at()
        // throws on short rows, and stoi throws on non-numeric text.
        terms.push_back({std::stoi(fields.at(0)), parse_utc(fields.at(1))});
    }
    return terms;
}

struct MonthRow {
    std::int64_t start_day;
    int lunar_year;
    int month;
    bool leap;
    int days;
    bool borderline;
};

inline std::vector<MonthRow> load_months() {
    std::vector<MonthRow> months;
    for (const auto& fields : read_rows("lunar_months.csv")) {
        // Columns are start day, lunar year, month, leap flag, day count and borderline flag; a
        // flag is true only for the exact text "1".
        months.push_back({parse_day(fields.at(0)), std::stoi(fields.at(1)), std::stoi(fields.at(2)),
                          fields.at(3) == "1", std::stoi(fields.at(4)), fields.at(5) == "1"});
    }
    return months;
}

struct Pillar {
    int stem;
    int branch;
};

// One sampled instant with the lunar date, pillars and surrounding jie expected for it; utc is
// derived from local, not read from the file.
struct InstantRow {
    std::string text;
    CalendarDateTime local;  // UTC+8
    SplitJulianDate utc;
    int lunar_year;
    int lunar_month;
    int lunar_day;
    bool leap;
    int month_days;
    Pillar year;
    Pillar month;
    Pillar day;
    Pillar next_day;
    int hour_branch;
    int hour_stem;
    int hour_stem_same_day;
    SplitJulianDate previous_jie;
    SplitJulianDate next_jie;
    bool near_jie;
};

inline std::vector<InstantRow> load_instants() {
    std::vector<InstantRow> instants;
    for (const auto& f : read_rows("instants.csv")) {
        // Reads column `column` as an int, throwing as stoi and at() do on bad or missing fields.
        const auto number = [&f](std::size_t column) { return std::stoi(f.at(column)); };
        InstantRow row;
        row.text = f.at(0);
        row.local = parse_civil(f.at(0));
        row.utc = utc_of_utc8(row.local);
        row.lunar_year = number(1);
        row.lunar_month = number(2);
        row.lunar_day = number(3);
        row.leap = number(4) == 1;
        row.month_days = number(5);
        row.year = {number(6), number(7)};
        row.month = {number(8), number(9)};
        row.day = {number(10), number(11)};
        row.next_day = {number(12), number(13)};
        row.hour_branch = number(14);
        row.hour_stem = number(15);
        row.hour_stem_same_day = number(16);
        row.previous_jie = parse_utc(f.at(17));
        row.next_jie = parse_utc(f.at(18));
        row.near_jie = number(19) == 1;
        instants.push_back(row);
    }
    return instants;
}

// Packs a pillar as stem × 16 + branch, so stem 2 with branch 2 gives 34; this only fits a byte
// while the stem is below 16.
inline std::uint8_t packed(Pillar pillar) {
    return static_cast<std::uint8_t>(pillar.stem * 16 + pillar.branch);
}

}  // namespace morvek::calendar::reference
