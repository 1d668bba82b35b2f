// Runs engine work under the Chinese-calendar context of a Python calendar object.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "morvek/calendar_api.hpp"
#include "ziwei_astrology/engine/chart_clock.hpp"

namespace morvek::ziwei::bindings {

using chinese_calendar::ChineseCalendarContext;

// A non-owning reference to a callable status(context). It lives on the
// caller's stack: the bridge calls it before the run returns.
class ContextCallback {
public:
    template <typename Callable>
    ContextCallback(Callable& callable)  // NOLINT(google-explicit-constructor)
        : callable_(&callable), invoke_(&call<Callable>) {}

    std::int32_t operator()(const ChineseCalendarContext* context) const {
        return invoke_(callable_, context);
    }

private:
    template <typename Callable>
    static std::int32_t call(void* callable, const ChineseCalendarContext* context) {
        return (*static_cast<Callable*>(callable))(context);
    }

    void* callable_;
    std::int32_t (*invoke_)(void*, const ChineseCalendarContext*);
};

// Takes the context capsule of `calendar`, runs `callback` under it through the
// bridge, raises a non-zero status under `operation`, and returns the bridge word.
std::uint32_t with_calendar_context(pybind11::handle calendar, const char* operation,
                                    ContextCallback callback);

// Clock mode -1 (no clock, the caller gives local times) and 0..2; the
// longitude is checked by the engine where a clock uses it.
ChartClock make_chart_clock(std::int32_t mode, double longitude);

inline constexpr std::int32_t kNoClock = -1;

}  // namespace morvek::ziwei::bindings
