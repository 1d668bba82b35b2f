// Paths into the repository for the test, fuzz and benchmark programs. The
// repository's folder is compiled into repository_path.cpp alone, so that a
// clone at another path compiles every other file from the compiler cache.
#pragma once

#include <filesystem>
#include <string_view>

namespace morvek::test_support {

// The repository's folder joined with `relative`, such as "tests/data/charts".
std::filesystem::path repository_path(std::string_view relative);

}  // namespace morvek::test_support
