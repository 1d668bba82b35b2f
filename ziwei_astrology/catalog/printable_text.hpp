// Caller text (keys, labels, option names, paths) as a message shows it. A
// message reaches Python as a C string decoded as UTF-8: a NUL byte would cut
// it short and a byte outside UTF-8 would lose it whole.
#pragma once

#include <string>
#include <string_view>

namespace morvek::ziwei {

// `text` with each byte below 0x20, the byte 0x7F and each byte that does not
// belong to a well-formed UTF-8 sequence written as "\x" and two lower-case
// hexadecimal digits; well-formed multi-byte sequences are kept as they are.
std::string printable_text(std::string_view text);

// printable_text between single quotes, as messages name an offending value.
std::string quoted_text(std::string_view text);

}  // namespace morvek::ziwei
