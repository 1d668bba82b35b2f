/*
 * Holds the out-of-line operations of DynamicBitset: copying, counting, word-wise set operations,
 * resizing, equality and the error throws. Each operation walks `word_span`, which covers exactly
 * the words the current size needs, whether they are stored inline or on the heap. Operations that
 * can leave bits set above the size in the last word call `trim` before returning, so the
 * zero-tail invariant that equality and counting rely on still holds.
 */
#include "ziwei_astrology/catalog/dynamic_bitset.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace morvek::ziwei {
namespace {

constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

// Gives the mask of the lowest `bits` bits, for example 3 gives binary 111. The 0 and 64-or-more
// cases avoid a shift by 64, which is undefined for a 64-bit value.
constexpr std::uint64_t low_bits_mask(std::uint64_t bits) noexcept {
    if (bits == 0) return 0;
    if (bits >= 64) return kAllOnes;
    return (std::uint64_t{1} << bits) - 1;
}

template <class Combine>
void combine_words(std::span<std::uint64_t> words, std::span<const std::uint64_t> other,
                   Combine combine) noexcept {
    // Reads `other` at every index of `words`, so `other` must have at least as many words. The
    // operators check for equal sizes first.
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = combine(words[i], other[i]);
}

}  // namespace

std::uint64_t* DynamicBitset::allocate_words(std::uint64_t bit_count) {
    // Rounds up to whole words, so 130 bits take 3 words. The words come back uninitialised, and
    // the constructor fills them right after.
    return new std::uint64_t[word_count(bit_count)];
}

// Delegating with `fill` false gives the same storage layout with zeroed words, and the source's
// words are then copied over them.
DynamicBitset::DynamicBitset(const DynamicBitset& other) : DynamicBitset(other.bit_count_, false) {
    std::ranges::copy(other.word_span(), word_span().begin());
}

DynamicBitset& DynamicBitset::operator=(const DynamicBitset& other) {
    if (this != &other) {
        // Copy-and-swap: if building the copy throws `std::bad_alloc`, `*this` is left unchanged.
        DynamicBitset copy(other);
        swap(copy);
    }
    return *this;
}

bool DynamicBitset::any() const noexcept {
    return std::ranges::any_of(word_span(), [](std::uint64_t word) { return word != 0; });
}

std::uint64_t DynamicBitset::count() const noexcept {
    std::uint64_t ones = 0;
    for (std::uint64_t word : word_span()) ones += static_cast<std::uint64_t>(std::popcount(word));
    return ones;
}

DynamicBitset& DynamicBitset::operator&=(const DynamicBitset& other) {
    check_same_size(other);
    // AND cannot set a bit that was zero in both operands, so the zero tail survives and no trim
    // follows.
    combine_words(word_span(), other.word_span(),
                  [](std::uint64_t a, std::uint64_t b) { return a & b; });
    return *this;
}

DynamicBitset& DynamicBitset::operator|=(const DynamicBitset& other) {
    check_same_size(other);
    combine_words(word_span(), other.word_span(),
                  [](std::uint64_t a, std::uint64_t b) { return a | b; });
    trim();
    return *this;
}

DynamicBitset& DynamicBitset::operator^=(const DynamicBitset& other) {
    check_same_size(other);
    combine_words(word_span(), other.word_span(),
                  [](std::uint64_t a, std::uint64_t b) { return a ^ b; });
    trim();
    return *this;
}

void DynamicBitset::resize(std::uint64_t bit_count, bool fill) {
    // Built with `fill`, so whole words beyond the old size already read as `fill`, and only the
    // old last word needs patching.
    DynamicBitset resized(bit_count, fill);
    const std::span<const std::uint64_t> old_words = word_span();
    const std::size_t kept = std::min(old_words.size(), resized.word_span().size());
    std::copy_n(old_words.begin(), kept, resized.word_span().begin());
    // The old last word's unused bits were zero; bits added there read as fill too.
    if (fill && bit_count_ < bit_count && bit_count_ % 64 != 0) {
        // Example: growing from 70 to 200 bits with fill. Two old words are kept, and 70 mod 64 =
        // 6, so bits 6..63 of word 1 are set. The old size is not a multiple of 64 here, so there
        // is at least one old word.
        resized.word_span()[old_words.size() - 1] |= ~low_bits_mask(bit_count_ % 64);
    }
    // Needed when shrinking. Going from 100 to 70 bits copies word 1 whole, and its bits 6..63
    // must be cleared.
    resized.trim();
    swap(resized);
}

bool DynamicBitset::operator==(const DynamicBitset& other) const noexcept {
    // Equal bit counts give equal word counts, so `equal` compares like spans.
    return bit_count_ == other.bit_count_ && std::ranges::equal(word_span(), other.word_span());
}

void DynamicBitset::throw_position_error() {
    throw std::out_of_range("DynamicBitset position is outside its bit count");
}

void DynamicBitset::check_same_size(const DynamicBitset& other) const {
    if (bit_count_ != other.bit_count_) {
        throw std::invalid_argument("DynamicBitset operands have different sizes");
    }
}

DynamicBitset operator&(DynamicBitset left, const DynamicBitset& right) {
    // `left` is taken by value, so an rvalue operand's storage is reused and the result is
    // returned from it.
    left &= right;
    return left;
}

DynamicBitset operator|(DynamicBitset left, const DynamicBitset& right) {
    left |= right;
    return left;
}

DynamicBitset operator^(DynamicBitset left, const DynamicBitset& right) {
    left ^= right;
    return left;
}

}  // namespace morvek::ziwei
