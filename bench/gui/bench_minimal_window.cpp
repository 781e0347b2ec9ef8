// The baseline for bench_window: a plain frame of about forty ordinary
// controls on the same wxWidgets libraries as lumvara, without the link,
// the web query, the artwork or the catalogs. Prints
// "bench_minimal_window: window shown" on its first idle event after Show,
// like lumvara, and exits when a line "quit" (or the end of input) arrives
// on its standard input. Once shown it sleeps until something happens, as
// lumvara does: its input is a watch in the main loop, not a timer's poll.

#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

constexpr int ROWS = 10;

class MinimalFrame : public wxFrame {
  public:
    MinimalFrame() : wxFrame(nullptr, wxID_ANY, "bench_minimal_window", wxDefaultPosition) {
        auto* panel = new wxPanel(this);
        auto* grid = new wxFlexGridSizer(4, wxSize(8, 4));
        for (int row = 0; row < ROWS; ++row) {
            const wxString number = wxString::Format("%d", row + 1);
            grid->Add(new wxStaticText(panel, wxID_ANY, "Label " + number));
            grid->Add(new wxButton(panel, wxID_ANY, "Button " + number));
            grid->Add(new wxCheckBox(panel, wxID_ANY, "Option " + number));
            // Nine text controls and the list box make forty controls.
            if (row + 1 < ROWS) grid->Add(new wxTextCtrl(panel, wxID_ANY, "Text " + number));
        }
        auto* list = new wxListBox(panel, wxID_ANY);
        for (const char* item : {"First device", "Second device", "Third device"})
            list->Append(item);
        grid->Add(list, 1, wxEXPAND);
        panel->SetSizerAndFit(grid);
        Fit();
        CreateStatusBar(1);
    }
};

class MinimalApp : public wxApp {
  public:
    bool OnInit() override {
        frame = new MinimalFrame;
        frame->Show();
        Bind(wxEVT_IDLE, &MinimalApp::reportFirstIdle, this);
        return true;
    }
    int OnExit() override {
        if (inputWatch) g_source_remove(inputWatch);
        return wxApp::OnExit();
    }

  private:
    void reportFirstIdle(wxIdleEvent& event) {
        Unbind(wxEVT_IDLE, &MinimalApp::reportFirstIdle, this);
        std::puts("bench_minimal_window: window shown");
        std::fflush(stdout);
        // Added only now, so that nothing of it falls into the start-up.
        inputWatch =
            g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                          &MinimalApp::inputReady, this);
        event.Skip();
    }

    // The end of input counts as "quit".
    static gboolean inputReady(gint fd, GIOCondition, gpointer self) {
        auto* app = static_cast<MinimalApp*>(self);
        char buffer[256];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) app->pending.append(buffer, static_cast<std::size_t>(count));
        if (count > 0 && app->pending.find("quit\n") == std::string::npos) return G_SOURCE_CONTINUE;
        app->inputWatch = 0;
        app->frame->Destroy();
        return G_SOURCE_REMOVE;
    }

    wxFrame* frame = nullptr;
    guint inputWatch = 0;
    std::string pending;
};

}  // namespace

wxIMPLEMENT_APP(MinimalApp);
