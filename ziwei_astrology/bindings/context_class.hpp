// NativeZiweiContext: an engine context built from a catalog capsule, a
// selection dict and rule-module dicts, and its star lookups. The members
// that build charts live with the chart they build: natal_chart_class.hpp,
// casting_chart_class.hpp and reverse_calendar.hpp.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>

#include "ziwei_astrology/bindings/object_construction.hpp"
#include "ziwei_astrology/bindings/text_argument.hpp"
#include "ziwei_astrology/catalog/ziwei_context.hpp"

// Every member refuses a NativeZiweiContext whose __init__ never ran.
template <>
class pybind11::detail::type_caster<morvek::ziwei::ZiweiContext>
    : public morvek::ziwei::bindings::ConstructedValueCaster<morvek::ziwei::ZiweiContext> {};

namespace morvek::ziwei::bindings {

// The constructor and the star reads of NativeZiweiContext; `generation` is
// ZiweiContext's own.
std::unique_ptr<ZiweiContext> make_context_object(const pybind11::capsule& catalog,
                                                  const pybind11::dict& selection,
                                                  const pybind11::list& modules);
std::uint64_t context_star_count(const ZiweiContext& context);
int context_find_star(const ZiweiContext& context, const TextArgument& key);
pybind11::dict context_star_metadata(const ZiweiContext& context, StarId id);

}  // namespace morvek::ziwei::bindings
