#include "ziwei_astrology/catalog/dynamic_bitset.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace morvek::ziwei {
namespace {

constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

constexpr std::uint64_t word_count(std::uint64_t bit_count) noexcept {
    return bit_count == 0 ? 0 : (bit_count - 1) / 64 + 1;
}

constexpr std::uint64_t low_bits_mask(std::uint64_t bits) noexcept {
    if (bits == 0) return 0;
    if (bits >= 64) return kAllOnes;
    return (std::uint64_t{1} << bits) - 1;
}

template <class Combine>
void combine_words(std::vector<std::uint64_t>& words, const std::vector<std::uint64_t>& other,
                   Combine combine) noexcept {
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = combine(words[i], other[i]);
}

constexpr std::uint64_t bit_of(std::uint64_t position) noexcept {
    return std::uint64_t{1} << (position % 64);
}

}  // namespace

DynamicBitset::DynamicBitset(std::uint64_t bit_count, bool fill)
    : bit_count_(bit_count), words_(word_count(bit_count), fill ? kAllOnes : 0) {
    trim();
}

void DynamicBitset::clear() noexcept {
    bit_count_ = 0;
    words_.clear();
}

void DynamicBitset::set(std::uint64_t position) {
    check_position(position);
    words_[position / 64] |= bit_of(position);
}

void DynamicBitset::reset(std::uint64_t position) {
    check_position(position);
    words_[position / 64] &= ~bit_of(position);
}

void DynamicBitset::reset() noexcept { std::fill(words_.begin(), words_.end(), 0); }

bool DynamicBitset::test(std::uint64_t position) const {
    check_position(position);
    return (words_[position / 64] & bit_of(position)) != 0;
}

bool DynamicBitset::any() const noexcept {
    return std::any_of(words_.begin(), words_.end(), [](std::uint64_t word) { return word != 0; });
}

std::uint64_t DynamicBitset::count() const noexcept {
    std::uint64_t ones = 0;
    for (std::uint64_t word : words_) ones += static_cast<std::uint64_t>(std::popcount(word));
    return ones;
}

DynamicBitset& DynamicBitset::operator&=(const DynamicBitset& other) {
    check_same_size(other);
    combine_words(words_, other.words_, [](std::uint64_t a, std::uint64_t b) { return a & b; });
    return *this;
}

DynamicBitset& DynamicBitset::operator|=(const DynamicBitset& other) {
    check_same_size(other);
    combine_words(words_, other.words_, [](std::uint64_t a, std::uint64_t b) { return a | b; });
    trim();
    return *this;
}

DynamicBitset& DynamicBitset::operator^=(const DynamicBitset& other) {
    check_same_size(other);
    combine_words(words_, other.words_, [](std::uint64_t a, std::uint64_t b) { return a ^ b; });
    trim();
    return *this;
}

void DynamicBitset::resize(std::uint64_t bit_count, bool fill) {
    if (bit_count == 0) {
        clear();
        return;
    }
    const std::uint64_t old_bit_count = bit_count_;
    const bool had_words = !words_.empty();
    words_.resize(word_count(bit_count), fill ? kAllOnes : 0);
    bit_count_ = bit_count;
    // The old last word's unused bits were zero; bits added there read as fill too.
    if (fill && old_bit_count < bit_count && had_words && old_bit_count % 64 != 0) {
        words_[(old_bit_count - 1) / 64] |= ~low_bits_mask(old_bit_count % 64);
    }
    trim();
}

bool DynamicBitset::operator==(const DynamicBitset& other) const noexcept {
    return bit_count_ == other.bit_count_ &&
           (words_.empty() || std::memcmp(words_.data(), other.words_.data(),
                                          words_.size() * sizeof(std::uint64_t)) == 0);
}

void DynamicBitset::check_position(std::uint64_t position) const {
    if (position >= bit_count_) {
        throw std::out_of_range("DynamicBitset position is outside its bit count");
    }
}

void DynamicBitset::check_same_size(const DynamicBitset& other) const {
    if (bit_count_ != other.bit_count_) {
        throw std::invalid_argument("DynamicBitset operands have different sizes");
    }
}

void DynamicBitset::trim() noexcept {
    if (bit_count_ % 64 != 0) words_.back() &= low_bits_mask(bit_count_ % 64);
}

DynamicBitset operator&(DynamicBitset left, const DynamicBitset& right) {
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
