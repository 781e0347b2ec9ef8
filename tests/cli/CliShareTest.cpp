// `broadcast share`, `autostart` and `--hidden` on the command line: what
// they parse to, and what share prints, read back by zbar's decoder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliCommand.hpp"
#include "cli/CliShare.hpp"
#include "tests/support/QrDecode.hpp"

namespace lumvara {
namespace {

using Action = CliCommand::Action;

// The vector ends with the call, but the words are string literals, so views into their text stay
// valid in the result.
ParsedArguments parse(std::vector<std::string_view> words) {
    return parseArguments(words);
}

TEST(CliShareArgumentsTest, ShareAutostartAndHidden) {
    ParsedArguments parsed = parse({"broadcast", "share"});
    EXPECT_EQ(parsed.command.action, Action::ShareBroadcast);
    EXPECT_FALSE(parsed.command.withKey);
    parsed = parse({"broadcast", "share", "--with-key"});
    EXPECT_EQ(parsed.command.action, Action::ShareBroadcast);
    EXPECT_TRUE(parsed.command.withKey);
    // A key typed as a word is a usage error, with or without --with-key: the flag only asks for a
    // key and never takes one from the command line.
    EXPECT_NE(parse({"broadcast", "share", "geheim"}).usageError, "");
    EXPECT_NE(parse({"broadcast", "share", "--with-key", "x"}).usageError, "");

    parsed = parse({"autostart", "on"});
    EXPECT_EQ(parsed.command.action, Action::SetAutostart);
    EXPECT_TRUE(parsed.command.on);
    parsed = parse({"autostart", "off"});
    EXPECT_EQ(parsed.command.action, Action::SetAutostart);
    EXPECT_FALSE(parsed.command.on);
    // Without a word the command shows the setting instead of changing it, while a word such as
    // "yes" is an error and not a guess.
    EXPECT_EQ(parse({"autostart"}).command.action, Action::ShowAutostart);
    EXPECT_NE(parse({"autostart", "yes"}).usageError, "");

    parsed = parse({"--hidden"});
    EXPECT_EQ(parsed.command.action, Action::Window);
    EXPECT_TRUE(parsed.command.hidden);
    // The flag goes with opening the window, so it cannot stand before another command.
    EXPECT_NE(parse({"--hidden", "status"}).usageError, "");
}

// A status that can be shared: connected and in mode 2. The two umlauts make the name 11 bytes
// long in UTF-8, so its Base64 form in the expected URIs has 16 characters, one of them padding.
DongleStatus broadcasting() {
    DongleStatus status;
    status.connected = true;
    status.audioMode = 2;
    status.broadcastName = "Küche Süd";
    status.broadcastHighQuality = true;
    status.broadcastEncrypt = true;
    return status;
}

// The printed code as pixels: the lines after the blank one, without the
// terminal's colour codes, two rows of pixels to a line.
test::Pixels printedCode(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    // Skips the URI; the next read takes the blank line that must follow it.
    std::getline(lines, line);
    std::getline(lines, line);
    EXPECT_EQ(line, "");
    test::Pixels pixels;
    while (std::getline(lines, line)) {
        std::vector<bool> upper, lower;
        // The loop has no step of its own, because each branch moves on by the width of what it
        // read: a colour sequence, one byte or three.
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b') {
                // A colour sequence runs up to its m and adds no pixel.
                i = line.find('m', i) + 1;
                continue;
            }
            if (line[i] == ' ') {
                upper.push_back(false), lower.push_back(false);
                ++i;
                continue;
            }
            // The block characters take three bytes each in UTF-8. The full block sets both
            // pixels, the half blocks one: a full block, an upper half and a space give 1,1,0
            // above and 1,0,0 below.
            const std::string glyph = line.substr(i, 3);
            i += 3;
            upper.push_back(glyph == "\u2588" || glyph == "\u2580");
            lower.push_back(glyph == "\u2588" || glyph == "\u2584");
        }
        pixels.push_back(upper);
        pixels.push_back(lower);
    }
    return pixels;
}

class CliShareOutputTest : public testing::Test {
  protected:
    // Removing a file that was never written is no error, so a test may end before it decodes
    // anything.
    void TearDown() override { std::filesystem::remove(image); }
    // The process id keeps test processes that run side by side from overwriting each other's
    // image.
    const std::filesystem::path image = std::filesystem::temp_directory_path() /
                                        ("lumvara-cli-share-" + std::to_string(getpid()) + ".pgm");
};

TEST_F(CliShareOutputTest, TheUriAndItsCodeOnTheTerminalAsPrinted) {
    const std::string withoutKey = "BLUETOOTH:UUID:184F;BN:S8O8Y2hlIFPDvGQ=;HQ:1;;";
    // The colour codes may appear only for a terminal, and the code must decode to the same URI
    // either way.
    for (bool terminal : {false, true}) {
        const Outcome outcome = shareOutcome(broadcasting(), std::nullopt, terminal);
        EXPECT_EQ(outcome.status, ExitStatus::Success);
        EXPECT_TRUE(outcome.output.starts_with(withoutKey + "\n\n"));
        EXPECT_EQ(outcome.output.find('\x1b') != std::string::npos, terminal);
        EXPECT_EQ(test::zbarDecode(printedCode(outcome.output), image), withoutKey) << terminal;
        EXPECT_EQ(outcome.message, "The phone will ask for the broadcast key.");
    }
}

TEST_F(CliShareOutputTest, TheKeyReadForWithKeyGoesIn) {
    CliCommand command;
    command.action = Action::ShareBroadcast;
    command.withKey = true;
    // The key travels in the command's text. Its 9 bytes become 12 Base64 characters without
    // padding, in the BC field of the URI.
    command.text = "geheim123";
    const Outcome outcome = shareOutcome(broadcasting(), command);
    const std::string uri = "BLUETOOTH:UUID:184F;BN:S8O8Y2hlIFPDvGQ=;BC:Z2VoZWltMTIz;HQ:1;;";
    EXPECT_TRUE(outcome.output.starts_with(uri + "\n\n"));
    EXPECT_EQ(test::zbarDecode(printedCode(outcome.output), image), uri);
    EXPECT_EQ(outcome.message, "");

    // Seventeen characters are too long for a key, so the whole command is refused instead of
    // cutting it.
    command.text = std::string(17, 'k');
    EXPECT_EQ(shareOutcome(broadcasting(), command).status, ExitStatus::Refused);
    // An empty line is no key: the phone asks.
    command.text.clear();
    EXPECT_EQ(shareOutcome(broadcasting(), command).message,
              "The phone will ask for the broadcast key.");
}

TEST(CliShareRefusalTest, OnlyAConnectedDongleInBroadcastMode) {
    // Starts from a status that can be shared, so the changed mode is the one cause of the
    // refusal.
    DongleStatus status = broadcasting();
    status.audioMode = 0;
    Outcome outcome = shareOutcome(status, std::nullopt, false);
    EXPECT_EQ(outcome.status, ExitStatus::Refused);
    EXPECT_EQ(outcome.message, "The dongle is not in broadcast mode.");
    EXPECT_EQ(outcome.output, "");
    // A default status is neither connected nor in broadcast mode; the message must name the
    // missing dongle, the more basic of the two.
    outcome = shareOutcome(DongleStatus{}, std::nullopt, false);
    EXPECT_EQ(outcome.status, ExitStatus::Refused);
    EXPECT_EQ(outcome.message, "No dongle is connected.");
}

}  // namespace
}  // namespace lumvara
