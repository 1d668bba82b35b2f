#include <array>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include <stdlib.h>

#include "fuzz/fuzz_harnesses.hpp"
#include "repository_path.hpp"
#include "ziwei_astrology/catalog/catalog_snapshot.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"
#include "ziwei_astrology/catalog/toml_catalog_files.hpp"

namespace morvek::ziwei::fuzz {
namespace {

constexpr std::array<std::string_view, 6> kCatalogFiles = {
    "stars.toml", "placements.toml", "brightness.toml", "sihua.toml", "masters.toml", "profile.toml"};

// One scratch copy of the fixture catalog per file kind, made once per
// process: an input rewrites only its own file, and that file is never
// restored because no other kind reads that copy.
class ScratchCatalogs {
public:
    ScratchCatalogs() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ziwei-fuzz-catalog-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        for (std::size_t kind = 0; kind < kCatalogFiles.size(); ++kind) {
            std::filesystem::copy(morvek::test_support::repository_path("tests/data/catalogs/minimal"),
                                  folder(kind));
        }
    }
    ~ScratchCatalogs() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    ScratchCatalogs(const ScratchCatalogs&) = delete;
    ScratchCatalogs& operator=(const ScratchCatalogs&) = delete;

    std::filesystem::path folder(std::size_t kind) const { return root_ / std::to_string(kind); }

private:
    std::filesystem::path root_;
};

}  // namespace

int fuzz_catalog_file(const std::uint8_t* data, std::size_t size) {
    static const ScratchCatalogs catalogs;
    if (size == 0) return 0;
    const std::size_t kind = data[0] % kCatalogFiles.size();
    const std::filesystem::path folder = catalogs.folder(kind);
    std::ofstream(folder / kCatalogFiles[kind], std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    try {
        // The file alone first: most inputs do not parse, and the loader
        // would read the files before it (the profile at least) for nothing.
        detail::parse_toml_file((folder / kCatalogFiles[kind]).string());
    } catch (const toml::syntax_error&) {
        return 0;
    } catch (const RuleLoadError&) {
        return 0;
    }
    try {
        detail::load_catalog_snapshot((folder / "profile.toml").string());
    } catch (const RuleLoadError&) {
    }
    return 0;
}

}  // namespace morvek::ziwei::fuzz
