/*
 * Tests the detail helpers that load TOML catalog files. These resolve rule paths against a
 * profile, parse a file under open, size and name checks, check format_version, load star lists
 * into a StarRegistry, read entry options, join table keys, resolve star keys and read option
 * selections from a profile. A missing file raises RuleFileNotFoundError, while a path that exists
 * but cannot be opened as a file raises a plain std::runtime_error that is not a RuleLoadError.
 * Content faults raise RuleLoadError with a "file: location: reason" message, and faults of shape
 * or type surface as the toml library's own exceptions. Several tests work in a ScratchCatalog
 * folder and use POSIX calls such as mkfifo, symlink, fork and setuid.
 */
#include "ziwei_astrology/catalog/toml_catalog_files.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "catalog/catalog_fixture.hpp"
#include "catalog/expect_error.hpp"
#include "ziwei_astrology/catalog/rule_load_error.hpp"

namespace morvek::ziwei::detail {
namespace {

using test_support::expect_error;
using test_support::ScratchCatalog;

// Parses TOML text held in memory under the name "test.toml", so these tests need no files on
// disk.
toml::value document(const std::string& text) {
    std::istringstream stream(text);
    return toml::parse(stream, "test.toml");
}

TEST(ResolveRulePath, JoinsRelativeValuesToTheProfileDirectory) {
    struct Case {
        const char* profile;
        const char* value;
        const char* resolved;
    };
    // A relative value is joined to the profile's directory with "/"; a profile with no directory
    // gives "./", and a backslash also ends the directory, as in C:\cat\profile.toml. A value that
    // starts with "/" or "\" or carries a drive such as "D:" is returned as it is. ".." is not
    // collapsed, and an empty value yields the directory with a trailing slash.
    const Case cases[] = {
        {"/data/cat/profile.toml", "stars.toml", "/data/cat/stars.toml"},
        {"profile.toml", "stars.toml", "./stars.toml"},
        {"/profile.toml", "s.toml", "/s.toml"},
        {"C:\\cat\\profile.toml", "s.toml", "C:\\cat/s.toml"},
        {"cat/profile.toml", "/abs/s.toml", "/abs/s.toml"},
        {"cat/profile.toml", "\\share\\s.toml", "\\share\\s.toml"},
        {"cat/profile.toml", "D:s.toml", "D:s.toml"},
        {"cat/profile.toml", "s", "cat/s"},
        {"cat/profile.toml", "sub/s.toml", "cat/sub/s.toml"},
        {"cat/profile.toml", "../s.toml", "cat/../s.toml"},
        {"cat/profile.toml", "", "cat/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_rule_path(c.profile, c.value), c.resolved) << c.profile << " + " << c.value;
    }
}

TEST(ParseTomlFile, ReadsARegularFile) {
    // The fixture's minimal profile names "stars.toml" in its stars entry.
    const toml::value profile = parse_toml_file(test_support::minimal_profile_path());
    EXPECT_EQ(profile.at("stars").as_string().str, "stars.toml");
}

// Sets up several things that exist but cannot be opened as a regular file: a loop of two symbolic
// links, a directory, /dev/null and a FIFO with no writer. It also sets up paths that count as
// missing, including a path that runs through the scratch folder's stars.toml as if it were a
// directory.
TEST(ParseTomlFile, TellsMissingFilesFromUnopenableOnes) {
    const ScratchCatalog scratch;
    const std::string folder = scratch.folder().string();
    std::filesystem::create_symlink("loop_b", scratch.path("loop_a"));
    std::filesystem::create_symlink("loop_a", scratch.path("loop_b"));
    // Control characters and bytes that are not UTF-8 are shown escaped.
    std::filesystem::create_directory(scratch.path("odd\x01\x1b\xff"));
    // The FIFO's name ends in a line feed and byte 0xc3, which the message must show as \x0a and
    // \xc3.
    ASSERT_EQ(::mkfifo(scratch.path("fifo\n\xc3").c_str(), 0600), 0);

    struct Case {
        std::string path;
        bool missing;
        std::string shown;
    };
    const Case cases[] = {
        {folder + "/absent.toml", true, folder + "/absent.toml"},
        {folder + "/no_dir/stars.toml", true, folder + "/no_dir/stars.toml"},
        // A regular file standing where a directory should be.
        {folder + "/stars.toml/inner.toml", true, folder + "/stars.toml/inner.toml"},
        {folder + "/absent\x7f.toml", true, folder + "/absent\\x7f.toml"},
        {folder, false, folder},
        {folder + "/loop_a", false, folder + "/loop_a"},
        {"/dev/null", false, "/dev/null"},
        {folder + "/odd\x01\x1b\xff", false, folder + "/odd\\x01\\x1b\\xff"},
        {folder + "/fifo\n\xc3", false, folder + "/fifo\\x0a\\xc3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        if (c.missing) {
            expect_error<RuleFileNotFoundError>([&] { parse_toml_file(c.path); },
                                                "TOML file not found '" + c.shown + "'");
        } else {
            // RuleLoadError is caught before std::runtime_error so that it is flagged rather than
            // accepted by the second branch. Only the exact "failed to open" text passes.
            try {
                parse_toml_file(c.path);
                ADD_FAILURE() << "opened";
            } catch (const RuleLoadError&) {
                ADD_FAILURE() << "reported as a rule load error";
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(std::string(error.what()), "failed to open TOML file '" + c.shown + "'");
            }
        }
    }
}

// The symbolic link `link` made to point at `target` in one step.
void point_link(const std::string& link, const std::string& target) {
    // The new link is made beside the old one and renamed over it. POSIX rename replaces the name
    // in one step, so a reader always finds the link, pointing at either the old or the new
    // target.
    const std::string fresh = link + ".new";
    ASSERT_EQ(::symlink(target.c_str(), fresh.c_str()), 0);
    ASSERT_EQ(::rename(fresh.c_str(), link.c_str()), 0);
}

// Totals gathered by the loading thread: clean parses, open refusals with the expected text, and
// the text of any other error.
struct SwapOutcomes {
    int parsed = 0;
    int refused = 0;
    std::vector<std::string> unexpected;
};

// One thread keeps re-pointing swapped.toml among a regular file, a FIFO, a directory and
// /dev/null. Another thread parses it for up to a second. Each attempt must either parse or be
// refused at open, and any other error text is collected as unexpected.
TEST(ParseTomlFile, AFileSwappedWhileItIsOpenedIsJudgedByWhatWasOpened) {
    const ScratchCatalog scratch;
    const std::string fifo = scratch.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string kinds[] = {scratch.path("stars.toml"), fifo, scratch.folder().string(),
                                 "/dev/null"};
    const std::string swapped = scratch.path("swapped.toml");
    point_link(swapped, kinds[0]);

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // turn starts at 1 because the link already points at kinds[0], and turn % 4 then cycles
        // through the four kinds.
        for (std::size_t turn = 1; !stop; ++turn) point_link(swapped, kinds[turn % 4]);
    });
    auto loads = std::async(std::launch::async, [&] {
        SwapOutcomes outcomes;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // The loader ends at its one-second deadline, or earlier when stop is set after a
        // suspected hang.
        while (!stop && std::chrono::steady_clock::now() < end) {
            try {
                parse_toml_file(swapped);
                ++outcomes.parsed;
            } catch (const RuleLoadError& error) {
                outcomes.unexpected.emplace_back(error.what());
            } catch (const std::runtime_error& error) {
                if (std::string(error.what()) == "failed to open TOML file '" + swapped + "'") {
                    ++outcomes.refused;
                } else {
                    outcomes.unexpected.emplace_back(error.what());
                }
            }
        }
        return outcomes;
    });
    // A loader still running after 30 seconds is taken to be stuck opening the FIFO.
    if (loads.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "a load waited for a writer of the FIFO";
        stop = true;
        // A writer lets the blocked open go on.
        while (loads.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            ::close(::open(fifo.c_str(), O_RDWR | O_NONBLOCK));
        }
    }
    // stop is also set on the normal path so the swapper ends, and the swapper is joined before
    // the results are read.
    stop = true;
    swapper.join();
    const SwapOutcomes outcomes = loads.get();
    // Requiring both outcomes at least once shows that the loader really met both a regular file
    // and one of the other kinds during the second.
    EXPECT_GT(outcomes.parsed, 0);
    EXPECT_GT(outcomes.refused, 0);
    EXPECT_EQ(outcomes.unexpected, std::vector<std::string>());
}

// What follows the path of a file refused for its size.
constexpr const char* kTooLarge = ": : TOML file larger than 4 MiB (4194304 bytes)";

TEST(ParseTomlFile, ReadsNoFileLargerThan4MiB) {
    const ScratchCatalog scratch;
    std::string text = "format_version = 1\n";
    const std::string comment = "# " + std::string(61, 'x') + "\n";
    while (text.size() + comment.size() <= kMaxTomlFileBytes) text += comment;
    text += std::string(kMaxTomlFileBytes - text.size() - 1, '#') + "\n";
    // 4 << 20 is 4194304, the limit named in the error text.
    ASSERT_EQ(text.size(), std::size_t{4} << 20);
    scratch.write("at_the_limit.toml", text);
    // A file of exactly the limit is read, so the limit is inclusive.
    EXPECT_EQ(parse_toml_file(scratch.path("at_the_limit.toml")).at("format_version").as_integer(), 1);

    // A single byte past the limit is refused, and the message has an empty location between its
    // two colons.
    scratch.write("past_the_limit.toml", text + "\n");
    expect_error<RuleLoadError>([&] { parse_toml_file(scratch.path("past_the_limit.toml")); },
                                scratch.path("past_the_limit.toml") + kTooLarge);

    // Refused by its stated size, before 8 GiB are read.
    const std::string sparse = scratch.path("sparse.toml");
    scratch.write("sparse.toml", "");
    // truncate grows the empty file to 8 GiB without writing data, so the test needs almost no
    // disk space.
    ASSERT_EQ(::truncate(sparse.c_str(), off_t{8} << 30), 0);
    expect_error<RuleLoadError>([&] { parse_toml_file(sparse); }, sparse + kTooLarge);
}

TEST(ParseTomlFile, ReadsNoMoreThanTheLimitWhateverSizeTheFileStates) {
    // A regular file that states a size of 0 and reads as 8 bytes for every
    // page of the address space.
    const std::string pagemap = "/proc/self/pagemap";
    // The test is skipped where the file cannot be read, such as on systems without it.
    if (::access(pagemap.c_str(), R_OK) != 0) GTEST_SKIP() << pagemap << " is not readable here";
    // Since the stated size of 0 passes any check on size, this refusal has to come from counting
    // the bytes as they are read.
    expect_error<RuleLoadError>([&] { parse_toml_file(pagemap); },
                                pagemap + kTooLarge);
}

// What parse_toml_file(path) does in a child process that runs as the user
// nobody when this test runs as root, whom file permissions do not stop.
std::string outcome_without_privileges(const std::string& path) {
    // The child process writes its outcome text into the pipe and exits. The parent collects that
    // text, so the exception message crosses the process boundary. An empty result means the child
    // wrote nothing.
    int channel[2];
    if (::pipe(channel) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        constexpr uid_t kNobody = 65534;
        std::string outcome;
        // Only a process running as root switches user. setgid comes first because, once uid 0 is
        // given up, the group can no longer be changed. If either call fails, "privileges kept" is
        // reported so the test fails rather than running as root.
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            outcome = "privileges kept";
        } else {
            try {
                parse_toml_file(path);
                outcome = "parsed";
            } catch (const RuleFileNotFoundError& error) {
                outcome = std::string("not found: ") + error.what();
            } catch (const std::exception& error) {
                outcome = error.what();
            }
        }
        const ssize_t written = ::write(channel[1], outcome.data(), outcome.size());
        ::_exit(written == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string outcome;
    char buffer[512];
    // The parent closed its write end above, so read returns 0 once the child has exited and
    // closed its end.
    for (ssize_t count; (count = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        outcome.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(channel[0]);
    // The child is waited for so it does not linger, but its exit status is not checked.
    int status = 0;
    ::waitpid(child, &status, 0);
    return outcome;
}

TEST(ParseTomlFile, RefusesAnUnreadableFile) {
    const ScratchCatalog scratch;
    // Only the file is closed to others: its folder can be searched.
    std::filesystem::permissions(scratch.folder(), std::filesystem::perms::owner_all |
                                                       std::filesystem::perms::group_exec |
                                                       std::filesystem::perms::others_exec);
    // With no permission bits, the open fails for nobody, who is not the owner. The expected error
    // is the open refusal, not not-found, because the searchable folder still lets the path be
    // found.
    std::filesystem::permissions(scratch.path("stars.toml"), std::filesystem::perms::none);
    EXPECT_EQ(outcome_without_privileges(scratch.path("stars.toml")),
              "failed to open TOML file '" + scratch.path("stars.toml") + "'");
    // A missing file under the searchable folder is still reported as not found for the
    // unprivileged user.
    EXPECT_EQ(outcome_without_privileges(scratch.path("absent.toml")),
              "not found: TOML file not found '" + scratch.path("absent.toml") + "'");
}

TEST(ParseTomlFile, RefusesAPathWithANulByte) {
    // The NUL byte is shown as \0 in the message, followed by the rest of the path, and the
    // location is empty as in the size error.
    const std::string path = test_support::minimal_profile_path() + std::string(1, '\0') + "x";
    expect_error<RuleLoadError>([&] { parse_toml_file(path); },
                                test_support::minimal_profile_path() +
                                    "\\0x: : path must not contain a NUL byte");
}

TEST(ParseTomlFile, MalformedContentIsTheLibrarySyntaxError) {
    const ScratchCatalog scratch;
    scratch.write("profile.toml", "format_version = 1\nstars = \"unterminated\n");
    // The unterminated string makes the toml library throw syntax_error, and the test expects that
    // type to reach the caller.
    EXPECT_THROW(parse_toml_file(scratch.path()), toml::syntax_error);
}

TEST(CheckFormatVersion, AcceptsOnlyTheInteger1) {
    // Only the integer 1 passes. Any other integer gives a RuleLoadError that names the expected
    // and actual values, a string or float gives toml::type_error, and a missing key gives
    // std::out_of_range.
    EXPECT_NO_THROW(check_format_version("f.toml", document("format_version = 1")));
    expect_error<RuleLoadError>([] { check_format_version("f.toml", document("format_version = 2")); },
                                "f.toml: format_version: expected format_version 1, actual 2");
    expect_error<RuleLoadError>([] { check_format_version("f.toml", document("format_version = -1")); },
                                "f.toml: format_version: expected format_version 1, actual -1");
    EXPECT_THROW(check_format_version("f.toml", document("format_version = \"1\"")), toml::type_error);
    EXPECT_THROW(check_format_version("f.toml", document("format_version = 1.0")), toml::type_error);
    EXPECT_THROW(check_format_version("f.toml", document("version = 1")), std::out_of_range);
}

TEST(LoadStarList, MapsEveryCategoryWordAndRegistersInOrder) {
    // "bad" maps to malefic like "malefic" itself, and the extra note field is ignored.
    const toml::value stars = document(R"(
natal_stars = [
  { key = "a", category = "major" }, { key = "b", category = "lucky" },
  { key = "c", category = "minor" }, { key = "d", category = "bad" },
  { key = "e", category = "malefic" }, { key = "f", category = "cycle" },
  { key = "g", category = "other", note = "ignored" },
]
flow_stars = [{ key = "liu_a", category = "lucky" }]
)");
    StarRegistry registry;
    load_star_list("stars.toml", stars, "natal_stars", true, registry);
    load_star_list("stars.toml", stars, "flow_stars", false, registry);

    const StarCategory expected[] = {StarCategory::major,   StarCategory::lucky, StarCategory::minor,
                                     StarCategory::malefic, StarCategory::malefic, StarCategory::cycle,
                                     StarCategory::other,   StarCategory::lucky};
    ASSERT_EQ(registry.size(), 8u);
    // The seven natal stars were loaded first, so ids 0 to 6 are natal and id 7 is the flow star.
    for (StarId id = 0; id < 8; ++id) {
        EXPECT_EQ(registry.at(id).category, expected[id]) << id;
        EXPECT_EQ(registry.at(id).is_natal, id < 7) << id;
    }
    EXPECT_EQ(registry.at(7).key, "liu_a");
}

TEST(LoadStarList, RefusesBadEntriesAtTheirPath) {
    struct Case {
        const char* name;
        const char* natal;
        const char* flow;
        const char* message;
    };
    // Each message names the file, the list, the entry index and the field, such as
    // natal_stars[1].key. Key faults carry the registry's own text after that prefix. Rule-module
    // words like boshi12 are refused in catalog files. Duplicates across lists are caught because
    // both lists load into one registry.
    const Case cases[] = {
        {"capitalised category", R"([{ key = "a", category = "Major" }])", "[]",
         "stars.toml: natal_stars[0].category: unknown category 'Major'"},
        {"rule-module word", R"([{ key = "a", category = "boshi12" }])", "[]",
         "stars.toml: natal_stars[0].category: unknown category 'boshi12'"},
        {"unknown flow category", "[]", R"([{ key = "a", category = "lucky" }, { key = "b", category = "star" }])",
         "stars.toml: flow_stars[1].category: unknown category 'star'"},
        {"duplicate within a list", R"([{ key = "a", category = "major" }, { key = "a", category = "minor" }])", "[]",
         "stars.toml: natal_stars[1].key: duplicate star key: a"},
        {"duplicate across lists", R"([{ key = "a", category = "major" }])", R"([{ key = "a", category = "lucky" }])",
         "stars.toml: flow_stars[0].key: duplicate star key: a"},
        {"empty key", R"([{ key = "", category = "major" }])", "[]",
         "stars.toml: natal_stars[0].key: star key must not be empty"},
        {"line feed in a key", R"([{ key = "a\nb", category = "major" }])", "[]",
         "stars.toml: natal_stars[0].key: star key must not contain a line feed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const toml::value stars =
            document(std::string("natal_stars = ") + c.natal + "\nflow_stars = " + c.flow + "\n");
        StarRegistry registry;
        expect_error<RuleLoadError>(
            [&] {
                load_star_list("stars.toml", stars, "natal_stars", true, registry);
                load_star_list("stars.toml", stars, "flow_stars", false, registry);
            },
            c.message);
    }
}

TEST(LoadStarList, KeepsTheStarsBeforeAFailureAndLeavesShapeErrorsToTheLibrary) {
    const toml::value stars = document(R"(
natal_stars = [{ key = "a", category = "major" }, { key = "b", category = "huge" }]
)");
    StarRegistry registry;
    // Star "a" was registered before "huge" failed and is kept, so a failed load leaves a partial
    // registry.
    EXPECT_THROW(load_star_list("s", stars, "natal_stars", true, registry), RuleLoadError);
    EXPECT_EQ(registry.size(), 1u);

    // The document has no flow_stars entry, so reading it throws std::out_of_range rather than
    // RuleLoadError.
    EXPECT_THROW(load_star_list("s", stars, "flow_stars", false, registry), std::out_of_range);
    EXPECT_THROW(load_star_list("s", document("natal_stars = 3"), "natal_stars", true, registry),
                 toml::type_error);
    EXPECT_THROW(load_star_list("s", document("natal_stars = [{ key = 1, category = \"major\" }]"),
                                "natal_stars", true, registry),
                 toml::type_error);
    // An entry without a category key also surfaces as std::out_of_range.
    EXPECT_THROW(load_star_list("s", document("natal_stars = [{ key = \"x\" }]"), "natal_stars", true,
                                registry),
                 std::out_of_range);

    StarRegistry empty;
    // An empty array registers nothing and does not throw.
    load_star_list("s", document("natal_stars = []"), "natal_stars", true, empty);
    EXPECT_TRUE(empty.empty());
}

TEST(ReadEntryOption, DefaultsToOption1AndKeepsWhatIsWritten) {
    // An entry without an option reads as "option1". A written value is kept as it is, even when
    // empty or with other case and spaces.
    EXPECT_EQ(read_entry_option("f", "p[0]", document("star = \"a\"")), "option1");
    EXPECT_EQ(read_entry_option("f", "p[0]", document("option = \"\"")), "");
    EXPECT_EQ(read_entry_option("f", "p[0]", document("option = \"Option 2\"")), "Option 2");
    EXPECT_THROW(read_entry_option("f", "p[0]", document("option = 2")), toml::type_error);
    // An entry that is not a table, here an integer, is a type error.
    EXPECT_THROW(read_entry_option("f", "p[0]", document("x = [1]").at("x").as_array()[0]),
                 toml::type_error);
    // Option names refuse line feeds, as star keys do, and the line feed is the separator that
    // table_key uses.
    expect_error<RuleLoadError>([] { read_entry_option("f", "p[3]", document("option = \"a\\nb\"")); },
                                "f: p[3].option: option name must not contain a line feed");
}

TEST(TableKey, JoinsKeyAndOptionWithOneLineFeed) {
    // Five letters, the line feed, seven letters.
    const std::string key = table_key("ziwei", "option1");
    EXPECT_EQ(key.size(), 13u);
    EXPECT_EQ(key, std::string("ziwei\noption1"));
}

TEST(ResolveStarKey, FindsNatalAndFlowStars) {
    StarRegistry registry;
    registry.add("ziwei", StarCategory::major, true);
    registry.add("liu_lucun", StarCategory::lucky, false);
    // Natal and flow stars share one id space, so both are found by key. A miss throws a
    // RuleLoadError that uses the given file and path, and letter case counts.
    EXPECT_EQ(resolve_star_key("f", "p", registry, "ziwei"), 0);
    EXPECT_EQ(resolve_star_key("f", "p", registry, "liu_lucun"), 1);
    expect_error<RuleLoadError>([&] { resolve_star_key("f", "sihua[2].lu", registry, "Ziwei"); },
                                "f: sihua[2].lu: unknown star key 'Ziwei'");
}

TEST(ProfileOptions, SelectionFallsBackOnTheComponentDefault) {
    struct Case {
        const char* profile;
        const char* component;
        const char* key;
        const char* selected;
    };
    // A profile's entry for the key in the component's table wins. Without one, the component's
    // entry in [defaults] applies, and without that, "option1". An empty selection is kept as
    // written.
    const Case cases[] = {
        {"", "brightness", "ziwei", "option1"},
        {"[defaults]\nbrightness = \"option2\"", "brightness", "ziwei", "option2"},
        {"[defaults]\nbrightness = \"option2\"", "placement", "ziwei", "option1"},
        {"[defaults]\nbrightness = \"option2\"\n[brightness]\nziwei = \"option3\"", "brightness", "ziwei", "option3"},
        {"[defaults]\nbrightness = \"option2\"\n[brightness]\nziwei = \"option3\"", "brightness", "tianji", "option2"},
        // A rule array under the component is not a selection table.
        {"brightness = [{ star = \"ziwei\" }]\n[defaults]\nbrightness = \"option2\"", "brightness", "ziwei", "option2"},
        {"[sihua]\njia = \"\"", "sihua", "jia", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        EXPECT_EQ(profile_selected_option(document(c.profile), c.component, c.key), c.selected);
    }
    // profile_default_option reads the component's entry in [defaults] alone.
    EXPECT_EQ(profile_default_option(document("[defaults]\nmasters = \"m2\""), "masters"), "m2");
}

TEST(ProfileOptions, WrongTypesAreTheLibraryTypeError) {
    // The faulty defaults is reported even where a selection table answers.
    EXPECT_THROW(profile_selected_option(document("defaults = 1\n[placement]\nziwei = \"o\""),
                                         "placement", "ziwei"),
                 toml::type_error);
    EXPECT_THROW(profile_default_option(document("[defaults]\nplacement = 2"), "placement"),
                 toml::type_error);
    EXPECT_THROW(profile_selected_option(document("[placement]\nziwei = 2"), "placement", "ziwei"),
                 toml::type_error);
}

TEST(ProfileIsRulesFile, OnlyAnArrayOfAProfileNamingItself) {
    struct Case {
        const char* rules_value;  // brightness_rules and sihua_rules
        const char* component;
        toml::value_t type;
        bool expected;
    };
    // The result is true only when the requested type is an array and the rules entry names the
    // profile. Here profile.toml and cat/profile.toml count as naming it, while ./profile.toml and
    // other.toml do not. The document has no rules entry for placement, so that case is false.
    const Case cases[] = {
        {"profile.toml", "brightness", toml::value_t::array, true},
        {"cat/profile.toml", "brightness", toml::value_t::array, true},
        {"profile.toml", "sihua", toml::value_t::array, true},
        {"./profile.toml", "brightness", toml::value_t::array, false},
        {"other.toml", "brightness", toml::value_t::array, false},
        {"profile.toml", "brightness", toml::value_t::table, false},
        {"profile.toml", "placement", toml::value_t::array, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.component) + " " + c.rules_value);
        const toml::value profile = document(std::string("brightness_rules = \"") + c.rules_value +
                                             "\"\nsihua_rules = \"" + c.rules_value + "\"\n");
        EXPECT_EQ(profile_is_rules_file("cat/profile.toml", profile, c.component, c.type), c.expected);
    }
    // A profile with no rules entry is not a rules file, and a rules entry that is not a string is
    // a type error.
    EXPECT_FALSE(profile_is_rules_file("cat/profile.toml", document(""), "brightness",
                                       toml::value_t::array));
    EXPECT_THROW(profile_is_rules_file("cat/profile.toml", document("sihua_rules = 1"), "sihua",
                                       toml::value_t::array),
                 toml::type_error);
}

}  // namespace
}  // namespace morvek::ziwei::detail
