// The emulator over its real pty, opened the way the host opens the dongle.

#include "tools/emu/DongleEmulator.hpp"
#include "tools/emu/LineText.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace lumvara {

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

// Bounds the waits that are expected to succeed. A missing answer therefore costs three seconds
// and a failed expectation, not a hung test. Checks that something does not arrive use their own
// short waits of 20 or 100 ms, because those always run their full length when the test passes.
constexpr auto TIMEOUT = 3s;

// What the host asks right after opening the port, in its order.
const std::vector<std::string> QUERY_CHAIN{"BC:VR", "BC:AM", "BC:ST", "BC:LA", "BC:LF",
                                           "BC:BM", "BC:BN", "BC:FN", "BC:FT", "BC:AC"};

// Joins the lines as they travel on the port, each ended by CR LF, so {"BC:VR", "BC:AM"} becomes
// "BC:VR\r\nBC:AM\r\n". An empty list gives no bytes.
std::string wireLines(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line + "\r\n";
    }
    return bytes;
}

// The host's side of the port.
class HostPort {
  public:
    enum class Termios { Raw, LeaveAlone };

    // O_NOCTTY keeps the port from becoming the test process's controlling terminal, whose hang-up
    // would signal the process. O_NONBLOCK makes a write to a full port return at once, and
    // writeUntilFull depends on that to end.
    explicit HostPort(const std::string& path, Termios termios = Termios::Raw)
        : portFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        // In the terminal's default mode the host side would turn CR into LF on input and echo
        // what the emulator sends back to it. readLine would then not find its CR LF.
        if (portFd >= 0 && termios == Termios::Raw) {
            SystemTermios settings{};
            ::tcgetattr(portFd, &settings);
            ::cfmakeraw(&settings);
            ::tcsetattr(portFd, TCSANOW, &settings);
        }
    }
    // Takes over an open descriptor, such as a pty master.
    explicit HostPort(int adoptedFd) : portFd(adoptedFd) {}
    // The object owns its descriptor, whether it opened it or adopted it, so leaving a scope is
    // how the tests close the port.
    ~HostPort() { close(); }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another file.
    HostPort(const HostPort&) = delete;
    HostPort& operator=(const HostPort&) = delete;

    bool isOpen() const { return portFd >= 0; }
    int fd() const { return portFd; }
    // Resetting to -1 makes a second call harmless, such as the destructor's after an explicit
    // close.
    void close() {
        if (portFd >= 0) ::close(portFd);
        portFd = -1;
    }

    // A short write counts as a failure here. The fatal assertion needs a function returning void
    // and leaves only this function, so a caller such as query still goes on to read.
    void write(std::string_view bytes) {
        ASSERT_EQ(::write(portFd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Writes until the port takes no more; how many bytes it took.
    std::size_t writeUntilFull(std::string_view bytes) {
        std::size_t taken = 0;
        while (taken < bytes.size()) {
            ssize_t written = ::write(portFd, bytes.data() + taken, bytes.size() - taken);
            // A full port shows up as -1 from the non-blocking write. The count so far then tells
            // the caller exactly where its bytes were cut, which may be in the middle of a line.
            if (written <= 0) break;
            taken += static_cast<std::size_t>(written);
        }
        return taken;
    }

    // Exactly count bytes, or fewer when the time runs out first.
    std::string read(std::size_t count) {
        // One deadline covers the whole call. A slow trickle of chunks cannot extend it, as a
        // fresh timeout for each chunk would.
        auto deadline = Clock::now() + TIMEOUT;
        while (buffered.size() < count && fill(deadline)) {
        }
        return take(count);
    }

    // One line with its CR LF, or what arrived before the time ran out.
    std::string readLine() {
        auto deadline = Clock::now() + TIMEOUT;
        while (buffered.find("\r\n") == std::string::npos && fill(deadline)) {
        }
        // Searches again because the loop may have ended on the deadline. With "ST=06\r\nLA"
        // buffered the end is found at 5, so 7 bytes are returned and "LA" stays for the next
        // read.
        std::size_t end = buffered.find("\r\n");
        return take(end == std::string::npos ? buffered.size() : end + 2);
    }

    // Returns the next unread line, whatever it is. Reports the emulator sent earlier have to be
    // read first, or one of them is taken for the answer.
    std::string query(std::string_view line) {
        write(std::string(line) + "\r\n");
        return readLine();
    }

    // poll reports POLLHUP without being asked for it. Unread input also ends the poll, and gives
    // false if the hang-up has not come yet, so answers should be read before this is called.
    bool waitForHangup() {
        pollfd fd{portFd, POLLIN, 0};
        return ::poll(&fd, 1, static_cast<int>(ms(TIMEOUT))) == 1 && (fd.revents & POLLHUP) != 0;
    }

  private:
    using SystemTermios = ::termios;
    // Coarser durations convert to nanoseconds implicitly, so this takes both TIMEOUT and clock
    // differences. The result is cut down to whole milliseconds: 0.9 ms left becomes 0, which fill
    // treats as time run out.
    static long ms(std::chrono::nanoseconds d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    }
    // Waits for input once and appends at most one chunk to buffered. It returns false on a
    // timeout, a failed poll, a hang-up with nothing left to read or a failed read, and its
    // callers then stop and return what they have.
    bool fill(Clock::time_point deadline) {
        pollfd fd{portFd, POLLIN, 0};
        long left = ms(deadline - Clock::now());
        // The check for a deadline already passed must come first, since a negative timeout would
        // make poll wait without limit.
        if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) != 1 ||
            (fd.revents & POLLIN) == 0) {
            return false;
        }
        std::array<char, 4096> chunk{};
        ssize_t got = ::read(portFd, chunk.data(), chunk.size());
        if (got <= 0) return false;
        buffered.append(chunk.data(), static_cast<std::size_t>(got));
        return true;
    }
    // Removes up to count bytes from the front of buffered. substr stops at the end of the string,
    // so asking for more than there is returns everything, and the erase uses the length really
    // taken.
    std::string take(std::size_t count) {
        std::string taken = buffered.substr(0, count);
        buffered.erase(0, taken.size());
        return taken;
    }

    // Negative when the open failed or after close.
    int portFd;
    // Bytes already read from the port but not yet returned. One read often brings several lines,
    // and the surplus must survive until the next call.
    std::string buffered;
};

