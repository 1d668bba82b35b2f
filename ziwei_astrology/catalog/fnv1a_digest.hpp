// The 64-bit FNV-1a fold behind the registry and compiled-table fingerprints.
#pragma once

#include <cstdint>
#include <string_view>

namespace morvek::ziwei::detail {

// Folds each byte into a 64-bit state by XOR and then multiplying by `kPrime`, in the order the
// bytes are given. The same bytes in another order give a different value. Passing a state to the
// constructor continues an earlier digest.
class Fnv1aDigest {
public:
    static constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
    static constexpr std::uint64_t kPrime = 0x100000001b3ULL;

    explicit constexpr Fnv1aDigest(std::uint64_t state = kOffsetBasis) noexcept : state_(state) {}

    constexpr void add_byte(std::uint8_t byte) noexcept { state_ = (state_ ^ byte) * kPrime; }

    constexpr void add_bytes(std::string_view bytes) noexcept {
        for (char c : bytes) add_byte(static_cast<std::uint8_t>(c));
    }

    // Eight bytes, least significant first.
    constexpr void add_u64(std::uint64_t value) noexcept {
        // Shift 0 comes first, so 0x0102 feeds 0x02, then 0x01, then six zero bytes. The result
        // does not depend on the host's byte order.
        for (int shift = 0; shift < 64; shift += 8)
            add_byte(static_cast<std::uint8_t>(value >> shift));
    }

    constexpr std::uint64_t value() const noexcept { return state_; }

private:
    std::uint64_t state_;
};

}  // namespace morvek::ziwei::detail
