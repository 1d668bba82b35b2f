// Compiled rule tables that the engine tests and benchmarks build on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "catalog/rule_fixtures.hpp"
#include "ziwei_astrology/catalog/compiled_tables.hpp"
#include "ziwei_astrology/catalog/placement_table.hpp"

namespace morvek::ziwei::test_support {

using Source = RuleInputSource;
using InputValues = std::vector<std::uint64_t>;
using BranchRule = std::function<std::uint8_t(const InputValues&)>;

// A natal table of `star` over `inputs`: `rule` gives the branch of every
// combination of input values.
inline PlacementTable rule_table(StarId star, std::vector<Source> inputs, const BranchRule& rule) {
    PlacementTable table = table_over(star, std::move(inputs));
    InputValues values(table.inputs.size());
    for (std::uint64_t index = 0; index < table.positions.size(); ++index) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = index / table.strides[i] % input_source_cardinality(table.inputs[i]);
        }
        table.positions[index] = rule(values);
    }
    return table;
}

// Transform rows where stem s turns stars s, s + 1, s + 2, s + 3 (mod the
// star count) into lu, quan, ke and ji.
inline std::array<SihuaEntry, 10> rotating_transforms(std::uint64_t star_count) {
    std::array<SihuaEntry, 10> rows{};
    for (std::uint16_t stem = 0; stem < 10; ++stem) {
        const auto star = [&](int k) { return static_cast<StarId>((stem + k) % star_count); };
        rows[stem] = {star(0), star(1), star(2), star(3)};
    }
    return rows;
}

// Validated tables of natal stars only, one table per star in StarId order.
inline CompiledTables natal_tables(std::vector<PlacementTable> tables,
                                   const MasterEntry& masters = {}) {
    CompiledTables compiled;
    compiled.version = CompiledTables::kCompiledVersion;
    compiled.star_count = tables.size();
    compiled.natal_star_count = tables.size();
    compiled.natal_flags.assign(tables.size(), 1);
    compiled.natal_tables = std::move(tables);
    compiled.brightness_rows.assign(compiled.star_count, BrightnessRow{});
    for (std::size_t star = 0; star < compiled.star_count; ++star) {
        for (std::size_t branch = 0; branch < 12; ++branch) {
            compiled.brightness_rows[star][branch] = static_cast<std::int8_t>((star + branch) % 8 - 1);
        }
    }
    compiled.sihua_rows = rotating_transforms(compiled.star_count);
    compiled.masters = masters;
    compiled.fingerprint = compiled.compute_fingerprint(0x5A17);
    return compiled;
}

// About as many stars as the standard catalog, over the inputs real rules
// use: year pillars, lunar month, day and hour, the anchors and the gender.
inline CompiledTables generated_catalog(std::size_t star_count) {
    const std::vector<std::vector<Source>> input_sets = {
        {Source::lunar_year_stem},
        {Source::lunar_year_branch},
        {Source::lunar_month_index, Source::lunar_hour_branch},
        {Source::anchor_ziwei},
        {Source::anchor_tianfu},
        {Source::lunar_hour_branch},
        {Source::lunar_month_index},
        {Source::anchor_bureau, Source::anchor_life, Source::birth_gender, Source::lunar_year_branch},
        {Source::lunar_day_index, Source::anchor_life},
        {Source::solar_year_stem, Source::solar_year_branch},
        {Source::lunar_zheng_kong},
    };
    std::vector<PlacementTable> tables;
    for (std::size_t star = 0; star < star_count; ++star) {
        tables.push_back(rule_table(static_cast<StarId>(star), input_sets[star % input_sets.size()],
                                    [star](const InputValues& values) {
                                        std::uint64_t sum = star;
                                        for (std::uint64_t value : values) sum = sum * 7 + value;
                                        return static_cast<std::uint8_t>(sum % 12);
                                    }));
    }
    MasterEntry masters;
    masters.present = 1;
    for (std::size_t k = 0; k < 12; ++k) {
        masters.life[k] = static_cast<StarId>(k);
        masters.body[k] = static_cast<StarId>(12 + k);
    }
    return natal_tables(std::move(tables), masters);
}

}  // namespace morvek::ziwei::test_support
