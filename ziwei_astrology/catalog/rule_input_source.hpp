// The chart quantities that placement tables are indexed by: their names in
// rule files, their value counts, how a chart supplies them and how a rule
// module names their values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace morvek::ziwei {

struct ChartFacts;    // ziwei_astrology/chart_records/chart_facts.hpp
struct ChartAnchors;  // ziwei_astrology/chart_records/anchor_records.hpp

// One byte. Values above 29 can occur in unchecked tables; every operation
// below treats them as unknown.
enum class RuleInputSource : std::uint8_t {
    solar_year_stem = 0,
    solar_year_branch = 1,
    solar_month_stem = 2,
    solar_month_branch = 3,
    solar_day_stem = 4,
    solar_day_branch = 5,
    solar_hour_stem = 6,
    solar_hour_branch = 7,
    lunar_year_stem = 8,
    lunar_year_branch = 9,
    lunar_month_stem = 10,
    lunar_month_branch = 11,
    lunar_day_stem = 12,
    lunar_day_branch = 13,
    lunar_hour_stem = 14,
    lunar_hour_branch = 15,
    anchor_bureau = 16,
    anchor_ziwei = 17,
    anchor_tianfu = 18,
    anchor_life = 19,
    anchor_body = 20,
    solar_zheng_kong = 21,
    solar_fu_kong = 22,
    lunar_zheng_kong = 23,
    lunar_fu_kong = 24,
    solar_month_index = 25,
    lunar_month_index = 26,
    lunar_day_index = 27,
    solar_day_index = 28,
    birth_gender = 29,
};

inline constexpr std::uint8_t kRuleInputSourceCount = 30;

// The name in rule files ("solar.year_stem" ... "birth.gender"); empty for a
// byte above 29.
std::string_view input_source_name(RuleInputSource source) noexcept;

// The source whose name equals `name` exactly. Any other text throws the
// RuleLoadError of make_rule_load_error(source_text, path,
// "unknown input source '" + name + "'").
RuleInputSource parse_input_source(std::string_view source_text, std::string_view path,
                                   std::string_view name);

namespace detail {
inline constexpr std::uint8_t kInputSourceCardinalities[kRuleInputSourceCount] = {
    10, 12, 10, 12, 10, 12, 10, 12,  // solar pillars, stem then branch
    10, 12, 10, 12, 10, 12, 10, 12,  // lunar pillars
    5,  12, 12, 12, 12,              // bureau, ziwei, tianfu, life, body
    12, 12, 12, 12,                  // kong branches
    12, 12, 30, 33, 2,               // month and day indexes, gender
};
}  // namespace detail

// Number of values of the source; 0 for a byte above 29. Inline: every
// placement lookup asks it once per input.
constexpr std::uint64_t input_source_cardinality(RuleInputSource source) noexcept {
    const auto code = static_cast<std::uint8_t>(source);
    return code < kRuleInputSourceCount ? detail::kInputSourceCardinalities[code] : 0;
}

// One value per RuleInputSource code; kUnknownInput where the chart has none.
using RuleInputValues = std::array<std::int32_t, kRuleInputSourceCount>;
inline constexpr std::int32_t kUnknownInput = -1;

template <class Values>
auto& input_value(Values& values, RuleInputSource source) noexcept {
    return values[static_cast<std::size_t>(source)];
}

// Reads the source's value from the facts (sources 26..29), the body palace
// branch (source 20) or the anchors (all others). Returns true and writes
// *value only when the source is known, both records and `value` are given and
// the value is valid; never writes otherwise.
bool read_input_source(RuleInputSource source, const ChartFacts* facts, const ChartAnchors* anchors,
                       std::uint8_t body_branch, std::uint8_t* value) noexcept;

// Every code, in order.
inline constexpr std::array<RuleInputSource, kRuleInputSourceCount> kEveryRuleInput = [] {
    std::array<RuleInputSource, kRuleInputSourceCount> codes{};
    for (std::uint8_t code = 0; code < kRuleInputSourceCount; ++code) {
        codes[code] = static_cast<RuleInputSource>(code);
    }
    return codes;
}();

// What read_input_source reads from a birth's records for each of `sources`,
// read once for all the tables of a chart; kUnknownInput for every other code.
RuleInputValues natal_input_values(const ChartFacts& facts, const ChartAnchors& anchors,
                                   std::uint8_t body_branch,
                                   std::span<const RuleInputSource> sources) noexcept;

// The text that names `value` in a rule module's lookup table: a stem or
// branch name, a bureau name ("water2" ... "fire6") or decimal digits. Callers
// pass a value below the source's cardinality; anything else gives "".
std::string_view input_value_key(RuleInputSource source, std::uint64_t value) noexcept;

}  // namespace morvek::ziwei
