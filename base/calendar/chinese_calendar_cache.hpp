// The per-year tables of a Chinese-calendar context: computed on first use,
// then published into the context's direct-mapped year slots, so that a warm
// look-up is one atomic load. The cache owns the tables; the context owns the
// cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "calendar/chinese_year_tables.hpp"
#include "morvek/calendar_api.hpp"

namespace morvek::chinese_calendar {

// Slot i holds the span that ends in the December solstice of kYearSlotBaseYear + i.
inline constexpr std::int32_t kYearSlotBaseYear = 1700;

class ChineseCalendarCache {
public:
    // Computes and publishes the tables of a year unless another caller did
    // meanwhile. Throws std::bad_alloc, and std::out_of_range for a year
    // without a slot.
    const ChineseYearTables& compute(const ChineseCalendarContext& context, std::int32_t year);

    // Years computed since the cache was made.
    std::uint64_t years_computed() const noexcept {
        return years_computed_.load(std::memory_order_relaxed);
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<const ChineseYearTables>> tables_;
    std::atomic<std::uint64_t> years_computed_{0};
};

}  // namespace morvek::chinese_calendar

namespace morvek::calendar {

// The tables of the span ending in the December solstice of `year`, from the
// slot when they were computed before. Throws like ChineseCalendarCache::compute.
inline const chinese_calendar::ChineseYearTables& year_tables(
    const chinese_calendar::ChineseCalendarContext& context, std::int32_t year) {
    const std::int64_t slot = static_cast<std::int64_t>(year) - chinese_calendar::kYearSlotBaseYear;
    if (slot >= 0 && slot < static_cast<std::int64_t>(chinese_calendar::kYearSlotCount)) {
        if (const auto* tables = context.year_slots[slot].load(std::memory_order_acquire)) {
            return *tables;
        }
    }
    return context.cache->compute(context, year);
}

}  // namespace morvek::calendar
