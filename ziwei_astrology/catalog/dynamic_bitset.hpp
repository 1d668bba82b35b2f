// A bit set sized at run time. A chart keeps one per branch, one bit per StarId.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

namespace morvek::ziwei {

// Invariants: exactly ceil(size() / 64) words, and the bits of the last word
// at and above size() mod 64 are zero (equality and counting rely on it).
// Position errors throw std::out_of_range, operand size mismatches
// std::invalid_argument, both before anything changes. Sets of up to
// kInlineBits bits keep their words inside the object: a chart's twelve sets
// then need no allocation.
class DynamicBitset {
public:
    static constexpr std::uint64_t kInlineBits = 128;

    DynamicBitset() noexcept = default;
    // Throws std::bad_alloc beyond kInlineBits. Inline: a chart makes twelve.
    DynamicBitset(std::uint64_t bit_count, bool fill) {
        if (bit_count > kInlineBits) storage_.heap_words = allocate_words(bit_count);
        bit_count_ = bit_count;
        fill_words(fill);
    }
    DynamicBitset(const DynamicBitset& other);
    // The moved-from set is left empty. Moves and destruction are inline: a
    // chart moves and drops twelve sets at a time.
    DynamicBitset(DynamicBitset&& other) noexcept { swap(other); }
    DynamicBitset& operator=(const DynamicBitset& other);
    DynamicBitset& operator=(DynamicBitset&& other) noexcept {
        DynamicBitset taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~DynamicBitset() { clear(); }

    std::uint64_t size() const noexcept { return bit_count_; }
    bool empty() const noexcept { return bit_count_ == 0; }
    // Now `bit_count` bits that read as `fill`, in place where both sizes fit
    // inside the object. Throws std::bad_alloc beyond kInlineBits.
    void assign(std::uint64_t bit_count, bool fill) {
        if (bit_count > kInlineBits || !is_inline()) {
            *this = DynamicBitset(bit_count, fill);
            return;
        }
        bit_count_ = bit_count;
        fill_words(fill);
    }
    void clear() noexcept {
        if (!is_inline()) delete[] storage_.heap_words;
        bit_count_ = 0;
        storage_ = Storage{};
    }

    // Inline: a chart sets and tests a bit for every star it places.
    void set(std::uint64_t position) {
        check_position(position);
        words()[position / 64] |= bit_of(position);
    }
    void reset(std::uint64_t position) {
        check_position(position);
        words()[position / 64] &= ~bit_of(position);
    }
    void reset() noexcept { fill_words(false); }
    bool test(std::uint64_t position) const {
        check_position(position);
        return (words()[position / 64] & bit_of(position)) != 0;
    }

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
    static constexpr std::uint64_t kInlineWords = kInlineBits / 64;

    static constexpr std::uint64_t bit_of(std::uint64_t position) noexcept {
        return std::uint64_t{1} << (position % 64);
    }
    static constexpr std::uint64_t word_count(std::uint64_t bit_count) noexcept {
        return bit_count == 0 ? 0 : (bit_count - 1) / 64 + 1;
    }

    bool is_inline() const noexcept { return bit_count_ <= kInlineBits; }
    std::uint64_t* words() noexcept {
        return is_inline() ? storage_.inline_words : storage_.heap_words;
    }
    const std::uint64_t* words() const noexcept {
        return is_inline() ? storage_.inline_words : storage_.heap_words;
    }
    std::span<std::uint64_t> word_span() noexcept { return {words(), word_count(bit_count_)}; }
    std::span<const std::uint64_t> word_span() const noexcept {
        return {words(), word_count(bit_count_)};
    }

    void check_position(std::uint64_t position) const {
        if (position >= bit_count_) throw_position_error();
    }
    [[noreturn]] static void throw_position_error();
    static std::uint64_t* allocate_words(std::uint64_t bit_count);
    void check_same_size(const DynamicBitset& other) const;
    // Every bit of the size reads as `fill`; the unused ones stay zero.
    void fill_words(bool fill) noexcept {
        const std::uint64_t word = fill ? ~std::uint64_t{0} : 0;
        for (std::uint64_t& each : word_span()) each = word;
        if (fill) trim();
    }
    void trim() noexcept {
        const std::uint64_t used = bit_count_ % 64;
        if (used != 0) word_span().back() &= (std::uint64_t{1} << used) - 1;
    }
    void swap(DynamicBitset& other) noexcept {
        std::swap(bit_count_, other.bit_count_);
        std::swap(storage_, other.storage_);
    }

    union Storage {
        std::uint64_t inline_words[kInlineWords];
        std::uint64_t* heap_words;  // owned beyond kInlineBits
    };

    std::uint64_t bit_count_ = 0;
    Storage storage_{};
};

// The left operand's storage carries the result.
DynamicBitset operator&(DynamicBitset left, const DynamicBitset& right);
DynamicBitset operator|(DynamicBitset left, const DynamicBitset& right);
DynamicBitset operator^(DynamicBitset left, const DynamicBitset& right);

}  // namespace morvek::ziwei
