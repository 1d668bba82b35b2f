// Catalog files for loader tests: the fixture catalogs under
// tests/data/catalogs/, and scratch copies of them whose files a test rewrites
// to show one fault.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include <stdlib.h>

#include "repository_path.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"

namespace morvek::ziwei::test_support {

inline std::string catalog_fixture_path(std::string_view relative) {
    return (morvek::test_support::repository_path("tests/data/catalogs") / relative).string();
}

inline std::string minimal_profile_path() { return catalog_fixture_path("minimal/profile.toml"); }

// A fresh temporary folder holding a copy of one fixture catalog; removed on
// destruction.
class ScratchCatalog {
public:
    explicit ScratchCatalog(std::string_view fixture = "minimal") {
        std::string pattern = (std::filesystem::temp_directory_path() / "ziwei-catalog-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        std::filesystem::copy(catalog_fixture_path(fixture), folder_);
    }
    ~ScratchCatalog() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ScratchCatalog(const ScratchCatalog&) = delete;
    ScratchCatalog& operator=(const ScratchCatalog&) = delete;

    std::string path(std::string_view file = "profile.toml") const {
        return (folder_ / file).string();
    }
    const std::filesystem::path& folder() const { return folder_; }

    // Replaces (or creates) a file with `text`.
    void write(std::string_view file, std::string_view text) const {
        std::ofstream(path(file), std::ios::binary | std::ios::trunc) << text;
    }
    void append(std::string_view file, std::string_view text) const {
        std::ofstream(path(file), std::ios::binary | std::ios::app) << text;
    }
    std::string read(std::string_view file) const {
        std::ifstream stream(path(file), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    void remove(std::string_view file) const { std::filesystem::remove(path(file)); }

private:
    std::filesystem::path folder_;
};

// For faults that the TOML library words: a RuleLoadError, not a missing
// file, whose message begins with `prefix`.
template <class Call>
void expect_load_error_beginning(const Call& call, const std::string& prefix) {
    try {
        call();
        ADD_FAILURE() << "expected an error beginning: " << prefix;
    } catch (const RuleFileNotFoundError& error) {
        ADD_FAILURE() << "reported as a missing file: " << error.what();
    } catch (const RuleLoadError& error) {
        EXPECT_EQ(std::string(error.what()).substr(0, prefix.size()), prefix) << error.what();
    }
}

}  // namespace morvek::ziwei::test_support
