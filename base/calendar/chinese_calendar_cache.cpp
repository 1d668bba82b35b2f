#include "calendar/chinese_calendar_cache.hpp"

#include <stdexcept>

namespace morvek::chinese_calendar {

const ChineseYearTables& ChineseCalendarCache::compute(const ChineseCalendarContext& context,
                                                       std::int32_t year) {
    const std::int64_t slot = static_cast<std::int64_t>(year) - kYearSlotBaseYear;
    if (slot < 0 || slot >= static_cast<std::int64_t>(kYearSlotCount)) {
        throw std::out_of_range("no calendar year slot for this year");
    }
    std::atomic<const ChineseYearTables*>& published = context.year_slots[slot];
    const std::lock_guard lock(mutex_);
    if (const ChineseYearTables* tables = published.load(std::memory_order_acquire)) {
        return *tables;
    }
    tables_.reserve(tables_.size() + 1);
    auto tables =
        std::make_unique<const ChineseYearTables>(calendar::compute_chinese_year_tables(year));
    const ChineseYearTables& result = *tables;
    tables_.push_back(std::move(tables));
    published.store(&result, std::memory_order_release);
    years_computed_.fetch_add(1, std::memory_order_relaxed);
    return result;
}

}  // namespace morvek::chinese_calendar
