// What the system serial facility does alike on every platform, Windows
// included: what the extra port accepts, and how a failed open reads.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "link/SerialPort.hpp"
#include "link/VeskInterface.hpp"
#include "tests/support/TemporaryDirectory.hpp"

namespace lumvara {

namespace {

#if defined(_WIN32)
TEST(ExtraPort, TakesOnlyTheNameOfAComPortThatExists) {
    for (std::string name : {"COM250", "COM", "COMX", "COM1234", "com9x", "LPT1", "/dev/pts/0", ""})
        EXPECT_FALSE(extraPortInfo(name)) << name;
}
#else
TEST(ExtraPort, IgnoresWhatIsNotATerminalDevice) {
    TemporaryDirectory directory;
    std::ofstream(directory.path / "plain") << "x\n";
    for (std::string path :
         {(directory.path / "plain").string(), (directory.path / "gone").string(),
          std::string("dev/pts/0"), std::string()}) {
        EXPECT_FALSE(extraPortInfo(path)) << path;
    }
}
#endif

TEST(SystemSerialPort, OpeningAMissingDeviceFailsWithItsPathAndReason) {
#if defined(_WIN32)
    const std::string missingPath = "COM250";
#else
    const std::string missingPath = "/dev/ttyACM9-missing";
#endif
    auto facility = makeSystemSerialFacility(std::nullopt);
    SerialPortInfo missing{"ttyACM9", "", "", missingPath};
    try {
        facility->open(missing, VeskInterface::LINE_SETTINGS);
        FAIL() << "opened a missing device";
    } catch (const SerialError& error) {
        // The text goes into one log line: the system's reason, without its line break.
        const std::string text = error.what();
        const std::string lead = "could not open port " + missingPath + ": ";
        ASSERT_TRUE(text.starts_with(lead)) << text;
        EXPECT_GT(text.size(), lead.size()) << text;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    }
}

}  // namespace

}  // namespace lumvara
