#pragma once

#include <cstdint>

namespace morvek::ziwei::bindings {

// The one place where a non-zero engine or bridge status becomes a Python
// exception: morvek.errors._raise_for_status raises it under the operation label.
void check_status(std::int32_t status, const char* operation);

}  // namespace morvek::ziwei::bindings
