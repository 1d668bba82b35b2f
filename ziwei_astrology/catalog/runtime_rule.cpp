/*
 * Parses a JSON star rule into a tree of RuleNode values, checking its members in a fixed order
 * and appending each input source it reads. That tree is then evaluated either for one
 * caller-given set of input values or for every combination of its inputs to fill a
 * PlacementTable. Numbers that may fail to read are held as DeferredInt, so their errors surface
 * only when an evaluation reaches them. RuleValues maps each source to its slot for direct lookup.
 * Compilation sizes the table from the inputs' cardinalities and checks the cost limits before
 * allocating or evaluating anything.
 */
#include "ziwei_astrology/catalog/runtime_rule.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "ziwei_astrology/catalog/printable_text.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"

namespace morvek::ziwei {

namespace {

// read_rule_boundary returns these constants rather than the member's text, so a boundary view
// stays valid independently of the JSON.
constexpr std::string_view kLunar = "lunar";
constexpr std::string_view kSolar = "solar";

// Each part must convert to std::string_view; parts are appended left to right.
template <typename... Parts>
std::string concat(const Parts&... parts) {
    std::string text;
    (text.append(std::string_view(parts)), ...);
    return text;
}

// The returned pointer refers into the rule's member map and is valid only while that JSON value
// lives; nullptr means the key is absent.
const JsonValue* find_member(const JsonValue& object, std::string_view key) {
    const JsonObject& members = object.as_object();
    const auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
}

struct AnchorName {
    std::string_view name;
    RuleInputSource lunar;
    RuleInputSource solar;
    // Counts (day, hour, month) are walked from the offset; positions take
    // the offset walked from them.
    bool counts;
};

// Aliases share a row ("shen" and "body", "day" and "day_number"). Chart anchors read the same
// source under both boundaries, while the calendar-derived names switch between lunar and solar
// sources. Only "hour", "day", "day_number" and "month" count.
constexpr std::array<AnchorName, 16> kAnchorNames{{
    {"ming", RuleInputSource::anchor_life, RuleInputSource::anchor_life, false},
    {"shen", RuleInputSource::anchor_body, RuleInputSource::anchor_body, false},
    {"body", RuleInputSource::anchor_body, RuleInputSource::anchor_body, false},
    {"ziwei", RuleInputSource::anchor_ziwei, RuleInputSource::anchor_ziwei, false},
    {"tianfu", RuleInputSource::anchor_tianfu, RuleInputSource::anchor_tianfu, false},
    {"wuxingjv", RuleInputSource::anchor_bureau, RuleInputSource::anchor_bureau, false},
    {"hour", RuleInputSource::lunar_hour_branch, RuleInputSource::solar_hour_branch, true},
    {"day", RuleInputSource::lunar_day_index, RuleInputSource::solar_day_index, true},
    {"day_number", RuleInputSource::lunar_day_index, RuleInputSource::solar_day_index, true},
    {"month", RuleInputSource::lunar_month_index, RuleInputSource::solar_month_index, true},
    {"year_stem", RuleInputSource::lunar_year_stem, RuleInputSource::solar_year_stem, false},
    {"year_branch", RuleInputSource::lunar_year_branch, RuleInputSource::solar_year_branch, false},
    {"month_stem", RuleInputSource::lunar_month_stem, RuleInputSource::solar_month_stem, false},
    {"month_branch", RuleInputSource::lunar_month_branch, RuleInputSource::solar_month_branch,
     false},
    {"zheng_kong", RuleInputSource::lunar_zheng_kong, RuleInputSource::solar_zheng_kong, false},
    {"fu_kong", RuleInputSource::lunar_fu_kong, RuleInputSource::solar_fu_kong, false},
}};

const AnchorName& find_anchor(std::string_view name) {
    for (const AnchorName& anchor : kAnchorNames) {
        // Names match exactly: json_nonempty_string returns untrimmed text, so " ming" is
        // unsupported.
        if (anchor.name == name) return anchor;
    }
    throw RuleLoadError(concat("unsupported runtime rule anchor ", quoted_text(name)));
}

RuleInputSource source_under(const AnchorName& anchor, std::string_view boundary) {
    // Any boundary other than exactly "solar" selects the lunar source.
    return boundary == kSolar ? anchor.solar : anchor.lunar;
}

RuleInputSource year_stem_under(std::string_view boundary) {
    return boundary == kSolar ? RuleInputSource::solar_year_stem : RuleInputSource::lunar_year_stem;
}

enum class RuleType { constant, pipeline, anchor_offset, lookup, lookup_offset };

struct RuleTypeSpec {
    std::string_view name;
    RuleType type;
    // Eight fixed slots, the length of the longest list (lookup_offset); shorter lists leave
    // trailing slots empty.
    std::array<std::string_view, 8> members;
};

// Every type accepts "type", "boundary" and "_comment".
constexpr std::array<RuleTypeSpec, 5> kRuleTypes{{
    {"constant", RuleType::constant, {"type", "boundary", "_comment", "value"}},
    {"pipeline", RuleType::pipeline, {"type", "boundary", "_comment", "steps"}},
    {"anchor_offset",
     RuleType::anchor_offset,
     {"type", "boundary", "_comment", "anchor", "offset", "direction"}},
    {"lookup",
     RuleType::lookup,
     {"type", "boundary", "_comment", "anchor", "table", "offset", "direction"}},
    {"lookup_offset",
     RuleType::lookup_offset,
     {"type", "boundary", "_comment", "anchor", "table", "shift_anchor", "offset", "direction"}},
}};

const RuleTypeSpec& find_rule_type(std::string_view name) {
    for (const RuleTypeSpec& spec : kRuleTypes) {
        if (spec.name == name) return spec;
    }
    throw RuleLoadError(concat("unsupported runtime rule type ", quoted_text(name)));
}

// A type's member list ends at its first unused (empty) slot.
std::span<const std::string_view> member_names(const RuleTypeSpec& spec) {
    // For lookup_offset every slot is used, so find returns end and the whole array is the list.
    const auto used = std::find(spec.members.begin(), spec.members.end(), std::string_view());
    return {spec.members.begin(), used};
}

// A value that evaluation reads. Reading it once while the rule is parsed
// keeps evaluation cheap; a fault is kept and thrown only when evaluation
// reaches it, so the messages and their order are those of reading the JSON
// at each evaluation.
struct DeferredInt {
    std::int32_t value = 0;
    std::string fault;

