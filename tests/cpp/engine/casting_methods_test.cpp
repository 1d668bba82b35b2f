/*
 * Tests each way of casting a chart: splitting a casting number into year pillar, month, day and
 * hour, and casting from explicit inputs, a number, a digit text or a random draw. Each numbered
 * route is checked against the explicit-input casting of its decomposed fields with
 * expect_same_placement, so those routes differ only in the method, number and text they record.
 * Failing calls get a sentinel chart, which proves they write nothing. A scripted random source
 * replays chosen 32-bit draws to pin down the acceptance rule, the 128-draw limit and how source
 * statuses are returned.
 */
#include "ziwei_astrology/engine/casting_methods.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/chart_tables_fixture.hpp"

namespace morvek::ziwei {
namespace {

using Inputs = std::array<std::int32_t, 5>;  // year stem, year branch, month, day, hour branch

// Flattens the input into an array so a whole casting can be compared in one EXPECT_EQ and printed
// when it fails.
Inputs fields_of(const CastingInput& input) {
    return {input.year_stem, input.year_branch, input.month, input.day, input.hour_branch};
}

// Fills the aggregate in the same field order that fields_of reads, so the two helpers round-trip.
CastingInput input_of(const Inputs& fields) {
    return {fields[0], fields[1], fields[2], fields[3], fields[4]};
}

// A chart the failing calls must leave exactly as it was.
CastingChart sentinel_chart() {
    CastingChart chart;
    // The fingerprint is not set here; expect_sentinel requires it to stay 0, so a call that
    // stamps the tables' fingerprint and then fails is also caught.
    chart.casting_number = 4242;
    chart.number_text = "sentinel";
    chart.method = kDigitText;
    return chart;
}

// The label is appended to every message so the failing case can be identified.
void expect_sentinel(const CastingChart& chart, const std::string& label) {
    EXPECT_EQ(chart.casting_number, 4242u) << label;
    EXPECT_EQ(chart.number_text, "sentinel") << label;
    EXPECT_EQ(chart.method, kDigitText) << label;
    EXPECT_EQ(chart.fingerprint, 0u) << label;
}

// The placement of two castings, field by field.
void expect_same_placement(const CastingChart& a, const CastingChart& b) {
    // Method, casting number, number text, gender and chart mode are not compared, so castings
    // made by different routes can still match here.
    EXPECT_EQ(fields_of(a.input), fields_of(b.input));
    EXPECT_EQ(a.bureau, b.bureau);
    EXPECT_EQ(a.ziwei, b.ziwei);
    EXPECT_EQ(a.tianfu, b.tianfu);
    EXPECT_EQ(a.body_palace, b.body_palace);
    EXPECT_EQ(a.palace_branches, b.palace_branches);
    EXPECT_EQ(a.palace_stems, b.palace_stems);
    EXPECT_EQ(a.star_branches, b.star_branches);
    EXPECT_EQ(a.transform_masks, b.transform_masks);
    EXPECT_EQ(a.life_master, b.life_master);
    EXPECT_EQ(a.body_master, b.body_master);
}

class CastingMethodsTest : public ::testing::Test {
protected:
    // Each test gets its own copy of the generated tables. Tests that need failing tables copy
    // this one and alter the copy.
    CompiledTables tables = test_support::generated_catalog(30);
};

// Worked example: 225557 = 4320 * 52 + 360 * 2 + 12 * 16 + 5, so year index 52 gives stem 52 % 10
// = 2 and branch 52 % 12 = 4, with month 3, day 17 and hour 5.
TEST(CastingNumber, DecomposesIntoYearMonthDayHour) {
    const struct {
        std::uint32_t number;
        Inputs inputs;
    } cases[] = {
        {0, {0, 0, 1, 1, 0}},
        {225557, {2, 4, 3, 17, 5}},
        {259199, {9, 11, 12, 30, 11}},
        {4320, {1, 1, 1, 1, 0}},  // the next year pillar, yi-chou
        {359, {0, 0, 1, 30, 11}},
    };
    for (const auto& c : cases) {
        CastingInput input;
        ASSERT_EQ(decompose_casting_number(c.number, &input), 0) << c.number;
        EXPECT_EQ(fields_of(input), c.inputs) << c.number;
    }
}

TEST(CastingNumber, EveryNumberIsOneDistinctCastingWithAMatchingYearPillar) {
    // One flag per number, so two numbers that decompose to the same casting would rebuild to one
    // index and trip the ASSERT_FALSE below.
    std::vector<bool> seen(kCastingNumberCount, false);
    for (std::uint32_t number = 0; number < kCastingNumberCount; ++number) {
        CastingInput input;
        ASSERT_EQ(decompose_casting_number(number, &input), 0);
        // A sexagenary pillar always pairs a stem and a branch of equal parity, so a mixed pair
        // could not be a year pillar.
        ASSERT_EQ(input.year_stem % 2, input.year_branch % 2) << number;
        ASSERT_TRUE(input.month >= 1 && input.month <= 12 && input.day >= 1 && input.day <= 30 &&
                    input.hour_branch >= 0 && input.hour_branch <= 11)
            << number;
        // The sexagenary index of the year pillar recovers the number.
        const std::uint32_t year_index = (6 * input.year_stem - 5 * input.year_branch + 60) % 60;
        // Each year pillar spans 12 months * 30 days * 12 hours = 4320 numbers, and each month
        // spans 360. For stem 2 and branch 4, 6 * 2 - 5 * 4 + 60 = 52, whose stem and branch are
        // again 2 and 4.
        const std::uint32_t rebuilt = 4320 * year_index + 360 * (input.month - 1) +
                                      12 * (input.day - 1) + input.hour_branch;
        ASSERT_EQ(rebuilt, number);
        ASSERT_FALSE(seen[rebuilt]);
        seen[rebuilt] = true;
    }
}

TEST(CastingNumber, RefusesNumbersBeyondTheRangeAndAMissingOutput) {
    // kCastingNumberCount is the first number past the range, and 0xFFFFFFFF is the largest
    // uint32. Both must fail and leave every field at 7.
    for (const std::uint32_t number : {kCastingNumberCount, 0xFFFFFFFFu}) {
        CastingInput input{7, 7, 7, 7, 7};
        EXPECT_EQ(decompose_casting_number(number, &input), -1) << number;
        EXPECT_EQ(fields_of(input), (Inputs{7, 7, 7, 7, 7})) << number;
    }
    // A missing output is refused even for a valid number.
    EXPECT_EQ(decompose_casting_number(0, nullptr), -1);
}

TEST_F(CastingMethodsTest, ExplicitInputsMakeAFreshCasting) {
    CastingChart chart;
    // Gender 1 and chart mode 0 are stored as given.
    ASSERT_EQ(cast_from_inputs(input_of({2, 4, 3, 17, 5}), 1, 0, tables, &chart), 0);
    EXPECT_EQ(chart.fingerprint, tables.fingerprint);
    EXPECT_EQ(fields_of(chart.input), (Inputs{2, 4, 3, 17, 5}));
    // Life in hai and body in you match what place_anchors gives for month 3 at si in
    // chart_anchors_test.
    EXPECT_EQ(chart.palace_branches[0], 11);  // hai
    EXPECT_EQ(chart.body_palace, 9);          // you
    EXPECT_EQ(chart.bureau, kWood3);
    EXPECT_EQ(chart.ziwei, 6);
    EXPECT_EQ(chart.tianfu, 10);
    EXPECT_EQ(chart.gender, 1);
    EXPECT_EQ(chart.chart_mode, 0);
    EXPECT_EQ(chart.method, kExplicitInputs);
    // A casting from explicit inputs records neither a number nor a text; kNoCastingNumber marks
    // that no number was used.
    EXPECT_EQ(chart.casting_number, kNoCastingNumber);
    EXPECT_EQ(chart.number_text, "");
    const InputOverrides& overrides = chart.overrides;
    // A fresh casting has every override at -1, no bureau update, no life-palace shift and no
    // original chart.
    EXPECT_EQ((std::array<std::int32_t, 6>{overrides.year_stem, overrides.year_branch,
                                           overrides.month, overrides.day, overrides.hour_branch,
                                           overrides.update_bureau}),
              (std::array<std::int32_t, 6>{-1, -1, -1, -1, -1, -1}));
    EXPECT_FALSE(chart.update_bureau);
    EXPECT_EQ(chart.life_palace_shift, 0);
    EXPECT_EQ(chart.original, nullptr);

    // The chart mode is the caller's and steers the life palace.
    CastingChart on_body;
    // Chart mode 1 puts the life palace on the body palace, so palace 0 becomes 9 (you).
    ASSERT_EQ(cast_from_inputs(input_of({2, 4, 3, 17, 5}), 1, 1, tables, &on_body), 0);
    EXPECT_EQ(on_body.chart_mode, 1);
    EXPECT_EQ(on_body.palace_branches[0], 9);
}

TEST_F(CastingMethodsTest, ForcedBureauPlacesZiweiForFire6WhateverTheLifePalaceStem) {
    // Fire 6 puts ziwei in you (9) on day 1 and in wu (6) on day 30; the year
    // stem changes the life palace's stem and so the bureau it would give.
    const std::uint8_t fire6 = kFire6;
    std::vector<int> natural_bureaus;
    for (std::int32_t stem = 0; stem < 10; ++stem) {
        for (const auto& [day, ziwei] : {std::pair{1, 9}, std::pair{30, 6}}) {
            // Using the same index for stem and branch keeps the year pillar's parity valid for
            // all ten stems.
            const CastingInput input = input_of({stem, stem, 3, day, 5});
            CastingChart forced;
            ASSERT_EQ(cast_from_inputs(input, 0, 0, tables, &forced, &fire6), 0);
            EXPECT_EQ(forced.bureau, kFire6) << stem;
            EXPECT_EQ(forced.ziwei, ziwei) << stem << " day " << day;
            // Tianfu mirrors ziwei: 16 - 9 = 7 on day 1 and 16 - 6 = 10 on day 30.
            EXPECT_EQ(forced.tianfu, (16 - ziwei) % 12) << stem;
            CastingChart natural;
            ASSERT_EQ(cast_from_inputs(input, 0, 0, tables, &natural), 0);
            natural_bureaus.push_back(natural.bureau);
        }
    }
    // If every stem naturally gave Fire 6, the forced cases would prove nothing. This checks that
    // at least one stem gives another bureau.
    EXPECT_NE(std::count(natural_bureaus.begin(), natural_bureaus.end(), kFire6),
              static_cast<std::ptrdiff_t>(natural_bureaus.size()));
}

TEST_F(CastingMethodsTest, RefusedCastingsLeaveTheOutputUntouched) {
    // A copy keeps the fixture tables valid; setting version 0 makes this copy fail validation.
    CompiledTables unvalidated = tables;
    unvalidated.version = 0;
    // A raw 5 is refused as a forced bureau, just as place_anchors refuses it.
    const std::uint8_t bureau_5 = 5;
    const CastingInput good = input_of({2, 4, 3, 17, 5});
    const struct {
        const char* name;
        CastingInput input;
        std::uint8_t gender, chart_mode;
        const CompiledTables* tables;
        const std::uint8_t* forced_bureau;
    } cases[] = {
        {"gender 2", good, 2, 0, &tables, nullptr},
        {"chart mode 3", good, 0, 3, &tables, nullptr},
        {"month 13", input_of({2, 4, 13, 17, 5}), 0, 0, &tables, nullptr},
        {"day 0", input_of({2, 4, 3, 0, 5}), 0, 0, &tables, nullptr},
        {"year stem 10", input_of({10, 4, 3, 17, 5}), 0, 0, &tables, nullptr},
        {"hour branch -1", input_of({2, 4, 3, 17, -1}), 0, 0, &tables, nullptr},
        {"forced bureau 5", good, 0, 0, &tables, &bureau_5},
        {"tables that fail validation", good, 0, 0, &unvalidated, nullptr},
    };
    // Each case changes one argument of an otherwise valid call.
    for (const auto& c : cases) {
        CastingChart chart = sentinel_chart();
        EXPECT_EQ(cast_from_inputs(c.input, c.gender, c.chart_mode, *c.tables, &chart,
                                   c.forced_bureau),
                  -1)
            << c.name;
        expect_sentinel(chart, c.name);
    }
    // A null output is refused by both cast_from_inputs and cast_with_default_options.
    EXPECT_EQ(cast_from_inputs(good, 0, 0, tables, nullptr), -1);
    EXPECT_EQ(cast_with_default_options(good, 0, 0, tables, nullptr), -1);
}

TEST_F(CastingMethodsTest, CastingNumberRecordsItselfAndMatchesTheExplicitInputs) {
    CastingChart numbered;
    // 225557 decomposes to {2, 4, 3, 17, 5}, so this placement must equal the explicit casting
    // below.
    ASSERT_EQ(cast_from_number(225557, 1, 0, tables, &numbered), 0);
    EXPECT_EQ(numbered.method, kCastingNumber);
    EXPECT_EQ(numbered.casting_number, 225557u);
    EXPECT_EQ(numbered.number_text, "");
    CastingChart explicit_inputs;
    ASSERT_EQ(cast_from_inputs(input_of({2, 4, 3, 17, 5}), 1, 0, tables, &explicit_inputs), 0);
    expect_same_placement(numbered, explicit_inputs);

    // Out-of-range numbers fail before anything is written.
    for (const std::uint32_t number : {kCastingNumberCount, 0xFFFFFFFFu}) {
        CastingChart chart = sentinel_chart();
        EXPECT_EQ(cast_from_number(number, 1, 0, tables, &chart), -1) << number;
        expect_sentinel(chart, "number " + std::to_string(number));
    }
    CastingChart chart = sentinel_chart();
    // A valid number with gender 2 is still refused without writing.
    EXPECT_EQ(cast_from_number(0, 2, 0, tables, &chart), -1);
    expect_sentinel(chart, "gender 2");
    EXPECT_EQ(cast_from_number(0, 0, 0, tables, nullptr), -1);
}

// The recorded text drops leading zeros, and a text made only of zeros is kept as "0". Each text
// must cast exactly as its number does.
TEST_F(CastingMethodsTest, DigitTextsGiveTheirCastingNumbers) {
    const struct {
        std::string_view text;
        std::uint32_t number;
        std::string_view recorded;
    } cases[] = {
        {"123", 169967, "123"},        // the first draw is accepted
        {"0", 101426, "0"},
        {"000", 101426, "0"},          // only zeros normalise to "0"
        {"262647", 209549, "262647"},  // the first draw is rejected, the second accepted
        {"00123", 169967, "123"},
    };
    for (const auto& c : cases) {
        CastingChart chart;
        ASSERT_EQ(cast_from_number_text(c.text, 0, 0, tables, &chart), 0) << c.text;
        EXPECT_EQ(chart.method, kDigitText) << c.text;
        EXPECT_EQ(chart.casting_number, c.number) << c.text;
        EXPECT_EQ(chart.number_text, c.recorded) << c.text;
        CastingChart numbered;
        ASSERT_EQ(cast_from_number(c.number, 0, 0, tables, &numbered), 0);
        expect_same_placement(chart, numbered);
    }
    CastingChart chart;
    ASSERT_EQ(cast_from_number_text("123", 0, 0, tables, &chart), 0);
    // 169967 = 4320 * 39 + 360 * 4 + 12 * 3 + 11: year index 39 gives stem 9 and branch 3, with
    // month 5, day 4 and hour 11.
    EXPECT_EQ(fields_of(chart.input), (Inputs{9, 3, 5, 4, 11}));
}

TEST_F(CastingMethodsTest, LeadingZerosDoNotChangeTheCasting) {
    CastingChart padded;
    CastingChart plain;
    // Gender 1 and chart mode 2 are the same in both calls; only the text differs.
    ASSERT_EQ(cast_from_number_text("00042", 1, 2, tables, &padded), 0);
    ASSERT_EQ(cast_from_number_text("42", 1, 2, tables, &plain), 0);
    EXPECT_EQ(padded.number_text, "42");
    EXPECT_EQ(padded.casting_number, plain.casting_number);
    expect_same_placement(padded, plain);
}

TEST_F(CastingMethodsTest, DigitTextsOfOtherBytesAreRefused) {
    // Only ASCII digits are accepted. Empty text, whitespace, signs, a decimal point, an embedded
    // NUL and non-ASCII digits are all refused.
    const std::string_view texts[] = {
        "",
        "12a",
        " 12",
        "12 ",
        "+12",
        "-12",
        "1.5",
        std::string_view("12\0003", 4),  // an embedded NUL
        "\xD9\xA1\xD9\xA2",              // Arabic-Indic digits one and two
        "\xEF\xBC\x91",                  // a fullwidth digit one
    };
    for (const std::string_view text : texts) {
        CastingChart chart = sentinel_chart();
        EXPECT_EQ(cast_from_number_text(text, 0, 0, tables, &chart), -1) << text;
        expect_sentinel(chart, std::string(text));
    }
    EXPECT_EQ(cast_from_number_text("123", 0, 0, tables, nullptr), -1);
    CastingChart chart = sentinel_chart();
    // A valid text with chart mode 3 still fails before writing.
    EXPECT_EQ(cast_from_number_text("123", 0, 3, tables, &chart), -1);
    expect_sentinel(chart, "chart mode 3");
}

// A random source that plays back `values` (repeating the last; nullopt:
// succeed without writing) or fails with `status`, counting its calls.
struct ScriptedSource {
    // Played back in order, one entry per call.
    std::vector<std::optional<std::uint32_t>> values;
    // A nonzero status makes every call fail with this value.
    std::int32_t status = 0;
    int calls = 0;

