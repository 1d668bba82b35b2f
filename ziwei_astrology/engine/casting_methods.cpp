/*
 * Turns a casting number, a digit text or a random draw into the five casting inputs and casts a
 * fresh chart from them. Each public entry point runs its work inside status_boundary. Every path
 * ends in cast_fresh, which fills the origin fields, calls the builder through
 * cast_with_default_options, and moves the chart into the caller's output only on success. Digit
 * texts and random draws share cast_from_draw and rejection sampling: a draw above
 * kLargestAcceptedDraw is discarded, so the remainder modulo the casting number count is uniform.
 */
#include "ziwei_astrology/engine/casting_methods.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "morvek/status.hpp"
#include "ziwei_astrology/engine/engine_status.hpp"

namespace morvek::ziwei {
namespace {

// A casting number is year_pillar * 4320 + (month - 1) * 360 + (day - 1) * 12 + hour_branch.
constexpr std::uint32_t kNumbersPerYear = 4320;  // 12 months x 30 days x 12 hours
constexpr std::uint32_t kNumbersPerMonth = 360;  // 30 days x 12 hours
constexpr std::uint32_t kNumbersPerDay = 12;

// Versioned, so that a change of the derivation can never silently give old
// texts new charts.
constexpr std::string_view kDigitTextPrefix = "ziwei-casting-number-v1:";

// What a fresh casting records about how its inputs were found.
struct CastingOrigin {
    CastingMethod method = kExplicitInputs;
    // Stays kNoCastingNumber for explicit inputs.
    std::uint32_t number = kNoCastingNumber;
    // Holds the normalised digits for a digit text and is empty otherwise.
    std::string text;
};

// Builds a fresh casting whole in a local chart and moves it into `out` only
// on success.
std::int32_t cast_fresh(const CastingInput& input, std::uint8_t gender, std::uint8_t chart_mode,
                        const CompiledTables& tables, const std::uint8_t* forced_bureau,
                        CastingOrigin origin, CastingChart* out) {
    // Checked before the chart is built, so a null output fails without doing any work.
    if (out == nullptr) return MORVEK_ERROR_INVALID_ARGUMENT;
    // Starts from a default chart, so the fields the builder does not fill (overrides,
    // update_bureau, life_palace_shift, original) keep their defaults in a fresh casting.
    CastingChart chart;
    chart.chart_mode = chart_mode;
    chart.method = origin.method;
    chart.casting_number = origin.number;
    chart.number_text = std::move(origin.text);
    const std::int32_t status =
        cast_with_default_options(input, gender, chart_mode, tables, &chart, forced_bureau);
    // Moved only on success; on failure the caller's chart keeps its old contents.
    if (status == MORVEK_OK) *out = std::move(chart);
    return status;
}

// A fresh casting of an accepted draw, recorded as made by `method`.
std::int32_t cast_from_draw(std::uint32_t draw, CastingMethod method, std::string text,
                            std::uint8_t gender, std::uint8_t chart_mode,
                            const CompiledTables& tables, CastingChart* out) {
    // Callers pass only accepted draws, so each number is equally likely. For example, draw 259205
    // gives number 5.
    const std::uint32_t number = draw % kCastingNumberCount;
    CastingInput input;
    // The number is below kCastingNumberCount, so decomposition succeeds here.
    decompose_casting_number(number, &input);
    return cast_fresh(input, gender, chart_mode, tables, nullptr,
                      {method, number, std::move(text)}, out);
}

// Returns true for an empty text; cast_from_number_text rejects that case itself.
bool is_ascii_digits(std::string_view text) noexcept {
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Strips leading zeros, so "0042" and "42" seed the same chart, and "000" becomes "0".
std::string normalised_digits(std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string("0") : std::string(digits.substr(first));
}

// Folds each byte in as an unsigned value, so the hash does not depend on whether char is signed.
std::uint32_t fnv1a_32(std::string_view bytes) noexcept {
    std::uint32_t hash = 0x811C9DC5u;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x01000193u;
    }
    return hash;
}

// Mulberry32: a small 32-bit generator whose whole state is one word.
class Mulberry32 {
public:
    explicit Mulberry32(std::uint32_t seed) noexcept : state_(seed) {}

