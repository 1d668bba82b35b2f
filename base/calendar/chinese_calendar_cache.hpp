// The per-year tables of a Chinese-calendar context: computed on first use,
// then published into the context's direct-mapped year slots, so that a warm
// look-up is one atomic load. Lunar year tables, assembled from two spans, are
// published the same way into slots of the cache's own. The cache owns all
// tables; the context owns the cache. A published table never changes.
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

    // The published table of a lunar year, or null before its first use.
    const LunarYearTable* published_lunar_year(std::int32_t lunar_year) const noexcept {
        const std::int64_t slot = slot_of(lunar_year);
        return slot < 0 ? nullptr
                        : lunar_year_slots_[slot].load(std::memory_order_acquire);
    }

    // Publishes a complete lunar year table unless another caller did
    // meanwhile, and returns the published one. Throws like compute.
    const LunarYearTable& publish_lunar_year(std::int32_t lunar_year,
                                             std::unique_ptr<const LunarYearTable> table);

    // Years computed since the cache was made.
    std::uint64_t years_computed() const noexcept {
        return years_computed_.load(std::memory_order_relaxed);
    }

    // Lunar year tables offered to publish_lunar_year since the cache was
    // made, each one built: a table built again once published is waste that
    // no result shows.
    std::uint64_t lunar_years_built() const noexcept {
        return lunar_years_built_.load(std::memory_order_relaxed);
    }

    // The slot of a year, -1 for a year without one.
    static std::int64_t slot_of(std::int32_t year) noexcept {
        const std::int64_t slot = static_cast<std::int64_t>(year) - kYearSlotBaseYear;
        return slot >= 0 && slot < static_cast<std::int64_t>(kYearSlotCount) ? slot : -1;
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<const ChineseYearTables>> tables_;
    std::vector<std::unique_ptr<const LunarYearTable>> lunar_years_;
    std::atomic<const LunarYearTable*> lunar_year_slots_[kYearSlotCount] = {};
    std::atomic<std::uint64_t> years_computed_{0};
    std::atomic<std::uint64_t> lunar_years_built_{0};
};

}  // namespace morvek::chinese_calendar

namespace morvek::calendar {

// The tables of the span ending in the December solstice of `year`, from the
// slot when they were computed before. Throws like ChineseCalendarCache::compute.
inline const chinese_calendar::ChineseYearTables& year_tables(
    const chinese_calendar::ChineseCalendarContext& context, std::int32_t year) {
    const std::int64_t slot = chinese_calendar::ChineseCalendarCache::slot_of(year);
    if (slot >= 0) {
        if (const auto* tables = context.year_slots[slot].load(std::memory_order_acquire)) {
            return *tables;
        }
    }
    return context.cache->compute(context, year);
}

}  // namespace morvek::calendar
