// The real application, from its own start-up to its own quit, with the real
// link thread talking to the dongle emulator over a pseudo-terminal: the
// query chain fills the window, a real mouse click reaches the dongle, the
// dongle's own reports and its removal reach the widgets, and the Quit
// button ends the main loop while the link thread runs on. Leaves a
// screenshot of the connected window at LUMVARA_BUILD_DIR/lumvara-window.png.

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/GuiPoster.hpp"
#include "app/LumvaraApp.hpp"
#include "app/MainFrame.hpp"
#include "link/SystemSerial.hpp"
#include "link/VeskInterface.hpp"
#include "tests/e2e/ScenarioDriver.hpp"
#include "tests/e2e/TeeLog.hpp"
#include "tests/support/Eventually.hpp"
#include "tests/support/TemporaryDirectory.hpp"
#if defined(_WIN32)
#include "tests/e2e/RemoteDongle.hpp"
#else
#include "tools/emu/DongleEmulator.hpp"
#endif

using namespace lumvara;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

int programArgc = 0;
char** programArgv = nullptr;

// The toolkit's failed checks during the run, passed on to the
// application's own handler as well.
std::vector<std::string> assertions;
wxAssertHandler_t applicationAssertHandler = nullptr;

void recordAssertion(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& msg) {
    assertions.push_back(cond.utf8_string() + " in " + func.utf8_string() + ": " +
                         msg.utf8_string());
    if (applicationAssertHandler) applicationAssertHandler(file, line, func, cond, msg);
}

// Each connection waits for the firmware web query, bounded at 10 s.
constexpr auto CHAIN_LIMIT = 30s;
constexpr auto QUIT_LIMIT = 3s;

const std::string CHAIN_END = "VeskStateMachine: handleMessage AC";
const std::string LIST_SHOWN = "update paired list len 3";
const wxString NO_DONGLE = "Please insert your Tarnwick dongle";
const std::vector<wxString> DEVICES = {"Aurel Buds", "Studio Desk",
                                       wxString::FromUTF8("J\u00fcrgen's Phone")};

MainFrame* liveFrame() {
    return gui_poster::liveFrame();
}

wxString statusText(MainFrame& frame) {
    return frame.GetStatusBar()->GetStatusText(0);
}

std::vector<wxString> rows(const wxListBox& list) {
    std::vector<wxString> shown;
    for (unsigned row = 0; row < list.GetCount(); ++row)
        shown.push_back(list.GetString(row));
    return shown;
}

// What a step failing on the window reports.
std::string windowState() {
    MainFrame* frame = liveFrame();
    if (!frame) return "no main frame";
    return "status bar \"" + statusText(*frame).utf8_string() + "\", dongle state \"" +
           frame->dongleStateText->GetLabel().utf8_string() + "\", " +
           std::to_string(frame->pairedDeviceListbox->GetCount()) + " devices listed";
}

// A real click through the X server, not an event sent to the widget.
void clickCentreOf(wxWindow& window) {
    const wxRect rect = window.GetScreenRect();
    wxUIActionSimulator input;
    input.MouseMove(rect.x + rect.width / 2, rect.y + rect.height / 2);
    wxYield();
    input.MouseClick();
    wxYield();
}

// The frame as the X server shows it. Without a window manager nothing
// covers it, so the screen's pixels are the frame's own.
wxImage screenshotOf(wxWindow& window) {
    const wxRect rect = window.GetScreenRect();
    wxBitmap bitmap(rect.GetSize(), 24);
    wxMemoryDC memory(bitmap);
    wxScreenDC screen;
    memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    memory.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
}

std::size_t distinctColours(const wxImage& image) {
    std::set<unsigned long> colours;
    const unsigned char* rgb = image.GetData();
    const long pixels = static_cast<long>(image.GetWidth()) * image.GetHeight();
    for (long i = 0; i < pixels; ++i, rgb += 3)
        colours.insert((rgb[0] << 16) | (rgb[1] << 8) | rgb[2]);
    return colours.size();
}

