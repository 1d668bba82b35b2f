// Replays the committed fuzz corpus (every input that ever failed, and the
// seeds) through the harness functions, so that the ordinary builds keep
// those faults mended without a fuzzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/fuzz_harnesses.hpp"
#include "repository_path.hpp"

namespace morvek::ziwei::fuzz {
namespace {

// One parameter of the suite; its name picks both the corpus folder and the test's name suffix, so
// it may hold only letters, digits and underscores.
struct Harness {
    const char* name;
    int (*run)(const std::uint8_t*, std::size_t);
};

// gtest finds this printer by argument lookup and shows the harness name instead of the struct's
// raw bytes.
void PrintTo(const Harness& harness, std::ostream* out) { *out << harness.name; }

// Lists the regular files directly inside the harness's corpus folder, sorted so every run replays
// them in the same order; a missing folder makes directory_iterator throw.
std::vector<std::filesystem::path> corpus_files(const char* harness) {
    std::vector<std::filesystem::path> files;
    const auto folder = morvek::test_support::repository_path("tests/fuzz/corpus") / harness;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Binary mode keeps every byte, including the NUL separators of rule-module inputs.
std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

class CorpusReplay : public testing::TestWithParam<Harness> {};

TEST_P(CorpusReplay, RunsEveryCommittedInput) {
    const std::vector<std::filesystem::path> files = corpus_files(GetParam().name);
    // An empty corpus would pass without running anything, so it fails instead.
    ASSERT_FALSE(files.empty()) << "no corpus for " << GetParam().name;
    for (const auto& file : files) {
        // Tags any failure below with the input's file name.
        SCOPED_TRACE(file.filename().string());
        const std::string bytes = read_bytes(file);
        // Harnesses return 0 on every normal path, so a fault shows up as an escaped exception or
        // a crash.
        EXPECT_EQ(GetParam().run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
    }
}

// Names each test after its harness, such as
// Harnesses/CorpusReplay.RunsEveryCommittedInput/catalog_file.
INSTANTIATE_TEST_SUITE_P(Harnesses, CorpusReplay,
                         testing::Values(Harness{"json_reader", fuzz_json_reader},
                                         Harness{"rule_module", fuzz_rule_module},
                                         Harness{"catalog_file", fuzz_catalog_file}),
                         [](const testing::TestParamInfo<Harness>& info) { return info.param.name; });

}  // namespace
}  // namespace morvek::ziwei::fuzz
