// The baseline for bench_window: a plain frame of about forty ordinary
// controls on the same wxWidgets libraries as lumvara, without the link,
// the web query, the artwork or the catalogs. With --window-widgets it is a
// frame of the kinds and numbers of widgets lumvara's window has, nested in
// boxes and panels as there, with bitmaps made in memory: what that window
// costs the toolkit, without the program behind it. Prints
// "bench_minimal_window: window shown" on its first idle event after Show,
// like lumvara, and exits when a line "quit" (or the end of input) arrives
// on its standard input. Once shown it sleeps until something happens, as
// lumvara does: its input is a watch in the main loop, not a timer's poll.

#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/hyperlink.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/srchctrl.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/SearchEntry.hpp"
#include "app/gtk/GtkCheckMarks.hpp"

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

wxBitmap filledBitmap(int width, int height) {
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), 0x1c, 0x9c, 0x8c);
    return wxBitmap(image);
}

// lumvara's window, widget for widget: nine panels, eight static boxes,
// three radio buttons, ten static texts, seven switches (a check box and a
// borderless bitmap button with a tooltip; two of them hidden), five buttons
// (one hidden), a search control, a password and a multi-line read-only
// text control, a list box, three hyperlinks (one hidden), a static bitmap
// and the status bar.
class WindowWidgetsFrame : public wxFrame {
  public:
    WindowWidgetsFrame()
        : wxFrame(nullptr, wxID_ANY, "bench_minimal_window"), switchBitmap(filledBitmap(40, 24)) {
        auto* app = new wxPanel(this);
        auto* grid = new wxFlexGridSizer(2, wxSize(4, 2));
        grid->Add(audioModeBox(app), 0, wxEXPAND);
        grid->Add(windowBox(app), 0, wxEXPAND);
        grid->Add(broadcastAndDevices(app), 0, wxEXPAND);
        grid->Add(settingsBox(app), 0, wxEXPAND);
        app->SetSizerAndFit(grid);
        Fit();
        CreateStatusBar(1);
        SetStatusText("Use the dongle on /dev/ttyACM0");
        // lumvara's window is this big at the start, and showing costs by
        // the area.
        SetSize(GetSize().GetWidth() < 930 ? 930 : GetSize().GetWidth(), 560);
    }

  private:
    static wxStaticBoxSizer* box(wxWindow* parent, const wxString& title) {
        return new wxStaticBoxSizer(wxVERTICAL, parent, title);
    }

    void addSwitch(wxWindow* parent, wxSizer* sizer, const wxString& label, bool hidden = false) {
        auto* check = new wxCheckBox(parent, wxID_ANY, label);
        auto* button = new wxBitmapButton(parent, wxID_ANY, switchBitmap, wxDefaultPosition,
                                          wxDefaultSize, wxBORDER_NONE);
        button->SetToolTip("Toggle switch for " + label + " Off");
        sizer->Add(check, 1, wxALIGN_CENTER_VERTICAL);
        sizer->Add(button, 0, wxALIGN_CENTER_VERTICAL);
        if (hidden) {
            sizer->Hide(check);
            sizer->Hide(button);
        }
    }

    wxSizer* audioModeBox(wxWindow* parent) {
        auto* sizer = box(parent, "Audio Mode");
        auto* upper = new wxPanel(sizer->GetStaticBox());
        auto* upperGrid = new wxFlexGridSizer(3, wxSize(0, 0));
        upperGrid->Add(new wxRadioButton(upper, wxID_ANY, "High Quality\n(one-to-one)",
                                         wxDefaultPosition, wxDefaultSize, wxRB_GROUP));
        upperGrid->Add(new wxRadioButton(upper, wxID_ANY, "Gaming\n(one-to-one)"));
        upperGrid->Add(new wxRadioButton(upper, wxID_ANY, "Broadcast"));
        for (const char* title : {"Dongle State", "LE Audio State", "Codec in Use"}) {
            auto* status = box(upper, title);
            status->Add(new wxStaticText(status->GetStaticBox(), wxID_ANY, "Disconnected"));
            upperGrid->Add(status, 0, wxEXPAND | wxALL, 4);
        }
        upper->SetSizer(upperGrid);
        auto* lower = new wxPanel(sizer->GetStaticBox());
        auto* lowerRow = new wxBoxSizer(wxHORIZONTAL);
        addSwitch(lower, lowerRow, "Prefer using LE audio for dual-mode devices");
        lower->SetSizer(lowerRow);
        sizer->Add(upper, 0, wxEXPAND);
        sizer->Add(lower, 0, wxEXPAND);
        return sizer;
    }

    static wxSizer* windowBox(wxWindow* parent) {
        auto* sizer = box(parent, "Window");
        sizer->Add(new wxButton(sizer->GetStaticBox(), wxID_ANY, "Minimize"), 0, wxEXPAND);
        sizer->Add(new wxButton(sizer->GetStaticBox(), wxID_ANY, "Quit App"), 0, wxEXPAND);
        return sizer;
    }

