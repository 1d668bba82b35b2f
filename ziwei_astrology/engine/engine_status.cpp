/*
 * Rethrows the exception being handled and matches its type: std::bad_alloc maps to out-of-memory,
 * anything else to internal.
 */
#include "ziwei_astrology/engine/engine_status.hpp"

#include <new>

#include "morvek/status.hpp"

namespace morvek::ziwei {

std::int32_t status_from_current_exception() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return MORVEK_ERROR_OUT_OF_MEMORY;
    } catch (...) {
        return MORVEK_ERROR_INTERNAL;
    }
}

}  // namespace morvek::ziwei
