// NativeZiweiContext.casting: a casting chart from explicit inputs, a casting
// number, a digit text or a random draw. No calendar is involved.
#pragma once

#include "ziwei_astrology/bindings/context_class.hpp"

namespace morvek::ziwei::bindings {

// NativeZiweiContext row 6.
void define_context_casting(ContextClass& context_class);

}  // namespace morvek::ziwei::bindings
