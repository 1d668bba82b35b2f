// The four ways to make a casting: explicit inputs, a casting number, a digit
// text that seeds a deterministic generator, or a random draw. All end in a
// fresh CastingChart and differ only in how the inputs are found and in what
// the chart records about it (method, casting number, number text).
//
// Every operation returns a status and never throws; on a non-zero status the
// output chart is left as it was.
#pragma once

#include <cstdint>
#include <string_view>

#include "ziwei_astrology/catalog/compiled_tables.hpp"
#include "ziwei_astrology/engine/casting_chart.hpp"
#include "ziwei_astrology/chart_records/chart_facts.hpp"

namespace morvek::ziwei {

// 60 year pillars x 12 months x 30 days x 12 hours: casting numbers run
// 0 .. kCastingNumberCount - 1.
inline constexpr std::uint32_t kCastingNumberCount = 259200;

// The largest draw that maps evenly onto the casting numbers: one less than
// the largest multiple of kCastingNumberCount that fits in 32 bits.
inline constexpr std::uint32_t kLargestAcceptedDraw = 0xFFFFA4FF;

// How many draws the digit-text and random methods try before giving up.
inline constexpr int kMaxCastingDraws = 128;

// A source of uniformly random 32-bit values: writes one to `value` and
// returns 0, or returns a failure status. `user` is handed through unchanged.
using RandomSource = std::int32_t (*)(void* user, std::uint32_t* value);

// The inputs of casting number 0..259199. Status 0, or -1 for a null output
// or a number beyond the range (then nothing is written).
std::int32_t decompose_casting_number(std::uint32_t number, CastingInput* input) noexcept;

// The five inputs as the overrides of a casting laid out from them alone;
// update_bureau is left unset.
InputOverrides overrides_from_inputs(const CastingInput& input) noexcept;

// The options every casting is placed with: the defaults but for chart_mode.
ChartOptions casting_chart_options(std::uint8_t chart_mode) noexcept;

// Places a casting of `input` into `out` by build_casting_chart with no base
// chart, writing only the fields the builder fills. `forced_bureau` (may be
// null) replaces the bureau the life palace gives.
std::int32_t cast_with_default_options(const CastingInput& input, std::uint8_t gender,
                                       std::uint8_t chart_mode, const CompiledTables& tables,
                                       CastingChart* out,
                                       const std::uint8_t* forced_bureau = nullptr) noexcept;

// A fresh casting of explicit inputs: method 0, no casting number.
std::int32_t cast_from_inputs(const CastingInput& input, std::uint8_t gender,
                              std::uint8_t chart_mode, const CompiledTables& tables,
                              CastingChart* out,
                              const std::uint8_t* forced_bureau = nullptr) noexcept;

// A fresh casting of casting number 0..259199: method 1.
std::int32_t cast_from_number(std::uint32_t number, std::uint8_t gender, std::uint8_t chart_mode,
                              const CompiledTables& tables, CastingChart* out) noexcept;

// A fresh casting of a string of ASCII digits: method 2. The digits, without
// leading zeros ("0" when nothing is left), seed a Mulberry32 generator whose
// first draw that maps evenly gives the casting number. -1 for an empty text
// or any other byte, -3 when none of 128 draws is accepted.
std::int32_t cast_from_number_text(std::string_view text, std::uint8_t gender,
                                   std::uint8_t chart_mode, const CompiledTables& tables,
                                   CastingChart* out) noexcept;

// A fresh casting of a random draw: method 3. `source` (null: read_urandom_u32)
// is asked up to 128 times for a value that maps evenly. The arguments are
// checked before the first draw. A negative status of the source is returned
// as it is, a positive one as -1; -3 when none of 128 draws is accepted.
std::int32_t cast_random(std::uint8_t gender, std::uint8_t chart_mode, const CompiledTables& tables,
                         CastingChart* out, RandomSource source = nullptr,
                         void* user = nullptr) noexcept;

// Four bytes of /dev/urandom in the machine's byte order; the device is opened
// and closed for every draw. `user` is not used. Status 0, or -3 when the
// device cannot be opened or read.
std::int32_t read_urandom_u32(void* user, std::uint32_t* value) noexcept;

}  // namespace morvek::ziwei
