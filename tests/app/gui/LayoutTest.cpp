// The window as a person sees it, in every shipped language: each shown
// control inside its parent, over none of its siblings and at least its best
// size, every text whole, and a frame that fits a 1024x600 screen and keeps
// its size over reconnects. ctest runs these at scale 1 and 2 and in the dark
// theme as well.

#include <wx/anybutton.h>
#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/hyperlink.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/srchctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/translation.h>

#include <string>
#include <vector>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif
#ifdef __WXMSW__
// wx's own way in, with winsock2.h before windows.h as the later headers need.
#include <wx/msw/wrapwin.h>
#endif

#include "app/AppPaths.hpp"
#include "protocol/VeskMsgAm.hpp"
#include "tests/app/gui/GuiFixture.hpp"

namespace lumvara {

namespace {

const wxString BUILT_LOCALES = LUMVARA_BUILD_DIR "/locales";
const wxSize ENGLISH_SIZE(930, 560);
const wxSize LARGEST_SIZE(1000, 560);

wxString describe(const wxWindow& window) {
    const wxString label = window.GetLabel().Left(40);
    return wxString(window.GetClassInfo()->GetClassName()) + " '" + label + "'";
}

std::string text(const wxRect& rect) {
    return wxString::Format("(%d,%d %dx%d)", rect.x, rect.y, rect.width, rect.height).utf8_string();
}

// Where a child of `parent` may be. A GTK box has its content below the
// title and reports no border at the other sides, where it draws its line.
wxRect usableArea(const wxWindow& parent) {
    wxSize client = parent.GetClientSize();
    // A frame's client area leaves its status bar out.
    if (const auto* frame = dynamic_cast<const wxFrame*>(&parent); frame && frame->GetStatusBar())
        client.y += frame->GetStatusBar()->GetSize().y;
    if (const auto* box = dynamic_cast<const wxStaticBox*>(&parent)) {
        int top = 0;
        int other = 0;
        box->GetBordersForSizer(&top, &other);
        if (other == 0 && client == box->GetSize()) return {1, 0, client.x - 2, client.y - top - 1};
    }
    return {wxPoint(0, 0), client};
}

// The lines of a read-only text control fit its height.
bool shownWhole(wxTextCtrl& control) {
#ifdef __WXGTK__
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(control.GetHandle()));
    if (!view || !GTK_IS_TEXT_VIEW(view)) return false;
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), &end);
    int y = 0;
    int height = 0;
    gtk_text_view_get_line_yrange(GTK_TEXT_VIEW(view), &end, &y, &height);
    return y + height <= gtk_widget_get_allocated_height(view);
#elif defined(__WXMSW__)
    const auto lines = SendMessage(control.GetHWND(), EM_GETLINECOUNT, 0, 0);
    return lines * control.GetCharHeight() <= control.GetClientSize().y;
#else
    (void)control;
    return true;
#endif
}

