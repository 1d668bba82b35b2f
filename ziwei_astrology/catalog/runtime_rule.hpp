// The star rule language of rule modules: a JSON object that turns a few chart
// quantities into a branch, validated and compiled into a PlacementTable by
// evaluating it once for every combination of its inputs' values. Charts never
// evaluate rules; they look the compiled table up.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ziwei_astrology/catalog/json_value.hpp"
#include "ziwei_astrology/catalog/placement_table.hpp"
#include "ziwei_astrology/catalog/rule_input_source.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"
#include "ziwei_astrology/catalog/star_registry.hpp"

namespace morvek::ziwei {

// A rule is a JSON object; its members are visited in key order, so the first
// offending member in that order is the one reported.
using RuntimeRule = JsonValue;

// A star as a rule module names it: by number or by key. The module merge
// resolves it against the registry.
struct StarRef {
    bool by_id = false;
    StarId id = kNoStar;  // the number when by_id
    std::string key;      // as written, blanks included, when not by_id
};

// Every function below throws RuleLoadError with a plain message (no source
// or key-path prefix); `path` only names the value in that message.

// An integral JSON number within the signed 32-bit range.
std::int32_t json_int(const JsonValue& value, std::string_view path);

// A JSON string that is not blank; returned as written, untrimmed.
const std::string& json_nonempty_string(const JsonValue& value, std::string_view path);

// A number 0..65534 becomes a reference by id, anything else must be a
// non-blank key.
StarRef read_star_ref(const JsonValue& value, std::string_view path);

// Throws "unknown " + what + " field '" + key + "'" for the first member, in
// key order, that `allowed` does not name.
void require_known_members(const JsonValue& object, std::span<const std::string_view> allowed,
                           std::string_view what);

// The rule's "boundary" member, else the inherited one; "lunar" or "solar".
std::string_view read_rule_boundary(const RuntimeRule& rule, std::string_view inherited);

// The input an anchor name reads under a boundary ("solar" exactly, else lunar).
RuleInputSource anchor_input_source(std::string_view name, std::string_view boundary);

// Appends `source` unless the list already holds it.
void add_rule_input(std::vector<RuleInputSource>& inputs, RuleInputSource source);

// The value standing at the position of `source` in the input list.
std::uint8_t required_input_value(std::span<const RuleInputSource> inputs,
                                  std::span<const std::uint8_t> values, RuleInputSource source);

// Validates the rule and appends the inputs it reads, in order of first mention.
void collect_rule_inputs(const RuntimeRule& rule, std::string_view inherited_boundary,
                         std::vector<RuleInputSource>& inputs);

// The rule's value for one set of input values (`values` parallel to
// `inputs`). The rule is validated first; a rule that does not validate has no
// value.
std::int32_t evaluate_runtime_rule(const RuntimeRule& rule, std::string_view inherited_boundary,
                                   std::span<const RuleInputSource> inputs,
                                   std::span<const std::uint8_t> values);

// What compiling one rule may cost: the positions of its table, and the rule
// steps evaluated for all of them (positions times the rule objects of the
// rule, nested ones included). The standard catalog's largest table has 360.
inline constexpr std::uint64_t kMaxRuleTablePositions = 1'048'576;
inline constexpr std::uint64_t kMaxRuleTableSteps = 67'108'864;

// A rule whose table passes those limits; thrown before the table is
// allocated or the rule evaluated. Its message reads
// "rule table too large: <positions> positions, <steps> steps", the positions
// as "more than 18446744073709551615" where their product would pass 64 bits.
class RuleTableTooLarge : public RuleLoadError {
public:
    using RuleLoadError::RuleLoadError;
};

// The rule as a table over its inputs (boundary "lunar" unless it says
// otherwise); the table's star is kNoStar until the module merge stores it.
PlacementTable compile_runtime_rule(const RuntimeRule& rule);

}  // namespace morvek::ziwei
