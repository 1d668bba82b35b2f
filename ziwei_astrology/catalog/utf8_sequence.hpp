// Well-formed UTF-8, one sequence at a time: what the TOML check refuses and
// what a message writes as escapes, and how the readers write an escaped code point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvek::ziwei {

// The length of the well-formed UTF-8 sequence that begins `text` (1 for any
// ASCII byte), or 0 when it begins with none or is empty. Overlong forms,
// surrogates, code points above U+10FFFF and cut-off sequences are not
// well-formed.
std::size_t utf8_sequence_length(std::string_view text) noexcept;

// Appends the UTF-8 form of `code_point` (at most U+10FFFF).
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace morvek::ziwei
