/*
 * Turns a solar year, a jie number, a Julian day number and a civil hour into stem-branch pillars.
 * The year and day are offset and reduced into the 60-pair cycle, while the month and hour stems
 * follow from the year and day stems by the five-tigers and five-rats rules. four_pillars_at
 * combines these, letting the rat-hour mode decide whether hour 23 takes the next day's pillar or
 * stem, and packs each pillar into a byte.
 */
#include "calendar/sexagenary_pillars.hpp"

#include "calendar/civil_time.hpp"

namespace morvek::calendar {
namespace {

constexpr int kStemCount = 10;
constexpr int kBranchCount = 12;
constexpr int kCycleLength = 60;
constexpr std::int64_t kJiaZiYear = 4;               // 4 CE opened a cycle
constexpr std::int64_t kJulianDayOfCycleShift = 49;  // JDN + 49 is 0 on jia-zi days
constexpr int kYinBranch = 2;
constexpr int kLateRatHour = 23;

// C++ % truncates toward zero, so a negative value, such as a year before 4 CE, gives a negative
// remainder; adding the modulus maps -1 to 59.
int floor_mod(std::int64_t value, int modulus) {
    const auto remainder = static_cast<int>(value % modulus);
    return remainder < 0 ? remainder + modulus : remainder;
}

Pillar cycle_pillar(std::int64_t index) {
    const int position = floor_mod(index, kCycleLength);
    // Since 60 is the least common multiple of 10 and 12, each stem-branch pair occurs once per
    // cycle; position 14 gives stem 4, branch 2.
    return {position % kStemCount, position % kBranchCount};
}

}  // namespace

std::uint8_t pack_pillar(Pillar pillar) {
    // stem is at most 9 and branch at most 11, so the byte stays below 0xFF (kMissingPillar); {2,
    // 2} packs to 34.
    return static_cast<std::uint8_t>(pillar.stem * 16 + pillar.branch);
}

// 2024 gives 2020 mod 60 = 40, so stem 0 and branch 4.
Pillar year_pillar(std::int64_t solar_year) { return cycle_pillar(solar_year - kJiaZiYear); }

Pillar month_pillar(int year_stem, int jie_number) {
    // Five tigers: a jia or ji year opens with a bing-yin month, and so on by twos.
    const int yin_month_stem = (year_stem % 5) * 2 + 2;
    // With year stem 0 and jie 11, the stem is (2 + 11) % 10 = 3 and the branch is 13 % 12 = 1.
    return {(yin_month_stem + jie_number) % kStemCount, (kYinBranch + jie_number) % kBranchCount};
}

Pillar day_pillar(std::int64_t julian_day_number) {
    return cycle_pillar(julian_day_number + kJulianDayOfCycleShift);
}

Pillar hour_pillar(int day_stem, int hour) {
    // Hours 23 and 0 both give branch 0, and hours 1 and 2 give 1; hour 13 gives 14 / 2 = 7.
    const int branch = (hour + 1) / 2 % kBranchCount;
    // Five rats: the zi hour of a jia or ji day is jia-zi, and so on by twos.
    return {(day_stem * 2 + branch) % kStemCount, branch};
}

chinese_calendar::FourPillars four_pillars_at(std::int64_t solar_year, int jie_number,
                                              const CalendarDateTime& local,
                                              std::int32_t rat_hour_mode) {
    const Pillar year = year_pillar(solar_year);
    const std::int64_t civil_day = julian_day_number(local.year, local.month, local.day);
    const bool late_rat_hour = local.hour == kLateRatHour;
    const Pillar civil_day_pillar = day_pillar(civil_day);
    const Pillar next_day_pillar = day_pillar(civil_day + 1);
    const Pillar day = late_rat_hour && rat_hour_mode == 0 ? next_day_pillar : civil_day_pillar;
    // Only mode 2 keeps the civil day's stem here, so mode 1, or any other value, takes the next
    // day's stem at hour 23.
    const int hour_stem_day =
        late_rat_hour && rat_hour_mode != 2 ? next_day_pillar.stem : civil_day_pillar.stem;
    chinese_calendar::FourPillars pillars;
    pillars.year = pack_pillar(year);
    pillars.month = pack_pillar(month_pillar(year.stem, jie_number));
    pillars.day = pack_pillar(day);
    pillars.hour = pack_pillar(hour_pillar(hour_stem_day, local.hour));
    return pillars;
}

}  // namespace morvek::calendar
