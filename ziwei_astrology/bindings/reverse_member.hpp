// NativeZiweiContext.reverse_calendar: the births within a time range whose
// charts put the target stars in the requested branches, with the length of
// each found lunar month.
#pragma once

#include "ziwei_astrology/bindings/context_class.hpp"

namespace morvek::ziwei::bindings {

// NativeZiweiContext row 8.
void define_context_reverse_calendar(ContextClass& context_class);

}  // namespace morvek::ziwei::bindings
