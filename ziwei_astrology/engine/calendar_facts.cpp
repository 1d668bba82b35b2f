/*
 * Turns a birth instant and its local chart time into ChartFacts by asking the calendar bridge for
 * the lunar date, the four pillars, lunar year tables and the previous jie, then deriving the
 * effective year and month, the lunar pillars, a day count from the jie and the chart anchors.
 * compute_facts is the one path behind both the one-shot entry points and CalendarFactsSeries. The
 * series also passes a FactsSeriesMemo so that births close together can reuse the previous jie,
 * its day number and the lunar date of a civil day. Each memo helper falls back to a bridge lookup
 * when the memo does not apply, then refreshes it. The smaller steps (pillar unpacking, effective
 * month, month ordinal, equality) are also exported.
 */
#include "ziwei_astrology/engine/calendar_facts.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

#include "morvek/status.hpp"
#include "ziwei_astrology/engine/calendar_bridge.hpp"
#include "ziwei_astrology/engine/natal_chart.hpp"

namespace morvek::ziwei {
namespace {

// Used to push a local time one hour forward in seconds, as local_time_to_lunar_date needs.
constexpr double kSecondsPerHour = 3600.0;
// The same one-hour shift in days, for the Julian-day arithmetic of the jie and birth days.
constexpr double kDaysPerHour = 1.0 / 24.0;
// Less than the shortest solar month.
constexpr double kJieSpacingFloorDays = 29.0;
// Probes around an instant that together cover every month of its group year.
constexpr double kMonthProbeOffsetsDays[] = {0.0, -220.0, 220.0};
// Sizes MonthRowCollection: each probe can add at most one full lunar year table.
constexpr std::size_t kProbeCount = std::size(kMonthProbeOffsetsDays);

// Accepted ranges: rat_hour_mode 0..2, leap_month_strategy and chart_mode at most 2, and each
// chart boundary flag at most 1. compute_facts rejects anything else before any bridge call.
bool is_valid_birth_options(const BirthOptions& options) noexcept {
    const ChartOptions& chart = options.chart_options;
    return options.rat_hour_mode >= 0 && options.rat_hour_mode <= 2 &&
           options.leap_month_strategy <= 2 && chart.wu_hu_dun_boundary <= 1 &&
           chart.sihua_boundary <= 1 && chart.body_master_boundary <= 1 && chart.chart_mode <= 2;
}

// Under rat_hour_mode 0 the hour 23 already belongs to the next civil day.
bool belongs_to_next_day(std::int32_t rat_hour_mode, std::int32_t hour) noexcept {
    // Only hour 23 passes, and only under mode 0; modes 1 and 2 keep every hour on its own day.
    return rat_hour_mode == 0 && hour > 22;
}

// A remainder in 0..modulus-1 even for negative values: -7 and 10 give (-7 + 10) % 10 = 3, where
// plain % would give -7.
std::int64_t remainder_of(std::int64_t value, std::int64_t modulus) noexcept {
    return ((value % modulus) + modulus) % modulus;
}

// The pillar of civil year n.
Pillar year_pillar_of(std::int64_t year) noexcept {
    // Worked case: 2024 gives stem (2024 + 6) mod 10 = 0 and branch (2024 + 8) mod 12 = 4. The
    // 64-bit argument lets callers pass year - 1 without int32 overflow.
    return {static_cast<std::uint8_t>(remainder_of(year + 6, 10)),
            static_cast<std::uint8_t>(remainder_of(year + 8, 12))};
}

// Compares stem and branch only, so it can serve as the element predicate of std::equal.
bool same_pillar(Pillar a, Pillar b) noexcept { return a.stem == b.stem && a.branch == b.branch; }

// A pillar byte of the bridge (stem x 16 + branch); false unless it is a pillar.
bool unpack_pillar(std::uint8_t packed, Pillar* pillar) noexcept {
    // High nibble is the stem, low nibble the branch: 0x37 unpacks to stem 3, branch 7.
    const Pillar unpacked{static_cast<std::uint8_t>(packed >> 4),
                          static_cast<std::uint8_t>(packed & 0x0F)};
    // The missing-pillar marker is rejected before is_valid_pillar is asked. The output is left
    // untouched on false.
    if (packed == chinese_calendar::kMissingPillar || !is_valid_pillar(unpacked)) return false;
    *pillar = unpacked;
    return true;
}

// Year and month pillars of the effective lunar year and month; the day and
// hour pillars are the solar ones.
std::array<Pillar, 4> lunar_pillars_of(std::int32_t effective_year, std::uint8_t effective_month,
                                       const std::array<Pillar, 4>& solar) noexcept {
    // The year pillar comes from the effective year, so a leap month moved into the next year
    // under the leap strategy also takes the next year's pillar.
    const Pillar year = year_pillar_of(effective_year);
    // Worked case: effective month 1 in a year with stem 0 gives month stem (1 + 0 + 1) % 10 = 2
    // and branch (1 + 1) % 12 = 2. A year stem of 5 gives the same month stem, because only stem %
    // 5 enters.
    const Pillar month{
        static_cast<std::uint8_t>((effective_month + 2 * (year.stem % 5) + 1) % 10),
        static_cast<std::uint8_t>((effective_month + 1) % 12)};
    return {year, month, solar[kDayPillar], solar[kHourPillar]};
}

// Month rows and lunar dates name the same month when they agree in year,
// group year, month, leap flag and name code.
template <class A, class B>
bool names_same_month(const A& a, const B& b) noexcept {
    // Start day is deliberately not compared; callers check it separately where they need it.
    return a.year == b.year && a.group_year == b.group_year && a.month == b.month &&
           a.is_leap == b.is_leap && a.month_name == b.month_name;
}

// The distinct month rows (by start day) of the probes around an instant.
class MonthRowCollection {
public:
    // A row starting on a day already collected replaces the collected row
    // only when it is the target month and the collected one is not.
    void add(const LunarMonthEntry& row, const LunarDate& target) noexcept {
        // A linear search over at most kProbeCount full tables. The probes overlap, so most rows
        // arrive more than once.
        LunarMonthEntry* const end = rows_.data() + size_;
        LunarMonthEntry* const same_day =
            std::find_if(rows_.data(), end, [&](const LunarMonthEntry& kept) {
                return kept.start_day == row.start_day;
            });
        // The size cannot overrun the array, because collect_month_rows rejects any table larger
        // than the per-table capacity, and there are kProbeCount tables.
        if (same_day == end) {
            rows_[size_++] = row;
        } else if (names_same_month(row, target) && !names_same_month(*same_day, row)) {
            *same_day = row;
        }
    }

