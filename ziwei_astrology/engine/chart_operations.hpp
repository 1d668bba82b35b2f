// Deriving new charts from built ones. A chart is never changed: modify
// places the stars again with some placement inputs overridden (and the bureau
// kept or recomputed), shift rotates the palaces over the branches leaving the
// stars where they are, and reset gives back the chart as first built.
//
// A derived chart keeps the chart as first built in `original`, shared by every
// chart derived from it; overrides accumulate (a later set value wins, an unset
// one keeps the earlier), and so does the shift, modulo 12.
//
// Each operation reads its receiver, builds the whole new chart and moves it
// into `out` only on status 0; on any other status `out` is left as it was.
// Statuses: -1 invalid argument, -2 out of memory, -3 internal, or the status
// of build_casting_chart as it came.
#pragma once

#include <cstdint>

#include "ziwei_astrology/catalog/compiled_tables.hpp"
#include "ziwei_astrology/engine/casting_chart.hpp"
#include "ziwei_astrology/chart_records/chart_facts.hpp"
#include "ziwei_astrology/engine/natal_chart.hpp"

namespace morvek::ziwei {

// The receiver re-placed with `overrides` merged over its own. `options` are
// the ones the receiver was created with. -1 for an override out of range,
// tables whose fingerprint differs from the receiver's or its first-built
// chart's, a chart that fails the usability checks, or options out of range.
std::int32_t natal_chart_modify(const NatalChart& receiver, const InputOverrides& overrides,
                                const ChartOptions& options, const CompiledTables& tables,
                                NatalChart* out) noexcept;

// The receiver with its palaces rotated by `steps` (any 32-bit value; only
// its remainder modulo 12 counts). -1 when the receiver's anchors are invalid.
std::int32_t natal_chart_shift_life_palace(const NatalChart& receiver, std::int32_t steps,
                                           NatalChart* out) noexcept;

// A copy of the chart as first built.
std::int32_t natal_chart_reset(const NatalChart& receiver, NatalChart* out) noexcept;

// The receiver re-placed with `overrides` merged over its own; it keeps the
// receiver's chart mode, method, casting number and number text. -1 for an
// override out of range or a fingerprint that differs from the tables' (or
// a first-built chart's that differs from the receiver's).
std::int32_t casting_chart_modify(const CastingChart& receiver, const InputOverrides& overrides,
                                  const CompiledTables& tables, CastingChart* out) noexcept;

// As natal_chart_shift_life_palace; -1 for a chart no builder filled
// (fingerprint 0).
std::int32_t casting_chart_shift_life_palace(const CastingChart& receiver, std::int32_t steps,
                                             CastingChart* out) noexcept;

// A copy of the casting as first made.
std::int32_t casting_chart_reset(const CastingChart& receiver, CastingChart* out) noexcept;

}  // namespace morvek::ziwei