// lstat looks at the link itself. stat would follow it and report a link whose pty has gone as
// missing.
bool isSymlink(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Gives each test a temporary directory of its own with the link in it, so that tests running at
// the same time do not meet on one path.
class EmulatorPtyTest : public ::testing::Test {
  protected:
    EmulatorPtyTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "emu-test-XXXXXX").string();
        // mkdtemp writes the generated name over the X characters in place, which is why pattern
        // is a modifiable string and is itself the result.
        directory = ::mkdtemp(pattern.data()) ? pattern : "";
        linkPath = directory + "/dongle";
    }
    ~EmulatorPtyTest() override {
        // The emulator goes first, because it removes its own link when destroyed and must still
        // find the directory there. The error_code overload below keeps a failed clean-up from
        // throwing out of a destructor.
        ownedEmulator.reset();
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    // Replaces whatever linkPath the options carry with the fixture's. The returned reference is
    // good until ownedEmulator is reset or replaced.
    DongleEmulator& start(EmulatorOptions options = {}) {
        options.linkPath = linkPath;
        ownedEmulator = std::make_unique<DongleEmulator>(options);
        ownedEmulator->start();
        return *ownedEmulator;
    }

    // command() alone does not wait for the emulator's thread. Tests use this where the next step
    // relies on the command having taken effect. Like any fatal assertion in a helper, a timeout
    // ends this function but not the test.
    void commandAndWait(std::string_view line) {
        ownedEmulator->command(line);
        ASSERT_TRUE(ownedEmulator->waitUntilIdle(TIMEOUT)) << line;
    }

    std::string directory;
    std::string linkPath;
    // Held by pointer so that a test can destroy the emulator halfway and look at what it leaves
    // behind.
    std::unique_ptr<DongleEmulator> ownedEmulator;
};

TEST_F(EmulatorPtyTest, AnswersAQueryOnTheLinkedPortAndRecordsIt) {
    DongleEmulator& emulator = start();
    HostPort host(emulator.portPath());
    ASSERT_TRUE(host.isOpen());

    EXPECT_EQ(host.query("BC:VR"), "VR=1.4.2b\r\n");
    EXPECT_TRUE(emulator.waitForReceived("BC:VR", TIMEOUT));
    EXPECT_FALSE(emulator.waitForReceived("BC:AM", 20ms));
    EXPECT_THAT(emulator.receivedLines(), ElementsAre("BC:VR"));
}

