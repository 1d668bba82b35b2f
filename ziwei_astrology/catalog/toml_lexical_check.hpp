// A lexical pass over the bytes of a catalog TOML file, made before the TOML
// library sees them. The library cannot be given four kinds of input: it
// recurses once per level of the tree it builds (and copies each level's
// contents once per level above it), reads past the end of an empty array
// that a dotted key or header leads into, reads outside its buffer on a
// literal string that is not UTF-8, and wraps integers beyond 64 bits. The
// pass knows only where strings and comments lie, which key paths name
// arrays, how deep the tree grows and what integer literals say; every other
// fault is left to the library, so a valid file within these limits always
// passes.
#pragma once

#include <cstddef>
#include <string_view>

namespace morvek::ziwei::detail {

// The library's tree may be this deep: at most this many tables and arrays
// (the root not counted) hold any value. A header [a.b.c] opens its table at
// level 3, [[a.b.c]] the table it appends at level 4 (below the array); each
// part of a dotted key but the last adds a level to the table the key is in,
// and so does each array and inline table of a value. A key part that names
// an array leads into the array's last table and counts two; the pass takes
// the array a part names for one whose last element is a table.
inline constexpr std::size_t kMaxTomlNesting = 64;

// Throws RuleLoadError `source` + ": : " + one of
//   "TOML file is not valid UTF-8 at byte N"  (N zero-based, the sequence's first byte),
//   "TOML nesting deeper than 64 levels",
//   "TOML key leads into an empty array at line N" (N one-based; a part of a
//       dotted key or header names an array written as [], past whose end
//       the library reads),
//   "TOML integer out of range at line N"     (N one-based; signed 64-bit range),
//   "TOML binary integer of more than 62 digits at line N" (the library's binary
//       reader overflows on a 63rd digit).
void check_toml_lexically(std::string_view source, std::string_view text);

}  // namespace morvek::ziwei::detail