TEST(LumvaraAppOverEmulator, WindowFollowsTheDongleAndQuitsWhileTheLinkRuns) {
#if defined(_WIN32)
    // The emulator runs beside wine and keeps COM9 of the prefix leading to
    // it; the script that starts this test names COM9 as the extra port.
    const std::string link = "COM9";
    TeeLog log;
    RemoteDongle emulator = RemoteDongle::fromEnvironment();
#else
    TemporaryDirectory directory;
    const std::string link = (directory.path / "qnv208").string();
    TeeLog log;
    DongleEmulator emulator(EmulatorOptions{.linkPath = link});
    emulator.start();
    // Read by the link thread on every discovery pass; set before it starts.
    ::setenv("LUMVARA_EXTRA_PORT", link.c_str(), 1);
#endif

    wxApp::SetInstance(new LumvaraApp);
    ASSERT_TRUE(wxEntryStart(programArgc, programArgv)) << "no X display";
    ASSERT_TRUE(wxTheApp->CallOnInit()) << "LumvaraApp::OnInit failed";
    applicationAssertHandler = wxSetAssertHandler(recordAssertion);

    std::size_t replugAt = 0;
    std::chrono::steady_clock::time_point settleFrom;
    bool quitClicked = false;
    ScenarioDriver driver({
        {.name = "the query chain fills the window",
         .limit = CHAIN_LIMIT,
         .done =
             [&] {
                 // The codec is the chain's last report: once the GUI thread
                 // shows it, it has shown all the others (its queue keeps
                 // their order), whatever the link thread has logged.
                 MainFrame* frame = liveFrame();
                 return frame && log.seenSince(0, "LumvaraApp: window shown") &&
                        log.seenSince(0, CHAIN_END) && log.seenSince(0, LIST_SHOWN) &&
                        frame->codecInUseText->GetLabel() != "None";
             },
         .check =
             [&] {
                 MainFrame& frame = *liveFrame();
                 EXPECT_TRUE(statusText(frame).StartsWith("Use Tarnwick dongle on"));
                 EXPECT_TRUE(statusText(frame).EndsWith(link)) << statusText(frame);
                 EXPECT_EQ(rows(*frame.pairedDeviceListbox), DEVICES);
                 EXPECT_EQ(frame.dongleStateText->GetLabel(), "Connected");
                 EXPECT_EQ(frame.codecInUseText->GetLabel(),
                           wxString::FromUTF8("aptX\u2122 Adaptive @ 600Kbps RSSI -60dBm"));
                 EXPECT_TRUE(frame.audioModeHighQualityRadioButton->GetValue());
                 EXPECT_TRUE(frame.audioModeSb->IsEnabled());
             },
         .seen = windowState},
        {.name = "a click on Gaming reaches the dongle",
         .act = [] { clickCentreOf(*liveFrame()->audioModeGamingRadioButton); },
         .done =
             [&] {
                 MainFrame* frame = liveFrame();
                 return frame && emulator.waitForReceived("BC:AM=01", 0ms) &&
                        frame->audioModeGamingRadioButton->GetValue();
             },
         .seen =
             [&] {
                 const auto lines = emulator.receivedLines();
                 return "last line the dongle received: " + (lines.empty() ? "-" : lines.back());
             }},
        {.name = "the dongle's streaming report reaches the state text",
         .act = [&] { emulator.command("st 06"); },
         .done =
             [] {
                 MainFrame* frame = liveFrame();
                 return frame && frame->dongleStateText->GetLabel() == "Audio streaming";
             },
         .seen = windowState},
        {.name = "unplugging asks for the dongle",
         .act = [&] { emulator.command("unplug"); },
         .done =
             [] {
                 MainFrame* frame = liveFrame();
                 return frame && statusText(*frame) == NO_DONGLE &&
                        frame->pairedDeviceListbox->IsEmpty();
             },
         .check = [] { EXPECT_FALSE(liveFrame()->audioModeSb->IsEnabled()); },
         .seen = windowState},
        {.name = "replugging fills the window again",
         .limit = CHAIN_LIMIT,
         .act =
             [&] {
                 replugAt = log.size();
                 emulator.command("replug");
             },
         .done =
             [&] {
                 MainFrame* frame = liveFrame();
                 return frame && log.seenSince(replugAt, CHAIN_END) &&
                        frame->pairedDeviceListbox->GetCount() == DEVICES.size() &&
                        statusText(*frame).StartsWith("Use Tarnwick dongle on");
             },
         .check =
             [] {
                 // The dongle kept what the host set before it went.
                 MainFrame& frame = *liveFrame();
                 EXPECT_TRUE(frame.audioModeGamingRadioButton->GetValue());
                 EXPECT_EQ(frame.dongleStateText->GetLabel(), "Audio streaming");
                 EXPECT_TRUE(frame.audioModeSb->IsEnabled());
             },
         .seen = windowState},
        {.name = "the connected window is painted and saved",
         .act = [&] { settleFrom = std::chrono::steady_clock::now(); },
         // GTK paints on its frame clock; half a second of a quiet loop covers it.
         .done = [&] { return std::chrono::steady_clock::now() - settleFrom > 500ms; },
         .check =
             [] {
                 MainFrame& frame = *liveFrame();
                 const wxImage shot = screenshotOf(frame);
                 EXPECT_EQ(shot.GetSize(), frame.GetSize());
                 // An unpainted or black capture has a handful of colours;
                 // anti-aliased text and the artwork have hundreds.
                 EXPECT_GT(distinctColours(shot), 100u);
                 const wxString path = LUMVARA_BUILD_DIR "/lumvara-window.png";
                 EXPECT_TRUE(shot.SaveFile(path, wxBITMAP_TYPE_PNG)) << path;
             }},
        {.name = "a click on Quit App closes the window",
         .act =
             [&] {
                 quitClicked = true;
                 clickCentreOf(*liveFrame()->quitButton);
             },
         .done = [] { return liveFrame() == nullptr; }},
        // Reached only when the loop keeps running after the window went.
        {.name = "the main loop ends after Quit App",
         .limit = QUIT_LIMIT,
         .done = [] { return false; }},
    });
    driver.start();
    wxTheApp->OnRun();

    if (!driver.failed()) {
        EXPECT_TRUE(quitClicked) << "the main loop ended before the scenario did";
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    for (const std::string& failed : assertions)
        ADD_FAILURE() << "wx assertion " << failed;

    // The application stopped and joined the link thread on its way out, and
    // the port went with it: nothing holds it any more.
    if (quitClicked) {
        std::unique_ptr<SerialPort> port;
        EXPECT_NO_THROW(port = openSystemSerialPort(link, VeskInterface::LINE_SETTINGS))
            << "the port is still held after the application ended";
    }
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    programArgc = argc;
    programArgv = argv;
#if !defined(_WIN32)
    if (!GTEST_FLAG_GET(list_tests)) {
        // The expected texts are English, and the simulated input needs X11.
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", "C.UTF-8", 1);
        ::setenv("GDK_BACKEND", "x11", 1);
    }
#endif
    return RUN_ALL_TESTS();
}