    static std::int32_t draw(void* user, std::uint32_t* value) {
        auto* self = static_cast<ScriptedSource*>(user);
        // The call is counted before the status check, so failing calls are counted too.
        const std::size_t index = static_cast<std::size_t>(self->calls++);
        if (self->status != 0) return self->status;
        const std::optional<std::uint32_t> next =
            self->values[std::min(index, self->values.size() - 1)];
        // A nullopt entry leaves *value exactly as the caller set it.
        if (next) *value = *next;
        return 0;
    }
};

TEST_F(CastingMethodsTest, RandomCastingDrawsUntilAValueMapsEvenly) {
    // 127 rejected draws followed by one accepted draw.
    std::vector<std::optional<std::uint32_t>> late_accept(127, 0xFFFFFFFFu);
    late_accept.push_back(300000);
    // Draws below 16570 * 259200 = 0xFFFFA500 are accepted and reduced modulo kCastingNumberCount,
    // so 0xFFFFA4FF gives 259199 and 300000 gives 40800. Larger draws are drawn again, and after
    // 128 rejections the result is -3. A positive source status becomes -1, while a negative one
    // is returned unchanged.
    const struct {
        const char* name;
        ScriptedSource source;
        std::int32_t status;
        int calls;
        std::uint32_t number;
    } cases[] = {
        {"largest accepted draw", {{0xFFFFA4FFu}}, 0, 1, 259199},
        {"smallest rejected draw is drawn again", {{0xFFFFA500u, 7}}, 0, 2, 7},
        {"the 128th draw still counts", {late_accept}, 0, 128, 300000 - kCastingNumberCount},
        {"the value is cleared before each draw", {{0xFFFFFFFFu, std::nullopt}}, 0, 2, 0},
        {"never an acceptable draw", {{0xFFFFFFFFu}}, -3, 128, 0},
        {"a positive source status", {{0}, 5}, -1, 1, 0},
        {"a negative source status passes through", {{0}, -5}, -5, 1, 0},
    };
    for (const auto& c : cases) {
        // A copy, so each case starts with calls at 0.
        ScriptedSource source = c.source;
        CastingChart chart = sentinel_chart();
        EXPECT_EQ(cast_random(1, 0, tables, &chart, &ScriptedSource::draw, &source), c.status)
            << c.name;
        EXPECT_EQ(source.calls, c.calls) << c.name;
        // Whenever the draw fails, the chart must keep its sentinel fields.
        if (c.status != 0) {
            expect_sentinel(chart, c.name);
            continue;
        }
        EXPECT_EQ(chart.method, kRandomDraw) << c.name;
        EXPECT_EQ(chart.casting_number, c.number) << c.name;
        EXPECT_EQ(chart.number_text, "") << c.name;
        CastingChart numbered;
        // A random casting must place exactly as a casting from the same number.
        ASSERT_EQ(cast_from_number(c.number, 1, 0, tables, &numbered), 0);
        expect_same_placement(chart, numbered);
    }
}

TEST_F(CastingMethodsTest, RandomCastingChecksItsArgumentsBeforeAnyDraw) {
    // A zero fingerprint is enough to make this copy fail validation.
    CompiledTables unvalidated = tables;
    unvalidated.fingerprint = 0;
    const struct {
        const char* name;
        std::uint8_t gender, chart_mode;
        const CompiledTables* tables;
        bool with_output;
    } cases[] = {
        {"chart mode 3", 0, 3, &tables, true},
        {"gender 2", 2, 0, &tables, true},
        {"no output", 0, 0, &tables, false},
        {"tables that fail validation", 0, 0, &unvalidated, true},
    };
    for (const auto& c : cases) {
        // A source call count of 0 afterwards shows that arguments are checked before any draw.
        ScriptedSource source{{5}};
        CastingChart chart = sentinel_chart();
        EXPECT_EQ(cast_random(c.gender, c.chart_mode, *c.tables, c.with_output ? &chart : nullptr,
                              &ScriptedSource::draw, &source),
                  -1)
            << c.name;
        EXPECT_EQ(source.calls, 0) << c.name;
        expect_sentinel(chart, c.name);
    }
}

TEST_F(CastingMethodsTest, DefaultRandomSourceReadsTheSystemDevice) {
    std::vector<std::uint32_t> draws(8);
    // The default source ignores nothing it needs: it is called here with no user data.
    for (std::uint32_t& draw : draws) ASSERT_EQ(read_urandom_u32(nullptr, &draw), 0);
    // Eight equal 32-bit draws would mean the bytes are not read at all.
    EXPECT_NE(std::count(draws.begin(), draws.end(), draws[0]), 8);
    // A null destination is refused.
    EXPECT_EQ(read_urandom_u32(nullptr, nullptr), -1);

    CastingChart chart;
    // With no source given, cast_random uses the default one. The drawn number must lie in range
    // and decompose to the chart's input.
    ASSERT_EQ(cast_random(0, 1, tables, &chart), 0);
    EXPECT_EQ(chart.method, kRandomDraw);
    EXPECT_LT(chart.casting_number, kCastingNumberCount);
    EXPECT_EQ(chart.chart_mode, 1);
    CastingInput input;
    ASSERT_EQ(decompose_casting_number(chart.casting_number, &input), 0);
    EXPECT_EQ(fields_of(chart.input), fields_of(input));
}

}  // namespace
}  // namespace morvek::ziwei