TEST_F(EmulatorPtyTest, AnswersTheLinesOfOneWriteInOrder) {
    EmulatorOptions options;
    // With one device the list is two lines, the device's own starting "FN=00," and the closing
    // "FN=01". The four lines written below therefore bring five answers: the set gets OK, and the
    // unknown header ZZ gets ER=02.
    options.deviceCount = 1;
    DongleEmulator& emulator = start(options);
    HostPort host(emulator.portPath());
    host.write("BC:AM=02\r\nBC:AM\r\nBC:FN\r\nBC:ZZ\r\n");

    EXPECT_EQ(host.readLine(), "OK\r\n");
    EXPECT_EQ(host.readLine(), "AM=02\r\n");
    EXPECT_THAT(host.readLine(), StartsWith("FN=00,"));
    EXPECT_EQ(host.readLine(), "FN=01\r\n");
    EXPECT_EQ(host.readLine(), "ER=02\r\n");
}

TEST_F(EmulatorPtyTest, KeepsSettingsWhenTheHostReopensThePort) {
    DongleEmulator& emulator = start();
    {
        HostPort host(emulator.portPath());
        EXPECT_EQ(host.query("BC:BN=Garden Party"), "OK\r\n");
    }
    commandAndWait("state");  // lets the emulator see whatever the close did to its pty
    EXPECT_TRUE(emulator.isPluggedIn());
    HostPort again(emulator.portPath());
    EXPECT_EQ(again.query("BC:BN"), "BN=Garden Party\r\n");
    EXPECT_EQ(emulator.settings().broadcastName, "Garden Party");
}

// A host whose write failed part-way closes the port, opens it again and
// ends whatever the dongle holds with a bare CR LF before its first query.
struct HeldLineCase {
    const char* name;
    std::string held;  // what the last write left, without its CR LF
    std::string answer;
    std::string storedName;
};

class HeldLineTest : public EmulatorPtyTest, public ::testing::WithParamInterface<HeldLineCase> {};

TEST_P(HeldLineTest, ALineEndAfterTheReopenEndsItAndTheQueryIsALineOfItsOwn) {
    DongleEmulator& emulator = start();
    {
        HostPort host(emulator.portPath());
        // Sent without a line end, so the emulator can neither answer nor record it before the
        // port is closed.
        host.write(GetParam().held);
    }
    commandAndWait("state");
    HostPort again(emulator.portPath());
    // The leading CR LF ends what is held. After "BC:BN=abc" the emulator sees a whole set
    // command, answers OK and stores the cut name, and only then reads BC:VR as a line of its own.
    // Without it the two would run together as "BC:BN=abcBC:VR".
    again.write("\r\nBC:VR\r\n");

    EXPECT_EQ(again.readLine(), GetParam().answer);
    EXPECT_EQ(again.readLine(), "VR=1.4.2b\r\n");
    EXPECT_EQ(emulator.settings().broadcastName, GetParam().storedName);
    // With nothing held, the bare CR LF is still a line: it is recorded as an empty string and
    // answered with ER=02.
    EXPECT_THAT(emulator.receivedLines(), ElementsAre(GetParam().held, "BC:VR"));
}

// The name becomes the suffix of the test's name, where GoogleTest allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    EmulatorPty, HeldLineTest,
    ::testing::Values(HeldLineCase{"HalfAName", "BC:BN=abc", "OK\r\n", "abc"},
                      HeldLineCase{"HalfAHeader", "BC:B", "ER=02\r\n", "Lumvara Cast"},
                      HeldLineCase{"Nothing", "", "ER=02\r\n", "Lumvara Cast"}),
    [](const auto& info) { return info.param.name; });

TEST_F(EmulatorPtyTest, UnplugHangsUpTheHostAndReplugComesBackWithTheSettings) {
    DongleEmulator& emulator = start();
    HostPort host(linkPath);
    EXPECT_EQ(host.query("BC:AM=02"), "OK\r\n");
    // Read now because unplugging removes the link.
    std::string firstPty = std::filesystem::read_symlink(linkPath).string();
    EXPECT_EQ(firstPty, emulator.ptyPath());

    commandAndWait("unplug");
    EXPECT_TRUE(host.waitForHangup());
    EXPECT_FALSE(isSymlink(linkPath));
    EXPECT_FALSE(emulator.isPluggedIn());

    commandAndWait("replug");
    ASSERT_TRUE(isSymlink(linkPath));
    // The link leads to a different pty after the replug, so a host cannot carry on with its old
    // descriptor and has to open the link again.
    EXPECT_NE(std::filesystem::read_symlink(linkPath).string(), firstPty);
    HostPort replugged(linkPath);
    EXPECT_EQ(replugged.query("BC:AM"), "AM=02\r\n");
}

