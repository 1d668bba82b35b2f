/*
 * Defines the one process-wide calendar table pointer, null until installed.
 */
#include "ziwei_astrology/engine/calendar_bridge.hpp"

namespace morvek::ziwei::detail {

std::atomic<const CalendarApi*> installed_calendar_table{nullptr};

}  // namespace morvek::ziwei::detail
