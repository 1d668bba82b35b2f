// A bit set sized at run time. A chart keeps one per branch, one bit per StarId.
#pragma once

#include <cstdint>
#include <vector>

namespace morvek::ziwei {

// Invariants: exactly ceil(size() / 64) words, and the bits of the last word
// at and above size() mod 64 are zero (equality and counting rely on it).
// Position errors throw std::out_of_range, operand size mismatches
// std::invalid_argument, both before anything changes.
class DynamicBitset {
public:
    DynamicBitset() = default;
    DynamicBitset(std::uint64_t bit_count, bool fill);

    std::uint64_t size() const noexcept { return bit_count_; }
    bool empty() const noexcept { return bit_count_ == 0; }
    void clear() noexcept;

    void set(std::uint64_t position);
    void reset(std::uint64_t position);
    void reset() noexcept;
    bool test(std::uint64_t position) const;

    bool any() const noexcept;
    bool none() const noexcept { return !any(); }
    std::uint64_t count() const noexcept;

    DynamicBitset& operator&=(const DynamicBitset& other);
    DynamicBitset& operator|=(const DynamicBitset& other);
    DynamicBitset& operator^=(const DynamicBitset& other);

    // Keeps bits below min(old size, bit_count); bits added read as `fill`.
    void resize(std::uint64_t bit_count, bool fill);

    bool operator==(const DynamicBitset& other) const noexcept;

private:
    void check_position(std::uint64_t position) const;
    void check_same_size(const DynamicBitset& other) const;
    void trim() noexcept;

    std::uint64_t bit_count_ = 0;
    std::vector<std::uint64_t> words_;
};

// The left operand's storage carries the result.
DynamicBitset operator&(DynamicBitset left, const DynamicBitset& right);
DynamicBitset operator|(DynamicBitset left, const DynamicBitset& right);
DynamicBitset operator^(DynamicBitset left, const DynamicBitset& right);

}  // namespace morvek::ziwei
