/*
 * Tests the reverse search, which walks the candidates of a time range (hour boundaries, rat-hour
 * segments and jie) and reports those whose natal charts place each target star in its asked
 * branch. Each test builds a small catalog from StarRule lists, where every star's branch comes
 * from a lambda over its inputs. The fixture points the bridge table's four_pillars, next_jie and
 * previous_jie entries at file-level functions. Those functions count calls, inject failures or
 * script jie, all driven by globals that SetUp resets. run() seeds the output with a sentinel
 * match, so a test can tell a search that failed and left the output alone from one that wrote it.
 */
#include "ziwei_astrology/engine/reverse_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/calendar_bridge_fixture.hpp"
#include "engine/chart_tables_fixture.hpp"
#include "morvek/status.hpp"
#include "ziwei_astrology/catalog/compiled_tables.hpp"
#include "ziwei_astrology/catalog/star_registry.hpp"
#include "ziwei_astrology/engine/calendar_facts.hpp"
#include "ziwei_astrology/engine/natal_chart.hpp"

namespace morvek::ziwei {
namespace {

using test_support::beijing_instant;
using test_support::BranchRule;
using test_support::civil;
using test_support::InputValues;
using test_support::rule_table;
using test_support::Source;

// Used as a longitude in radians: kPi / 2 is 90 degrees east for a local mean time clock.
constexpr double kPi = 3.141592653589793;
// Put in a start or end fraction to make that instant invalid.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A millisecond, in days.
constexpr double kInstantToleranceDays = 1e-3 / 86400.0;

// A rule that ignores its inputs and gives `branch` for every candidate.
BranchRule constant(std::uint8_t branch) {
    return [branch](const InputValues&) { return branch; };
}
// The value of the first input, plus `offset`.
BranchRule first_input(std::uint8_t offset = 0) {
    // For hongluan, which reads the gender, offset 3 gives branch 3 for gender 0 and branch 4 for
    // gender 1.
    return [offset](const InputValues& values) {
        return static_cast<std::uint8_t>(values[0] + offset);
    };
}

// One star of a test catalog. Flow stars get a placement table too, so that
// the tables validate; a natal chart never holds them.
struct StarRule {
    // Registry key; each target is looked up by this key through kReverseTargetStarKeys.
    const char* key;
    // True puts the table among the natal tables, false among the flow tables.
    bool natal;
    // The sources the table reads, in the order `rule` sees them in InputValues.
    std::vector<Source> inputs;
    // Maps the read values to a branch, 0 to 11.
    BranchRule rule;
};

// Where each target star stands: lucun by the hour branch, hongluan at 3 for
// men and 4 for women, zuofu by the solar month (it moves at a jie), ziwei by
// its anchor, the others fixed.
std::vector<StarRule> target_star_rules() {
    // The order must follow TargetIndex, because tests index this list and a request's targets
    // with the same constants.
    return {
        {"lucun", true, {Source::lunar_hour_branch}, first_input()},
        {"hongluan", true, {Source::birth_gender}, first_input(3)},
        {"zuofu", true, {Source::solar_month_branch}, first_input()},
        {"youbi", true, {}, constant(5)},
        {"wenchang", true, {}, constant(6)},
        {"wenqu", true, {}, constant(7)},
        {"santai", true, {}, constant(8)},
        {"bazuo", true, {}, constant(9)},
        {"ziwei", true, {Source::anchor_ziwei}, first_input()},
    };
}

// Positions of the nine target stars, both in target_star_rules() and in ReverseTargets. Erasing
// kBazuo from a rule list shifts every later rule down by one.
enum TargetIndex { kLucun, kHongluan, kZuofu, kYoubi, kWenchang, kWenqu, kSantai, kBazuo, kZiwei };

// The registry and the sealed tables compiled for it, as a context holds them.
struct SearchCatalog {
    // Owns the star ids that the tables refer to; it must be passed along with the tables it was
    // compiled for.
    StarRegistry registry;
    // Sealed and shared, so the test catalogs can be copied without copying the tables.
    std::shared_ptr<const CompiledTables> tables;
};

// Registers the stars in rule order and builds one placement table per star. The tables go to the
// natal or flow list, while natal_flags keeps one flag per star in registry order. After adding
// sihua rows, the function binds the tables to the registry by fingerprint and seals them. At
// least one rule must be natal, because the sihua loop takes a modulo by the natal count.
SearchCatalog make_catalog(const std::vector<StarRule>& rules) {
    SearchCatalog catalog;
    CompiledTables tables;
    std::vector<StarId> natal_ids;
    for (const StarRule& rule : rules) {
        const StarId id = catalog.registry.add(rule.key, StarCategory::minor, rule.natal);
        PlacementTable table = rule_table(id, rule.inputs, rule.rule);
        // One flag per registered star, so the flags line up with star ids even though natal and
        // flow tables are stored apart.
        tables.natal_flags.push_back(rule.natal ? 1 : 0);
        if (rule.natal) natal_ids.push_back(id);
        (rule.natal ? tables.natal_tables : tables.flow_tables).push_back(std::move(table));
    }
    tables.version = CompiledTables::kCompiledVersion;
    tables.star_count = rules.size();
    tables.natal_star_count = natal_ids.size();
    // An empty brightness row for each star, so the row count matches star_count.
    tables.brightness_rows.assign(rules.size(), BrightnessRow{});
    // Transforms over the natal stars, so that the charts carry masks.
    for (std::size_t stem = 0; stem < 10; ++stem) {
        // The natal ids are rotated per stem. With nine natal stars, stem 0 takes ids 0 to 3 and
        // stem 8 takes 8, 0, 1 and 2. With the single star of the "other" catalog, all four
        // transforms land on that star.
        const auto star = [&](std::size_t k) { return natal_ids[(stem + k) % natal_ids.size()]; };
        tables.sihua_rows[stem] = {star(0), star(1), star(2), star(3)};
    }
    // Ties the tables to this registry's fingerprint. The "tables of another registry" case
    // depends on this to be refused.
    tables.fingerprint = tables.compute_fingerprint(catalog.registry.fingerprint());
    catalog.tables = CompiledTables::seal(std::move(tables));
    // Sealing gives null when the tables are refused, so this checks that every test catalog
    // sealed.
    EXPECT_NE(catalog.tables, nullptr);
    return catalog;
}

// Calls of two bridge entries: four_pillars runs once per evaluated
// candidate, next_jie once per fetched jie.
int four_pillars_calls = 0;
// Counts the jie fetched by the search. The real next_jie calls a test makes to find a jie go
// through calendar_api_table() and are not counted here.
int next_jie_calls = 0;
int fail_four_pillars_at_call = 0;  // 0: never
// Any status other than OK is returned by each next_jie call before a jie is looked up.
std::int32_t next_jie_status = MORVEK_OK;
// Makes next_jie answer with the instant it was given, a jie that is no step forward.
bool next_jie_returns_its_argument = false;
// Pillars that stay those of one hour, so that every candidate of a day
// reads alike: jia-zi year, bing-yin month, wu-chen day, jia-zi hour.
bool pillars_of_one_hour = false;
// Jie that a test puts where it wants them, in time order; past the last one
// the next jie lies a month on.
std::vector<SplitJulianDate> scripted_jies;
// Births up to this instant get a previous jie 40 days back: their solar day
// count lies beyond the 33 values of the solar day index.
std::optional<SplitJulianDate> far_previous_jie_until;

// Increments the counter before anything else, so the count is 1-based. A
// fail_four_pillars_at_call of 0 can never equal it, and 3 fails exactly the third evaluated
// candidate. Otherwise the function gives the fixed pillars or defers to the real table.
std::int32_t counting_four_pillars(const ChineseCalendarContext* context,
                                   const SplitJulianDate* instant, const CalendarDateTime* local,
                                   std::int32_t rat_hour_mode, FourPillars* out, void* aux) {
    const bool fails = ++four_pillars_calls == fail_four_pillars_at_call;
    if (fails) return MORVEK_EPHEMERIS_ERROR_EVAL_FAILED;
    if (pillars_of_one_hour) {
        *out = FourPillars{0x00, 0x22, 0x44, 0x00};
        return MORVEK_OK;
    }
    // Deferring to the real table keeps the counting wrapper from changing any result.
    return calendar::calendar_api_table().four_pillars(context, instant, local, rat_hour_mode, out,
                                                       aux);
}

// The checks run in order: injected status, echo of the argument, scripted jie, then the real
// bridge. Every call is counted, including calls that fail.
std::int32_t counting_next_jie(const ChineseCalendarContext* context,
                               const SplitJulianDate* instant, SolarTermInfo* info,
                               SplitJulianDate* out, void* aux) {
    ++next_jie_calls;
    if (next_jie_status != MORVEK_OK) return next_jie_status;
    if (next_jie_returns_its_argument) {
        *out = *instant;
        return MORVEK_OK;
    }
    if (!scripted_jies.empty()) {
        // Takes the first scripted jie that the instant lies before. With jie at 05:00 and 06:10
        // and an instant of 05:30, the answer is 06:10.
        const auto later = std::find_if(scripted_jies.begin(), scripted_jies.end(),
                                        [&](const SplitJulianDate& jie) {
                                            return calendar_bridge_before(instant, &jie);
                                        });
        *out = later != scripted_jies.end() ? *later : calendar_bridge_add_days_value(instant, 30.0);
        return MORVEK_OK;
    }
    return calendar::calendar_api_table().next_jie(context, instant, info, out, aux);
}

// Used for every previous_jie lookup. Only instants up to far_previous_jie_until get the jie 40
// days back; later instants get the real one.
std::int32_t scripted_previous_jie(const ChineseCalendarContext* context,
                                   const SplitJulianDate* instant, SolarTermInfo* info,
                                   SplitJulianDate* out, void* aux) {
    // A test sets the limit to its request start, so only the first candidate of that search sees
    // the far jie.
    if (far_previous_jie_until && calendar_bridge_not_after(instant, &*far_previous_jie_until)) {
        *out = calendar_bridge_add_days_value(instant, -40.0);
        return MORVEK_OK;
    }
    return calendar::calendar_api_table().previous_jie(context, instant, info, out, aux);
}

// "2024-03-20 22:40 seg 0 hour 11 day 11": local time, rat segment, hour
// branch and lunar day of a match.
std::string describe(const ReverseMatch& match) {
    // 64 bytes hold the fixed layout; snprintf truncates a longer result instead of writing past
    // the buffer.
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d seg %d hour %d day %d",
                  match.local.year, match.local.month, match.local.day, match.local.hour,
                  match.local.minute, match.rat_segment, match.hour_branch, match.lunar_day);
    return text;
}

// Keeps the match order, so comparing two vectors checks both the set of candidates and their
// order.
std::vector<std::string> describe(const std::vector<ReverseMatch>& matches) {
    std::vector<std::string> lines;
    for (const ReverseMatch& match : matches) lines.push_back(describe(match));
    return lines;
}

// A match that no search produces, to show that a failed search leaves the
// output alone.
ReverseMatch sentinel_match() {
    // Every other field keeps its default; output_untouched() checks only the lunar year.
    ReverseMatch match;
    match.lunar_year = 123456;
    return match;
}

// Builds catalog_ from target_star_rules() once per test and routes the three bridge entries to
// the test functions.
class ReverseSearchTest : public test_support::CalendarBridgeTest {
protected:
    void SetUp() override {
        // The hooks are file-level state shared by every test, so each one is cleared here before
        // the table entries are replaced.
        CalendarBridgeTest::SetUp();
        four_pillars_calls = 0;
        next_jie_calls = 0;
        fail_four_pillars_at_call = 0;
        next_jie_status = MORVEK_OK;
        next_jie_returns_its_argument = false;
        pillars_of_one_hour = false;
        scripted_jies.clear();
        far_previous_jie_until.reset();
        // From here on, a search's four_pillars, next_jie and previous_jie calls reach the
        // counting and scripted functions above.
        table_.four_pillars = &counting_four_pillars;
        table_.next_jie = &counting_next_jie;
        table_.previous_jie = &scripted_previous_jie;
    }