    std::int32_t get() const {
        // A stored fault wins over value, which is then 0.
        if (!fault.empty()) throw RuleLoadError(fault);
        return value;
    }
};

template <typename Read>
DeferredInt defer(Read&& read) {
    // Only RuleLoadError is captured; any other exception from read escapes at parse time. read
    // runs here, so its reference captures need only outlive this call.
    try {
        return DeferredInt{read(), {}};
    } catch (const RuleLoadError& error) {
        return DeferredInt{0, error.what()};
    }
}

// Direction values of a parsed rule; the gender rule is decided per evaluation.
constexpr std::int32_t kDirectionByGender = 0;

std::int32_t read_direction(const JsonValue& direction) {
    constexpr std::string_view kMessage = "direction must be 1, -1, 'ni', or 'gender_shun_ni'";
    if (direction.is_number()) {
        // A non-integral number fails here with "direction must be an integer"; an integer such as
        // 2 fails below with kMessage.
        const std::int32_t step = json_int(direction, "direction");
        if (step != 1 && step != -1) throw RuleLoadError(std::string(kMessage));
        return step;
    }
    if (direction.is_string() && direction.as_string() == "ni") return -1;
    if (direction.is_string() && direction.as_string() == "gender_shun_ni") {
        // 0 is free as this marker because only 1 and -1 are accepted as numbers.
        return kDirectionByGender;
    }
    throw RuleLoadError(std::string(kMessage));
}

// The parsed form of one rule: what evaluation needs, with every input
// source already mapped under the rule's boundary.
struct RuleNode {
    RuleType type = RuleType::constant;
    std::string_view type_name;
    DeferredInt value;            // constant
    std::vector<RuleNode> steps;  // pipeline
    RuleInputSource anchor{};
    bool anchor_counts = false;
    RuleInputSource shift_anchor{};  // lookup_offset
    RuleInputSource year_stem{};     // read by the gender direction
    // Defaults to forward when the rule has no direction member.
    DeferredInt direction{1, {}};
    DeferredInt offset;              // 0 when absent
    std::vector<DeferredInt> table;  // lookups, by anchor value
};

const AnchorName& read_anchor_name(const RuntimeRule& rule, std::string_view key,
                                   const std::string& path) {
    const JsonValue* member = find_member(rule, key);
    // Three failures in order: the member absent, a non-string or blank value, then a name no
    // anchor row matches.
    if (member == nullptr) throw RuleLoadError(path + " is required");
    return find_anchor(json_nonempty_string(*member, path));
}

const JsonObject& read_lookup_table(const RuntimeRule& rule, RuleInputSource source) {
    const JsonValue* table = find_member(rule, "table");
    if (table == nullptr) throw RuleLoadError("lookup.table is required");
    if (!table->is_object()) throw RuleLoadError("lookup.table must be an object");
    const std::uint64_t cardinality = input_source_cardinality(source);
    // Each key must equal the text of some value of the source. Keys may be missing;
    // table_by_value records a deferred fault for that value.
    for (const auto& [key, value] : table->as_object()) {
        bool known = false;
        for (std::uint64_t v = 0; v < cardinality && !known; ++v) {
            known = input_value_key(source, v) == key;
        }
        if (!known) throw RuleLoadError(concat("unknown lookup table key ", quoted_text(key)));
    }
    return table->as_object();
}

std::vector<DeferredInt> table_by_value(const JsonObject& table, RuleInputSource source,
                                        std::string_view type_name) {
    std::vector<DeferredInt> entries;
    const std::uint64_t cardinality = input_source_cardinality(source);
    entries.reserve(cardinality);
    // One entry per value index, so evaluation indexes by the anchor's value directly. A
    // non-integer entry is reported as "lookup.table.<key> must be an integer" only when reached.
    for (std::uint64_t v = 0; v < cardinality; ++v) {
        const std::string_view key = input_value_key(source, v);
        const auto found = table.find(key);
        if (found == table.end()) {
            entries.push_back({0, concat(type_name, ".table has no value for '", key, "'")});
        } else {
            const std::string path = concat(type_name, ".table.", key);
            entries.push_back(defer([&] { return json_int(found->second, path); }));
        }
    }
    return entries;
}

void parse_anchored_rule(const RuntimeRule& rule, std::string_view boundary, RuleNode& node,
                         std::vector<RuleInputSource>& inputs) {
    const std::string type_name(node.type_name);
    const AnchorName& anchor = read_anchor_name(rule, "anchor", type_name + ".anchor");
    node.anchor = source_under(anchor, boundary);
    node.anchor_counts = anchor.counts;
    add_rule_input(inputs, node.anchor);
    // Only lookup and lookup_offset carry a table; anchor_offset's member check has already
    // refused a "table" member.
    if (node.type != RuleType::anchor_offset) {
        node.table = table_by_value(read_lookup_table(rule, node.anchor), node.anchor, type_name);
    }
    if (node.type == RuleType::lookup_offset) {
        node.shift_anchor = source_under(
            read_anchor_name(rule, "shift_anchor", "lookup_offset.shift_anchor"), boundary);
        add_rule_input(inputs, node.shift_anchor);
    }
    // Set for every anchored rule, but read only by the gender direction.
    node.year_stem = year_stem_under(boundary);
    if (const JsonValue* direction = find_member(rule, "direction")) {
        node.direction = defer([&] { return read_direction(*direction); });
    }
    // A faulty direction also holds value 0, so the fault test keeps it from being taken as the
    // gender marker. Such a rule adds no gender inputs, and it throws from get() before reading
    // them.
    if (node.direction.fault.empty() && node.direction.value == kDirectionByGender) {
        add_rule_input(inputs, RuleInputSource::birth_gender);
        add_rule_input(inputs, node.year_stem);
    }
    if (const JsonValue* offset = find_member(rule, "offset")) {
        node.offset = defer([&] { return json_int(*offset, "offset"); });
    }
}

// Validates the rule in the documented order, appends its inputs and returns
// its parsed form.
RuleNode parse_rule(const RuntimeRule& rule, std::string_view inherited_boundary,
                    std::vector<RuleInputSource>& inputs) {
    // The order of checks fixes which error a rule with several faults reports: object, then
    // boundary, then type, then members. An unknown type therefore wins over an unknown member.
    if (!rule.is_object()) throw RuleLoadError("star rule must be an object");
    const std::string_view boundary = read_rule_boundary(rule, inherited_boundary);
    const JsonValue* type_member = find_member(rule, "type");
    // An absent type becomes the empty name, which matches no spec and is reported as an
    // unsupported type.
    const std::string_view type_name =
        type_member ? std::string_view(json_nonempty_string(*type_member, "type")) : "";
    const RuleTypeSpec& spec = find_rule_type(type_name);
    require_known_members(rule, member_names(spec), "rule");

    RuleNode node;
    node.type = spec.type;
    node.type_name = spec.name;
    switch (spec.type) {
        case RuleType::constant:
            // An absent value leaves the default DeferredInt, so the constant evaluates to 0.
            if (const JsonValue* value = find_member(rule, "value")) {
                node.value = defer([&] { return json_int(*value, "value"); });
            }
            break;
        case RuleType::pipeline: {
            const JsonValue* steps = find_member(rule, "steps");
            if (steps == nullptr) throw RuleLoadError("pipeline.steps is required");
            if (!steps->is_array()) throw RuleLoadError("pipeline.steps must be an array");
            for (const JsonValue& step : steps->as_array()) {
                // Steps inherit this rule's boundary and share one input list, so inputs appear in
                // depth-first order of first mention.
                node.steps.push_back(parse_rule(step, boundary, inputs));
            }
            break;
        }
        default:
            parse_anchored_rule(rule, boundary, node, inputs);
            break;
    }
    return node;
}

// The input values of one evaluation, found by source without a search:
// compilation evaluates once per combination.
class RuleValues {
public:
    RuleValues(std::span<const RuleInputSource> inputs, std::span<const std::uint8_t> values)
        : values_(values) {
        slots_.fill(kNoSlot);
        // Walking from the end lets the earliest slot win when a source is listed twice. A code
        // outside the array gets no slot, so reading it throws.
        for (std::size_t slot = inputs.size(); slot-- > 0;) {
            const auto code = static_cast<std::size_t>(inputs[slot]);
            if (code < slots_.size()) slots_[code] = slot;
        }
    }

