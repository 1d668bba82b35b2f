/*
 * Prefixes test data paths with ZIWEI_SOURCE_DIR; an absolute argument replaces that folder.
 */
#include "repository_path.hpp"

namespace morvek::test_support {

std::filesystem::path repository_path(std::string_view relative) {
    return std::filesystem::path(ZIWEI_SOURCE_DIR) / relative;
}

}  // namespace morvek::test_support