    // The instant of a chart time; without a clock that of UTC+8.
    SplitJulianDate instant_of(const ChartClock* clock, const CalendarDateTime& local) const {
        // This UTC+8 instant is what a null clock gives. With a clock, chart_time_to_instant
        // replaces it, and a failure there is reported but still returns the UTC+8 value.
        SplitJulianDate instant = beijing_instant(local);
        if (clock != nullptr) {
            EXPECT_EQ(chart_time_to_instant(context(), *clock, local, &instant), MORVEK_OK);
        }
        return instant;
    }

    // A search over [from, to] in UTC+8 whose local start is `from` itself;
    // youbi (always in branch 5) makes every candidate a match.
    static ReverseRequest request_between(const CalendarDateTime& from,
                                          const CalendarDateTime& to) {
        ReverseRequest request;
        // init leaves every target open (-1), so youbi is the only target set.
        init_reverse_request(&request);
        request.start = beijing_instant(from);
        request.end = beijing_instant(to);
        request.local_start = from;
        request.targets[kYoubi] = 5;
        return request;
    }

    // Reseeds the output before each search. A test can therefore call run() more than once and
    // still use output_untouched() on the latest call.
    std::int32_t run(const ReverseRequest& request, const ChartClock* clock = nullptr,
                     const SearchCatalog* catalog = nullptr) {
        const SearchCatalog& used = catalog != nullptr ? *catalog : catalog_;
        matches_ = {sentinel_match()};
        return reverse_search(context(), request, clock, *used.tables, used.registry, &matches_,
                              nullptr);
    }

