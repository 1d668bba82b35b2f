// Compile time of star rules, which is dominated by one evaluation per
// combination of input values.
#include <benchmark/benchmark.h>

#include <string>

#include "ziwei_astrology/catalog/json_value.hpp"
#include "ziwei_astrology/catalog/runtime_rule.hpp"

namespace {

using morvek::ziwei::compile_runtime_rule;
using morvek::ziwei::JsonValue;
using morvek::ziwei::parse_json;

// Builds a JSON object whose keys are the strings "0" to "29" and whose values are seven times the
// key, so it begins {"0": 0, "1": 7, "2": 14. Day 0 gets no leading comma, which keeps the object
// well formed.
std::string day_table() {
    std::string table;
    for (int day = 0; day < 30; ++day) {
        table += (day ? ", \"" : "\"") + std::to_string(day) + "\": " + std::to_string(day * 7);
    }
    return "{" + table + "}";
}

// Lunar day, hour, gender, year stem, month, bureau and ziwei: 5,184,000
// combinations.
JsonValue large_rule() {
    // The generated day table is spliced between two raw-string pieces, and the whole text is
    // parsed once. The benchmarks then time only the compilation.
    return parse_json(R"({"type": "pipeline", "steps": [
        {"type": "lookup", "anchor": "day", "table": )" +
                      day_table() + R"(},
        {"type": "anchor_offset", "anchor": "hour", "offset": 2, "direction": "gender_shun_ni"},
        {"type": "anchor_offset", "anchor": "month", "offset": -1, "direction": "ni"},
        {"type": "lookup_offset", "anchor": "wuxingjv", "shift_anchor": "ziwei",
         "table": {"water2": 1, "wood3": 2, "metal4": 3, "earth5": 4, "fire6": 5}}]})");
}

// The rule is parsed outside the timed loop, so each iteration times only compile_runtime_rule.
void BM_CompileLargeRule(benchmark::State& state) {
    const JsonValue rule = large_rule();
    std::size_t positions = 0;
    for (auto _ : state) {
        const auto table = compile_runtime_rule(rule);
        // The positions count is kept from the last iteration. Every compile of the same rule
        // yields the same table, so iterations × positions gives the number of positions compiled,
        // which is reported as items per second.
        positions = table.positions.size();
        benchmark::DoNotOptimize(table.positions.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * positions));
}
BENCHMARK(BM_CompileLargeRule)->Unit(benchmark::kMillisecond);

// A single anchor_offset rule with a numeric direction gives a baseline against the large
// pipeline.
void BM_CompileAnchorOffsetRule(benchmark::State& state) {
    const JsonValue rule =
        parse_json(R"({"type": "anchor_offset", "anchor": "ziwei", "offset": 4, "direction": -1})");
    for (auto _ : state) benchmark::DoNotOptimize(compile_runtime_rule(rule).positions.data());
}
BENCHMARK(BM_CompileAnchorOffsetRule);

}  // namespace
