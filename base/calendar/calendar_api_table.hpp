// The base package's calendar function table, as handed out in the capsule
// "morvek._native._CALENDAR_API.v1". It lives for the whole process.
#pragma once

#include "morvek/calendar_api.hpp"

namespace morvek::calendar {

const CalendarApi& calendar_api_table();

}  // namespace morvek::calendar