    // True only if the single sentinel is still the whole output.
    bool output_untouched() const {
        return matches_.size() == 1 && matches_[0].lunar_year == sentinel_match().lunar_year;
    }

    // A fresh catalog per test, since some tests compare it against catalogs of their own.
    SearchCatalog catalog_ = make_catalog(target_star_rules());
    std::vector<ReverseMatch> matches_;
};

// Every field set before init_reverse_request must come back at its default, and the defaults are
// not all zero.
TEST_F(ReverseSearchTest, InitGivesAnOpenRequest) {
    // Nine open targets. A request left like this is refused until one target is set.
    const ReverseTargets kNoTargets = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    ReverseRequest request;
    request.start = {2460000, 0.25};
    request.local_start = civil(2024, 1, 1, 5);
    request.gender = 1;
    request.birth_options.rat_hour_mode = 2;
    request.birth_options.chart_options.chart_mode = 1;
    request.targets[kBazuo] = 4;
    init_reverse_request(&request);
    EXPECT_EQ(request.start.day, 0);
    EXPECT_EQ(request.local_start.hour, 0);
    EXPECT_EQ(request.gender, 0);
    EXPECT_EQ(request.birth_options.rat_hour_mode, 0);
    EXPECT_EQ(request.birth_options.leap_month_strategy, 2);
    EXPECT_EQ(request.birth_options.chart_options.chart_mode, 0);
    EXPECT_EQ(request.birth_options.chart_options.sihua_boundary, 1);
    EXPECT_EQ(request.targets, kNoTargets);
}

// Each case breaks one part of a valid request or its setting. The search must return
// INVALID_ARGUMENT before it evaluates any candidate, and it must leave the output as it was.
TEST_F(ReverseSearchTest, BadRequestsFailBeforeAnyCandidate) {
    const ReverseRequest valid = request_between(civil(2024, 3, 20, 22, 40), civil(2024, 3, 21, 3));
    // A one-star catalog. Its tables are paired with catalog_'s registry, so the fingerprints
    // disagree.
    const SearchCatalog other = make_catalog({{"lucun", true, {}, constant(1)}});
    // A clock mode that the search refuses.
    const ChartClock mode_3{3, 0.0};
    const struct Case {
        const char* name;
        void (*change)(ReverseRequest*);
        const ChartClock* clock;
        const SearchCatalog* tables_from;  // null: the registry's own tables
    } cases[] = {
        {"invalid start", [](ReverseRequest* r) { r->start.fraction = kNaN; }, nullptr, nullptr},
        {"invalid end", [](ReverseRequest* r) { r->end.fraction = kNaN; }, nullptr, nullptr},
        {"end before start", [](ReverseRequest* r) { std::swap(r->start, r->end); }, nullptr,
         nullptr},
        {"gender 2", [](ReverseRequest* r) { r->gender = 2; }, nullptr, nullptr},
        {"a target 12", [](ReverseRequest* r) { r->targets[kZiwei] = 12; }, nullptr, nullptr},
        {"a target -2", [](ReverseRequest* r) { r->targets[kLucun] = -2; }, nullptr, nullptr},
        {"all targets -1", [](ReverseRequest* r) { r->targets.fill(kAnyBranch); }, nullptr,
         nullptr},
        {"tables of another registry", [](ReverseRequest*) {}, nullptr, &other},
        {"clock mode 3", [](ReverseRequest*) {}, &mode_3, nullptr},
        {"rat_hour_mode 3, refused by the facts",
         [](ReverseRequest* r) { r->birth_options.rat_hour_mode = 3; }, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        ReverseRequest request = valid;
        c.change(&request);
        // The cases share the globals, so the counter and output are reset before each one.
        four_pillars_calls = 0;
        matches_ = {sentinel_match()};
        // Only the tables change between cases; the registry is always catalog_'s.
        const CompiledTables& tables =
            *(c.tables_from != nullptr ? c.tables_from : &catalog_)->tables;
        EXPECT_EQ(reverse_search(context(), request, c.clock, tables, catalog_.registry, &matches_,
                                 nullptr),
                  MORVEK_ERROR_INVALID_ARGUMENT)
            << c.name;
        EXPECT_EQ(four_pillars_calls, 0) << c.name << ": a candidate was evaluated";
        EXPECT_TRUE(output_untouched()) << c.name;
    }
    // A null context and a null output are refused as well.
    EXPECT_EQ(reverse_search_local(nullptr, valid, *catalog_.tables, catalog_.registry, &matches_,
                                   nullptr),
              MORVEK_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(reverse_search_local(context(), valid, *catalog_.tables, catalog_.registry, nullptr,
                                   nullptr),
              MORVEK_ERROR_INVALID_ARGUMENT);
}

// When start equals end, the range holds one candidate: a single four_pillars call and no jie
// fetched.
TEST_F(ReverseSearchTest, StartEqualToEndIsOneCandidate) {
    ReverseRequest request =
        request_between(civil(2024, 3, 20, 22, 40), civil(2024, 3, 20, 22, 40));
    ASSERT_EQ(run(request), MORVEK_OK);
    // 22:40 falls in hour branch 11 on lunar day 11.
    EXPECT_EQ(describe(matches_),
              std::vector<std::string>{"2024-03-20 22:40 seg 0 hour 11 day 11"});
    EXPECT_TRUE(calendar_bridge_equal(&matches_[0].instant, &request.start));
    EXPECT_EQ(four_pillars_calls, 1);
    EXPECT_EQ(next_jie_calls, 0);
}

// The search range runs from 22:40 to 03:30. In mode 0, 23:00 starts one step, segment 1, already
// counted on lunar day 12. Modes 1 and 2 split that step at midnight: 23:00 is segment 3 on day 11
// and 00:00 is segment 2 on day 12. After that, the steps fall on odd hours, and the last one is
// 03:00.
TEST_F(ReverseSearchTest, CandidatesFollowTheRatHourMode) {
    const struct Case {
        std::int32_t rat_hour_mode;
        std::vector<std::string> candidates;
    } cases[] = {
        // The whole rat hour belongs to the next day and is one step.
        {0,
         {"2024-03-20 22:40 seg 0 hour 11 day 11", "2024-03-20 23:00 seg 1 hour 0 day 12",
          "2024-03-21 01:00 seg 0 hour 1 day 12", "2024-03-21 03:00 seg 0 hour 2 day 12"}},
        // The late and the early rat hour are candidates of their own.
        {1,
         {"2024-03-20 22:40 seg 0 hour 11 day 11", "2024-03-20 23:00 seg 3 hour 0 day 11",
          "2024-03-21 00:00 seg 2 hour 0 day 12", "2024-03-21 01:00 seg 0 hour 1 day 12",
          "2024-03-21 03:00 seg 0 hour 2 day 12"}},
        {2,
         {"2024-03-20 22:40 seg 0 hour 11 day 11", "2024-03-20 23:00 seg 3 hour 0 day 11",
          "2024-03-21 00:00 seg 2 hour 0 day 12", "2024-03-21 01:00 seg 0 hour 1 day 12",
          "2024-03-21 03:00 seg 0 hour 2 day 12"}},
    };
    for (const Case& c : cases) {
        ReverseRequest request =
            request_between(civil(2024, 3, 20, 22, 40), civil(2024, 3, 21, 3, 30));
        request.birth_options.rat_hour_mode = c.rat_hour_mode;
        // Reset so the final check counts only this mode's search.
        next_jie_calls = 0;
        ASSERT_EQ(run(request), MORVEK_OK) << "rat_hour_mode " << c.rat_hour_mode;
        EXPECT_EQ(describe(matches_), c.candidates) << "rat_hour_mode " << c.rat_hour_mode;
        for (const ReverseMatch& match : matches_) {
            // With no clock, each candidate's instant is the UTC+8 instant of its local time,
            // within a millisecond.
            const SplitJulianDate expected = beijing_instant(match.local);
            EXPECT_NEAR(calendar_bridge_difference_days(&match.instant, &expected), 0.0,
                        kInstantToleranceDays)
                << describe(match);
            EXPECT_EQ(match.lunar_year, 2024);
            EXPECT_EQ(match.lunar_month, 2);
        }
        // The qingming of 2024 lies beyond the range: fetched once, then kept.
        EXPECT_EQ(next_jie_calls, 1) << "rat_hour_mode " << c.rat_hour_mode;
    }
}

// The lixia splits hour branch 1 (01:00 to 03:00). It becomes a candidate of its own only when
// some star's table reads what the jie changes. In the blind catalog, zuofu stands at a fixed 2,
// so the 02:18 candidate is dropped with or without a zone-time clock.
TEST_F(ReverseSearchTest, AJieInsideAnHourCountsOnlyWhenItChangesTheChart) {
    // The lixia of 2023 falls at 02:18 on 6 May (UTC+8).
    const CalendarDateTime from = civil(2023, 5, 6, 1, 0);
    SplitJulianDate jie;
    SolarTermInfo term;
    const SplitJulianDate from_instant = beijing_instant(from);
    // Goes straight to the real table, so this lookup finds the exact jie and is not counted by
    // counting_next_jie.
    ASSERT_EQ(
        calendar::calendar_api_table().next_jie(context(), &from_instant, &term, &jie, nullptr),
        MORVEK_OK);

    std::vector<StarRule> rules_blind_to_jie = target_star_rules();
    // Zuofu no longer reads the solar month, so no table in this catalog reads what changes at the
    // jie.
    rules_blind_to_jie[kZuofu] = {"zuofu", true, {}, constant(2)};
    const SearchCatalog blind_to_jie = make_catalog(rules_blind_to_jie);
    const ChartClock zone_time{kZoneTime, 0.0};

    const struct Case {
        const char* name;
        const SearchCatalog* catalog;
        const ChartClock* clock;
        std::vector<std::string> candidates;
    } cases[] = {
        {"zuofu moves with the solar month",
         &catalog_,
         nullptr,
         {"2023-05-06 01:00 seg 0 hour 1 day 17", "2023-05-06 02:18 seg 0 hour 1 day 17",
          "2023-05-06 03:00 seg 0 hour 2 day 17"}},
        {"the same under zone time",
         &catalog_,
         &zone_time,
         {"2023-05-06 01:00 seg 0 hour 1 day 17", "2023-05-06 02:18 seg 0 hour 1 day 17",
          "2023-05-06 03:00 seg 0 hour 2 day 17"}},
        {"no star moves at the jie",
         &blind_to_jie,
         nullptr,
         {"2023-05-06 01:00 seg 0 hour 1 day 17", "2023-05-06 03:00 seg 0 hour 2 day 17"}},
        {"the same under zone time",
         &blind_to_jie,
         &zone_time,
         {"2023-05-06 01:00 seg 0 hour 1 day 17", "2023-05-06 03:00 seg 0 hour 2 day 17"}},
    };
    for (const Case& c : cases) {
        next_jie_calls = 0;
        // An end of 03:30 leaves 03:00 as the last hour boundary in range.
        ASSERT_EQ(run(request_between(from, civil(2023, 5, 6, 3, 30)), c.clock, c.catalog),
                  MORVEK_OK)
            << c.name;
        EXPECT_EQ(describe(matches_), c.candidates) << c.name;
        for (const ReverseMatch& match : matches_) {
            const SplitJulianDate expected = beijing_instant(match.local);
            EXPECT_NEAR(calendar_bridge_difference_days(&match.instant, &expected), 0.0,
                        kInstantToleranceDays)
                << c.name << ": " << describe(match);
        }
        // Once before the jie, once after it for the next solar term.
        EXPECT_EQ(next_jie_calls, 2) << c.name;
        // When the jie is kept, its candidate is the jie instant itself, and the next candidate
        // starts again on a whole hour with zero seconds.
        if (matches_.size() == 3) {
            EXPECT_TRUE(calendar_bridge_equal(&matches_[1].instant, &jie)) << c.name;
            EXPECT_EQ(matches_[2].local.second, 0.0) << c.name;
        }
    }
}

// The fixed pillars make every candidate's chart alike. The four four_pillars calls are at 03:00,
// 05:00, 06:10 and 07:00. The 06:10 jie is evaluated but not reported, because it falls inside the
// 05:00 hour and repeats that chart. The 03:00 and 07:00 hour boundaries are reported even though
// their charts are the same.
TEST_F(ReverseSearchTest, OnlyAJieInsideAnHourSkipsACandidateThatReadsAlike) {
    // Every candidate of the day reads alike. One jie falls on the 05:00
    // boundary, the next inside the 05:00 hour.
    pillars_of_one_hour = true;
    const ReverseRequest request =
        request_between(civil(2024, 3, 20, 3, 0), civil(2024, 3, 20, 7, 30));
    scripted_jies = {beijing_instant(civil(2024, 3, 20, 5, 0)),
                     beijing_instant(civil(2024, 3, 20, 6, 10))};
    ASSERT_EQ(run(request), MORVEK_OK);
    std::vector<std::string> times;
    // Characters 11 to 15 of a description are the HH:MM after the date and its space.
    for (const ReverseMatch& match : matches_) times.push_back(describe(match).substr(11, 5));
    // 05:00 is an hour and a jie at once: evaluated once and reported. 06:10
    // repeats the chart of 05:00.
    EXPECT_EQ(times, (std::vector<std::string>{"03:00", "05:00", "07:00"}));
    EXPECT_EQ(four_pillars_calls, 4);
}

// For each clock and each range, the last match must be the end's own candidate, within a
// nanosecond of the end. This holds whether the end is an hour boundary, a jie, or a hair before a
// jie.
TEST_F(ReverseSearchTest, AnEndOnAnHourBoundaryOrAJieIsTheLastCandidate) {
    const ChartClock zone_time{kZoneTime, 0.0};
    const ChartClock true_solar{kTrueSolarTime, 2.0};
    // Without a clock the local times are those of UTC+8, as under zone time.
    const auto local_of = [&](const ChartClock* clock, const SplitJulianDate& instant) {
        CalendarDateTime local;
        EXPECT_EQ(instant_to_chart_time(context(), clock != nullptr ? *clock : zone_time, instant,
                                        &local),
                  MORVEK_OK);
        return local;
    };
    // The jingzhe of 2024, at 10:23 on 5 March (UTC+8), and an end that
    // rounding to its civil time may leave a fraction of a nanosecond before it.
    SplitJulianDate jie;
    SolarTermInfo term;
    const SplitJulianDate before_jie = beijing_instant(civil(2024, 3, 5, 1, 0));
    ASSERT_EQ(calendar::calendar_api_table().next_jie(context(), &before_jie, &term, &jie, nullptr),
              MORVEK_OK);
    SplitJulianDate a_hair_before_jie;
    // Rounding the end to its civil time may leave this instant in the same place as the jie.
    ASSERT_TRUE(calendar_bridge_add_seconds(&jie, &a_hair_before_jie, -0.4e-9));

    const struct Clock {
        const char* name;
        const ChartClock* clock;
    } clocks[] = {{"no clock", nullptr}, {"zone time", &zone_time}, {"true solar time", &true_solar}};
    const struct Range {
        const char* name;
        CalendarDateTime from;
        CalendarDateTime to;       // an hour boundary, unless `end` is given
        const SplitJulianDate* end;
    } ranges[] = {
        {"two hours", civil(2024, 3, 7, 1, 0), civil(2024, 3, 7, 3, 0), nullptr},
        {"a month", civil(2024, 3, 1, 1, 0), civil(2024, 3, 31, 23, 0), nullptr},
        {"up to a jie", civil(2024, 3, 5, 1, 0), {}, &jie},
        {"up to a hair before a jie", civil(2024, 3, 5, 1, 0), {}, &a_hair_before_jie},
    };
    for (const Clock& c : clocks) {
        for (const Range& range : ranges) {
            const std::string name = std::string(c.name) + ", " + range.name;
            // request_between gives the targets; the start and end are then replaced with the
            // clock's instants of the local times.
            ReverseRequest request = request_between(range.from, range.from);
            request.start = instant_of(c.clock, range.from);
            request.end = range.end != nullptr ? *range.end : instant_of(c.clock, range.to);
            ASSERT_EQ(run(request, c.clock), MORVEK_OK) << name;
            ASSERT_FALSE(matches_.empty()) << name;
            const ReverseMatch& last = matches_.back();
            // The expected local time is `to` for hour ends. For jie ends, it is the jie's chart
            // time under the same clock.
            const CalendarDateTime to = range.end != nullptr ? local_of(c.clock, jie) : range.to;
            ReverseMatch expected = last;
            expected.local = to;
            // Only the date and HH:MM are compared; segment, hour and day come from the match
            // itself.
            EXPECT_EQ(describe(last).substr(0, 16), describe(expected).substr(0, 16)) << name;
            EXPECT_LT(std::fabs(calendar_bridge_difference_days(&last.instant, &request.end)),
                      1e-9 / 86400.0)
                << name;
            // Even for the end a hair before the jie, the last match carries the jie's exact
            // instant.
            if (range.end != nullptr) {
                EXPECT_TRUE(calendar_bridge_equal(&last.instant, &jie)) << name;
            }
        }
    }
}

// An end a fraction of a microsecond before a candidate, a jie or an hour,
// leaves it out: the matches are those of the range up to that candidate,
// without it.
TEST_F(ReverseSearchTest, AnEndJustBeforeACandidateLeavesItOut) {
    const ChartClock zone_time{kZoneTime, 0.0};
    const ChartClock true_solar{kTrueSolarTime, 2.0};
    // The jingzhe of 2024, at 10:23 on 5 March (UTC+8).
    const CalendarDateTime from = civil(2024, 3, 5, 7, 0);
    // Under every clock, the range starts at 07:00 and reaches the 10:23 jie or the 13:00 hour.
    const SplitJulianDate from_instant = beijing_instant(from);
    SplitJulianDate jie;
    SolarTermInfo term;
    ASSERT_EQ(
        calendar::calendar_api_table().next_jie(context(), &from_instant, &term, &jie, nullptr),
        MORVEK_OK);
    const struct Clock {
        const char* name;
        const ChartClock* clock;
    } clocks[] = {{"no clock", nullptr}, {"zone time", &zone_time}, {"true solar time", &true_solar}};
    for (const Clock& c : clocks) {
        const struct End {
            const char* name;
            SplitJulianDate candidate;
        } ends[] = {{"a jie", jie}, {"an hour", instant_of(c.clock, civil(2024, 3, 5, 13, 0))}};
        for (const End& end : ends) {
            const std::string name = std::string(c.name) + ", 100 ns before " + end.name;
            ReverseRequest request = request_between(from, from);
            request.start = instant_of(c.clock, from);
            request.end = end.candidate;
            ASSERT_EQ(run(request, c.clock), MORVEK_OK) << name;
            // More than two matches, so dropping the last one still leaves a list worth comparing.
            ASSERT_GT(matches_.size(), 2u) << name;
            EXPECT_LT(std::fabs(calendar_bridge_difference_days(&matches_.back().instant,
                                                                &end.candidate)),
                      1e-9 / 86400.0)
                << name;
            // The expected result after moving the end: the same matches without the end's own
            // candidate.
            std::vector<ReverseMatch> before = matches_;
            before.pop_back();

            // Moves the end 100 ns earlier, before the candidate.
            ASSERT_TRUE(calendar_bridge_add_seconds(&end.candidate, &request.end, -100e-9));
            // Fractions of a day resolve about 10 ns here.
            EXPECT_NEAR(calendar_bridge_difference_days(&request.end, &end.candidate) * 86400e9,
                        -100.0, 10.0)
                << name;
            ASSERT_EQ(run(request, c.clock), MORVEK_OK) << name;
            EXPECT_EQ(describe(matches_), describe(before)) << name;
        }
    }
}

// One day, 2024-03-20, gives 13 candidates under mode 0: hour 0 from midnight, hour 23 for the rat
// step at 23:00, and every odd hour between them. Each case must return just the hours whose
// charts hold all of its targets.
TEST_F(ReverseSearchTest, EveryTargetSetMustHold) {
    const struct Case {
        const char* name;
        ReverseTargets targets;
        std::uint8_t gender;
        std::vector<int> hours;  // of the matches
    } cases[] = {
        {"lucun in chou", {1, -1, -1, -1, -1, -1, -1, -1, -1}, 0, {1}},
        {"lucun in zi: both ends of the day", {0, -1, -1, -1, -1, -1, -1, -1, -1}, 0, {0, 23}},
        {"hongluan in mao: every man",
         {-1, 3, -1, -1, -1, -1, -1, -1, -1},
         0,
         {0, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23}},
        {"hongluan in mao: no woman", {-1, 3, -1, -1, -1, -1, -1, -1, -1}, 1, {}},
        {"hongluan in chen: every woman",
         {-1, 4, -1, -1, -1, -1, -1, -1, -1},
         1,
         {0, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23}},
        {"lucun in si and hongluan in mao", {5, 3, -1, -1, -1, -1, -1, -1, -1}, 0, {9}},
        {"lucun in si but hongluan in chen", {5, 4, -1, -1, -1, -1, -1, -1, -1}, 0, {}},
        {"all fixed stars where they stand",
         {-1, -1, 3, 5, 6, 7, 8, 9, -1},
         0,
         {0, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23}},
        {"one fixed star elsewhere", {-1, -1, 3, 5, 6, 7, 8, 10, -1}, 0, {}},
    };
    for (const Case& c : cases) {
        ReverseRequest request =
            request_between(civil(2024, 3, 20, 0, 0), civil(2024, 3, 20, 23, 59));
        request.targets = c.targets;
        request.gender = c.gender;
        ASSERT_EQ(run(request), MORVEK_OK) << c.name;
        std::vector<int> hours;
        for (const ReverseMatch& match : matches_) hours.push_back(match.local.hour);
        EXPECT_EQ(hours, c.hours) << c.name;
    }
}

// An oracle check. The function first collects every candidate of three days, computes each chart
// directly, and reads each star's branch from the chart. For every mix of lucun, zuofu and ziwei
// targets, it then expects exactly the candidates whose charts agree, in the same order.
TEST_F(ReverseSearchTest, TheMatchesAreTheCandidatesWhoseWholeChartsHoldTheTargets) {
    // Three days around the lixia of 2023 (02:18 on 6 May): zuofu moves at
    // the jie, ziwei with the lunar day and lucun with the hour. Youbi alone
    // reports every candidate that does not repeat the chart before a jie.
    const ChartClock true_solar{kTrueSolarTime, 2.0};
    // Gives the first branch whose palace set holds the star, or kAnyBranch when no palace does.
    const auto branch_of = [&](const NatalChart& chart, std::size_t target) {
        StarId star = kNoStar;
        EXPECT_TRUE(catalog_.registry.find(kReverseTargetStarKeys[target], &star));
        for (std::int32_t branch = 0; branch < 12; ++branch) {
            if (chart.palace_stars[static_cast<std::size_t>(branch)].test(star)) return branch;
        }
        return kAnyBranch;
    };
    for (const ChartClock* clock : {static_cast<const ChartClock*>(nullptr), &true_solar}) {
        const ReverseRequest every = request_between(civil(2023, 5, 5, 0, 0), civil(2023, 5, 7, 23, 0));
        ASSERT_EQ(run(every, clock), MORVEK_OK);
        const std::vector<ReverseMatch> candidates = matches_;
        // Three days of at least a dozen hour steps each give more than 36 candidates.
        ASSERT_GT(candidates.size(), 36u);
        std::vector<NatalChart> charts;
        for (const ReverseMatch& candidate : candidates) {
            NatalChart chart;
            ASSERT_EQ(compute_natal_chart(context(), candidate.instant, candidate.local, clock,
                                          every.gender, every.birth_options, *catalog_.tables,
                                          &chart),
                      MORVEK_OK);
            charts.push_back(chart);
        }
        // Zuofu 4 and 5 are the branches it takes on either side of the jie under the solar-month
        // rule.
        for (std::int32_t lucun : {kAnyBranch, 1}) {
            for (std::int32_t zuofu : {kAnyBranch, 4, 5}) {
                // Ziwei runs from kAnyBranch (-1) through 11.
                for (std::int32_t ziwei = kAnyBranch; ziwei < 12; ++ziwei) {
                    ReverseRequest request = every;
                    request.targets.fill(kAnyBranch);
                    request.targets[kLucun] = lucun;
                    request.targets[kZuofu] = zuofu;
                    request.targets[kZiwei] = ziwei;
                    // Skips the mix where all three are open, which leaves every target open; that
                    // request is refused.
                    if (lucun == kAnyBranch && zuofu == kAnyBranch && ziwei == kAnyBranch) continue;
                    std::vector<std::string> expected;
                    for (std::size_t k = 0; k < candidates.size(); ++k) {
                        const auto holds = [&](std::size_t target) {
                            return request.targets[target] == kAnyBranch ||
                                   branch_of(charts[k], target) == request.targets[target];
                        };
                        if (holds(kLucun) && holds(kZuofu) && holds(kZiwei)) {
                            expected.push_back(describe(candidates[k]));
                        }
                    }
                    ASSERT_EQ(run(request, clock), MORVEK_OK);
                    EXPECT_EQ(describe(matches_), expected)
                        << (clock == nullptr ? "no clock" : "true solar time") << ", lucun "
                        << lucun << ", zuofu " << zuofu << ", ziwei " << ziwei;
                }
            }
        }
    }
}

// A chart that cannot be built fails the search, even where the target
// stars' own tables rule its candidate out: only the first candidate lacks
// the solar day index that tiankui reads, and lucun, by the hour, stands in
// one branch there.
TEST_F(ReverseSearchTest, ACandidateLackingAnInputFailsTheSearchWhateverTheTargets) {
    std::vector<StarRule> rules = target_star_rules();
    // Added after the nine targets, so TargetIndex still matches the first nine rules.
    rules.push_back({"tiankui", true, {Source::solar_day_index}, constant(0)});
    const SearchCatalog catalog = make_catalog(rules);
    ReverseRequest request =
        request_between(civil(2024, 3, 20, 22, 40), civil(2024, 3, 21, 3, 30));
    // With youbi open, lucun is the only target each search checks.
    request.targets[kYoubi] = kAnyBranch;
    // Gives only the first candidate the previous jie 40 days back.
    far_previous_jie_until = request.start;
    const CalendarDateTime candidates[] = {civil(2024, 3, 20, 22, 40), civil(2024, 3, 20, 23, 0),
                                           civil(2024, 3, 21, 1, 0), civil(2024, 3, 21, 3, 0)};
    std::vector<std::int32_t> chart_statuses;
    // Each chart is built directly, to learn which candidates the search must see failing.
    for (const CalendarDateTime& local : candidates) {
        NatalChart chart;
        chart_statuses.push_back(compute_natal_chart(context(), beijing_instant(local), local,
                                                     nullptr, request.gender,
                                                     request.birth_options, *catalog.tables,
                                                     &chart));
    }
    ASSERT_EQ(chart_statuses, (std::vector<std::int32_t>{MORVEK_ERROR_INVALID_ARGUMENT, MORVEK_OK,
                                                         MORVEK_OK, MORVEK_OK}));
    // Lucun stands in one branch at 22:40, yet every branch must give the failing status and leave
    // the output alone.
    for (std::int32_t branch = 0; branch < 12; ++branch) {
        request.targets[kLucun] = branch;
        EXPECT_EQ(run(request, nullptr, &catalog), chart_statuses[0]) << "lucun in " << branch;
        EXPECT_TRUE(output_untouched()) << "lucun in " << branch;
    }
}

// A target on a star the natal chart cannot hold gives a successful search with no matches, not an
// error. The same catalog with that target open gives the two candidates of 22:40 and 23:00.
TEST_F(ReverseSearchTest, TargetsTheNatalChartCannotHoldFailEveryCandidate) {
    std::vector<StarRule> without_bazuo = target_star_rules();
    without_bazuo.erase(without_bazuo.begin() + kBazuo);
    std::vector<StarRule> flow_santai = target_star_rules();
    // With natal false, santai's table goes among the flow tables, so the natal chart never places
    // it.
    flow_santai[kSantai] = {"santai", false, {Source::birth_gender}, constant(8)};
    const SearchCatalog no_bazuo = make_catalog(without_bazuo);
    const SearchCatalog santai_flows = make_catalog(flow_santai);

    const struct Case {
        const char* name;
        const SearchCatalog* catalog;
        TargetIndex target;
        std::int32_t branch;
        std::size_t matches;
    } cases[] = {
        {"bazuo asked of a registry without it", &no_bazuo, kBazuo, 9, 0},
        {"bazuo left open there", &no_bazuo, kBazuo, -1, 2},
        {"santai as a flow star, where its table puts it", &santai_flows, kSantai, 8, 0},
        {"santai left open", &santai_flows, kSantai, -1, 2},
    };
    for (const Case& c : cases) {
        ReverseRequest request =
            request_between(civil(2024, 3, 20, 22, 40), civil(2024, 3, 20, 23, 30));
        request.targets[c.target] = c.branch;
        ASSERT_EQ(run(request, nullptr, c.catalog), MORVEK_OK) << c.name;
        EXPECT_EQ(matches_.size(), c.matches) << c.name;
        // A successful search replaces the sentinel even when it finds nothing.
        EXPECT_FALSE(output_untouched()) << c.name;
    }
}

// The instant range is the same in every case. A null clock takes the given 10:40 as the chart
// time of the start. Zone time recomputes the start as 22:40. Mean time at 90 degrees east is six
// hours past UTC, so it gives 20:40.
TEST_F(ReverseSearchTest, AClockRecomputesTheLocalStart) {
    const ChartClock zone_time{kZoneTime, 0.0};
    const ChartClock mean_time_90_east{kLocalMeanTime, kPi / 2};
    const struct Case {
        const char* name;
        const ChartClock* clock;
        std::vector<std::string> candidates;
    } cases[] = {
        // Without a clock the given local time is the chart time of the start,
        // however far it is from the zone's.
        {"no clock",
         nullptr,
         {"2024-03-20 10:40 seg 0 hour 5 day 11", "2024-03-20 11:00 seg 0 hour 6 day 11"}},
        {"zone time",
         &zone_time,
         {"2024-03-20 22:40 seg 0 hour 11 day 11", "2024-03-20 23:00 seg 1 hour 0 day 12"}},
        {"local mean time at 90 degrees east",
         &mean_time_90_east,
         {"2024-03-20 20:40 seg 0 hour 10 day 11", "2024-03-20 21:00 seg 0 hour 11 day 11"}},
    };
    for (const Case& c : cases) {
        ReverseRequest request =
            request_between(civil(2024, 3, 20, 22, 40), civil(2024, 3, 20, 23, 30));
        // Twelve hours off the zone time of the start instant.
        request.local_start = civil(2024, 3, 20, 10, 40);
        ASSERT_EQ(run(request, c.clock), MORVEK_OK) << c.name;
        EXPECT_EQ(describe(matches_), c.candidates) << c.name;
        // Skips the index checks when the count is already wrong.
        if (matches_.size() != 2) continue;
        EXPECT_TRUE(calendar_bridge_equal(&matches_[0].instant, &request.start)) << c.name;
        // Twenty minutes on, whatever the clock.
        const SplitJulianDate second = beijing_instant(civil(2024, 3, 20, 23, 0));
        EXPECT_NEAR(calendar_bridge_difference_days(&matches_[1].instant, &second), 0.0,
                    kInstantToleranceDays)
            << c.name;
    }
}

// Without a clock, a local start within half a nanosecond of the zone's time
// of the start is that time, and the later instants are the zone's instants
// of their local times; a local start further off keeps its own offset. Just
// before an hour the zone's time is the hour itself, whose boundary does not
// come again after the start.
TEST_F(ReverseSearchTest, WithoutAClockALocalStartOnTheZoneTimeKeepsToTheZone) {
    const struct Case {
        const char* name;
        double local_start_second;  // of 00:59
        std::vector<std::string> candidates;
        double nanoseconds_after_the_zone;
    } cases[] = {
        {"0.4 ns before the hour: the zone's time",
         59.9999999996,
         {"2024-03-20 01:00 seg 0 hour 1 day 11", "2024-03-20 03:00 seg 0 hour 2 day 11"},
         0.0},
        {"0.6 ns before the hour: an offset of its own",
         59.9999999994,
         {"2024-03-20 00:59 seg 1 hour 0 day 11", "2024-03-20 01:00 seg 0 hour 1 day 11",
          "2024-03-20 03:00 seg 0 hour 2 day 11"},
         0.6},
    };
    for (const Case& c : cases) {
        ReverseRequest request =
            request_between(civil(2024, 3, 20, 1, 0), civil(2024, 3, 20, 3, 30));
        request.local_start = civil(2024, 3, 20, 0, 59, c.local_start_second);
        ASSERT_EQ(run(request), MORVEK_OK) << c.name;
        EXPECT_EQ(describe(matches_), c.candidates) << c.name;
        EXPECT_TRUE(calendar_bridge_equal(&matches_[0].instant, &request.start)) << c.name;
        for (std::size_t k = 1; k < matches_.size(); ++k) {
            const SplitJulianDate zone = beijing_instant(matches_[k].local);
            // The matches lie on the zone's instants, so the split parts must be exactly equal.
            if (c.nanoseconds_after_the_zone == 0.0) {
                EXPECT_EQ(matches_[k].instant.day, zone.day) << c.name;
                EXPECT_EQ(matches_[k].instant.fraction, zone.fraction) << c.name;
            } else {
                // Tolerance of 0.05 ns, with the difference measured in nanoseconds.
                EXPECT_NEAR(calendar_bridge_difference_days(&matches_[k].instant, &zone) * 86400e9,
                            c.nanoseconds_after_the_zone, 0.05)
                    << c.name;
            }
        }
    }
}

// Each case injects one failure. The search must return that status, or INTERNAL when next_jie
// gives no step forward, and must leave the output as it was.
TEST_F(ReverseSearchTest, FailuresReturnTheirStatusAndDropTheMatches) {
    const struct Case {
        const char* name;
        int fail_four_pillars_at_call;
        std::int32_t next_jie_status;
        bool next_jie_returns_its_argument;
        std::int32_t status;
    } cases[] = {
        {"the facts of the third candidate", 3, MORVEK_OK, false,
         MORVEK_EPHEMERIS_ERROR_EVAL_FAILED},
        {"the next jie", 0, MORVEK_EVENT_ERROR_NOT_FOUND, false, MORVEK_EVENT_ERROR_NOT_FOUND},
        {"a jie that is no step forward", 0, MORVEK_OK, true, MORVEK_ERROR_INTERNAL},
    };
    for (const Case& c : cases) {
        fail_four_pillars_at_call = c.fail_four_pillars_at_call;
        next_jie_status = c.next_jie_status;
        next_jie_returns_its_argument = c.next_jie_returns_its_argument;
        // Reset so a failure set for the third call counts from this case's first candidate.
        four_pillars_calls = 0;
        const ReverseRequest request =
            request_between(civil(2024, 3, 20, 22, 40), civil(2024, 3, 21, 3, 30));
        EXPECT_EQ(run(request), c.status) << c.name;
        EXPECT_TRUE(output_untouched()) << c.name;
    }
}

}  // namespace
}  // namespace morvek::ziwei
