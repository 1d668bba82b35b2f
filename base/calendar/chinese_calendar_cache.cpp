/*
 * Fills the context's year slots and the cache's lunar-year slots under one mutex, using a
 * double-checked scheme. Readers load a slot with acquire and only come here when it is null.
 * Under the lock the slot is checked again, so a caller that lost the race returns the winner's
 * table. Tables are owned through unique_ptr in vectors, so growing a vector never moves a table
 * and published pointers stay valid.
 */
#include "calendar/chinese_calendar_cache.hpp"

#include <stdexcept>

namespace morvek::chinese_calendar {

namespace {

std::size_t checked_slot(std::int32_t year) {
    const std::int64_t slot = ChineseCalendarCache::slot_of(year);
    if (slot < 0) {
        throw std::out_of_range("no calendar year slot for this year");
    }
    return static_cast<std::size_t>(slot);
}

}  // namespace

const ChineseYearTables& ChineseCalendarCache::compute(const ChineseCalendarContext& context,
                                                       std::int32_t year) {
    const std::size_t slot = checked_slot(year);
    std::atomic<const ChineseYearTables*>& published = context.year_slots[slot];
    const std::lock_guard lock(mutex_);
    if (const ChineseYearTables* tables = published.load(std::memory_order_acquire)) {
        return *tables;
    }
    // Reserving first means the later push_back cannot throw once the table exists. No built table
    // is dropped after the work, and none is published without an owner.
    tables_.reserve(tables_.size() + 1);
    auto tables =
        std::make_unique<const ChineseYearTables>(calendar::compute_chinese_year_tables(year));
    const ChineseYearTables& result = *tables;
    tables_.push_back(std::move(tables));
    published.store(&result, std::memory_order_release);
    years_computed_.fetch_add(1, std::memory_order_relaxed);
    return result;
}

const LunarYearTable& ChineseCalendarCache::publish_lunar_year(
    std::int32_t lunar_year, std::unique_ptr<const LunarYearTable> table) {
    std::atomic<const LunarYearTable*>& published = lunar_year_slots_[checked_slot(lunar_year)];
    // Counted before the lock, even when the table is discarded below, because the caller has
    // already built it.
    lunar_years_built_.fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard lock(mutex_);
    if (const LunarYearTable* earlier = published.load(std::memory_order_acquire)) {
        return *earlier;
    }
    lunar_years_.reserve(lunar_years_.size() + 1);
    const LunarYearTable& result = *table;
    lunar_years_.push_back(std::move(table));
    published.store(&result, std::memory_order_release);
    return result;
}

}  // namespace morvek::chinese_calendar