void checkChildren(wxWindow& parent, std::vector<std::string>& faults) {
    std::vector<wxWindow*> shown;
    for (wxWindow* child : parent.GetChildren())
        if (child->IsShown() && !child->IsTopLevel()) shown.push_back(child);
    const wxRect area = usableArea(parent);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        wxWindow& child = *shown[i];
        const wxRect rect = child.GetRect();
        const std::string name = describe(child).utf8_string() + " in " +
                                 describe(parent).utf8_string() + " " + text(rect);
        if (!area.Contains(rect)) faults.push_back(name + " outside " + text(area));
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            if (rect.Intersects(shown[j]->GetRect()))
                faults.push_back(name + " over " + describe(*shown[j]).utf8_string() +
                                 text(shown[j]->GetRect()));
        wxSize best = child.GetBestSize();
#ifdef __WXMSW__
        // wx's own search control on Windows gives its edit control a pixel
        // less than that asks for, on purpose: the edit's padding has room.
        if (dynamic_cast<const wxSearchCtrl*>(&parent)) best.y -= 1;
#endif
        if (rect.width < best.x || rect.height < best.y)
            faults.push_back(
                name +
                wxString::Format(" smaller than its best %dx%d", best.x, best.y).utf8_string());
        // A label wrapped onto lines has the height of its lines.
        if (const int lines = 1 + static_cast<int>(child.GetLabel().Freq('\n'));
            lines > 1 && dynamic_cast<wxControl*>(&child) &&
            rect.height < lines * child.GetCharHeight())
            faults.push_back(name +
                             wxString::Format(" lower than its %d lines", lines).utf8_string());
#ifdef __WXMSW__
        // Windows shows a line break in a button's, check box's or radio
        // button's text as a box, unless the control may break its text.
        if ((dynamic_cast<wxAnyButton*>(&child) || dynamic_cast<wxCheckBox*>(&child) ||
             dynamic_cast<wxRadioButton*>(&child)) &&
            child.GetLabel().Contains('\n') &&
            !(::GetWindowLongPtr(child.GetHWND(), GWL_STYLE) & BS_MULTILINE))
            faults.push_back(name + " shows its line break as a box");
#endif
        if (auto* textCtrl = dynamic_cast<wxTextCtrl*>(&child);
            textCtrl && !textCtrl->IsEditable() && !shownWhole(*textCtrl))
            faults.push_back(name + " does not show all its lines");
        checkChildren(child, faults);
    }
}

class LayoutTest : public testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (std::string(GetParam()) != "en") {
            ASSERT_TRUE(openCatalog(BUILT_LOCALES, std::string(GetParam())));
        }
        ON_CALL(commands, isConnected()).WillByDefault(testing::Return(true));
        const wxString dir = LUMVARA_BUILD_DIR;
        frame = new MainFrame(commands, {dir, {picture(dir, "onS"), picture(dir, "offS")}},
                              testVendor());
        frame->Show();
        settle();
    }
    void TearDown() override {
        frame->Destroy();
        settle();
        wxTranslations::Set(nullptr);
    }

    static wxBitmap picture(const wxString& dir, const wxString& name) {
        return wxBitmap(wxImage(wxFileName(dir, name + ".png").GetFullPath(), wxBITMAP_TYPE_PNG));
    }

    // Lets pending events, posted calls and GTK's own idle work (a text
    // view lays out its lines there) run.
    static void settle() {
        for (int round = 0; round < 5; ++round) {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();
            wxYield();
        }
    }

    // A dongle with the longest texts the window shows: the firmware link
    // without the vendor's answer, aptX Adaptive with its signal, a name of
    // all 30 bytes.
    void connect(int mode = audio_modes::HIGH_QUALITY) {
        frame->dongleFound({"ttyACM0", dongleFirmwareFrom("1.2.3"), ++detections});
        frame->latestVersionFound(detections, std::string(LATEST_VERSION_UNAVAILABLE));
        frame->audioModeInd(mode);
        frame->sourceStateInd(10);
        frame->leAudioStateInd(5);
        frame->audioCodecInUseInd(6, 200, 600);
        frame->broadcastNameInd(std::string(30, 'W'));
        frame->pairedDevicesUpdateInd({"Aurel Buds", "Studio Desk", "Car Kit"});
        settle();
    }

    void expectLaidOut(const std::string& state) {
        std::vector<std::string> faults;
        checkChildren(*frame, faults);
        for (const std::string& fault : faults)
            ADD_FAILURE() << GetParam() << ", " << state << ": " << fault;
        const wxSize largest = std::string(GetParam()) == "en" ? ENGLISH_SIZE : LARGEST_SIZE;
        const wxSize size = frame->GetSize();
        const wxSize min = frame->GetMinSize();
        EXPECT_TRUE(size.x <= largest.x && size.y <= largest.y)
            << GetParam() << ", " << state << ": " << size.x << "x" << size.y;
        EXPECT_TRUE(min.x <= largest.x && min.y <= largest.y)
            << GetParam() << ", " << state << ": minimum " << min.x << "x" << min.y;
        // The key's hint is the one that says Enter saves it.
        EXPECT_GE(
            frame->broadcastKeyEntry->GetSize().x,
            frame->broadcastKeyEntry->GetSizeFromText(_("Input a new key then press <ENTER>")).x)
            << GetParam() << ", " << state;
    }

    testing::NiceMock<MockCommands> commands;
    MainFrame* frame = nullptr;
    std::uint64_t detections = 0;
};