    std::uint8_t of(RuleInputSource source) const {
        const auto code = static_cast<std::size_t>(source);
        const std::size_t slot = code < slots_.size() ? slots_[code] : kNoSlot;
        // Example: inputs [anchor_life, birth_gender] with values [3, 1] give 1 for birth_gender.
        // A source not in the list, or a values span shorter than its slot, throws.
        if (slot == kNoSlot || slot >= values_.size()) {
            throw RuleLoadError("compiled rule is missing a required input");
        }
        return values_[slot];
    }

private:
    static constexpr std::size_t kNoSlot = std::numeric_limits<std::size_t>::max();

    std::span<const std::uint8_t> values_;
    // Position of each source in the caller's list; kNoSlot where absent.
    std::array<std::size_t, kRuleInputSourceCount> slots_;
};

const DeferredInt& table_entry(const RuleNode& node, std::int64_t anchor_value) {
    // Anchor values come from uint8 inputs, so they are never negative and only the upper bound
    // needs checking.
    if (anchor_value < static_cast<std::int64_t>(node.table.size())) {
        return node.table[static_cast<std::size_t>(anchor_value)];
    }
    // Only a caller-supplied value beyond the source's range gets here.
    const std::string_view key =
        input_value_key(node.anchor, static_cast<std::uint64_t>(anchor_value));
    throw RuleLoadError(concat(node.type_name, ".table has no value for '", key, "'"));
}

std::int64_t evaluate(const RuleNode& node, const RuleValues& in);

std::int64_t evaluate_anchored(const RuleNode& node, const RuleValues& in) {
    const std::int64_t anchor_value = in.of(node.anchor);
    std::int64_t direction = node.direction.get();
    if (direction == kDirectionByGender) {
        const std::int64_t gender = in.of(RuleInputSource::birth_gender);
        // Direction is 1 when the gender value equals the year stem's parity, else -1. With gender
        // 1, stem 3 gives 1 and stem 4 gives -1.
        direction = gender == in.of(node.year_stem) % 2 ? 1 : -1;
    }
    switch (node.type) {
        case RuleType::anchor_offset: {
            const std::int64_t offset = node.offset.get();
            // Counting anchors scale the anchor by direction and add the offset; position anchors
            // add the offset scaled by direction. With anchor 3, offset 2 and direction -1,
            // counting gives (-3 + 2) % 12 = -1 and a position gives 1.
            return node.anchor_counts ? (anchor_value * direction + offset) % 12
                                      : (anchor_value + offset * direction) % 12;
        }
        case RuleType::lookup: {
            const std::int64_t looked_up = table_entry(node, anchor_value).get();
            return (looked_up + node.offset.get() * direction) % 12;
        }
        default: {
            const std::int64_t looked_up = table_entry(node, anchor_value).get();
            const std::int64_t shift = in.of(node.shift_anchor);
            // The table entry plus the shift anchor walked by direction, plus the unscaled offset.
            return (looked_up + shift * direction + node.offset.get()) % 12;
        }
    }
}

// C++ % keeps the sign of the dividend, as the rule language wants.
std::int64_t evaluate(const RuleNode& node, const RuleValues& in) {
    switch (node.type) {
        case RuleType::constant:
            // A constant is returned unreduced; only pipeline sums and anchored results pass
            // through % 12.
            return node.value.get();
        case RuleType::pipeline: {
            std::int64_t result = 0;
            // The sum is reduced after each step: steps 7 then 8 give 7, then (8 + 7) % 12 = 3. A
            // pipeline with no steps gives 0.
            for (const RuleNode& step : node.steps) result = (evaluate(step, in) + result) % 12;
            return result;
        }
        default:
            return evaluate_anchored(node, in);
    }
}

std::uint8_t to_branch(std::int64_t value) {
    // Folds any remainder into 0..11: -1 gives (-1 + 12) % 12 = 11, and 14 gives 2.
    return static_cast<std::uint8_t>((value % 12 + 12) % 12);
}

// What fill_strides returns for a table whose size would pass 64 bits.
constexpr std::uint64_t kMoreThanAnyTable = std::numeric_limits<std::uint64_t>::max();

// Row-major strides, last input fastest; returns the number of combinations,
// or kMoreThanAnyTable where that would pass 64 bits.
std::uint64_t fill_strides(const std::vector<RuleInputSource>& inputs,
                           std::vector<std::uint64_t>& strides) {
    strides.assign(inputs.size(), 0);
    std::uint64_t product = 1;
    // Example: cardinalities 3 and 4 give strides [4, 1] and 12 combinations. A rule with no
    // inputs gets no strides and one combination.
    for (std::size_t i = inputs.size(); i-- > 0;) {
        const std::uint64_t cardinality = input_source_cardinality(inputs[i]);
        // Refusing zero keeps product, and so the positions handed to require_affordable_table, at
        // least 1.
        if (cardinality == 0) throw RuleTableTooLarge("rule input without values");
        // Checked before multiplying, so product never wraps.
        if (product > std::numeric_limits<std::uint64_t>::max() / cardinality) {
            return kMoreThanAnyTable;
        }
        strides[i] = product;
        product *= cardinality;
    }
    return product;
}

// The rule objects one evaluation visits.
std::uint64_t count_steps(const RuleNode& node) {
    // Counts this node plus every nested step, recursively; an anchored rule counts as 1.
    std::uint64_t steps = 1;
    for (const RuleNode& step : node.steps) steps += count_steps(step);
    return steps;
}

void require_affordable_table(std::uint64_t positions, std::uint64_t steps) {
    // positions is at least 1 here, so the division is defined, and dividing avoids overflowing
    // the product. kMoreThanAnyTable exceeds the position limit, so the first test catches it.
    // Example: 360 positions and 5 steps pass, since 5 <= 67108864 / 360.
    if (positions > kMaxRuleTablePositions || steps > kMaxRuleTableSteps / positions) {
        const std::string shown = positions == kMoreThanAnyTable
                                      ? "more than " + std::to_string(kMoreThanAnyTable)
                                      : std::to_string(positions);
        throw RuleTableTooLarge(
            concat("rule table too large: ", shown, " positions, ", std::to_string(steps), " steps"));
    }
}

// Steps `values` to the next combination, last input fastest.
void advance_combination(const std::vector<RuleInputSource>& inputs,
                         std::vector<std::uint8_t>& values) {
    for (std::size_t i = inputs.size(); i-- > 0;) {
        // Works like an odometer: the last input increments first and carries leftward. After the
        // final combination every value wraps back to 0.
        if (++values[i] < input_source_cardinality(inputs[i])) return;
        values[i] = 0;
    }
}

}  // namespace

std::int32_t json_int(const JsonValue& value, std::string_view path) {
    if (value.is_number()) {
        const double number = value.as_number();
        // trunc(n) == n rejects fractions and NaN, and the bounds reject the rest: 3.0 passes,
        // while 3.5 and 2147483648 fail.
        if (std::trunc(number) == number && number >= -2147483648.0 && number <= 2147483647.0) {
            return static_cast<std::int32_t>(number);
        }
    }
    throw RuleLoadError(concat(path, " must be an integer"));
}

const std::string& json_nonempty_string(const JsonValue& value, std::string_view path) {
    if (!value.is_string()) throw RuleLoadError(concat(path, " must be a string"));
    const std::string& text = value.as_string();
    // all_of is true on an empty string, so both empty and whitespace-only strings fail.
    if (std::all_of(text.begin(), text.end(), is_json_whitespace)) {
        throw RuleLoadError(concat(path, " must not be empty"));
    }
    return text;
}

StarRef read_star_ref(const JsonValue& value, std::string_view path) {
    StarRef ref;
    if (value.is_number()) {
        const std::int32_t id = json_int(value, path);
        // kNoStar itself and anything above it are refused. A value that is neither number nor
        // string fails with "must be a string".
        if (id < 0 || id >= static_cast<std::int32_t>(kNoStar)) {
            throw RuleLoadError(concat(path, " contains an invalid star id"));
        }
        ref.by_id = true;
        ref.id = static_cast<StarId>(id);
    } else {
        ref.key = json_nonempty_string(value, path);
    }
    return ref;
}

void require_known_members(const JsonValue& object, std::span<const std::string_view> allowed,
                           std::string_view what) {
    for (const auto& [key, value] : object.as_object()) {
        // Example: an anchor_offset rule with a "table" member throws an "unknown rule field"
        // error naming table.
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
            throw RuleLoadError(concat("unknown ", what, " field ", quoted_text(key)));
        }
    }
}

