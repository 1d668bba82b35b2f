// NativeZiweiContext: an engine context built from a catalog capsule, a
// selection dict and rule-module dicts, and its star lookups. The members
// that build charts live with the chart they build: natal_chart_class.hpp,
// casting_chart_class.hpp and reverse_calendar.hpp.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <type_traits>

#include "ziwei_astrology/bindings/registered_type_caster.hpp"
#include "ziwei_astrology/bindings/text_argument.hpp"
#include "ziwei_astrology/catalog/ziwei_context.hpp"

// Every member refuses a NativeZiweiContext whose __init__ never ran.
template <>
class pybind11::detail::type_caster<morvek::ziwei::ZiweiContext>
    : public morvek::ziwei::bindings::RegisteredTypeCaster<morvek::ziwei::ZiweiContext> {};

namespace morvek::ziwei::bindings {

// A NativeZiweiContext argument that the chart made from it keeps: the
// object's own context, shared. A context never changes once made, so a chart
// sharing it reads what a whole copy would, and outlives the context object
// and its catalog all the same.
struct SharedContext {
    std::shared_ptr<const ZiweiContext> pointer;
};

}  // namespace morvek::ziwei::bindings

// The holder is a shared_ptr. The library's holder check would instantiate its
// own shared_ptr caster, which accepts only its own value caster.
template <>
struct pybind11::detail::is_holder_type<morvek::ziwei::ZiweiContext,
                                        std::shared_ptr<morvek::ziwei::ZiweiContext>>
    : std::true_type {};

// Refuses as the ZiweiContext argument does, then shares the object's holder.
template <>
class pybind11::detail::type_caster<morvek::ziwei::bindings::SharedContext>
    : public morvek::ziwei::bindings::RegisteredTypeCaster<morvek::ziwei::ZiweiContext> {
public:
    bool load(handle source, bool convert) {
        // None loads as a null value, which has no holder to share.
        if (!RegisteredTypeCaster::load(source, convert) || value == nullptr) return false;
        auto* instance = reinterpret_cast<detail::instance*>(source.ptr());
        shared_.pointer = instance->get_value_and_holder(typeinfo)
                              .holder<std::shared_ptr<morvek::ziwei::ZiweiContext>>();
        return true;
    }

    template <class U>
    using cast_op_type = morvek::ziwei::bindings::SharedContext&;
    // NOLINTNEXTLINE(google-explicit-constructor)
    operator morvek::ziwei::bindings::SharedContext&() { return shared_; }

private:
    morvek::ziwei::bindings::SharedContext shared_;
};

namespace morvek::ziwei::bindings {

// The constructor and the reads of NativeZiweiContext. Each takes the context
// by reference: a member reached through the class with None gets a mismatch,
// never a null `self`.
std::shared_ptr<ZiweiContext> make_context_object(const pybind11::capsule& catalog,
                                                  const pybind11::dict& selection,
                                                  const pybind11::list& modules);
std::uint64_t context_generation(const ZiweiContext& context);
std::uint64_t context_star_count(const ZiweiContext& context);
int context_find_star(const ZiweiContext& context, const TextArgument& key);
pybind11::dict context_star_metadata(const ZiweiContext& context, StarId id);

}  // namespace morvek::ziwei::bindings
