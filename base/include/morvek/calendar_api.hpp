// The base package's calendar function table and the records it exchanges.
//
// The table is handed to extensions through the capsule
// "morvek._native._CALENDAR_API.v1"; an extension checks the header (version 1,
// size 248) and then calls the entries directly. Every entry that takes the
// Chinese-calendar context ends with an auxiliary pointer that callers pass as
// null, except `with_context`, whose fourth argument is the word it reports.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "morvek/time_types.hpp"

namespace morvek::chinese_calendar {

inline constexpr std::uint8_t kMissingPillar = 0xFF;

struct SolarDate {
    std::int32_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
};

struct LunarDate {
    std::int32_t year = 0;
    std::int32_t group_year = 0;
    std::uint8_t month = 0;       // 1..13
    std::uint8_t day = 0;         // 1..30
    std::uint8_t is_leap = 0;
    std::uint8_t month_days = 0;  // 29 or 30
    std::uint8_t month_name = 0;  // 0 ordinary month, 1 leap month, 2 month 13
};

// Pillars packed as stem * 16 + branch; kMissingPillar where unknown.
struct FourPillars {
    std::uint8_t year = kMissingPillar;
    std::uint8_t month = kMissingPillar;
    std::uint8_t day = kMissingPillar;
    std::uint8_t hour = kMissingPillar;
};

// One of the 24 solar terms. Term index k marks the apparent solar longitude
// (315 + 15 k) mod 360 degrees: even k are jie, odd k are middle terms.
struct SolarTermInfo {
    SplitJulianDate instant{};
    double sun_longitude_deg = 0.0;
    std::int64_t civil_day = 0;  // civil day number of the term in UTC+8
    std::uint8_t term_index = 0;
    std::uint8_t is_jie = 0;
};

// One new moon: the instant of conjunction and the UTC+8 civil day it opens.
struct LunationInfo {
    SplitJulianDate new_moon{};
    std::int64_t civil_day = 0;
};

struct LunarMonthEntry {
    std::int32_t year = 0;
    std::int32_t group_year = 0;
    std::uint8_t month = 0;
    std::uint8_t is_leap = 0;
    std::uint8_t month_days = 0;
    std::uint8_t month_name = 0;
    std::uint8_t month_branch = 0;
    std::int64_t start_day = 0;  // civil day number (Julian day number) of day 1
    SplitJulianDate new_moon{};
};

inline constexpr std::size_t kLunarYearTermCapacity = 25;
inline constexpr std::size_t kLunarYearLunationCapacity = 15;
inline constexpr std::size_t kLunarYearMonthCapacity = 14;

// The months of the lunar year that holds an instant, with that year's solar
// terms and new moons; the counts say how many items of each part are valid.
struct LunarYearTable {
    SolarTermInfo terms[kLunarYearTermCapacity];
    LunationInfo lunations[kLunarYearLunationCapacity];
    LunarMonthEntry months[kLunarYearMonthCapacity];
    std::uint8_t term_count = 0;
    std::uint8_t lunation_count = 0;
    std::uint8_t month_count = 0;
    std::uint8_t leap_month = 0;  // number of the leap month, 0 when none
};

struct ChineseYearTables;    // per-year tables, defined by the calendar library
class ChineseCalendarCache;  // owner of those tables, defined by the calendar library

inline constexpr std::uint32_t kContextMagic = 0x4D564343;  // "MVCC"
inline constexpr std::uint32_t kContextVersion = 1;
inline constexpr std::size_t kYearSlotCount = 1024;

// The Chinese-calendar context. Extensions read only `utc_offset_minutes`; the
// rest belongs to the calendar. Computed years are published into `year_slots`
// (a direct-mapped index, so a warm look-up costs one load) while the tables
// themselves live in `cache`.
struct ChineseCalendarContext {
    std::uint32_t magic = kContextMagic;
    std::uint32_t version = kContextVersion;
    std::uint64_t record_size = sizeof(ChineseCalendarContext);
    ChineseCalendarCache* cache = nullptr;
    mutable std::atomic<const ChineseYearTables*> year_slots[kYearSlotCount] = {};
    std::int32_t utc_offset_minutes = 0;
};

static_assert(sizeof(SolarDate) == 8);
static_assert(sizeof(LunarDate) == 16);
static_assert(offsetof(LunarDate, month) == 8);
static_assert(offsetof(LunarDate, month_name) == 12);
static_assert(sizeof(FourPillars) == 4);
static_assert(sizeof(SolarTermInfo) == 40);
static_assert(sizeof(LunationInfo) == 24);
static_assert(sizeof(LunarMonthEntry) == 40);
static_assert(offsetof(LunarMonthEntry, month) == 8);
static_assert(offsetof(LunarMonthEntry, is_leap) == 9);
static_assert(offsetof(LunarMonthEntry, month_name) == 11);
static_assert(offsetof(LunarMonthEntry, month_branch) == 12);
static_assert(offsetof(LunarMonthEntry, start_day) == 16);
static_assert(offsetof(LunarYearTable, lunations) == 1000);
static_assert(offsetof(LunarYearTable, months) == 1360);
static_assert(offsetof(LunarYearTable, month_count) == 1922);
static_assert(offsetof(ChineseCalendarContext, utc_offset_minutes) == 8216);

}  // namespace morvek::chinese_calendar

