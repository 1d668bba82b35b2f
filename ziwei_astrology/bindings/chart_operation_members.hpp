// modify, shift_life_palace and reset of both chart classes: each derives a
// new chart object from the receiver, which never changes. A derived natal
// chart starts without flow layers.
#pragma once

#include <pybind11/pybind11.h>

#include "ziwei_astrology/bindings/casting_chart_class.hpp"
#include "ziwei_astrology/bindings/natal_chart_class.hpp"
#include "ziwei_astrology/engine/natal_chart.hpp"

namespace morvek::ziwei::bindings {

// NativeZiweiChart rows 1 to 3.
void define_chart_modify(NatalChartClass& chart_class);
void define_chart_shift_life_palace(NatalChartClass& chart_class);
void define_chart_reset(NatalChartClass& chart_class);

// NativeCastingChart rows 8 to 10.
void define_casting_modify(CastingChartClass& casting_class);
void define_casting_shift_life_palace(CastingChartClass& casting_class);
void define_casting_reset(CastingChartClass& casting_class);

// The six overrides read with the dict's own `get`: None (or a missing key)
// leaves a field kNotOverridden, anything else must convert to a 32-bit int
// (the binding library's cast error otherwise). Ranges are the engine's to check.
InputOverrides parse_input_overrides(const pybind11::dict& overrides);

}  // namespace morvek::ziwei::bindings
