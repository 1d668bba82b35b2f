// Fuzz harnesses: each takes one input, runs it through a piece of the
// catalog side and returns 0. A documented refusal (an error of the kind the
// piece promises) is an ordinary outcome; anything else escapes, and a
// broken invariant traps. The same functions serve the libFuzzer binaries
// (built with -DZIWEI_FUZZ=ON) and the corpus replay of the ordinary tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvek::ziwei::fuzz {

// The input is one JSON text.
int fuzz_json_reader(const std::uint8_t* data, std::size_t size);

// The input is a rule module: label, starsJson, flowJson, brightnessJson,
// sihuaJson and mastersJson, separated by NUL bytes (missing parts are
// empty). A module that compiles is merged into the fixture catalog, and its
// star rules are evaluated for a few input combinations against their tables.
// RuleLoadError and the star registry's std::invalid_argument are refusals.
int fuzz_rule_module(const std::uint8_t* data, std::size_t size);

// The input's first byte picks one file of a scratch copy of the fixture
// catalog (stars, placements, brightness, sihua, masters or profile); the
// rest replaces that file, which is parsed alone and, when it parses, loaded
// with the rest of the catalog as a snapshot.
int fuzz_catalog_file(const std::uint8_t* data, std::size_t size);

}  // namespace morvek::ziwei::fuzz
