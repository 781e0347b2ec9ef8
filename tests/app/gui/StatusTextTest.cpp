// The audio box's status texts as the dongle's reports change them: a text
// is laid out again only when its size for the sizers changes, and must then
// stand exactly where a full layout of the box would put it.

#include <wx/panel.h>
#include <wx/stattext.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/app/gui/GuiFixture.hpp"

namespace lumvara {

namespace {

std::string text(const wxRect& rect) {
    return wxString::Format("(%d,%d %dx%d)", rect.x, rect.y, rect.width, rect.height).utf8_string();
}

struct Report {
    std::string name;
    std::function<void(MainFrame&)> send;
    std::function<wxStaticText*(MainFrame&)> shownIn;
};

class StatusTextTest : public GuiFixture {
  protected:
    // Where each status text stands, and the frame's size, before and after
    // the box is laid out again from scratch: a report must leave nothing
    // for that layout to move.
    void expectWhereALayoutPutsIt(const Report& report) {
        wxStaticText* shown = report.shownIn(*frame);
        std::vector<wxRect> before;
        for (wxStaticText* status : statuses())
            before.push_back(status->GetRect());
        const wxSize frameBefore = frame->GetSize();
        frame->audioModeUpperPanel->Layout();
        frame->appPanel->Layout();
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(text(before[i]), text(statuses()[i]->GetRect()))
                << report.name << ": " << statuses()[i]->GetLabel();
        EXPECT_EQ(frameBefore, frame->GetSize()) << report.name;
        EXPECT_GE(shown->GetSize().x, shown->GetBestSize().x) << report.name;
        EXPECT_GE(shown->GetSize().y, shown->GetBestSize().y) << report.name;
    }
    std::vector<wxStaticText*> statuses() const {
        return {frame->dongleStateText, frame->leaStateText, frame->codecInUseText};
    }
};

TEST_F(StatusTextTest, EveryReportLeavesTheTextsWhereAFullLayoutWould) {
    frame->dongleFound({"ttyACM0", dongleFirmwareFrom("1.2.3"), 1});
    settle();
    std::vector<Report> reports;
    // Every state and several codecs in turn, each text after one of
    // another width.
    for (int state = 0; state < 12; ++state)
        reports.push_back({"source state " + std::to_string(state),
                           [state](MainFrame& f) { f.sourceStateInd(state); },
                           [](MainFrame& f) { return f.dongleStateText; }});
    for (int state = 0; state < 7; ++state)
        reports.push_back({"LE audio state " + std::to_string(state),
                           [state](MainFrame& f) { f.leAudioStateInd(state); },
                           [](MainFrame& f) { return f.leaStateText; }});
    for (const std::tuple<int, int, int>& codecReport :
         {std::tuple{0, 0, 0}, {6, 156, 1200}, {1, 40, 48}, {6, 200, 600}, {3, 0, 0}})
        reports.push_back({"codec " + std::to_string(std::get<0>(codecReport)),
                           [codecReport](MainFrame& f) {
                               std::apply(
                                   [&f](int codec, int rssi, int rate) {
                                       f.audioCodecInUseInd(codec, rssi, rate);
                                   },
                                   codecReport);
                           },
                           [](MainFrame& f) { return f.codecInUseText; }});
    reports.push_back({"source state back to idle", [](MainFrame& f) { f.sourceStateInd(1); },
                       [](MainFrame& f) { return f.dongleStateText; }});
    reports.push_back({"unknown source state", [](MainFrame& f) { f.sourceStateInd(99); },
                       [](MainFrame& f) { return f.dongleStateText; }});
    reports.push_back({"dongle gone", [](MainFrame& f) { f.dongleMissing(); },
                       [](MainFrame& f) { return f.codecInUseText; }});
    for (const Report& report : reports) {
        report.send(*frame);
        settle();
        expectWhereALayoutPutsIt(report);
    }
}

}  // namespace

}  // namespace lumvara
