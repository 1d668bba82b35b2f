/*
 * Tests DynamicBitset, a bit set whose bit count is chosen at run time and kept in words, inside
 * the object up to kInlineBits and on the heap beyond that. Sizes are picked around word edges
 * (63, 64, 65, 128, 130) and around kInlineBits. The helpers below build expected values one bit
 * at a time with set(), so a check of filling, resizing or combining is compared against a path
 * that uses none of those. The checks cover bounds errors, copies and moves across the inline
 * limit, resize, and the wordwise operators with their equal-size rule.
 */
#include "ziwei_astrology/catalog/dynamic_bitset.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "catalog/expect_error.hpp"

namespace morvek::ziwei {
namespace {

using test_support::expect_error;

// Exact what() texts that the bounds and size checks must throw; expect_error compares the whole
// string.
constexpr const char* kPositionMessage = "DynamicBitset position is outside its bit count";
constexpr const char* kSizeMessage = "DynamicBitset operands have different sizes";

// Starts from a clear set of `size` bits and sets each listed position. A listed position at or
// past `size` throws out_of_range.
DynamicBitset with_bits(std::uint64_t size, std::initializer_list<std::uint64_t> ones) {
    DynamicBitset bits(size, false);
    for (std::uint64_t position : ones) bits.set(position);
    return bits;
}

// Bits [first, last) set, one at a time.
DynamicBitset with_range(std::uint64_t size, std::uint64_t first, std::uint64_t last) {
    // When first >= last the loop does nothing and the set stays all clear.
    DynamicBitset bits(size, false);
    for (std::uint64_t position = first; position < last; ++position) bits.set(position);
    return bits;
}

// Every bit in [first, last) reads as `expected`.
void expect_range(const DynamicBitset& bits, std::uint64_t first, std::uint64_t last,
                  bool expected) {
    for (std::uint64_t i = first; i < last; ++i) {
        // ASSERT stops this helper at the first wrong bit and names it, then returns to the
        // calling test, which keeps running.
        ASSERT_EQ(bits.test(i), expected) << "bit " << i;
    }
}

TEST(DynamicBitset, DefaultSetHasNoBits) {
    const DynamicBitset bits;
    EXPECT_EQ(bits.size(), 0u);
    EXPECT_TRUE(bits.empty());
    EXPECT_FALSE(bits.any());
    EXPECT_TRUE(bits.none());
    EXPECT_EQ(bits.count(), 0u);
    expect_error<std::out_of_range>([&] { (void)bits.test(0); }, kPositionMessage);
    // With no bits, a true fill sets nothing, so it equals the default set.
    EXPECT_EQ(bits, DynamicBitset(0, true));
}

TEST(DynamicBitset, FilledConstructionCountsOnlyItsOwnBits) {
    // Sizes just below, at and above multiples of 64 show that a true fill sets exactly `size`
    // bits. For 70, the count must be 70, not the 128 bits of two whole words.
    const struct {
        std::uint64_t size;
        bool fill;
        std::uint64_t count;
    } cases[] = {{1, true, 1},   {63, true, 63},   {64, true, 64}, {65, true, 65},
                 {70, true, 70}, {128, true, 128}, {130, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const DynamicBitset bits(c.size, c.fill);
        EXPECT_EQ(bits.size(), c.size);
        EXPECT_EQ(bits.count(), c.count);
        EXPECT_EQ(bits.any(), c.fill);
        expect_range(bits, 0, c.size, c.fill);
        // Unused bits of the last word stay clear, so equal content compares equal.
        EXPECT_EQ(bits, with_range(c.size, 0, c.fill ? c.size : 0));
    }
}

// last_usable is size - 1. For 65 it is 64, the only used bit past the first 64. Then `size`
// itself is out of range for set, reset and test.
TEST(DynamicBitset, SingleBitsStayInsideTheBitCount) {
    const struct {
        std::uint64_t size;
        std::uint64_t last_usable;
    } cases[] = {{64, 63}, {65, 64}, {1, 0}, {130, 129}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        DynamicBitset bits(c.size, false);
        bits.set(c.last_usable);
        EXPECT_TRUE(bits.test(c.last_usable));
        EXPECT_EQ(bits.count(), 1u);
        bits.reset(c.last_usable);
        EXPECT_TRUE(bits.none());
        expect_error<std::out_of_range>([&] { bits.set(c.size); }, kPositionMessage);
        expect_error<std::out_of_range>([&] { bits.reset(c.size); }, kPositionMessage);
        expect_error<std::out_of_range>([&] { (void)bits.test(c.size); }, kPositionMessage);
        // The refused calls changed nothing.
        EXPECT_TRUE(bits.none());
    }
}

TEST(DynamicBitset, ResetAllKeepsTheSizeAndClearDropsIt) {
    DynamicBitset bits(70, true);
    // reset() with no position clears every bit but keeps all 70. clear() then drops the count to
    // 0, so the set equals the default set even after bit 69 was set again.
    bits.reset();
    EXPECT_EQ(bits.size(), 70u);
    EXPECT_TRUE(bits.none());
    bits.set(69);
    bits.clear();
    EXPECT_EQ(bits, DynamicBitset());
}

TEST(DynamicBitset, CopiesMovesAndAssignsAcrossTheInlineLimit) {
    // Sizes at, below and above the bits kept inside the object.
    for (std::uint64_t size : {std::uint64_t{5}, DynamicBitset::kInlineBits,
                               DynamicBitset::kInlineBits + 1, std::uint64_t{300}}) {
        SCOPED_TRACE(size);
        // Sets the first and last bits, so both ends of the storage are checked.
        const DynamicBitset original = with_bits(size, {0, size - 1});
        DynamicBitset copy = original;
        copy.reset(0);
        EXPECT_TRUE(original.test(0)) << "a copy has its own words";

        DynamicBitset moved = std::move(copy);
        EXPECT_EQ(moved, with_bits(size, {size - 1}));
        EXPECT_EQ(copy, DynamicBitset()) << "a moved-from set is empty";

        // Assigning a copy onto targets of 3 and 200 bits, then calling assign() with a new size
        // and fill, replaces the whole content each time.
        for (std::uint64_t other : {std::uint64_t{3}, std::uint64_t{200}}) {
            DynamicBitset target(other, true);
            target = original;
            EXPECT_EQ(target, original);
            target.assign(other, true);
            EXPECT_EQ(target, DynamicBitset(other, true));
            target.assign(size, false);
            EXPECT_EQ(target, DynamicBitset(size, false));
        }
    }
}

// A target on the heap frees its words whatever it takes over: LeakSanitizer,
// on for the C++ suites of the sanitizer build, reports words left behind.
TEST(DynamicBitset, MoveAssignmentLeavesTheSourceEmpty) {
    for (std::uint64_t size : {std::uint64_t{5}, DynamicBitset::kInlineBits,
                               DynamicBitset::kInlineBits + 1, std::uint64_t{300}}) {
        // Targets of 0, 3 and 200 bits cover moving onto an empty set, a small set and a larger
        // one.
        for (std::uint64_t other : {std::uint64_t{0}, std::uint64_t{3}, std::uint64_t{200}}) {
            SCOPED_TRACE(testing::Message() << size << " bits onto " << other);
            const DynamicBitset original = with_bits(size, {0, size - 1});
            DynamicBitset source = original;
            DynamicBitset target(other, true);
            target = std::move(source);
            EXPECT_EQ(target, original);
            EXPECT_EQ(source.size(), 0u);
            EXPECT_EQ(source, DynamicBitset()) << "a moved-from set is empty";
            // A moved-from source can take new content and be used again.
            source.assign(70, true);
            EXPECT_EQ(source.count(), 70u);
        }
    }
}

TEST(DynamicBitset, ResettingAClearBitLeavesItClear) {
    for (std::uint64_t size : {std::uint64_t{1}, std::uint64_t{65}, DynamicBitset::kInlineBits,
                               std::uint64_t{300}}) {
        SCOPED_TRACE(size);
        DynamicBitset bits(size, false);
        // Even bits are set here. Resetting the odd bits, which are already clear, must leave them
        // clear. Resetting the even bits twice must leave the set empty in both rounds, so reset
        // never toggles a bit.
        for (std::uint64_t position = 0; position < size; position += 2) bits.set(position);
        const DynamicBitset even = bits;
        for (std::uint64_t position = 1; position < size; position += 2) bits.reset(position);
        EXPECT_EQ(bits, even);
        for (int round = 0; round < 2; ++round) {
            for (std::uint64_t position = 0; position < size; position += 2) bits.reset(position);
            EXPECT_TRUE(bits.none()) << "round " << round;
        }
    }
}

TEST(DynamicBitset, ResizeKeepsOldBitsAndFillsNewOnes) {
    // Each case copies `before`, resizes it and compares the result with a set built bit by bit.
    // For example, 70 clear bits grown to 130 with true give bits 70..129 set. A 130-bit set
    // holding 1, 2, 3 and 100, shrunk to 3, keeps only 1 and 2.
    const struct {
        const char* name;
        DynamicBitset before;
        std::uint64_t new_size;
        bool fill;
        DynamicBitset expected;
    } cases[] = {
        {"zeros grown with ones", DynamicBitset(70, false), 130, true, with_range(130, 70, 130)},
        {"set bits kept while growing", with_bits(70, {0, 69}), 75, false, with_bits(75, {0, 69})},
        {"grown across a word boundary", DynamicBitset(64, false), 66, true,
         with_bits(66, {64, 65})},
        {"grown from nothing", DynamicBitset(), 3, true, DynamicBitset(3, true)},
        {"shrunk inside the first word", with_bits(130, {1, 2, 3, 100}), 3, false,
         with_bits(3, {1, 2})},
        {"same size", with_bits(70, {5}), 70, true, with_bits(70, {5})},
        {"emptied", DynamicBitset(70, true), 0, true, DynamicBitset()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DynamicBitset bits = c.before;
        bits.resize(c.new_size, c.fill);
        EXPECT_EQ(bits.size(), c.new_size);
        EXPECT_EQ(bits, c.expected);
        EXPECT_EQ(bits.count(), c.expected.count());
    }
}

TEST(DynamicBitset, ShrunkBitsNeverComeBack) {
    DynamicBitset bits(130, true);
    // Shrinking to 3 must clear bits 3..129, so growing back with false gives 3 set bits, not 130.
    bits.resize(3, false);
    EXPECT_EQ(bits.count(), 3u);
    bits.resize(130, false);
    EXPECT_EQ(bits.count(), 3u);
    expect_range(bits, 3, 130, false);
}

TEST(DynamicBitset, WordwiseOperatorsCombineBits) {
    // left is {0,5,64,69} and right is {5,6,69}. & keeps the shared 5 and 69, | takes all five
    // positions, and ^ keeps 0, 6 and 64, which only one side has.
    const DynamicBitset left = with_bits(70, {0, 5, 64, 69});
    const DynamicBitset right = with_bits(70, {5, 6, 69});
    EXPECT_EQ(left & right, with_bits(70, {5, 69}));
    EXPECT_EQ(left | right, with_bits(70, {0, 5, 6, 64, 69}));
    EXPECT_EQ(left ^ right, with_bits(70, {0, 6, 64}));

    DynamicBitset in_place = left;
    // ^ with all ones turns the 4 set bits off and the 66 others on. | with all ones then sets all
    // 70, and & with right leaves exactly right.
    in_place ^= DynamicBitset(70, true);
    EXPECT_EQ(in_place.count(), 66u);
    in_place |= DynamicBitset(70, true);
    EXPECT_EQ(in_place.count(), 70u);
    in_place &= right;
    EXPECT_EQ(in_place, right);
}

TEST(DynamicBitset, OperandsOfDifferentSizesAreRefusedUnchanged) {
    // Sets of 10 and 11 bits with the same single bit set are still unequal, and each combining
    // operator throws invalid_argument for them.
    DynamicBitset ten = with_bits(10, {1});
    const DynamicBitset eleven = with_bits(11, {1});
    EXPECT_NE(ten, eleven);
    expect_error<std::invalid_argument>([&] { ten &= eleven; }, kSizeMessage);
    expect_error<std::invalid_argument>([&] { ten |= eleven; }, kSizeMessage);
    expect_error<std::invalid_argument>([&] { ten ^= eleven; }, kSizeMessage);
    // The non-assigning & refuses mismatched sizes too.
    expect_error<std::invalid_argument>([&] { (void)(with_bits(10, {}) & eleven); }, kSizeMessage);
    // After the throws, both operands hold their old bits.
    EXPECT_EQ(ten, with_bits(10, {1}));
    EXPECT_EQ(eleven, with_bits(11, {1}));
}

}  // namespace
}  // namespace morvek::ziwei