    // Rows arrive in probe order (now, 220 days back, 220 days ahead). Sorting puts them in
    // calendar order, which the ordinal count in month_sequence_in_year relies on.
    void sort_by_start_day() noexcept {
        std::sort(rows_.data(), rows_.data() + size_,
                  [](const LunarMonthEntry& a, const LunarMonthEntry& b) {
                      return a.start_day < b.start_day;
                  });
    }

    const LunarMonthEntry* begin() const noexcept { return rows_.data(); }
    const LunarMonthEntry* end() const noexcept { return rows_.data() + size_; }
    bool empty() const noexcept { return size_ == 0; }

private:
    // Sized for the worst case in which no two probes share a row.
    std::array<LunarMonthEntry, kProbeCount * chinese_calendar::kLunarYearMonthCapacity> rows_{};
    std::size_t size_ = 0;
};

// The civil day number of the first day of lunar month `target`.
std::int32_t first_day_of_month(const ChineseCalendarContext* context, const LunarDate& target,
                                std::int64_t* day_number) noexcept {
    // Day 1 of the same lunar month (same year, leap flag and name) is converted, not the target's
    // own day.
    LunarDate first_day = target;
    first_day.day = 1;
    SolarDate solar;
    calendar_bridge_init_solar_date(&solar);
    const std::int32_t status = calendar_bridge_lunar_to_solar(context, &first_day, &solar, nullptr);
    // A bridge failure is passed on unchanged and leaves *day_number unwritten.
    if (status != MORVEK_OK) return status;
    // Noon places the instant mid-day, so civil_day_number lands on that solar date and not a
    // neighbour.
    const CalendarDateTime noon{solar.year, solar.month, solar.day, 12, 0, 0.0};
    SplitJulianDate instant;
    if (!calendar_bridge_civil_to_julian(&noon, &instant)) return MORVEK_ERROR_INTERNAL;
    *day_number = civil_day_number(instant);
    return MORVEK_OK;
}

std::int32_t collect_month_rows(const ChineseCalendarContext* context,
                                const SplitJulianDate& instant, const LunarDate& target,
                                MonthRowCollection* rows) noexcept {
    // The offsets 0, -220 and +220 days put year tables on both sides of the instant into the
    // collection, so a target near either end of its group year still has its neighbours. On a
    // failure, rows already added stay in the collection.
    for (double offset_days : kMonthProbeOffsetsDays) {
        LunarYearTable table;
        calendar_bridge_init_lunar_year_table(&table);
        const std::int32_t status = calendar_bridge_lunar_year_table(
            context, calendar_bridge_add_days_value(&instant, offset_days), &table, nullptr);
        if (status != MORVEK_OK) return status;
        // Guards the fixed-size table walk below and the capacity of MonthRowCollection.
        if (table.month_count > chinese_calendar::kLunarYearMonthCapacity) return MORVEK_ERROR_INTERNAL;
        for (std::size_t k = 0; k < table.month_count; ++k) rows->add(table.months[k], target);
    }
    return MORVEK_OK;
}

// The jie that opens the instant's solar month, from `memo` (may be null) when
// the instant lies less than 29 days after the jie it holds: jie lie farther
// apart (the sun gains at most 1.02 degrees a day, 30 from one jie to the
// next). A jie looked up replaces the memo's.
std::int32_t previous_jie_of(const ChineseCalendarContext* context, const SplitJulianDate& instant,
                             FactsSeriesMemo* memo, SplitJulianDate* jie) noexcept {
    // Worked case: with the memo holding a jie at day 0.0, an instant at day 28.5 reuses it, while
    // one at day 29.0, or one before the jie, looks it up again.
    if (memo != nullptr && memo->jie && calendar_bridge_not_after(&*memo->jie, &instant) &&
        calendar_bridge_difference_days(&instant, &*memo->jie) < kJieSpacingFloorDays) {
        *jie = *memo->jie;
        return MORVEK_OK;
    }
    SolarTermInfo term;
    calendar_bridge_init_term_item(&term);
    const std::int32_t status = calendar_bridge_previous_jie(context, &instant, &term, jie, nullptr);
    // Without a memo the looked-up jie is only returned. A failed lookup leaves the memo as it
    // was.
    if (status != MORVEK_OK || memo == nullptr) return status;
    // The cached day number belongs to the old jie, so it is dropped only when the jie actually
    // changes. A repeat lookup of the same jie keeps it.
    if (!memo->jie || !calendar_bridge_equal(&*memo->jie, jie)) {
        memo->jie = *jie;
        memo->jie_day.reset();
    }
    return MORVEK_OK;
}

// The civil day number of the day `jie` counts as. Without a clock its local
// time keeps the birth's offset from its instant, with one it is the jie's
// chart time. From `memo` (may be null) once computed for the same jie,
// rat-hour mode and, without a clock, offset.
std::int32_t jie_day_number_of(const ChineseCalendarContext* context, const SplitJulianDate& jie,
                               double local_offset_days, std::int32_t rat_hour_mode,
                               const ChartClock* clock, FactsSeriesMemo* memo,
                               std::int64_t* day_number) noexcept {
    // The result is cached only under the jie that previous_jie_of just stored, so a day number is
    // never filed under another jie.
    const bool memo_holds_jie =
        memo != nullptr && memo->jie && calendar_bridge_equal(&*memo->jie, &jie);
    // With a clock the offset is not part of the key, because the jie's local time then comes from
    // the clock and not from the offset.
    if (memo_holds_jie && memo->jie_day && memo->jie_day_rat_hour_mode == rat_hour_mode &&
        (clock != nullptr || memo->jie_day_offset_days == local_offset_days)) {
        *day_number = *memo->jie_day;
        return MORVEK_OK;
    }
    // Without a clock the jie's local time is its instant plus the birth's local offset, e.g. plus
    // 0.333 days for a birth eight hours ahead of the instant.
    SplitJulianDate jie_local = calendar_bridge_add_days_value(&jie, local_offset_days);
    if (clock != nullptr) {
        CalendarDateTime jie_chart_time;
        const std::int32_t status = instant_to_chart_time(context, *clock, jie, &jie_chart_time);
        if (status != MORVEK_OK) return status;
        // The chart time replaces the offset-based value entirely; the offset computed above is
        // then unused.
        if (!calendar_bridge_civil_to_julian(&jie_chart_time, &jie_local)) return MORVEK_ERROR_INTERNAL;
    }
    CalendarDateTime jie_civil;
    if (!calendar_bridge_julian_to_civil(&jie_local, &jie_civil)) return MORVEK_ERROR_INTERNAL;
    // A jie falling at 23:xx under mode 0 counts as the next civil day, just as a birth at that
    // hour does.
    if (belongs_to_next_day(rat_hour_mode, jie_civil.hour)) {
        jie_local = calendar_bridge_add_days_value(&jie_local, kDaysPerHour);
    }
    *day_number = civil_day_number(jie_local);
    if (memo_holds_jie) {
        memo->jie_day = *day_number;
        memo->jie_day_rat_hour_mode = rat_hour_mode;
        memo->jie_day_offset_days = local_offset_days;
    }
    return MORVEK_OK;
}

// local_time_to_lunar_date of a normalized local time. From 01:00 to 22:59 a
// local time lies on its own civil day under every rat-hour mode, and
// rounding cannot carry it over midnight, so `memo` (may be null) gives that
// day's lunar date once looked up.
std::int32_t lunar_date_of(const ChineseCalendarContext* context, const CalendarDateTime& local,
                           std::int32_t rat_hour_mode, FactsSeriesMemo* memo,
                           LunarDate* lunar_date) noexcept {
    // Hours 0 and 23 never use or fill the memo. The memo key compares only year, month and day,
    // not the rat-hour mode.
    const bool own_day = memo != nullptr && local.hour >= 1 && local.hour <= 22;
    if (own_day && memo->civil_day && memo->civil_day->year == local.year &&
        memo->civil_day->month == local.month && memo->civil_day->day == local.day) {
        *lunar_date = memo->lunar_date;
        return MORVEK_OK;
    }
    const std::int32_t status = local_time_to_lunar_date(context, local, rat_hour_mode, lunar_date);
    // A failed lookup leaves the memo unchanged.
    if (status != MORVEK_OK || !own_day) return status;
    // Stored at midnight; only its date fields are read back.
    memo->civil_day = CalendarDateTime{local.year, local.month, local.day, 0, 0, 0.0};
    memo->lunar_date = *lunar_date;
    return MORVEK_OK;
}

// count_days_from_previous_jie, with the jie and its day from `memo` (may be
// null) where it holds them.
std::int32_t count_days_from_jie(const ChineseCalendarContext* context,
                                 const SplitJulianDate& instant,
                                 const CalendarDateTime& local_time, std::int32_t rat_hour_mode,
                                 const ChartClock* clock, FactsSeriesMemo* memo,
                                 std::uint16_t* day_count) noexcept {
    // Checked here as well as by the caller because count_days_from_previous_jie also enters here.
    if (context == nullptr || day_count == nullptr) return MORVEK_ERROR_INVALID_ARGUMENT;
    SplitJulianDate local;
    if (!calendar_bridge_civil_to_julian(&local_time, &local)) return MORVEK_ERROR_INVALID_ARGUMENT;
    SplitJulianDate jie;
    std::int32_t status = previous_jie_of(context, instant, memo, &jie);
    if (status != MORVEK_OK) return status;
    // The local offset is the local time minus the instant, in days. It places the jie in the
    // birth's local time when there is no clock.
    const double local_offset_days = calendar_bridge_difference_days(&local, &instant);

    // Under mode 0 a birth at 23:xx moves one hour forward into the next civil day, matching the
    // jie's own shift.
    const SplitJulianDate birth_day = calendar_bridge_add_days_value(
        &local, belongs_to_next_day(rat_hour_mode, local_time.hour) ? kDaysPerHour : 0.0);
    std::int64_t jie_day = 0;
    status = jie_day_number_of(context, jie, local_offset_days, rat_hour_mode, clock, memo, &jie_day);
    if (status != MORVEK_OK) return status;
    // Worked case: jie day number 100 and birth day number 112 give days = 12 and a count of 13,
    // so the jie's own day is day 1.
    const std::int64_t days = civil_day_number(birth_day) - jie_day;
    // A birth before its jie's day, or more than 65534 days after it, cannot be counted. The limit
    // keeps days + 1 within uint16 (at most 65535).
    if (days < 0 || days > 65534) return MORVEK_ERROR_INTERNAL;
    *day_count = static_cast<std::uint16_t>(days + 1);
    return MORVEK_OK;
}

// compute_calendar_facts, sharing what `memo` (may be null) holds.
std::int32_t compute_facts(const ChineseCalendarContext* context, const SplitJulianDate& instant,
                           const CalendarDateTime& local_time, std::uint8_t gender,
                           const BirthOptions& options, const ChartClock* clock,
                           FactsSeriesMemo* memo, ChartFacts* facts) noexcept {
    if (context == nullptr || facts == nullptr) return MORVEK_ERROR_INVALID_ARGUMENT;
    // Gender must be 0 or 1. All argument checks come before any bridge call or memo use, so
    // rejected input leaves the memo alone.
    if (!calendar_bridge_is_valid(&instant) || gender > 1) return MORVEK_ERROR_INVALID_ARGUMENT;
    if (!is_valid_birth_options(options)) return MORVEK_ERROR_INVALID_ARGUMENT;
    CalendarDateTime local;
    // Later steps all work from the normalized time, and it is what virtual_time records.
    std::int32_t status = calendar_bridge_normalize_civil(&local_time, &local);
    if (status != MORVEK_OK) return status;

    // Every field is built in a local result and copied to *facts only at the end, so a failure at
    // any step leaves *facts unchanged.
    ChartFacts result;
    result.instant_utc = instant;
    result.virtual_time = local;
    result.gender = gender;
    result.leap_month_strategy = options.leap_month_strategy;

    LunarDate lunar;
    // Uses the memo for hours 1 to 22 when the civil day matches the previous birth's.
    status = lunar_date_of(context, local, options.rat_hour_mode, memo, &lunar);
    if (status != MORVEK_OK) return status;
    result.lunar_year = lunar.year;
    result.lunar_group_year = lunar.group_year;
    result.lunar_month = lunar.month;
    result.lunar_day = lunar.day;
    result.lunar_is_leap = lunar.is_leap;
    result.lunar_month_name = lunar.month_name;

    // Effective years count by the group year. The date came from the bridge,
    // so a date this cannot count is the bridge's fault.
    LunarDate grouped = lunar;
    // The year is replaced by the group year before counting, so a leap month that moves across a
    // year end advances the group year.
    grouped.year = lunar.group_year;
    if (compute_effective_lunar_month(grouped, options.leap_month_strategy,
                                      &result.effective_lunar_year,
                                      &result.effective_lunar_month) != MORVEK_OK) {
        return MORVEK_ERROR_INTERNAL;
    }

    // The day and hour pillars come from here unchanged. The year and month pillars are then
    // rebuilt from the effective lunar year and month.
    status = four_pillars_of(context, instant, local, options.rat_hour_mode, &result.solar_pillars);
    if (status != MORVEK_OK) return status;
    result.lunar_pillars = lunar_pillars_of(result.effective_lunar_year,
                                            result.effective_lunar_month, result.solar_pillars);

    // The memo and clock carry the jie, and its day number, from one birth to the next.
    status = count_days_from_jie(context, instant, local, options.rat_hour_mode, clock, memo,
                                 &result.solar_day_from_previous_jie);
    if (status != MORVEK_OK) return status;

    ChartAnchors anchors;
    std::uint8_t body_palace = 0;
    // Anchors see the fully filled result except for anchors and body_palace themselves.
    status = compute_anchors(result, options.chart_options, &anchors, &body_palace);
    if (status != MORVEK_OK) return status;
    result.anchors = anchors;
    result.body_palace = body_palace;
    *facts = result;
    return MORVEK_OK;
}

}  // namespace

std::int32_t compute_calendar_facts(const ChineseCalendarContext* context,
                                    const SplitJulianDate& instant,
                                    const CalendarDateTime& local_time, std::uint8_t gender,
                                    const BirthOptions& options, const ChartClock* clock,
                                    ChartFacts* facts) noexcept {
    // No memo, so every call does all of its own bridge lookups.
    return compute_facts(context, instant, local_time, gender, options, clock, nullptr, facts);
}

// Stores the context pointer without owning it, so the context must outlive the series. The clock
// is copied.
CalendarFactsSeries::CalendarFactsSeries(const ChineseCalendarContext* context,
                                         const ChartClock* clock) noexcept
    : context_(context) {
    // A null clock leaves clock_ empty, and every compute then runs without a clock.
    if (clock != nullptr) clock_ = *clock;
}

std::int32_t CalendarFactsSeries::compute(const SplitJulianDate& instant,
                                          const CalendarDateTime& local_time, std::uint8_t gender,
                                          const BirthOptions& options, ChartFacts* facts) noexcept {
    // Rebuilds a pointer to the stored copy, or null, in the form compute_facts expects.
    const ChartClock* clock = clock_ ? &*clock_ : nullptr;
    // The memo keys on jie, rat-hour mode and offset, so calls with differing options in one
    // series fall back to lookups instead of reusing stale values.
    return compute_facts(context_, instant, local_time, gender, options, clock, &memo_, facts);
}

std::int32_t compute_calendar_facts_local(const ChineseCalendarContext* context,
                                          const SplitJulianDate& instant,
                                          const CalendarDateTime& local_time, std::uint8_t gender,
                                          const BirthOptions& options, ChartFacts* facts) noexcept {
    // Passes a null clock, so the jie's day follows the birth's local offset.
    return compute_calendar_facts(context, instant, local_time, gender, options, nullptr, facts);
}

std::int32_t compute_calendar_facts_clocked(const ChineseCalendarContext* context,
                                            const SplitJulianDate& instant,
                                            const ChartClock& clock, std::uint8_t gender,
                                            const BirthOptions& options,
                                            ChartFacts* facts) noexcept {
    CalendarDateTime chart_time;
    // The chart time of the instant becomes the local time. A failure is returned before any facts
    // are computed.
    const std::int32_t status = instant_to_chart_time(context, clock, instant, &chart_time);
    if (status != MORVEK_OK) return status;
    // Passing the clock makes the jie's day use the clock's chart time as well, so birth and jie
    // are read the same way.
    return compute_calendar_facts(context, instant, chart_time, gender, options, &clock, facts);
}

std::int32_t compute_natal_chart(const ChineseCalendarContext* context,
                                 const SplitJulianDate& instant,
                                 const CalendarDateTime& local_time, const ChartClock* clock,
                                 std::uint8_t gender, const BirthOptions& options,
                                 const CompiledTables& tables, NatalChart* chart) noexcept {
    // Only chart is checked here; context, facts and option checks happen further in.
    if (chart == nullptr) return MORVEK_ERROR_INVALID_ARGUMENT;
    ChartFacts facts;
    const std::int32_t status =
        clock == nullptr
            ? compute_calendar_facts_local(context, instant, local_time, gender, options, &facts)
            : compute_calendar_facts_clocked(context, instant, *clock, gender, options, &facts);
    if (status != MORVEK_OK) return status;
    // Anchors and body palace are passed separately, though they come from the same facts.
    return build_natal_chart(facts, facts.anchors, facts.body_palace, options.chart_options, tables,
                             chart);
}

std::int32_t four_pillars_of(const ChineseCalendarContext* context, const SplitJulianDate& instant,
                             const CalendarDateTime& local_time, std::int32_t rat_hour_mode,
                             std::array<Pillar, 4>* pillars) noexcept {
    if (pillars == nullptr) return MORVEK_ERROR_INVALID_ARGUMENT;
    FourPillars packed;
    calendar_bridge_init_pillars(&packed);
    // The bridge returns one packed byte per pillar.
    const std::int32_t status =
        calendar_bridge_four_pillars(context, &instant, &local_time, rat_hour_mode, &packed, nullptr);
    if (status != MORVEK_OK) return status;
    const std::uint8_t bytes[4] = {packed.year, packed.month, packed.day, packed.hour};
    std::array<Pillar, 4> unpacked;
    // Any invalid byte fails the whole call with -3, and *pillars is only written once all four
    // unpack.
    for (std::size_t k = 0; k < 4; ++k) {
        if (!unpack_pillar(bytes[k], &unpacked[k])) return MORVEK_ERROR_INTERNAL;
    }
    *pillars = unpacked;
    return MORVEK_OK;
}

std::int32_t local_time_to_lunar_date(const ChineseCalendarContext* context,
                                      const CalendarDateTime& local_time,
                                      std::int32_t rat_hour_mode, LunarDate* lunar_date) noexcept {
    if (context == nullptr || lunar_date == nullptr) return MORVEK_ERROR_INVALID_ARGUMENT;
    SplitJulianDate local;
    if (!calendar_bridge_civil_to_julian(&local_time, &local)) return MORVEK_ERROR_INVALID_ARGUMENT;
    // Worked case: 2023-12-31 23:30 under mode 0 becomes 2024-01-01 00:30, so its lunar date is
    // that of 1 January.
    if (belongs_to_next_day(rat_hour_mode, local_time.hour) &&
        !calendar_bridge_add_seconds(&local, &local, kSecondsPerHour)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    CalendarDateTime civil;
    if (!calendar_bridge_julian_to_civil(&local, &civil)) return MORVEK_ERROR_INTERNAL;
    // A civil date out of these ranges would not fit the 8-bit solar fields, so it counts as the
    // bridge's fault.
    if (civil.month < 1 || civil.month > 12 || civil.day < 1 || civil.day > 31) {
        return MORVEK_ERROR_INTERNAL;
    }
    SolarDate solar;
    calendar_bridge_init_solar_date(&solar);
    solar.year = civil.year;
    solar.month = static_cast<std::uint8_t>(civil.month);
    solar.day = static_cast<std::uint8_t>(civil.day);
    LunarDate lunar;
    calendar_bridge_init_lunar_date(&lunar);
    const std::int32_t status = calendar_bridge_solar_to_lunar(context, &solar, &lunar, nullptr);
    if (status != MORVEK_OK) return status;
    *lunar_date = lunar;
    return MORVEK_OK;
}

std::int32_t count_days_from_previous_jie(const ChineseCalendarContext* context,
                                          const SplitJulianDate& instant,
                                          const CalendarDateTime& local_time,
                                          std::int32_t rat_hour_mode, const ChartClock* clock,
                                          std::uint16_t* day_count) noexcept {
    return count_days_from_jie(context, instant, local_time, rat_hour_mode, clock, nullptr,
                               day_count);
}

std::int32_t compute_effective_lunar_month(const LunarDate& date, std::uint8_t strategy,
                                           std::int32_t* year, std::uint8_t* month) noexcept {
    if (year == nullptr || month == nullptr || date.month < 1 || date.month > 13 || date.day < 1 ||
        date.day > 30 || strategy > 2 || date.is_leap > 1) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    constexpr std::int32_t kMaxYear = std::numeric_limits<std::int32_t>::max();
    std::int32_t effective_year = date.year;
    // Month 13 counts as 12 before any move.
    std::uint8_t effective_month = date.month == 13 ? 12 : date.month;
    // Only a leap month moves: wholly under strategy 1, from day 16 under 2.
    const bool moves = date.is_leap == 1 && (strategy == 1 || (strategy == 2 && date.day > 15));
    if (moves) {
        // A name code of 2 advances the year by itself, before the month step.
        if (date.month_name == 2) {
            // Each year increment is guarded so that int32 max cannot wrap.
            if (effective_year == kMaxYear) return MORVEK_ERROR_INVALID_ARGUMENT;
            ++effective_year;
        }
        // Stepping past 12 wraps to month 1 of the next year.
        if (++effective_month == 13) {
            if (effective_year == kMaxYear) return MORVEK_ERROR_INVALID_ARGUMENT;
            effective_month = 1;
            ++effective_year;
        }
    }
    *year = effective_year;
    *month = effective_month;
    return MORVEK_OK;
}

std::int32_t effective_year_from_year_pillar(std::int32_t year, Pillar year_pillar,
                                             std::int32_t* effective_year) noexcept {
    if (effective_year == nullptr || !is_valid_pillar(year_pillar)) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    // Worked case: pillar {0, 4} matches 2024 itself; pillar {9, 3} matches year_pillar_of(2023),
    // so 2023 is returned.
    if (same_pillar(year_pillar_of(year), year_pillar)) {
        *effective_year = year;
        return MORVEK_OK;
    }
    // The int64 argument avoids overflow at int32 min. The result is still rejected there, because
    // year - 1 would not fit.
    if (same_pillar(year_pillar_of(std::int64_t{year} - 1), year_pillar)) {
        if (year == std::numeric_limits<std::int32_t>::min()) return MORVEK_ERROR_INTERNAL;
        *effective_year = year - 1;
        return MORVEK_OK;
    }
    // A pillar matching neither year falls outside the one-year window and is reported as -3.
    return MORVEK_ERROR_INTERNAL;
}

std::int32_t month_sequence_in_year(const ChineseCalendarContext* context,
                                    const SplitJulianDate& instant, const LunarDate& target,
                                    std::uint8_t* ordinal, std::int32_t* group_year,
                                    std::uint8_t* name_code, std::uint8_t* month_branch) noexcept {
    if (context == nullptr || ordinal == nullptr || group_year == nullptr || name_code == nullptr ||
        month_branch == nullptr) {
        return MORVEK_ERROR_INVALID_ARGUMENT;
    }
    std::int64_t first_day = 0;
    // The target's first day identifies its row, because rows from different probes can share
    // names.
    std::int32_t status = first_day_of_month(context, target, &first_day);
    if (status != MORVEK_OK) return status;
    MonthRowCollection rows;
    status = collect_month_rows(context, instant, target, &rows);
    if (status != MORVEK_OK) return status;
    if (rows.empty()) return MORVEK_ERROR_INTERNAL;
    rows.sort_by_start_day();

    const LunarMonthEntry* const found =
        std::find_if(rows.begin(), rows.end(), [&](const LunarMonthEntry& row) {
            return row.start_day == first_day && names_same_month(row, target);
        });
    // Without a row on that start day that also names the target, no ordinal can be given.
    if (found == rows.end()) return MORVEK_ERROR_INTERNAL;
    // Rows are sorted, so counting the earlier rows of the same group year gives the position:
    // three earlier rows make ordinal 4.
    const auto earlier = std::count_if(rows.begin(), found, [&](const LunarMonthEntry& row) {
        return row.group_year == found->group_year;
    });
    // More than 15 months in a group year, or a month branch above 11, is not accepted from the
    // bridge.
    if (earlier + 1 > 15 || found->month_branch > 11) return MORVEK_ERROR_INTERNAL;
    *ordinal = static_cast<std::uint8_t>(earlier + 1);
    *group_year = found->group_year;
    *name_code = found->month_name;
    *month_branch = found->month_branch;
    return MORVEK_OK;
}

bool pillars_equal(const std::array<Pillar, 4>& a, const std::array<Pillar, 4>& b) noexcept {
    // Element-wise over all four pillars, comparing stem and branch.
    return std::equal(a.begin(), a.end(), b.begin(), same_pillar);
}

bool chart_facts_equal(const ChartFacts& a, const ChartFacts& b) noexcept {
    const CalendarDateTime& x = a.virtual_time;
    const CalendarDateTime& y = b.virtual_time;
    // Time fields are compared exactly, seconds included as doubles, so times differing only by
    // rounding compare unequal.
    return calendar_bridge_equal(&a.instant_utc, &b.instant_utc) && x.year == y.year &&
           x.month == y.month && x.day == y.day && x.hour == y.hour && x.minute == y.minute &&
           x.second == y.second && a.gender == b.gender && a.lunar_year == b.lunar_year &&
           a.lunar_group_year == b.lunar_group_year && a.lunar_month == b.lunar_month &&
           a.lunar_day == b.lunar_day && a.lunar_is_leap == b.lunar_is_leap &&
           a.lunar_month_name == b.lunar_month_name &&
           pillars_equal(a.solar_pillars, b.solar_pillars) &&
           pillars_equal(a.lunar_pillars, b.lunar_pillars) &&
           a.effective_lunar_year == b.effective_lunar_year &&
           a.effective_lunar_month == b.effective_lunar_month &&
           a.solar_day_from_previous_jie == b.solar_day_from_previous_jie;
}

}  // namespace morvek::ziwei
