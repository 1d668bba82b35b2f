// The one inclusive range check: chart values that arrive as wide integers
// (caller input, record fields) before they are narrowed, and bytes.
#pragma once

#include <cstdint>

namespace morvek::ziwei {

// Inclusive on both ends.
constexpr bool in_range(std::int64_t value, std::int64_t low, std::int64_t high) noexcept {
    return value >= low && value <= high;
}

}  // namespace morvek::ziwei
