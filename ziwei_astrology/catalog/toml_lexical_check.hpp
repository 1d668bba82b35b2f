// A lexical pass over the bytes of a catalog TOML file, made before the TOML
// library sees them. The library cannot be given five kinds of input: it
// recurses once per level of the tree it builds (and copies each level's
// contents once per level above it), reads past the end of an empty array
// that a dotted key or header leads into, reads outside its buffer on a
// literal string that is not UTF-8, wraps integers beyond 64 bits, and reads
// a whole line (or the comment lines above it) once for each value on it, so
// that one long line of many values takes minutes. The pass knows only where
// strings and comments lie, which key paths name arrays, how deep the tree
// grows, what each line holds and what integer literals say; every other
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

// What one line may hold, counted by what the library reads for it. It reads
// the line (up to the value and from it to the end) for the comments of each
// value that starts on it: array elements, inline tables and the values of
// keys are worth 1 each, and 1 more where no '[' or '{' precedes the value on
// its line, as the library then reads the line above too. It copies the whole
// line into a message it throws away for each basic (double-quoted) string and
// key, worth kTomlLineCopyWorth more; a dotted key counts once. So a line may
// hold some 4000 plain values, some 2000 in a row of a multi-line array, or
// some 120 keys or basic strings. A file of the largest size read (4 MiB,
// kMaxTomlFileBytes) loads in about 12 s when it holds such lines, in about
// 4 s when it holds plain keys; the costliest within all the limits, rows of
// values 62 arrays deep (the library copies an array's contents once per
// level), in about 76 s.
inline constexpr std::size_t kMaxTomlLineWorth = 4096;
inline constexpr std::size_t kTomlLineCopyWorth = 32;

// A line below more than this many comment lines (lines whose first byte but
// blanks is '#', inside a multi-line string too) may hold this many values
// before its first '[' or '{': the library gathers the comment lines above
// such a value anew for each, at a cost of about 1 s for 8 values below 1 MB
// of comment lines.
inline constexpr std::size_t kMaxTomlValuesBelowComments = 8;

// Throws RuleLoadError `source` + ": : " + one of
//   "TOML file is not valid UTF-8 at byte N"  (N zero-based, the sequence's first byte),
//   "TOML nesting deeper than 64 levels",
//   "TOML key leads into an empty array at line N" (N one-based; a part of a
//       dotted key or header names an array written as [], past whose end
//       the library reads),
//   "TOML integer out of range at line N"     (N one-based; signed 64-bit range),
//   "TOML binary integer of more than 62 digits at line N" (the library's binary
//       reader overflows on a 63rd digit),
//   "TOML line holding too many values and keys at line N" (N one-based,
//       see kMaxTomlLineWorth),
//   "TOML line holding more than 8 values below more than 8 comment lines at line N".
void check_toml_lexically(std::string_view source, std::string_view text);

}  // namespace morvek::ziwei::detail