TEST_P(LayoutTest, EverythingShownWholeWithoutADongle) {
    frame->enable_settings_widgets(false);
    settle();
    if (std::string(GetParam()) == "en") {
        EXPECT_EQ(frame->GetSize(), ENGLISH_SIZE);
    }
    expectLaidOut("at start");
    connect();
    frame->dongleMissing();
    settle();
    expectLaidOut("without a dongle");
}

TEST_P(LayoutTest, EverythingShownWholeWhileConnected) {
    connect(audio_modes::HIGH_QUALITY);
    expectLaidOut("connected, high quality");
    connect(audio_modes::BROADCAST);
    expectLaidOut("connected, broadcast");
}

TEST_P(LayoutTest, ReconnectsKeepTheFrameAsTheFirstConnectionLeftIt) {
    connect();
    const wxSize size = frame->GetSize();
    const wxSize min = frame->GetMinSize();
    for (int cycle = 1; cycle <= 8; ++cycle) {
        frame->dongleMissing();
        settle();
        connect();
        EXPECT_EQ(frame->GetSize(), size) << GetParam() << ", reconnect " << cycle;
        EXPECT_EQ(frame->GetMinSize(), min) << GetParam() << ", reconnect " << cycle;
    }
    expectLaidOut("after 8 reconnects");
}

INSTANTIATE_TEST_SUITE_P(ShippedLanguages, LayoutTest,
                         testing::Values("en", "de", "fr", "es", "ja", "zh"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// Line breaks go where a reader expects them.
TEST(WrappedTextTest, BreaksAtBlanksRemarksAndBetweenCjkCharacters) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "wrap");
    const int wide = frame->GetTextExtent("Prefer using LE audio").x;
    EXPECT_EQ(wrapped(*frame, "Short", wide), "Short");
    EXPECT_EQ(wrapped(*frame, "Prefer using LE audio (Must be off)", wide),
              "Prefer using LE audio\n(Must be off)");
    for (const wxString& line :
         wxSplit(wrapped(*frame, "one two three four five six seven eight nine ten", wide), '\n'))
        EXPECT_LE(frame->GetTextExtent(line).x, wide) << line;
    // A word wider than the line stays whole.
    EXPECT_EQ(wrapped(*frame, "Unbreakablewordthatiswiderthanthewholeline", wide / 4),
              "Unbreakablewordthatiswiderthanthewholeline");
    const wxString cjk =
        wxString::FromUTF8("\u8bbe\u7f6e\u5e7f\u64ad\u540d\u79f0\u3001\u5bc6\u94a5");
    const int half = frame->GetTextExtent(cjk).x / 2;
    const wxArrayString lines = wxSplit(wrapped(*frame, cjk, half), '\n');
    EXPECT_GE(lines.size(), 2u);
    wxString joined;
    for (const wxString& line : lines)
        joined += line;
    EXPECT_EQ(joined, cjk);
    // No line starts with a closing mark.
    for (const wxString& line : lines) {
        EXPECT_LE(frame->GetTextExtent(line).x, half) << line;
        EXPECT_FALSE(line.StartsWith(wxString::FromUTF8("\u3001"))) << line;
    }
    frame->Destroy();
}

}  // namespace

}  // namespace lumvara
