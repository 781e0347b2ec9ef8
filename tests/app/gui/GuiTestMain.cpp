// GUI tests run inside a real wx application on an X display (Xvfb in CI).
// Listing the tests needs no display.

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

namespace {

// A failed toolkit check fails the test instead of opening a dialog.
void failOnAssertion(const wxString& file, int line, const wxString&, const wxString& cond,
                     const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str().data(), line) << cond << ": " << msg;
}

class GuiTestApp : public wxApp {
  public:
    bool OnInit() override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    wxApp::SetInstance(new GuiTestApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return 2;
    // Nothing may wait in a dialog for a user who is not there.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxSetAssertHandler(failOnAssertion);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxICOHandler);
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