std::string_view read_rule_boundary(const RuntimeRule& rule, std::string_view inherited) {
    const JsonValue* member = find_member(rule, "boundary");
    const std::string_view boundary =
        member ? std::string_view(json_nonempty_string(*member, "boundary")) : inherited;
    // The inherited boundary is checked as well. A blank member has already failed as "boundary
    // must not be empty".
    if (boundary == kLunar) return kLunar;
    if (boundary == kSolar) return kSolar;
    throw RuleLoadError(concat("unknown rule boundary ", quoted_text(boundary)));
}

RuleInputSource anchor_input_source(std::string_view name, std::string_view boundary) {
    return source_under(find_anchor(name), boundary);
}

void add_rule_input(std::vector<RuleInputSource>& inputs, RuleInputSource source) {
    // A linear search; a source's first mention keeps its place.
    if (std::find(inputs.begin(), inputs.end(), source) == inputs.end()) inputs.push_back(source);
}

std::uint8_t required_input_value(std::span<const RuleInputSource> inputs,
                                  std::span<const std::uint8_t> values, RuleInputSource source) {
    // Builds a fresh slot map for each call.
    return RuleValues(inputs, values).of(source);
}

void collect_rule_inputs(const RuntimeRule& rule, std::string_view inherited_boundary,
                         std::vector<RuleInputSource>& inputs) {
    // The parsed tree is discarded; parsing is both the validation and the input collection.
    parse_rule(rule, inherited_boundary, inputs);
}

