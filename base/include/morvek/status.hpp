// Status codes of the product. 0 is success; every failure is negative.
// The Python layer names them and picks their exception category in one place.
#pragma once

#include <cstdint>

namespace morvek {

// Codes are grouped by thousands (general, then ephemeris -1xxx, file -2xxx, time -3xxx, event
// -5xxx, runtime -6xxx). status_category derives the category from that grouping, so a new code
// must lie in its domain's thousand.
enum Status : std::int32_t {
    MORVEK_OK = 0,
    MORVEK_ERROR_INVALID_ARGUMENT = -1,
    MORVEK_ERROR_OUT_OF_MEMORY = -2,
    MORVEK_ERROR_INTERNAL = -3,
    MORVEK_ERROR_UNSUPPORTED = -4,
    MORVEK_EPHEMERIS_ERROR_NO_ROUTE = -1001,
    MORVEK_EPHEMERIS_ERROR_COVERAGE_GAP = -1002,
    MORVEK_EPHEMERIS_ERROR_LOAD_FAILED = -1003,
    MORVEK_EPHEMERIS_ERROR_EVAL_FAILED = -1004,
    MORVEK_EPHEMERIS_ERROR_COMPOSITE_MISSING_COMPONENT = -1010,
    MORVEK_EPHEMERIS_ERROR_COMPOSITE_COVERAGE_GAP = -1011,
    MORVEK_EPHEMERIS_ERROR_COMPOSITE_METHOD_MISMATCH = -1012,
    MORVEK_FILE_ERROR_NOT_FOUND = -2001,
    MORVEK_FILE_ERROR_BAD_FORMAT = -2002,
    MORVEK_FILE_ERROR_UNSUPPORTED_FORMAT = -2003,
    MORVEK_FILE_ERROR_DISCOVERY_FAILED = -2004,
    MORVEK_TIME_ERROR_EOP_OUT_OF_RANGE = -3001,
    MORVEK_TIME_ERROR_LEAP_SECOND_UNAVAILABLE = -3002,
    MORVEK_EVENT_ERROR_NOT_FOUND = -5001,
    MORVEK_RUNTIME_ERROR_NOT_INITIALIZED = -6001,
    MORVEK_RUNTIME_ERROR_CACHE_INSERT_FAILED = -6002,
    MORVEK_RUNTIME_ERROR_REGISTRY_FAILED = -6003,
};

// Name, message and exception category of a status, as the product reports it.
struct StatusDescription {
    // name and message point at string literals, which have static storage, so a returned
    // description stays valid and needs no release.
    const char* name;
    const char* message;
    // Computed by status_category, not stored in the table.
    std::int32_t category;
};

// Category by the magnitude of the status: each thousand is one domain.
constexpr std::int32_t status_category(std::int32_t status) {
    // The value is widened before negation because negating INT32_MIN in 32 bits would overflow;
    // its magnitude 2147483648 fits in int64.
    const std::int64_t magnitude = status < 0 ? -static_cast<std::int64_t>(status) : status;
    // Any magnitude of 7000 or more, including INT32_MIN, falls in the catch-all category 999.
    if (magnitude >= 7000) {
        return 999;
    }
    // The sign is ignored, so -3001 and 3001 both give domain 3 and category 30. Magnitudes
    // 0..999, including MORVEK_OK, give domain 0, which maps to 1 rather than 0.
    const std::int64_t domain = magnitude / 1000;
    return domain == 0 ? 1 : static_cast<std::int32_t>(domain * 10);
}

// A linear scan of 21 rows; being constexpr, it can also run in constant expressions.
constexpr StatusDescription describe_status(std::int32_t status) {
    struct Row {
        std::int32_t status;
        const char* name;
        const char* message;
    };
    // MORVEK_OK has no row, so describe_status(0) reports the unknown name with category 1.
    constexpr Row rows[] = {
        {MORVEK_ERROR_INVALID_ARGUMENT, "MORVEK_ERROR_INVALID_ARGUMENT", "invalid argument"},
        {MORVEK_ERROR_OUT_OF_MEMORY, "MORVEK_ERROR_OUT_OF_MEMORY", "out of memory"},
        {MORVEK_ERROR_INTERNAL, "MORVEK_ERROR_INTERNAL", "internal error"},
        {MORVEK_ERROR_UNSUPPORTED, "MORVEK_ERROR_UNSUPPORTED", "unsupported operation"},
        {MORVEK_EPHEMERIS_ERROR_NO_ROUTE, "MORVEK_EPHEMERIS_ERROR_NO_ROUTE",
         "no ephemeris route matches the request"},
        {MORVEK_EPHEMERIS_ERROR_COVERAGE_GAP, "MORVEK_EPHEMERIS_ERROR_COVERAGE_GAP",
         "ephemeris route exists but does not cover the requested time"},
        {MORVEK_EPHEMERIS_ERROR_LOAD_FAILED, "MORVEK_EPHEMERIS_ERROR_LOAD_FAILED",
         "ephemeris block load failed"},
        {MORVEK_EPHEMERIS_ERROR_EVAL_FAILED, "MORVEK_EPHEMERIS_ERROR_EVAL_FAILED",
         "ephemeris block evaluation failed"},
        {MORVEK_EPHEMERIS_ERROR_COMPOSITE_MISSING_COMPONENT,
         "MORVEK_EPHEMERIS_ERROR_COMPOSITE_MISSING_COMPONENT",
         "composite ephemeris component is missing"},
        {MORVEK_EPHEMERIS_ERROR_COMPOSITE_COVERAGE_GAP,
         "MORVEK_EPHEMERIS_ERROR_COMPOSITE_COVERAGE_GAP",
         "composite ephemeris component does not cover the requested time"},
        {MORVEK_EPHEMERIS_ERROR_COMPOSITE_METHOD_MISMATCH,
         "MORVEK_EPHEMERIS_ERROR_COMPOSITE_METHOD_MISMATCH",
         "composite ephemeris components use incompatible methods"},
        {MORVEK_FILE_ERROR_NOT_FOUND, "MORVEK_FILE_ERROR_NOT_FOUND", "file not found"},
        {MORVEK_FILE_ERROR_BAD_FORMAT, "MORVEK_FILE_ERROR_BAD_FORMAT", "bad file format"},
        {MORVEK_FILE_ERROR_UNSUPPORTED_FORMAT, "MORVEK_FILE_ERROR_UNSUPPORTED_FORMAT",
         "unsupported file format"},
        {MORVEK_FILE_ERROR_DISCOVERY_FAILED, "MORVEK_FILE_ERROR_DISCOVERY_FAILED",
         "file discovery failed"},
        {MORVEK_TIME_ERROR_EOP_OUT_OF_RANGE, "MORVEK_TIME_ERROR_EOP_OUT_OF_RANGE",
         "earth orientation data does not cover the requested time"},
        {MORVEK_TIME_ERROR_LEAP_SECOND_UNAVAILABLE, "MORVEK_TIME_ERROR_LEAP_SECOND_UNAVAILABLE",
         "leap second data is unavailable for the requested time"},
        {MORVEK_EVENT_ERROR_NOT_FOUND, "MORVEK_EVENT_ERROR_NOT_FOUND",
         "event was not found within the search bounds"},
        {MORVEK_RUNTIME_ERROR_NOT_INITIALIZED, "MORVEK_RUNTIME_ERROR_NOT_INITIALIZED",
         "runtime service is not initialized"},
        {MORVEK_RUNTIME_ERROR_CACHE_INSERT_FAILED, "MORVEK_RUNTIME_ERROR_CACHE_INSERT_FAILED",
         "runtime cache insert failed"},
        {MORVEK_RUNTIME_ERROR_REGISTRY_FAILED, "MORVEK_RUNTIME_ERROR_REGISTRY_FAILED",
         "runtime registry operation failed"},
    };
    // The codes are distinct, so at most one row matches and row order does not matter.
    for (const Row& row : rows) {
        if (row.status == status) {
            return {row.name, row.message, status_category(status)};
        }
    }
    // Unlisted codes still get a category from their magnitude, so -4000 gives
    // "MORVEK_STATUS_UNKNOWN" with category 40.
    return {"MORVEK_STATUS_UNKNOWN", "unknown Morvek status", status_category(status)};
}

}  // namespace morvek