    wxWindow* broadcastAndDevices(wxWindow* parent) {
        auto* column = new wxPanel(parent);
        auto* columnSizer = new wxBoxSizer(wxVERTICAL);
        auto* broadcast = box(column, "LE Broadcast");
        auto* switches = new wxPanel(broadcast->GetStaticBox());
        auto* switchGrid = new wxFlexGridSizer(2, wxSize(0, 0));
        for (const char* label : {"Public broadcast", "Broadcast high-quality music",
                                  "Encrypt broadcast; please set a key first"})
            addSwitch(switches, switchGrid, label);
        switches->SetSizer(switchGrid);
        auto* entries = new wxPanel(broadcast->GetStaticBox());
        auto* entryGrid = new wxFlexGridSizer(2, wxSize(0, 0));
        entryGrid->Add(
            new wxStaticText(entries, wxID_ANY, "Broadcast Name,\nmaximum 30 characters"));
        auto* name = new wxSearchCtrl(entries, wxID_ANY);
        // As lumvara does: either of the entry's icons would load the icon theme.
        lumvara::hideSearchIcons(*name);
        name->SetDescriptiveText("Input a new name of no more than 30 characters");
        entryGrid->Add(name, 0, wxEXPAND);
        entryGrid->AddSpacer(0);
        entryGrid->Add(new wxStaticText(entries, wxID_ANY, "0/30 bytes"));
        entryGrid->Add(
            new wxStaticText(entries, wxID_ANY, "Broadcast Key,\nmaximum 16 characters"));
        auto* key = new wxTextCtrl(entries, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                   wxDefaultSize, wxTE_PASSWORD | wxTE_PROCESS_ENTER);
        key->SetHint("Input a new key then press <ENTER>");
        entryGrid->Add(key, 0, wxEXPAND);
        entryGrid->AddSpacer(0);
        auto* countAndShare = new wxBoxSizer(wxHORIZONTAL);
        countAndShare->Add(new wxStaticText(entries, wxID_ANY, "0/16 bytes"));
        auto* share = new wxButton(entries, wxID_ANY, wxString::FromUTF8("Share\u2026"));
        countAndShare->Add(share);
        share->Hide();
        entryGrid->Add(countAndShare);
        entries->SetSizer(entryGrid);
        broadcast->Add(switches, 0, wxEXPAND);
        broadcast->Add(entries, 0, wxEXPAND);

        auto* devices = box(column, "Most Recently Used Devices");
        auto* buttons = new wxPanel(devices->GetStaticBox());
        auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
        buttonRow->Add(new wxButton(buttons, wxID_ANY, "Add device"));
        buttonRow->AddStretchSpacer();
        buttonRow->Add(new wxButton(buttons, wxID_ANY, "Clear All"));
        buttons->SetSizer(buttonRow);
        auto* list = new wxListBox(devices->GetStaticBox(), wxID_ANY, wxDefaultPosition,
                                   wxDefaultSize, 0, nullptr, wxLB_SINGLE | wxLB_ALWAYS_SB);
        for (const char* item : {"First device", "Second device", "Third device"})
            list->Append(item);
        devices->Add(buttons, 0, wxEXPAND);
        devices->Add(list, 1, wxEXPAND);
        columnSizer->Add(broadcast, 0, wxEXPAND);
        columnSizer->Add(devices, 1, wxEXPAND);
        column->SetSizer(columnSizer);
        return column;
    }

    wxSizer* settingsBox(wxWindow* parent) {
        auto* sizer = box(parent, "Settings");
        auto* settings = new wxPanel(sizer->GetStaticBox());
        auto* settingsGrid = new wxFlexGridSizer(2, wxSize(5, 0));
        addSwitch(settings, settingsGrid, "LED");
        addSwitch(settings, settingsGrid, "aptX Lossless", true);
        addSwitch(settings, settingsGrid, "GATT Client", true);
        settings->SetSizer(settingsGrid);
        auto* version = new wxPanel(sizer->GetStaticBox());
        auto* versionColumn = new wxBoxSizer(wxVERTICAL);
        versionColumn->Add(new wxStaticBitmap(version, wxID_ANY, filledBitmap(210, 48)));
        versionColumn->Add(new wxStaticText(version, wxID_ANY, wxString::FromUTF8("\u00a9 2026")));
        versionColumn->Add(new wxHyperlinkCtrl(version, wxID_ANY, "Third-Party Software Licenses",
                                               "https://example.com/licences"));
        versionColumn->Add(
            new wxHyperlinkCtrl(version, wxID_ANY, "Support Link", "https://example.com/support"));
        versionColumn->Add(new wxStaticText(version, wxID_ANY, "Version 1.1.1"));
        versionColumn->Add(new wxStaticText(version, wxID_ANY, wxEmptyString));
        auto* firmware = new wxHyperlinkCtrl(version, wxID_ANY, "New Firmware is available",
                                             "https://example.com/firmware");
        versionColumn->Add(firmware);
        versionColumn->Hide(firmware);
        version->SetSizer(versionColumn);
        auto* note = new wxTextCtrl(
            sizer->GetStaticBox(), wxID_ANY,
            "Disconnect and reconnect the dongle to activate configuration changes.",
            wxDefaultPosition, wxDefaultSize,
            wxTE_MULTILINE | wxTE_READONLY | wxTE_NO_VSCROLL | wxBORDER_NONE | wxTE_CENTRE);
        sizer->Add(settings, 0, wxEXPAND);
        sizer->Add(version, 0, wxEXPAND);
        sizer->Add(note, 0, wxEXPAND);
        return sizer;
    }

    const wxBitmap switchBitmap;
};

class MinimalApp : public wxApp {
  public:
    bool OnInit() override {
        bool windowWidgets = false;
        for (int i = 1; i < argc; ++i)
            windowWidgets = windowWidgets || argv[i] == "--window-widgets";
        // As lumvara does: a checked radio button would load the theme's SVG.
        if (windowWidgets) lumvara::useCheckMarkPictures();
        frame = windowWidgets ? static_cast<wxFrame*>(new WindowWidgetsFrame) : new MinimalFrame;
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
        // The frame goes on the next idle event, and a watch's callback is
        // no GTK event that would bring one.
        wxWakeUpIdle();
        return G_SOURCE_REMOVE;
    }

    wxFrame* frame = nullptr;
    guint inputWatch = 0;
    std::string pending;
};

}  // namespace

wxIMPLEMENT_APP(MinimalApp);
