// modify, shift_life_palace and reset of both chart classes: each derives a
// new chart object from the receiver, which never changes. A derived natal
// chart starts without flow layers.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>

#include "ziwei_astrology/bindings/casting_chart_class.hpp"
#include "ziwei_astrology/bindings/natal_chart_class.hpp"

namespace morvek::ziwei::bindings {

// `values` holds the six overrides, read with the dict's own `get`: None (or a
// missing key) leaves a field as it is, anything else must convert to a 32-bit
// int (the binding library's cast error otherwise). Ranges are the engine's to
// check.
std::unique_ptr<NatalChartObject> chart_modify(const NatalChartObject& receiver,
                                               const pybind11::dict& values);
std::unique_ptr<NatalChartObject> chart_shift_life_palace(const NatalChartObject& receiver,
                                                          std::int32_t steps);
std::unique_ptr<NatalChartObject> chart_reset(const NatalChartObject& receiver);

std::unique_ptr<CastingChartObject> casting_modify(const CastingChartObject& receiver,
                                                   const pybind11::dict& values);
std::unique_ptr<CastingChartObject> casting_shift_life_palace(const CastingChartObject& receiver,
                                                              std::int32_t steps);
std::unique_ptr<CastingChartObject> casting_reset(const CastingChartObject& receiver);

}  // namespace morvek::ziwei::bindings
