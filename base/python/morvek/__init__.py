"""Stand-in for the morvek base package: value types and the Chinese calendar."""

from ._native import CalendarDateTime, ChineseCalendar, SplitJulianDate

__all__ = ["CalendarDateTime", "ChineseCalendar", "SplitJulianDate"]
