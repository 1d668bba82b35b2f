// A lexical pass over the bytes of a catalog TOML file, made before the TOML
// library sees them. The library cannot be given three kinds of input: it
// recurses without limit into nested arrays and inline tables, reads outside
// its buffer on a literal string that is not UTF-8, and wraps integers beyond
// 64 bits. The pass knows only where strings and comments lie, how deep
// values nest and what integer literals say; every other fault is left to the
// library, so a valid file within these limits always passes.
#pragma once

#include <cstddef>
#include <string_view>

namespace morvek::ziwei::detail {

// Arrays and inline tables may nest this deep, and a dotted key (of a table
// header or a key/value pair) may have this many parts; brackets of a table
// header are no nesting.
inline constexpr std::size_t kMaxTomlNesting = 64;

// Throws RuleLoadError `source` + ": : " + one of
//   "TOML file is not valid UTF-8 at byte N"  (N zero-based, the sequence's first byte),
//   "TOML nesting deeper than 64 levels",
//   "TOML integer out of range at line N"     (N one-based; signed 64-bit range),
//   "TOML binary integer of more than 62 digits at line N" (the library's binary
//       reader overflows on a 63rd digit).
void check_toml_lexically(std::string_view source, std::string_view text);

}  // namespace morvek::ziwei::detail
