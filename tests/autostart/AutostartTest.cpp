/*
 * Checks starting at login through the desktop entry that setStartAtLogin() writes and
 * startsAtLogin() reads back. The fixture points XDG_CONFIG_HOME at a directory of its own, so
 * these calls work there and not in the user's configuration. The read-only case goes through a
 * child process without root's rights, which returns its findings as text over a pipe. The last
 * two tests need no fixture: they compare the entry text made for a command and the paths chosen
 * for a program directory.
 */
#include "autostart/Autostart.hpp"

#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace lumvara {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// A file that cannot be opened reads as an empty string, so a missing entry shows up as a failed
// text match.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A configuration home of its own, taken through XDG_CONFIG_HOME as the
// program takes it.
class AutostartStoreTest : public testing::Test {
  protected:
    void SetUp() override {
        // Copied into a string, because the pointer from getenv() may not outlive the setenv()
        // below.
        if (const char* before = std::getenv("XDG_CONFIG_HOME")) previous = before;
        config = fs::temp_directory_path() / ("lumvara-autostart-" + std::to_string(getpid()));
        fs::remove_all(config);
        fs::create_directories(config);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        entry = config / "autostart" / "com.tarnwick.Lumvara.desktop";
    }
    void TearDown() override {
        // A test may stop with the directory read-only, and remove_all() could not empty it then.
        // The error code overloads keep a missing directory from throwing.
        fs::permissions(config / "autostart", fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::permissions(config, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(config, ignored);
        if (previous) {
            setenv("XDG_CONFIG_HOME", previous->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
    }

    // Empty when the variable was not set before; TearDown() then unsets it instead of leaving an
    // empty value.
    std::optional<std::string> previous;
    fs::path config;
    fs::path entry;
    std::error_code ignored;
};

// The test program lies at the top of the build tree, beside `lumvara` and
// the build's copy of the desktop entry.
fs::path buildDirectory() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

TEST_F(AutostartStoreTest, OnWritesTheDesktopEntryStartingHiddenAndOffRemovesIt) {
    EXPECT_FALSE(startsAtLogin());
    EXPECT_EQ(setStartAtLogin(true), std::nullopt);
    EXPECT_TRUE(startsAtLogin());
    const std::string text = readFile(entry);
    EXPECT_THAT(text,
                HasSubstr("\nExec=" + (buildDirectory() / "lumvara").string() + " --hidden\n"));
    EXPECT_THAT(text, HasSubstr("\nName=Lumvara\n"));
    // Nothing but the entry: the temporary file was renamed onto it.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), {}), 1);

    // Twice on is one entry; twice off is no error.
    EXPECT_EQ(setStartAtLogin(true), std::nullopt);
    EXPECT_EQ(setStartAtLogin(false), std::nullopt);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(startsAtLogin());
    EXPECT_EQ(setStartAtLogin(false), std::nullopt);
}

TEST_F(AutostartStoreTest, TheCheckReadsTheEntryAsItIsNow) {
    ASSERT_EQ(setStartAtLogin(true), std::nullopt);
    fs::remove(entry);
    EXPECT_FALSE(startsAtLogin());
    ASSERT_EQ(setStartAtLogin(true), std::nullopt);
    EXPECT_TRUE(startsAtLogin());
    // The desktop's settings turn an entry off without removing it.
    for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        // The old text is read before writeFile() truncates the file, so the line ends up appended
        // to it.
        writeFile(entry, readFile(entry) + off + "\n");
        EXPECT_FALSE(startsAtLogin()) << off;
        // Switching on again must also undo such a line, which gives the second round an entry
        // that is on.
        ASSERT_EQ(setStartAtLogin(true), std::nullopt);
        EXPECT_TRUE(startsAtLogin()) << off;
    }
}

TEST_F(AutostartStoreTest, AConfigurationPlaceThatCannotHoldItIsReported) {
    // Not a directory, for root too.
    fs::remove_all(config);
    writeFile(config, "");
    const std::optional<std::string> error = setStartAtLogin(true);
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, HasSubstr((config / "autostart").string()));
    EXPECT_FALSE(startsAtLogin());
    fs::remove(config);
    fs::create_directories(config);
}

// Runs `check` in a child process that is no longer root, when this one
// is (root writes into read-only directories); `check` returns what failed.
std::string asUnprivilegedUser(const fs::path& owned, const std::function<std::string()>& check) {
    if (geteuid() != 0) return check();
    constexpr uid_t NOBODY = 65534;
    // The child changes permissions itself, which only an owner or root may do, so the tree is
    // handed over while this process is still root.
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(owned))
        if (chown(item.path().c_str(), NOBODY, NOBODY) != 0) return "chown failed";
    if (chown(owned.c_str(), NOBODY, NOBODY) != 0) return "chown failed";
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        // The groups go first: after setuid() the process no longer has the right to change them.
        std::string failed =
            setgroups(0, nullptr) == 0 && setgid(NOBODY) == 0 && setuid(NOBODY) == 0
                ? check()
                : "could not drop root";
        // The child's memory is its own, so the text has to travel through the pipe. _exit() skips
        // the exit handlers and stream buffers inherited from the parent.
        const ssize_t written = write(pipeEnds[1], failed.data(), failed.size());
        _exit(written == static_cast<ssize_t>(failed.size()) ? 0 : 1);
    }
    // read() reports the end only when no write end is open, so the loop below would never finish
    // with this one left open.
    close(pipeEnds[1]);
    std::string failed;
    char chunk[256];
    for (ssize_t count; (count = read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
        failed.append(chunk, static_cast<std::size_t>(count));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child that crashed or wrote only part of its text must not pass as the empty string that
    // means success.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed += " (the child failed)";
    return failed;
}

TEST_F(AutostartStoreTest, AReadOnlyDirectoryIsReportedBothWays) {
    const fs::path directory = entry.parent_path();
    fs::create_directories(directory);
    // Failures are collected as text because an EXPECT in the child would not be counted in this
    // process.
    const std::string failed = asUnprivilegedUser(config, [&] {
        const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec;
        std::string failures;
        fs::permissions(directory, readOnly);
        const std::optional<std::string> onError = setStartAtLogin(true);
        if (!onError || onError->find("Permission denied") == std::string::npos)
            failures += "on: " + onError.value_or("no error") + "; ";
        if (startsAtLogin()) failures += "on: an entry; ";

        // Writable for a moment, so that there is an entry whose removal can fail. Removing a file
        // depends on the directory's permissions, not the file's.
        fs::permissions(directory, fs::perms::owner_all);
        if (setStartAtLogin(true)) failures += "on in a writable directory failed; ";
        fs::permissions(directory, readOnly);
        const std::optional<std::string> offError = setStartAtLogin(false);
        if (!offError || offError->find("Could not remove " + entry.string()) == std::string::npos)
            failures += "off: " + offError.value_or("no error") + "; ";
        if (!startsAtLogin()) failures += "off: the entry is gone; ";
        fs::permissions(directory, fs::perms::owner_all);
        return failures;
    });
    EXPECT_EQ(failed, "");
}

struct ExecCase {
    const char* command;
    const char* exec;
};

TEST(AutostartEntryTest, ExecStartsTheCommandHiddenQuotedAsTheDesktopAsks) {
    const std::string desktopEntry =
        "[Desktop Entry]\nName=Lumvara\nExec=lumvara\nIcon=x\n"
        "[Desktop Action Other]\nExec=lumvara --other\n";
    // A $ inside quotes becomes \$, and the entry's own string escaping doubles that backslash, so
    // the file holds \\$. A single backslash is doubled twice, into four. A percent sign is
    // written %% and needs no quotes, while a space needs nothing but the quotes.
    for (const ExecCase& c : {
             ExecCase{"lumvara", "Exec=lumvara --hidden"},
             ExecCase{"/opt/l/lumvara", "Exec=/opt/l/lumvara --hidden"},
             ExecCase{"/home/a b/lumvara", "Exec=\"/home/a b/lumvara\" --hidden"},
             ExecCase{"/x/$HOME/lumvara", "Exec=\"/x/\\\\$HOME/lumvara\" --hidden"},
             ExecCase{"/x/100%/lumvara", "Exec=/x/100%%/lumvara --hidden"},
             ExecCase{"/x/a\\b/lumvara", "Exec=\"/x/a\\\\\\\\b/lumvara\" --hidden"},
         }) {
        // Only the Exec line of the main group changes; the action's Exec and the other lines come
        // through as they were.
        EXPECT_EQ(autostartEntryText(desktopEntry, c.command),
                  std::string("[Desktop Entry]\nName=Lumvara\n") + c.exec +
                      "\nIcon=x\n[Desktop Action Other]\nExec=lumvara --other\n")
            << c.command;
    }
}

TEST(AutostartPlacesTest, InstalledItStartsFromPathElseByItsFullPath) {
    const fs::path prefix =
        fs::temp_directory_path() / ("lumvara-prefix-" + std::to_string(getpid()));
    const fs::path installed = prefix / "share/applications/com.tarnwick.Lumvara.desktop";
    writeFile(installed, "[Desktop Entry]\n");
    fs::create_directories(prefix / "lib/lumvara");

    // The directory is lib/lumvara below the prefix whose share/applications holds the entry, so
    // the program counts as installed and the bare command is left to the search path.
    AutostartPlaces places = autostartPlaces(prefix / "lib/lumvara");
    EXPECT_EQ(places.source, installed);
    EXPECT_EQ(places.command, "lumvara");

    // Nothing is created in build: the entry and the command are only compared as paths beside the
    // program.
    places = autostartPlaces(prefix / "build");
    EXPECT_EQ(places.source, prefix / "build/com.tarnwick.Lumvara.desktop");
    EXPECT_EQ(places.command, (prefix / "build/lumvara").string());
    fs::remove_all(prefix);
}

}  // namespace
}  // namespace lumvara