namespace morvek {

extern "C" {
using CalendarCallback = std::int32_t (*)(const chinese_calendar::ChineseCalendarContext* context,
                                          void* user_data);
}

inline constexpr std::uint32_t kCalendarApiVersion = 1;
inline constexpr char kCalendarApiCapsuleName[] = "morvek._native._CALENDAR_API.v1";
inline constexpr char kCalendarContextCapsuleName[] = "morvek._native.ChineseCalendarContext.v1";

// Entries in table order. Instants and civil times are passed by pointer unless
// an entry says "by value"; outputs may alias inputs. Every entry refuses a
// null pointer: false, a failure status, a NaN difference or an invalid
// instant; the init entries leave a null record alone.
struct CalendarApi {
    using Context = chinese_calendar::ChineseCalendarContext;
    using SolarDate = chinese_calendar::SolarDate;
    using LunarDate = chinese_calendar::LunarDate;
    using FourPillars = chinese_calendar::FourPillars;
    using SolarTermInfo = chinese_calendar::SolarTermInfo;
    using LunationInfo = chinese_calendar::LunationInfo;
    using LunarMonthEntry = chinese_calendar::LunarMonthEntry;
    using LunarYearTable = chinese_calendar::LunarYearTable;

    std::uint32_t version;
    std::uint32_t reserved;
    std::uint64_t size;

    // Runs callback(context, user_data) and returns its status; writes into
    // *word the number of lunar years the context had to compute meanwhile.
    std::int32_t (*with_context)(const Context* context, CalendarCallback callback, void* user_data,
                                 std::uint32_t* word);
    bool (*is_valid)(const SplitJulianDate* instant);
    bool (*civil_to_julian)(const CalendarDateTime* civil, SplitJulianDate* out);
    bool (*julian_to_civil)(const SplitJulianDate* instant, CalendarDateTime* out);
    bool (*add_days)(const SplitJulianDate* instant, SplitJulianDate* out, double days);
    bool (*add_seconds)(const SplitJulianDate* instant, SplitJulianDate* out, double seconds);
    // b - a in days; callers rely on its sign only.
    double (*span)(const SplitJulianDate* a, const SplitJulianDate* b);
    // An instant that cannot be moved gives an invalid one (fraction NaN).
    SplitJulianDate (*add_days_value)(const SplitJulianDate* instant, double days);
    SplitJulianDate (*subtract_days_value)(const SplitJulianDate* instant, double days);
    // a - b in days.
    double (*difference_days)(const SplitJulianDate* a, const SplitJulianDate* b);
    bool (*equal)(const SplitJulianDate* a, const SplitJulianDate* b);
    bool (*before)(const SplitJulianDate* a, const SplitJulianDate* b);
    bool (*not_after)(const SplitJulianDate* a, const SplitJulianDate* b);
    std::int32_t (*normalize_civil)(const CalendarDateTime* civil, CalendarDateTime* out);
    std::int32_t (*solar_to_lunar)(const Context* context, const SolarDate* date, LunarDate* out,
                                   void* aux);
    std::int32_t (*lunar_to_solar)(const Context* context, const LunarDate* date, SolarDate* out,
                                   void* aux);
    // instant by value
    std::int32_t (*lunar_year_table)(const Context* context, SplitJulianDate instant,
                                     LunarYearTable* out, void* aux);
    // The jie that opens the instant's solar month (at or before the instant).
    std::int32_t (*previous_jie)(const Context* context, const SplitJulianDate* instant,
                                 SolarTermInfo* info, SplitJulianDate* out, void* aux);
    // The first jie strictly after the instant.
    std::int32_t (*next_jie)(const Context* context, const SplitJulianDate* instant,
                             SolarTermInfo* info, SplitJulianDate* out, void* aux);
    std::int32_t (*four_pillars)(const Context* context, const SplitJulianDate* instant,
                                 const CalendarDateTime* local, std::int32_t rat_hour_mode,
                                 FourPillars* out, void* aux);
    // instant by value, already shifted to local mean time; longitude in radians, east positive
    std::int32_t (*mean_to_true_solar)(const Context* context, SplitJulianDate instant,
                                       SplitJulianDate* out, double longitude_rad, void* aux);
    std::int32_t (*true_to_mean_solar)(const Context* context, SplitJulianDate instant,
                                       SplitJulianDate* out, double longitude_rad, void* aux);
    void (*init_solar_date)(SolarDate* record);
    void (*init_lunar_date)(LunarDate* record);
    void (*init_term_item)(SolarTermInfo* record);
    void (*init_pillars)(FourPillars* record);
    void (*init_lunar_year_table)(LunarYearTable* record);
    void (*init_lunation_item)(LunationInfo* record);
    void (*init_month_entry)(LunarMonthEntry* record);
};

inline constexpr std::uint64_t kCalendarApiSize = 248;

static_assert(offsetof(CalendarApi, size) == 8);
static_assert(offsetof(CalendarApi, with_context) == 16);
static_assert(offsetof(CalendarApi, init_month_entry) == 16 + 28 * sizeof(void*));
static_assert(sizeof(CalendarApi) == kCalendarApiSize);

}  // namespace morvek
