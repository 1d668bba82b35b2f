// The engine's exception boundary: engine operations report by status and
// never let an exception escape, so every one of them maps what it caught in
// this one place.
#pragma once

#include <cstdint>

namespace morvek::ziwei {

// The status of the exception being handled: -2 for std::bad_alloc, -3 for
// anything else. Call only from inside a catch handler.
std::int32_t status_from_current_exception() noexcept;

// Runs `body` (returning a status) and turns any exception it throws into the
// status above.
template <class Body>
std::int32_t status_boundary(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return status_from_current_exception();
    }
}

}  // namespace morvek::ziwei
