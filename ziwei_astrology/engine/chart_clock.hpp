// How a chart's local time follows from its instant.
#pragma once

#include <cstdint>

namespace morvek::ziwei {

enum ChartClockMode : std::int32_t {
    kZoneTime = 0,
    kLocalMeanTime = 1,
    kTrueSolarTime = 2,
};

struct ChartClock {
    std::int32_t mode = kZoneTime;
    double longitude = 0.0;  // radians, east positive; used by modes 1 and 2
};

}  // namespace morvek::ziwei
