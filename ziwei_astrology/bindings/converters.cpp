/*
 * Conversions both chart classes share. They check caller ints and turn them into engine birth
 * options, look up a star's branch, palace and brightness, and turn chart records into Python
 * dicts and lists. A failed engine lookup raises through check_status under the caller's label.
 */
#include "ziwei_astrology/bindings/converters.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "ziwei_astrology/bindings/status_check.hpp"
#include "ziwei_astrology/chart_records/value_range.hpp"

namespace py = pybind11;

namespace morvek::ziwei::bindings {

// No check here: 257 becomes 1. Callers bound the value first, as parse_birth_options does with
// 0..2.
std::uint8_t low_byte(std::int32_t value) { return static_cast<std::uint8_t>(value); }

BirthOptions parse_birth_options(std::span<const std::int32_t> values) {
    // The size is checked first, because the range loop indexes all six entries.
    if (values.size() != 6) throw py::value_error("six birth options required");
    // List order: rat hour mode, leap-month strategy, chart mode, then the three boundaries.
    constexpr std::int32_t kHighest[6] = {2, 2, 2, 1, 1, 1};
    // Each value must lie within 0 to its own highest value: chart mode 3 fails against 2, and any
    // boundary of 2 fails against 1.
    for (std::size_t k = 0; k < 6; ++k) {
        if (!in_range(values[k], 0, kHighest[k])) throw py::value_error("invalid Ziwei birth option");
    }
    BirthOptions options;
    options.rat_hour_mode = values[0];
    options.leap_month_strategy = low_byte(values[1]);
    // ChartOptions takes the three boundaries first and the chart mode last, so list entry 2 goes
    // into the fourth slot.
    options.chart_options = ChartOptions{low_byte(values[3]), low_byte(values[4]),
                                         low_byte(values[5]), low_byte(values[2])};
    return options;
}

std::uint8_t star_branch(const std::vector<std::uint8_t>& branches, StarId star) {
    // A StarId past the end of the table reads as unplaced rather than out of bounds.
    return star < branches.size() ? branches[star] : kUnplaced;
}

int branch_or_minus_one(std::uint8_t branch) { return branch == kUnplaced ? -1 : branch; }

int palace_index_of(const std::array<std::uint8_t, 12>& palace_branches, std::uint8_t branch) {
    // An unplaced branch never enters the loop. If two palaces share a branch, the lower index
    // wins.
    for (std::size_t palace = 0; branch != kUnplaced && palace < palace_branches.size(); ++palace) {
        if (palace_branches[palace] == branch) return static_cast<int>(palace);
    }
    return -1;
}

int brightness_in_branch(const CompiledTables& tables, StarId star, std::uint8_t branch,
                         const char* operation) {
    // An unplaced star skips the table lookup, which would otherwise be asked about a branch that
    // does not exist.
    if (branch == kUnplaced) return -1;
    // The status is checked before `level` is returned, so the -1 starting value only escapes as a
    // return value for kUnplaced.
    std::int8_t level = -1;
    check_status(tables.brightness(star, branch, &level), operation);
    return level;
}

py::list stars_in_branch(const PalaceStars& palace_stars, std::int32_t branch,
                         const char* range_message) {
    if (!in_range(branch, 0, 11)) throw py::value_error(range_message);
    const DynamicBitset& stars = palace_stars[static_cast<std::size_t>(branch)];
    // Read whole before any Python object is made: making one may run a
    // finalizer that replaces the flow layer the set belongs to.
    std::vector<std::uint64_t> ids;
    for (std::uint64_t star = 0; star < stars.size(); ++star) {
        if (stars.test(star)) ids.push_back(star);
    }
    // The list is sized once and filled by index from the ids collected above.
    py::list result(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) result[k] = ids[k];
    return result;
}

py::dict sihua_entry_to_dict(const SihuaEntry& transforms) {
    py::dict result;
    result["lu"] = transforms.lu;
    result["quan"] = transforms.quan;
    result["ke"] = transforms.ke;
    result["ji"] = transforms.ji;
    return result;
}

py::list omitted_placements_to_list(const std::vector<OmittedPlacement>& omitted) {
    py::list result;
    for (const OmittedPlacement& placement : omitted) {
        py::list missing;
        for (RuleInputSource source : placement.missing_inputs) {
            // Each missing input goes out as its enum's integer value, in stored order.
            missing.append(static_cast<int>(source));
        }
        py::dict entry;
        entry["star_id"] = placement.star_id;
        entry["missing_inputs"] = missing;
        result.append(entry);
    }
    return result;
}

py::dict casting_input_to_dict(const CastingInput& input) {
    py::dict result;
    result["year_stem"] = input.year_stem;
    result["year_branch"] = input.year_branch;
    result["month"] = input.month;
    result["day"] = input.day;
    result["hour_branch"] = input.hour_branch;
    return result;
}

py::dict input_overrides_to_dict(const InputOverrides& overrides, std::int32_t update_bureau) {
    py::dict result;
    const std::pair<const char*, std::int32_t> fields[] = {
        {"year_stem", overrides.year_stem}, {"year_branch", overrides.year_branch},
        {"month", overrides.month},         {"day", overrides.day},
        {"hour_branch", overrides.hour_branch},
    };
    for (const auto& [key, value] : fields) {
        // Writing None first fixes each key's place in the dict, so the keys keep one order
        // whether or not a field is set.
        result[key] = py::none();
        if (value != kNotOverridden) result[key] = value;
    }
    result["update_bureau"] = py::none();
    // A setting of 1 gives True, 0 gives False, and kUpdateBureauNotSet gives None.
    if (update_bureau != kUpdateBureauNotSet) result["update_bureau"] = py::bool_(update_bureau != 0);
    return result;
}

}  // namespace morvek::ziwei::bindings