std::int32_t evaluate_runtime_rule(const RuntimeRule& rule, std::string_view inherited_boundary,
                                   std::span<const RuleInputSource> inputs,
                                   std::span<const std::uint8_t> values) {
    std::vector<RuleInputSource> rule_inputs;
    // The rule is parsed again on every call, and values are read through the caller's list. That
    // list must hold each source the rule reads, or evaluation throws "compiled rule is missing a
    // required input". The result may be negative.
    const RuleNode node = parse_rule(rule, inherited_boundary, rule_inputs);
    return static_cast<std::int32_t>(evaluate(node, RuleValues(inputs, values)));
}

PlacementTable compile_runtime_rule(const RuntimeRule& rule) {
    PlacementTable table;
    // Top-level rules start under lunar; table.inputs receives the sources in first-mention order,
    // which fixes the table's layout.
    const RuleNode node = parse_rule(rule, kLunar, table.inputs);
    const std::uint64_t combinations = fill_strides(table.inputs, table.strides);
    // Limits are checked before positions are allocated or any evaluation runs.
    require_affordable_table(combinations, count_steps(node));
    table.positions.resize(combinations);
    std::vector<std::uint8_t> values(table.inputs.size(), 0);
    // in views the values vector, which advance_combination changes in place without resizing, so
    // each evaluation sees the next combination. Position k thus holds the combination whose
    // values times the strides sum to k.
    const RuleValues in(table.inputs, values);
    for (std::uint8_t& position : table.positions) {
        position = to_branch(evaluate(node, in));
        advance_combination(table.inputs, values);
    }
    return table;
}

}  // namespace morvek::ziwei
