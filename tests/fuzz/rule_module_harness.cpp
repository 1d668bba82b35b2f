/*
 * Splits the fuzz input into the six JSON sources of a rule module and compiles them, dropping
 * input that RuleLoadError refuses. For each star it then evaluates the star's rule directly on
 * three input combinations and traps when the compiled placement table stores a different branch.
 * A compiled module is also merged into a context of the minimal fixture catalog, where load
 * errors and invalid-argument refusals are tolerated.
 */
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_harnesses.hpp"
#include "repository_path.hpp"
#include "ziwei_astrology/catalog/data_catalog.hpp"
#include "ziwei_astrology/catalog/json_rule_module.hpp"
#include "ziwei_astrology/catalog/json_value.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"
#include "ziwei_astrology/catalog/runtime_rule.hpp"

namespace morvek::ziwei::fuzz {
namespace {

// Fields are separated by NUL bytes in the order label, stars, flow, brightness, sihua, masters,
// and missing fields stay empty. For example "a\0[]" gives label "a", stars "[]" and four empty
// strings.
JsonRuleModuleSource split_module_source(std::string_view input) {
    JsonRuleModuleSource source;
    std::string* const parts[] = {&source.label,           &source.stars_json, &source.flow_json,
                                  &source.brightness_json, &source.sihua_json, &source.masters_json};
    for (std::string* part : parts) {
        const std::size_t end = input.find('\0');
        part->assign(input.substr(0, end));
        // When no NUL remains, the rest of the input goes to this part and the view empties, so
        // every later part gets an empty string.
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    }
    return source;
}

// A combination of input values, each below its source's cardinality.
using Combination = std::vector<std::uint8_t>;

// Builds three combinations: all zeros, each input at its highest value, and one mixed from the
// seed's bytes offset by position. For example, a cardinality of 12 and a seed byte of 20 at i=1
// give (20+1)%12 = 9.
std::vector<Combination> some_combinations(const PlacementTable& table, std::string_view seed) {
    Combination first(table.inputs.size(), 0);
    Combination last(table.inputs.size(), 0);
    Combination mixed(table.inputs.size(), 0);
    for (std::size_t i = 0; i < table.inputs.size(); ++i) {
        const std::uint64_t cardinality = input_source_cardinality(table.inputs[i]);
        last[i] = static_cast<std::uint8_t>(cardinality - 1);
        const auto byte = seed.empty() ? 0u : static_cast<unsigned char>(seed[i % seed.size()]);
        mixed[i] = static_cast<std::uint8_t>((byte + i) % cardinality);
    }
    return {first, last, mixed};
}

// Evaluating a rule once must give the branch its compiled table stores for
// the same values.
void check_table_against_rule(const JsonValue& rule, const PlacementTable& table,
                              std::string_view seed) {
    for (const Combination& values : some_combinations(table, seed)) {
        std::uint64_t index = 0;
        // Flat index into positions: the sum of each value times its stride.
        for (std::size_t i = 0; i < values.size(); ++i) index += values[i] * table.strides[i];
        const std::int64_t value = evaluate_runtime_rule(rule, "lunar", table.inputs, values);
        // Folds a possibly negative rule result into 0..11, so -1 gives (-1%12+12)%12 = 11 and 25
        // gives 1.
        const auto branch = static_cast<std::uint8_t>((value % 12 + 12) % 12);
        // An index past the end of positions counts as a mismatch too.
        if (index >= table.positions.size() || table.positions[index] != branch) __builtin_trap();
    }
}

void check_star_tables(std::string_view stars_json, const detail::ModuleTable<PlacementTable>& tables,
                       std::string_view seed) {
    // Returns before parsing, because an empty source holds no stars to compare.
    if (stars_json.empty()) return;
    const JsonValue stars = parse_json(stars_json);
    for (const JsonValue& star : stars.as_array()) {
        const auto table = tables.find(star.at("key").as_string());
        // Each star in the source must have a compiled table under its key.
        if (table == tables.end()) __builtin_trap();
        check_table_against_rule(star.at("rule"), table->second, seed);
    }
}

// The catalog is built on first use and shared by all later runs, so each run pays only for the
// context.
const ZiweiDataCatalog& fixture_catalog() {
    static const ZiweiDataCatalog catalog(
        morvek::test_support::repository_path("tests/data/catalogs/minimal/profile.toml").string());
    return catalog;
}

}  // namespace

int fuzz_rule_module(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const JsonRuleModuleSource source = split_module_source(input);
    ZiweiRuleModule module;
    try {
        // The module is default-made before the try so that it can be assigned inside it.
        module = compile_json_rule_module(source);
    } catch (const RuleLoadError&) {
        return 0;
    }
    // The whole input also seeds the mixed combination, so the same bytes steer both the module
    // and the values checked.
    check_star_tables(source.stars_json, module.data().natal_placements, input);
    check_star_tables(source.flow_json, module.data().flow_placements, input);
    try {
        fixture_catalog().create_context({}, ZiweiRuleSet().with_module(module));
    } catch (const RuleLoadError&) {
    } catch (const std::invalid_argument&) {
        // The star registry's refusal of a key (empty, repeated, holding a line
        // feed) passes the merge unchanged.
    }
    return 0;
}

}  // namespace morvek::ziwei::fuzz