TEST_F(EmulatorPtyTest, RemovesTheLinkWhenDestroyedAndNeverOverwritesAFile) {
    start();
    ASSERT_TRUE(isSymlink(linkPath));
    // The emulator must be gone before the file is written. While the link existed, the ofstream
    // below would follow it and write into the pty rather than create a file.
    ownedEmulator.reset();
    EXPECT_FALSE(isSymlink(linkPath));

    std::ofstream(linkPath) << "precious";
    EXPECT_THROW(start(), std::runtime_error);
    std::ifstream kept(linkPath);
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "precious");
}

// Runs without the fixture because no link is wanted: with linkPath left at its default, portPath
// is the pty's own path.
TEST(EmulatorPtyWithoutLinkTest, ServesTheBarePtyAsRawBytesWhateverTheHostSets) {
    EmulatorOptions options;
    options.version = "AS1.4.2c";
    DongleEmulator emulator(options);
    emulator.start();
    EXPECT_THAT(emulator.portPath(), StartsWith("/dev/"));
    EXPECT_EQ(emulator.portPath(), emulator.ptyPath());

    // A host that never calls cfmakeraw must still see no echo and no CR/LF
    // translation: the emulator made the pty raw when it opened it.
    HostPort host(emulator.portPath(), HostPort::Termios::LeaveAlone);
    EXPECT_EQ(host.query("BC:VR"), "VR=AS1.4.2c\r\n");
    EXPECT_EQ(host.query("BC:LF"), "LF=01\r\n");
}

