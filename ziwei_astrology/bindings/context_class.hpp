// NativeZiweiContext: an engine context built from a catalog capsule, a
// selection dict and rule-module dicts, and its star lookups. The
// chart-building members are added by their own binding files.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "ziwei_astrology/bindings/object_construction.hpp"
#include "ziwei_astrology/catalog/ziwei_context.hpp"

// Every member refuses a NativeZiweiContext whose __init__ never ran.
template <>
class pybind11::detail::type_caster<morvek::ziwei::ZiweiContext>
    : public morvek::ziwei::bindings::ConstructedValueCaster<morvek::ziwei::ZiweiContext> {};

namespace morvek::ziwei::bindings {

using ContextClass = pybind11::class_<ZiweiContext, std::unique_ptr<ZiweiContext>>;

// The members of this file in their registration order. `default_modules` is
// the one empty list used when a caller omits `modules`.
void define_context_constructor(ContextClass& context_class, const pybind11::list& default_modules);
void define_context_generation(ContextClass& context_class);
void define_context_star_count(ContextClass& context_class);
void define_context_find_star(ContextClass& context_class);
void define_context_star_metadata(ContextClass& context_class);

}  // namespace morvek::ziwei::bindings
