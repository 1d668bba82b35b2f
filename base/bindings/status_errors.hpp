#pragma once

#include <cstdint>

namespace morvek::python {

// Raises the morvek.errors exception for a non-zero status; returns on 0.
void raise_for_status(const char* operation, std::int32_t status);

}  // namespace morvek::python