    // Each call first advances the state by a fixed step and then mixes a copy of it, so the same
    // seed always yields the same sequence.
    std::uint32_t next() noexcept {
        state_ += 0x6D2B79F5u;
        std::uint32_t t = (state_ ^ (state_ >> 15)) * (state_ | 1u);
        t ^= t + (t ^ (t >> 7)) * (t | 61u);
        return t ^ (t >> 14);
    }

private:
    std::uint32_t state_;
};

}  // namespace

std::int32_t decompose_casting_number(std::uint32_t number, CastingInput* input) noexcept {
    if (input == nullptr || number >= kCastingNumberCount) return MORVEK_ERROR_INVALID_ARGUMENT;
    // Each block of 4320 numbers is one sexagenary pillar. Its stem i % 10 and branch i % 12
    // always share parity, so numbered castings never reach the unknown void case. Number 5000
    // gives pillar 1, month 5000 / 360 % 12 + 1 = 2, day 5000 / 12 % 30 + 1 = 27 and hour 5000 %
    // 12 = 8.
    const std::uint32_t year_pillar = number / kNumbersPerYear;  // sexagenary index 0..59
    input->year_stem = static_cast<std::int32_t>(year_pillar % 10);
    input->year_branch = static_cast<std::int32_t>(year_pillar % 12);
    input->month = static_cast<std::int32_t>(number / kNumbersPerMonth % 12 + 1);
    input->day = static_cast<std::int32_t>(number / kNumbersPerDay % 30 + 1);
    input->hour_branch = static_cast<std::int32_t>(number % 12);
    return MORVEK_OK;
}

InputOverrides overrides_from_inputs(const CastingInput& input) noexcept {
    // All five inputs count as overridden, each with its own value.
    return {input.year_stem, input.year_branch, input.month, input.day, input.hour_branch,
            kNotOverridden};
}

ChartOptions casting_chart_options(std::uint8_t chart_mode) noexcept {
    ChartOptions options = default_chart_options();
    options.chart_mode = chart_mode;
    return options;
}

std::int32_t cast_with_default_options(const CastingInput& input, std::uint8_t gender,
                                       std::uint8_t chart_mode, const CompiledTables& tables,
                                       CastingChart* out,
                                       const std::uint8_t* forced_bureau) noexcept {
    // With no base chart and no base placement, the casting's own placement gives the life and
    // body palaces.
    return status_boundary([&]() -> std::int32_t {
        return build_casting_chart(input, overrides_from_inputs(input), gender,
                                   casting_chart_options(chart_mode), tables, nullptr, nullptr,
                                   forced_bureau, out);
    });
}

std::int32_t cast_from_inputs(const CastingInput& input, std::uint8_t gender,
                              std::uint8_t chart_mode, const CompiledTables& tables,
                              CastingChart* out, const std::uint8_t* forced_bureau) noexcept {
    return status_boundary([&]() -> std::int32_t {
        return cast_fresh(input, gender, chart_mode, tables, forced_bureau, {}, out);
    });
}

std::int32_t cast_from_number(std::uint32_t number, std::uint8_t gender, std::uint8_t chart_mode,
                              const CompiledTables& tables, CastingChart* out) noexcept {
    return status_boundary([&]() -> std::int32_t {
        CastingInput input;
        if (out == nullptr || decompose_casting_number(number, &input) != MORVEK_OK) {
            return MORVEK_ERROR_INVALID_ARGUMENT;
        }
        return cast_fresh(input, gender, chart_mode, tables, nullptr, {kCastingNumber, number, {}},
                          out);
    });
}

std::int32_t cast_from_number_text(std::string_view text, std::uint8_t gender,
                                   std::uint8_t chart_mode, const CompiledTables& tables,
                                   CastingChart* out) noexcept {
    return status_boundary([&]() -> std::int32_t {
        if (out == nullptr || text.empty() || !is_ascii_digits(text)) {
            return MORVEK_ERROR_INVALID_ARGUMENT;
        }
        std::string digits = normalised_digits(text);
        // The versioned prefix is hashed together with the digits, so the seed, and with it the
        // chart, depends only on the normalised text.
        Mulberry32 generator(fnv1a_32(std::string(kDigitTextPrefix) + digits));
        for (int attempt = 0; attempt < kMaxCastingDraws; ++attempt) {
            const std::uint32_t draw = generator.next();
            // Rejection sampling: the accepted range excludes only 23296 of the 2^32 values, so
            // 128 rejections in a row are practically unreachable.
            if (draw <= kLargestAcceptedDraw) {
                return cast_from_draw(draw, kDigitText, std::move(digits), gender, chart_mode,
                                      tables, out);
            }
        }
        return MORVEK_ERROR_INTERNAL;
    });
}

std::int32_t cast_random(std::uint8_t gender, std::uint8_t chart_mode, const CompiledTables& tables,
                         CastingChart* out, RandomSource source, void* user) noexcept {
    return status_boundary([&]() -> std::int32_t {
        // Checked before the first draw, so that a bad call costs no entropy.
        if (chart_mode > 2 || gender > 1 || out == nullptr || !tables.validate(tables.star_count)) {
            return MORVEK_ERROR_INVALID_ARGUMENT;
        }
        // A null source falls back to reading the system device.
        const RandomSource draw_from = source != nullptr ? source : read_urandom_u32;
        for (int attempt = 0; attempt < kMaxCastingDraws; ++attempt) {
            std::uint32_t draw = 0;
            const std::int32_t status = draw_from(user, &draw);
            // A negative source status passes through unchanged, so the caller sees the source's
            // own failure.
            if (status < 0) return status;
            if (status != MORVEK_OK) return MORVEK_ERROR_INVALID_ARGUMENT;
            if (draw <= kLargestAcceptedDraw) {
                return cast_from_draw(draw, kRandomDraw, {}, gender, chart_mode, tables, out);
            }
        }
        return MORVEK_ERROR_INTERNAL;
    });
}

std::int32_t read_urandom_u32(void* /*user*/, std::uint32_t* value) noexcept {
    if (value == nullptr) return MORVEK_ERROR_INVALID_ARGUMENT;
    std::FILE* device = std::fopen("/dev/urandom", "rb");
    if (device == nullptr) return MORVEK_ERROR_INTERNAL;
    // Reads one four-byte item; items is 1 only when all four bytes arrived.
    const std::size_t items = std::fread(value, sizeof *value, 1, device);
    std::fclose(device);
    return items == 1 ? MORVEK_OK : MORVEK_ERROR_INTERNAL;
}

}  // namespace morvek::ziwei