struct Sent {
    std::string command;
    std::string bytes;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the parameter in its
// output. Without it a failure would show the struct as raw bytes.
void PrintTo(const Sent& sent, std::ostream* out) {
    *out << '"' << sent.command << '"';
}

class EmulatorCommandTest : public EmulatorPtyTest, public ::testing::WithParamInterface<Sent> {};

// Every command is followed by "st 01", so that a command that sends too
// much or too little shows up as a mismatch rather than a wait.
TEST_P(EmulatorCommandTest, SendsExactlyTheseBytes) {
    DongleEmulator& emulator = start();
    HostPort host(emulator.portPath());
    emulator.command(GetParam().command);
    emulator.command("st 01");
    // For "st 0A" the host must read "ST=0A\r\nST=01\r\n". For a refused command such as "st 100"
    // it must read "ST=01\r\n" alone.
    std::string expected = GetParam().bytes + "ST=01\r\n";
    EXPECT_EQ(host.read(expected.size()), expected);
}

// Numbers are hexadecimal and come out as two digits, so 3 gives 03 and 0x10 gives 10, while 100
// does not fit and sends nothing. "ac" takes one value or three: "ac 06 C4" is refused. "add" is
// valid but only edits the list, which "fn" sends.
INSTANTIATE_TEST_SUITE_P(Reports, EmulatorCommandTest,
                         ::testing::Values(Sent{"st 0A", "ST=0A\r\n"}, Sent{"st 0x10", "ST=10\r\n"},
                                           Sent{"la 3", "LA=03\r\n"}, Sent{"ft 14", "FT=14\r\n"},
                                           Sent{"am 2", "AM=02\r\n"}, Sent{"bm 5", "BM=05\r\n"},
                                           Sent{"lf 0", "LF=00\r\n"},
                                           Sent{"ac 0A C4 0258", "AC=0A,C4,0258\r\n"},
                                           Sent{"ac 03", "AC=03\r\n"},
                                           Sent{"bn Kitchen Party", "BN=Kitchen Party\r\n"},
                                           Sent{"fn", wireLines(DongleModel().deviceListReport())},
                                           Sent{"la", ""}, Sent{"ac 06 C4", ""}, Sent{"st 100", ""},
                                           Sent{"bogus 1", ""}, Sent{"add Porch Speaker", ""}));

// "raw" passes its text on untouched, double spaces included. The last four commands only change
// how the emulator treats later host lines or names, so they send nothing, and a stalled emulator
// still sends the "ST=01" that follows.
INSTANTIATE_TEST_SUITE_P(Faults, EmulatorCommandTest,
                         ::testing::Values(Sent{"raw PL=01,A4C138000000, two  spaces",
                                                "PL=01,A4C138000000, two  spaces\r\n"},
                                           Sent{"crlf", "\r\n"}, Sent{"malformed", "AM=zz\r\n"},
                                           Sent{"badutf8", "BN=\xFF\xFE\r\n"}, Sent{"badname", ""},
                                           Sent{"ignore ST", ""}, Sent{"er ST", ""},
                                           Sent{"stall on", ""}));

TEST_F(EmulatorPtyTest, ReportCommandsChangeWhatQueriesAnswer) {
    DongleEmulator& emulator = start();
    HostPort host(emulator.portPath());
    emulator.command("am 1");
    emulator.command("ac 03");
    emulator.command("st 06");
    // The reports are read off before the queries, which would otherwise get them as their
    // answers.
    std::string reports = "AM=01\r\nAC=03\r\nST=06\r\n";
    EXPECT_EQ(host.read(reports.size()), reports);
    EXPECT_EQ(host.query("BC:AM"), "AM=01\r\n");
    EXPECT_EQ(host.query("BC:AC"), "AC=03\r\n");
    EXPECT_EQ(host.query("BC:ST"), "ST=06\r\n");
}

TEST_F(EmulatorPtyTest, NoCrLfRunsIntoTheNextLine) {
    DongleEmulator& emulator = start();
    HostPort host(emulator.portPath());
    emulator.command("nocrlf ST=0");
    emulator.command("raw LA=01");
    EXPECT_EQ(host.readLine(), "ST=0LA=01\r\n");
}

TEST_F(EmulatorPtyTest, SilenceRecordsHostLinesWithoutAnswering) {
    DongleEmulator& emulator = start();
    HostPort host(emulator.portPath());
    commandAndWait("silence on");
    host.write("BC:VR\r\n");
    // Silence may be lifted only after the line has been handled. Otherwise BC:VR could arrive
    // once answering is on again, and its answer would come ahead of the one for BC:AM.
    ASSERT_TRUE(emulator.waitForReceived("BC:VR", TIMEOUT));

    commandAndWait("silence off");
    EXPECT_EQ(host.query("BC:AM"), "AM=00\r\n");  // no VR answer came first
    EXPECT_THAT(emulator.receivedLines(), ElementsAre("BC:VR", "BC:AM"));
}

TEST_F(EmulatorPtyTest, QueryChainSkipsIgnoredHeadersAndRejectsOthersUntilTurnedOff) {
    DongleEmulator& emulator = start();
    HostPort host(emulator.portPath());
    // Headers are accepted in lower case. Of the ten queries AM then gets no line at all, FT gets
    // ER=01 and FN gets the several lines of the device list.
    commandAndWait("ignore am");
    commandAndWait("er FT");
    host.write(wireLines(QUERY_CHAIN));

    std::string expected = "VR=1.4.2b\r\nST=04\r\nLA=00\r\nLF=01\r\nBM=02\r\nBN=Lumvara Cast\r\n" +
                           wireLines(DongleModel().deviceListReport()) +
                           "ER=01\r\nAC=06,C4,0258\r\n";
    EXPECT_EQ(host.read(expected.size()), expected);
    // Ignored and rejected lines are recorded as well, so all ten are here in order.
    EXPECT_EQ(emulator.receivedLines(), QUERY_CHAIN);

    commandAndWait("ignore off");
    commandAndWait("er off");
    EXPECT_EQ(host.query("BC:AM"), "AM=00\r\n");
    EXPECT_EQ(host.query("BC:FT"), "FT=05\r\n");
}

struct FaultCommands {
    std::vector<std::string> commands;
    std::vector<std::string> stateLines;  // the ignore, er and stall lines of state
};

void PrintTo(const FaultCommands& faults, std::ostream* out) {
    for (const std::string& command : faults.commands) {
        *out << '"' << command << "\" ";
    }
}

class EmulatorFaultCommandTest : public EmulatorPtyTest,
                                 public ::testing::WithParamInterface<FaultCommands> {};

TEST_P(EmulatorFaultCommandTest, StateShowsWhatTheCommandsLeft) {
    DongleEmulator& emulator = start();
    for (const std::string& command : GetParam().commands) {
        commandAndWait(command);
    }
    std::vector<std::string> state = emulator.describeState();
    // Fatal, because end() - 3 below would point before the beginning of a shorter list.
    ASSERT_GE(state.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(state.end() - 3, state.end()), GetParam().stateLines);
}

// Headers add up over several commands and are listed in sorted order: "LF AM" and then "FT" give
// "AM FT LF". "off" clears only its own command's list. In the last case the first command is the
// only well-formed one, and the eight after it change nothing, "ignore off AM" included.
INSTANTIATE_TEST_SUITE_P(
    Commands, EmulatorFaultCommandTest,
    ::testing::Values(
        FaultCommands{{}, {"ignore off", "er off", "stall off"}},
        FaultCommands{{"ignore am", "stall on"}, {"ignore AM", "er off", "stall on"}},
        FaultCommands{{"ignore LF AM", "ignore FT"}, {"ignore AM FT LF", "er off", "stall off"}},
        FaultCommands{{"ignore AM", "er BN FN", "ignore off"},
                      {"ignore off", "er BN FN", "stall off"}},
        FaultCommands{{"er AM", "ignore AM", "er off"}, {"ignore AM", "er off", "stall off"}},
        FaultCommands{{"stall on", "stall off"}, {"ignore off", "er off", "stall off"}},
        FaultCommands{{"ignore AM", "ignore x1", "ignore AMX", "ignore", "ignore off AM", "er A",
                       "er", "stall", "stall maybe"},
                      {"ignore AM", "er off", "stall off"}}));

// The I/O thread must neither read the host's bytes nor spin on them while
// stalled, and must still send what the console asks for.
TEST_F(EmulatorPtyTest, StallLeavesTheHostsBytesUnreadUntilTurnedOff) {
    DongleEmulator& emulator = start();
    HostPort host(emulator.portPath());
    commandAndWait("stall on");
    // 100,000 lines of 7 bytes are 700,000 bytes, meant to be far more than the port holds. The
    // assertion after the write checks that it really filled up.
    std::vector<std::string> queries(100'000, "BC:VR");
    std::string bytes = wireLines(queries);
    std::size_t taken = host.writeUntilFull(bytes);
    ASSERT_LT(taken, bytes.size()) << "the pty never filled";

    emulator.command("st 01");
    EXPECT_EQ(host.readLine(), "ST=01\r\n");
    ASSERT_TRUE(emulator.waitUntilIdle(TIMEOUT));
    // Taken once the emulator is idle, with the host's bytes still waiting. A thread that kept
    // polling for that input would wake over and over during the next 100 ms, so two further
    // wake-ups are the most allowed.
    std::size_t wakeups = emulator.ioWakeups();
    EXPECT_FALSE(emulator.waitForReceived("BC:VR", 100ms));
    EXPECT_LE(emulator.ioWakeups() - wakeups, 2u);
    EXPECT_TRUE(emulator.receivedLines().empty());

    // The replies outgrow what the pty holds, so the emulator cannot be idle
    // before the host reads them.
    emulator.command("stall off");
    // "BC:VR\r\n" is 7 bytes. If the port took 4096, that is 585 whole lines and 1 byte of the
    // next, so 585 replies are due before the host writes more.
    std::size_t wholeLines = taken / 7;
    std::string replies;
    for (std::size_t i = 0; i < wholeLines; ++i) {
        replies += "VR=1.4.2b\r\n";
    }
    EXPECT_EQ(host.read(replies.size()), replies);
    ASSERT_TRUE(emulator.waitUntilIdle(TIMEOUT));
    // The last line was cut where the pty filled; its rest still completes it.
    bool cut = taken % 7 != 0;
    // Sends the rest of the cut line: with 4096 bytes taken, 7 - 1 = 6 bytes, "C:VR\r\n". When the
    // cut fell between two lines this writes nothing.
    host.write(std::string_view(bytes).substr(taken, cut ? 7 - taken % 7 : 0));
    if (cut) {
        EXPECT_EQ(host.readLine(), "VR=1.4.2b\r\n");
    }
    EXPECT_EQ(host.query("BC:AM"), "AM=00\r\n");
    // Beyond the whole lines there is the BC:AM just asked and, if one was cut, the completed
    // line.
    EXPECT_EQ(emulator.receivedLines().size(), wholeLines + (cut ? 2 : 1));
}

// Given without waiting, the command and the host's line mostly reach the I/O
// thread in one wake-up.
TEST_F(EmulatorPtyTest, StallGivenJustBeforeTheHostWritesLeavesTheseBytesUnread) {
    DongleEmulator& emulator = start();
    HostPort host(emulator.portPath());
    ASSERT_EQ(host.query("BC:AM"), "AM=00\r\n");

    // Deliberately not waited for. An I/O turn that finds both the command and the input has to
    // apply the command first, or it would read and answer BC:VR despite the stall.
    emulator.command("stall on");
    host.write("BC:VR\r\n");
    EXPECT_FALSE(emulator.waitForReceived("BC:VR", 100ms));

    emulator.command("stall off");
    EXPECT_EQ(host.readLine(), "VR=1.4.2b\r\n");
    EXPECT_THAT(emulator.receivedLines(), ElementsAre("BC:AM", "BC:VR"));
}

TEST_F(EmulatorPtyTest, BadNameIsWhatTheHostReadsUntilItSetsANameAndIsEscapedOnTheConsole) {
    ::testing::internal::CaptureStdout();
    EmulatorOptions options;
    options.echoToStdout = true;
    DongleEmulator& emulator = start(options);
    HostPort host(emulator.portPath());
    commandAndWait("badname");
    commandAndWait("state");

    // The byte E9 on its own is not valid UTF-8. The host gets it as it is, while the console
    // shows it as the four characters \xE9.
    EXPECT_EQ(host.query("BC:BN"), "BN=Caf\xE9!\r\n");  // and badname itself sent nothing
    EXPECT_EQ(host.query("BC:BN=Caf\xC3\xA9!"), "OK\r\n");
    EXPECT_EQ(host.query("BC:BN"), "BN=Caf\xC3\xA9!\r\n");
    EXPECT_EQ(emulator.settings().broadcastName, "Caf\xC3\xA9!");
    commandAndWait("state");
    std::string output = ::testing::internal::GetCapturedStdout();

    EXPECT_THAT(output, HasSubstr(" BN=\"Caf\\xE9!\" "));
    EXPECT_THAT(output, HasSubstr("\ntx BN=Caf\\xE9!\n"));
    EXPECT_THAT(output, HasSubstr(" BN=\"Caf\xC3\xA9!\" "));
    // The properly encoded name is printed unchanged, so the check that all output is valid UTF-8
    // holds only if the bad byte was escaped everywhere, in the state line and in the echoed
    // traffic.
    EXPECT_TRUE(line_text::isValidUtf8(output));
}

TEST_F(EmulatorPtyTest, FloodSendsLeAudioStatesCyclingAndEndsInTheLast) {
    DongleEmulator& emulator = start();
    HostPort host(emulator.portPath());
    constexpr int LINES = 20000;
    emulator.command("flood " + std::to_string(LINES));

    std::string expected;
    for (int i = 0; i < LINES; ++i) {
        // The states run from 00 to 06 and start again. The last index is 19,999, which divides by
        // 7 exactly, so the flood ends in LA=00 and the query after it must say the same.
        expected += "LA=0" + std::to_string(i % 7) + "\r\n";
    }
    EXPECT_EQ(host.read(expected.size()), expected);
    EXPECT_EQ(host.query("BC:LA"), "LA=0" + std::to_string((LINES - 1) % 7) + "\r\n");
}

TEST_F(EmulatorPtyTest, EditsTheDeviceListWithoutSendingIt) {
    DongleEmulator& emulator = start();
    HostPort host(emulator.portPath());
    emulator.command("add Porch Speaker");
    emulator.command("del 0");
    emulator.command("del 7");  // no such device: changes nothing
    emulator.command("fn");

    std::vector<std::string> names;
    // The name starts at offset 19 and is followed by CR LF. The line for "Studio Desk" is 19 + 11
    // + 2 = 32 bytes, so 32 - 21 = 11 are taken. The short closing line ends the loop, and so does
    // the empty string readLine returns on a timeout.
    for (std::string line = host.readLine(); line.size() > 19; line = host.readLine()) {
        names.push_back(line.substr(19, line.size() - 21));
    }
    EXPECT_THAT(names, ElementsAre("Studio Desk", "J\xC3\xBCrgen's Phone", "Porch Speaker"));
    EXPECT_EQ(host.query("BC:FN=00"), "ER=02\r\n");  // the end line was read by the loop
}

TEST_F(EmulatorPtyTest, EchoesTrafficButHidesTheBroadcastKey) {
    ::testing::internal::CaptureStdout();
    EmulatorOptions options;
    options.echoToStdout = true;
    DongleEmulator& emulator = start(options);
    HostPort host(emulator.portPath());
    EXPECT_EQ(host.query("BC:BE=sesame-1234"), "OK\r\n");
    commandAndWait("badutf8");
    commandAndWait("state");
    std::string output = ::testing::internal::GetCapturedStdout();

    EXPECT_THAT(output, StartsWith(linkPath + "\n"));
    // The key must not reach the console by any route: the echo puts a placeholder in its place
    // and the state line says only that one is set.
    EXPECT_THAT(output, HasSubstr("\nrx BC:BE=<key hidden>\ntx OK\n"));
    EXPECT_THAT(output, HasSubstr("\ntx BN=\\xFF\\xFE\n"));
    EXPECT_THAT(output, HasSubstr("key=set"));
    EXPECT_THAT(output, Not(HasSubstr("sesame")));
}

// The emulator serving a tty it is given, as it serves a USB gadget's: here
// a pty's slave behind a link, whose master plays the host's kernel. Closing
// the master hangs the slave up as an unbound gadget does.
class EmulatorTtyTest : public EmulatorPtyTest {
  protected:
    // A new host end; the link then names its slave.
    std::unique_ptr<HostPort> plugHost() {
        int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(master, 0);
        EXPECT_EQ(::grantpt(master), 0);
        EXPECT_EQ(::unlockpt(master), 0);
        // create_symlink fails on an existing path, so a link left from an earlier host end has to
        // go first.
        std::filesystem::remove(linkPath);
        std::filesystem::create_symlink(::ptsname(master), linkPath);
        return std::make_unique<HostPort>(master);
    }

    // Unlike start, this passes the link as the tty to open and leaves the emulator's own linkPath
    // unset. plugHost has to be called first to give the link a target.
    DongleEmulator& startOnTty() {
        EmulatorOptions options;
        options.ttyPath = linkPath;
        options.echoToStdout = true;
        ownedEmulator = std::make_unique<DongleEmulator>(options);
        ownedEmulator->start();
        return *ownedEmulator;
    }

    // Bounded: true once the condition holds.
    template <typename Condition>
    static bool waitUntil(Condition condition) {
        // For changes that no command causes and that waitUntilIdle therefore cannot cover, such
        // as the emulator noticing a hang-up. The condition is tested once more after the last
        // sleep before the time limit is checked.
        auto deadline = Clock::now() + TIMEOUT;
        while (!condition()) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
};

TEST_F(EmulatorTtyTest, ServesTheTtyRawAt921600AndOpensItAgainAfterAHangUp) {
    ::testing::internal::CaptureStdout();
    std::unique_ptr<HostPort> host = plugHost();
    DongleEmulator& emulator = startOnTty();
    EXPECT_EQ(emulator.portPath(), linkPath);

    ::termios settings{};
    // On a pty the master reports the settings of its slave, so the host end can see what the
    // emulator set on the tty it opened.
    ASSERT_EQ(::tcgetattr(host->fd(), &settings), 0);
    EXPECT_EQ(::cfgetospeed(&settings), B921600);
    EXPECT_EQ(::cfgetispeed(&settings), B921600);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB | CLOCAL), CS8 | CLOCAL);
    EXPECT_EQ(host->query("BC:BN=Porch"), "OK\r\n");
    emulator.command("st 6");
    EXPECT_EQ(host->readLine(), "ST=06\r\n");

    // Gone for a while, as between an unbind and the next bind: the tries
    // to open it fail until it is back.
    std::filesystem::remove(linkPath);
    // The link is removed before the master is closed, so that the emulator's first tries to
    // reopen find nothing. The "tty reopen failed" line expected below depends on this order.
    host.reset();
    // The loss must be seen before the host end comes back. Otherwise the next wait could be
    // satisfied by the old connection still counting as plugged in.
    ASSERT_TRUE(waitUntil([&] { return !emulator.isPluggedIn(); }));
    host = plugHost();
    ASSERT_TRUE(waitUntil([&] { return emulator.isPluggedIn(); }));
    EXPECT_EQ(host->query("BC:BN"), "BN=Porch\r\n");
    emulator.command("la 3");
    EXPECT_EQ(host->readLine(), "LA=03\r\n");

    // Destroying the emulator first makes sure that it prints nothing more once the capture ends.
    ownedEmulator.reset();
    std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(output, StartsWith(linkPath + "\n"));
    EXPECT_THAT(output, HasSubstr("\ntty hung up, reopening\ntty reopen failed, retrying: "));
    EXPECT_THAT(output, HasSubstr("\nreopened " + linkPath + "\n"));
    EXPECT_TRUE(std::filesystem::is_symlink(linkPath)) << "the tty is not the emulator's to remove";
}

TEST_F(EmulatorTtyTest, UnplugClosesTheTtyAndReplugOpensItAgainWithTheSettings) {
    std::unique_ptr<HostPort> host = plugHost();
    DongleEmulator& emulator = startOnTty();
    EXPECT_EQ(host->query("BC:AM=02"), "OK\r\n");

    commandAndWait("unplug");
    EXPECT_FALSE(emulator.isPluggedIn());
    // A given tty's link stays through an unplug, whereas the link the emulator makes for its own
    // pty is removed.
    EXPECT_TRUE(std::filesystem::is_symlink(linkPath));

    commandAndWait("replug");
    EXPECT_EQ(emulator.ptyPath(), linkPath);
    EXPECT_EQ(host->query("BC:AM"), "AM=02\r\n");
}

}  // namespace

}  // namespace lumvara
