// The conversions both chart classes share: caller ints to engine bytes and
// options, chart records to Python dicts and lists, and the star reads by
// branch.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ziwei_astrology/catalog/compiled_tables.hpp"
#include "ziwei_astrology/chart_records/chart_facts.hpp"
#include "ziwei_astrology/engine/casting_chart.hpp"
#include "ziwei_astrology/engine/natal_chart.hpp"

namespace morvek::ziwei::bindings {

// A chart object's update_bureau before modify sets it to 0 or 1.
inline constexpr std::int32_t kUpdateBureauNotSet = -1;

// The low eight bits, as the engine's byte arguments take a caller's int.
std::uint8_t low_byte(std::int32_t value);

// The six birth options in list order: rat_hour_mode, leap_month_strategy,
// chart_mode, wu_hu_dun_boundary, sihua_boundary, body_master_boundary.
// ValueError "six birth options required" or "invalid Ziwei birth option".
BirthOptions parse_birth_options(std::span<const std::int32_t> values);

// The star's entry in a table of branches by StarId; kUnplaced past its end.
std::uint8_t star_branch(const std::vector<std::uint8_t>& branches, StarId star);
// A branch for Python: -1 for kUnplaced.
int branch_or_minus_one(std::uint8_t branch);
// The first palace index 0..11 of a palace order (life palace first) that
// stands in `branch`; -1 when none does, as for kUnplaced.
int palace_index_of(const std::array<std::uint8_t, 12>& palace_branches, std::uint8_t branch);
// The star's brightness level in `branch` from `tables`, -1 for kUnplaced; a
// failed lookup raises under `operation`.
int brightness_in_branch(const CompiledTables& tables, StarId star, std::uint8_t branch,
                         const char* operation);
// The StarIds of one branch, ascending; ValueError `range_message` for a
// branch outside 0..11.
pybind11::list stars_in_branch(const PalaceStars& palace_stars, std::int32_t branch,
                               const char* range_message);

// {"lu", "quan", "ke", "ji"}: the StarIds, 65535 for none.
pybind11::dict sihua_entry_to_dict(const SihuaEntry& transforms);
// [{"star_id", "missing_inputs"}], in stored order.
pybind11::list omitted_placements_to_list(const std::vector<OmittedPlacement>& omitted);
// {"year_stem", "year_branch", "month", "day", "hour_branch"}.
pybind11::dict casting_input_to_dict(const CastingInput& input);
// The five overrides (None where not set) and "update_bureau" from the
// object's setting (None, True or False).
pybind11::dict input_overrides_to_dict(const InputOverrides& overrides, std::int32_t update_bureau);

}  // namespace morvek::ziwei::bindings
