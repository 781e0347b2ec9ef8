// The broadcast name and key entries: what reaches the dongle, what the counts
// beside them say, and that the key never reaches the log.

#include <wx/srchctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include "tests/app/gui/GuiFixture.hpp"
#include "tests/support/LogCapture.hpp"

namespace lumvara {

namespace {

using testing::_;

// Both counts show this text instead of their byte count while their entry holds a control
// character.
const wxString REFUSED = "Control characters cannot be sent";

// Zero or fewer `times` gives an empty string.
std::string repeat(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i)
        repeated += text;
    return repeated;
}

// The insertion point after the first `characters` characters of `text`,
// in the entry's own units: UTF-16 code units on Windows, characters elsewhere.
long positionAfter(const std::string& text, long characters) {
    // Each step takes one byte and then its UTF-8 continuation bytes, those of the form 10xxxxxx,
    // which the mask 0xC0 reduces to 0x80. For three two-byte characters and an "x", four
    // characters end at byte 7. A count past the end stops at the end of the text.
    std::size_t bytes = 0;
    for (long i = 0; i < characters && bytes < text.size(); ++i) {
        ++bytes;
        while (bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
            ++bytes;
    }
    // The prefix ends between two characters, so it converts as valid UTF-8. The length of the
    // wxString is then in the entry's units: a four-byte character counts 2 where wchar_t has 16
    // bits and 1 where it has 32.
    return static_cast<long>(wxString::FromUTF8(text.substr(0, bytes)).length());
}

// The helpers build the events themselves and hand them to the entry's own handler, which runs
// before ProcessEvent returns. The result can therefore be checked on the next line, without an
// event loop or real keyboard focus.
class BroadcastEntryTest : public GuiFixture {
  protected:
    // What GTK delivers for a keystroke or a paste: the new text, the
    // insertion point after what was inserted, then wxEVT_TEXT.
    template <class Entry>
    static void edit(Entry* entry, const std::string& text,
                     std::optional<long> insertionPoint = {}) {
        // ChangeValue, unlike SetValue, sends no wxEVT_TEXT. The handler so runs once, for the
        // event below, when the insertion point is already in place.
        entry->ChangeValue(wxString::FromUTF8(text));
        // Without a given position the insertion point goes to the end, as after typing or pasting
        // the whole text.
        entry->SetInsertionPoint(insertionPoint.value_or(entry->GetLastPosition()));
        wxCommandEvent event(wxEVT_TEXT, entry->GetId());
        event.SetEventObject(entry);
        event.SetString(entry->GetValue());
        entry->GetEventHandler()->ProcessEvent(event);
    }
    // No wxEVT_TEXT is sent here, so the text is not cut to the limit first. That is how a name
    // that is too long gets as far as the sending code.
    void enterName(const std::string& text) {
        frame->broadcastNameEntry->ChangeValue(wxString::FromUTF8(text));
        pressEnterInName();
    }
    // A wxSearchCtrl tells of Enter with wxEVT_SEARCH, while the plain text control of the key
    // uses wxEVT_TEXT_ENTER.
    void pressEnterInName() {
        wxCommandEvent event(wxEVT_SEARCH, frame->broadcastNameEntry->GetId());
        event.SetEventObject(frame->broadcastNameEntry);
        frame->broadcastNameEntry->GetEventHandler()->ProcessEvent(event);
    }
    void enterKey(const std::string& text) {
        frame->broadcastKeyEntry->ChangeValue(wxString::FromUTF8(text));
        pressEnterInKey();
    }
    void pressEnterInKey() {
        wxCommandEvent event(wxEVT_TEXT_ENTER, frame->broadcastKeyEntry->GetId());
        event.SetEventObject(frame->broadcastKeyEntry);
        frame->broadcastKeyEntry->GetEventHandler()->ProcessEvent(event);
    }
    // Only the event is delivered and the real focus does not move, so a test can repeat it or
    // send it to either entry at will.
    static void loseFocus(wxWindow* entry) {
        wxFocusEvent lost(wxEVT_KILL_FOCUS, entry->GetId());
        lost.SetEventObject(entry);
        entry->GetEventHandler()->ProcessEvent(lost);
    }
    std::string name() const { return frame->broadcastNameEntry->GetValue().utf8_string(); }
    wxString nameCount() const { return frame->broadcastNameCount->GetLabelText(); }
    wxString keyCount() const { return frame->broadcastKeyCount->GetLabelText(); }

    LogCapture log;
};

// wx on GTK keeps the native entry's magnifier whatever ShowSearchButton
// says, and GTK adds a clear icon to an entry that holds text.
TEST_F(BroadcastEntryTest, TheNameEntryShowsNeitherSearchNorClearButton) {
    // The text comes and goes again, because an icon could appear with the text or stay behind
    // after it.
    for (const char* name : {"", "Lumvara Cast", ""}) {
        SCOPED_TRACE(name);
        frame->broadcastNameInd(name);
#ifdef __WXGTK__
        // The primary icon is the one at the start of the entry and the secondary the one at its
        // end. GTK_IMAGE_EMPTY means that none is set.
        GtkEntry* entry = GTK_ENTRY(frame->broadcastNameEntry->GetHandle());
        EXPECT_EQ(gtk_entry_get_icon_storage_type(entry, GTK_ENTRY_ICON_PRIMARY), GTK_IMAGE_EMPTY);
        EXPECT_EQ(gtk_entry_get_icon_storage_type(entry, GTK_ENTRY_ICON_SECONDARY),
                  GTK_IMAGE_EMPTY);
#else
        EXPECT_FALSE(frame->broadcastNameEntry->IsSearchButtonVisible());
        EXPECT_FALSE(frame->broadcastNameEntry->IsCancelButtonVisible());
#endif
    }
}

TEST_F(BroadcastEntryTest, NameIsSentWithinThirtyBytesAndAlwaysLogged) {
    const std::string thirty(30, 'n');
    // A limit counted in characters would let this name through.
    const std::string umlauts = std::string(28, 'n') + "\u00e4\u00f6";  // 30 characters, 32 bytes
    // One call is expected. Once a method has an expectation, a call with any other argument fails
    // the test, so this also proves that the 31-byte, the 32-byte and the empty name are not sent.
    EXPECT_CALL(commands, setBroadcastName(thirty));
    enterName(thirty);
    enterName(thirty + "n");
    enterName(umlauts);
    EXPECT_EQ(name(), umlauts);  // kept, not cleared
    enterName("");
    // All four attempts are logged in order, although one was sent: the log line does not depend
    // on the checks for length and emptiness.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "new broadcast name " + thirty, "new broadcast name " + thirty + "n",
                               "new broadcast name " + umlauts, "new broadcast name "}));
}

TEST_F(BroadcastEntryTest, KeyIsSentWithinSixteenBytesAndNeverLogged) {
    const std::string sixteen = "0123456789abcdef";
    // Eight characters of two bytes fill the 16 bytes exactly, so the limit itself is still
    // allowed.
    const std::string twoByteKey = "\u00e4\u00f6\u00fc\u00df\u00e4\u00f6\u00fc\u00df";
    EXPECT_CALL(commands, setBroadcastKey(sixteen));
    EXPECT_CALL(commands, setBroadcastKey(twoByteKey));
    enterKey(sixteen);
    enterKey(twoByteKey);
    // 17 bytes and, below, no bytes at all: neither matches an expectation, so sending either
    // would fail the test.
    enterKey(sixteen + "x");
    enterKey("");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(BroadcastEntryTest, LosingFocusSendsTheEntriesToo) {
    EXPECT_CALL(commands, setBroadcastName("Lounge"));
    EXPECT_CALL(commands, setBroadcastKey("secret"));
    // ChangeValue raises no event, so the loss of focus alone has to read the entries and send
    // what they hold.
    frame->broadcastNameEntry->ChangeValue("Lounge");
    frame->broadcastKeyEntry->ChangeValue("secret");
    loseFocus(frame->broadcastNameEntry);
    loseFocus(frame->broadcastKeyEntry);
}

TEST_F(BroadcastEntryTest, ReportedNameReplacesTheTextWithoutSending) {
    // Without this expectation an unexpected call would only be reported as uninteresting and the
    // test would still pass.
    EXPECT_CALL(commands, setBroadcastName(_)).Times(0);
    frame->broadcastNameEntry->ChangeValue("half-typed");
    frame->broadcastNameInd("K\u00fcche");
    EXPECT_EQ(name(), "K\u00fcche");
    EXPECT_EQ(nameCount(), "6/30 bytes");
}

TEST_F(BroadcastEntryTest, ControlCharactersAreRefusedWithTheReasonAndLoggedEscaped) {
    EXPECT_CALL(commands, setBroadcastName(_)).Times(0);
    EXPECT_CALL(commands, setBroadcastKey(_)).Times(0);
    const std::pair<std::string, std::string> cases[] = {
#ifdef __WXMSW__
        // A Windows edit control gives a line break back as LF alone.
        {"x\nBC:CP", "x\\nBC:CP"},
#else
        {"x\r\nBC:CP", "x\\r\\nBC:CP"},
#endif
        {"tab\there", "tab\\there"},
        {"esc\x1b[2J", "esc\\x1B[2J"},
        {"unit\x1f"
         "sep",
         "unit\\x1Fsep"},
        {"del\x7f", "del\\x7F"},
        // Line ends to a terminal or a text view, though not to the dongle.
        {"nel\xC2\x85", "nel\\u0085"},
        {"ls\xE2\x80\xA8ps\xE2\x80\xA9", "ls\\u2028ps\\u2029"},
        {"back\\slash\n", "back\\\\slash\\n"},
    };
    for (const auto& [text, logged] : cases) {
        // Drops the lines of the case before, so that the count of two below belongs to this text
        // alone.
        log.clear();
        edit(frame->broadcastNameEntry, text);
        EXPECT_EQ(name(), text);  // shown as typed, with the reason beside it
        EXPECT_EQ(nameCount(), REFUSED) << logged;
        pressEnterInName();
        loseFocus(frame->broadcastNameEntry);
        // Enter and the loss of focus each ran the handler, and each logged the escaped name
        // without sending it.
        EXPECT_EQ(log.lines(), std::vector<std::string>(2, "new broadcast name " + logged));

        // The name of the same case is in the log by now. The leading "k" makes the key differ
        // from it, so that a match below can come from the key alone.
        const std::string key = "k" + text;
        edit(frame->broadcastKeyEntry, key);
        EXPECT_EQ(keyCount(), REFUSED) << logged;
        pressEnterInKey();
        loseFocus(frame->broadcastKeyEntry);
        // Both forms are looked for, since the key could reach the log escaped or raw.
        EXPECT_FALSE(log.mentions("k" + logged) || log.mentions(key));
    }
}

TEST_F(BroadcastEntryTest, ClearingTheControlCharactersBringsBackTheCountAndTheSend) {
    EXPECT_CALL(commands, setBroadcastName("x"));
    EXPECT_CALL(commands, setBroadcastKey("k"));
    edit(frame->broadcastNameEntry, "x\r\n");
    edit(frame->broadcastKeyEntry, "k\n");
    // The refused texts are not sent here. A refusal must not count as a send either, or the
    // corrected texts could be held back below.
    loseFocus(frame->broadcastNameEntry);
    loseFocus(frame->broadcastKeyEntry);
    edit(frame->broadcastNameEntry, "x");
    edit(frame->broadcastKeyEntry, "k");
    EXPECT_EQ(nameCount(), "1/30 bytes");
    EXPECT_EQ(keyCount(), "1/16 bytes");
    loseFocus(frame->broadcastNameEntry);
    loseFocus(frame->broadcastKeyEntry);
}

TEST_F(BroadcastEntryTest, CountsShowBytesNotCharacters) {
    EXPECT_EQ(nameCount(), "0/30 bytes");
    EXPECT_EQ(keyCount(), "0/16 bytes");
    const std::pair<std::string, const char*> names[] = {
        {"Lounge", "6/30 bytes"},     {"K\u00fcche", "6/30 bytes"}, {"\u653e\u9001", "6/30 bytes"},
        {"\U0001f3b5", "4/30 bytes"}, {"", "0/30 bytes"},
    };
    for (const auto& [text, count] : names) {
        edit(frame->broadcastNameEntry, text);
        EXPECT_EQ(nameCount(), count) << text;
    }
    const std::pair<std::string, const char*> keys[] = {
        {"secret", "6/16 bytes"},
        {"\u00e4", "2/16 bytes"},
        {"\u00e4\u00f6\u00fc\u00df\u00e4\u00f6\u00fc\u00df", "16/16 bytes"},
    };
    for (const auto& [text, count] : keys) {
        edit(frame->broadcastKeyEntry, text);
        EXPECT_EQ(keyCount(), count);
    }
}

// What an edit brings in is cut to the bytes left, in whole characters; the
// text that was there stays.
TEST_F(BroadcastEntryTest, AnEditPastTheLimitIsCutAtACharacterBoundary) {
    // Cutting happens while the text is edited, and an edit by itself sends nothing.
    EXPECT_CALL(commands, setBroadcastName(_)).Times(0);
    EXPECT_CALL(commands, setBroadcastKey(_)).Times(0);
    // `before` is entered first, as the text that the edit must leave alone. Both insertion points
    // count characters and are converted with positionAfter, so that one table serves every
    // platform.
    struct Case {
        const char* what;
        bool key;
        std::string before;
        std::string text;  // as the edit leaves it, the insertion point after what came in
        long insertionPoint;
        std::string kept;
        long keptInsertionPoint;
        const char* count;
    };
    const std::string thirty(30, 'n');
    const Case cases[] = {
        {"a German name of 28 characters, 33 bytes, pasted", false, "",
         "\u00dcbertragung f\u00fcr Gr\u00f6\u00dfenwahn \u00e4", 28,
         "\u00dcbertragung f\u00fcr Gr\u00f6\u00dfenwahn", 26, "30/30 bytes"},
        {"the 30th byte inside a character", false, "",
         "Gr\u00f6\u00dfere \u00dcbertragung f\u00fcr K\u00f6ch", 28,
         "Gr\u00f6\u00dfere \u00dcbertragung f\u00fcr K", 25, "29/30 bytes"},
        {"three-byte characters", false, "", repeat("\u653e", 11), 11, repeat("\u653e", 10), 10,
         "30/30 bytes"},
        // GTK moves the insertion point past a typed character only after
        // telling of the change: the cut does not rely on it.
        {"a character typed into a full name", false, thirty, "nnnnnX" + std::string(25, 'n'), 5,
         thirty, 5, "30/30 bytes"},
        {"a paste into the middle", false, "0123456789", "01234ABCDEFGHIJKLMNOPQRSTUVWXYZ56789", 31,
         "01234ABCDEFGHIJKLMNOPQRST56789", 25, "30/30 bytes"},
        {"a character typed into a full name of two-byte characters", false, repeat("\u00e4", 15),
         repeat("\u00e4", 3) + "x" + repeat("\u00e4", 12), 4, repeat("\u00e4", 15), 3,
         "30/30 bytes"},
        {"a key of four-byte characters", true, "",
         "\U0001f3b5\U0001f3b5\U0001f3b5\U0001f3b5\U0001f3b5", 5,
         "\U0001f3b5\U0001f3b5\U0001f3b5\U0001f3b5", 4, "16/16 bytes"},
        {"a key cut inside a character", true, "", "0123456789abcde\u00e9", 16, "0123456789abcde",
         15, "15/16 bytes"},
    };
    for (const Case& c : cases) {
        // The two entries have different classes, so both are cast to the base that offers their
        // value and insertion point.
        wxTextEntryBase* entry = c.key ? static_cast<wxTextEntryBase*>(frame->broadcastKeyEntry)
                                       : static_cast<wxTextEntryBase*>(frame->broadcastNameEntry);
        const long insertionPoint = positionAfter(c.text, c.insertionPoint);
        // wxTextEntryBase is no window and has no id or event handler, which edit() needs, so each
        // entry is passed with its own type.
        if (c.key) {
            // This also replaces what the previous case left in the entry, so that it does not
            // count as text that was there.
            edit(frame->broadcastKeyEntry, c.before);
            edit(frame->broadcastKeyEntry, c.text, insertionPoint);
        } else {
            edit(frame->broadcastNameEntry, c.before);
            edit(frame->broadcastNameEntry, c.text, insertionPoint);
        }
        EXPECT_EQ(entry->GetValue().utf8_string(), c.kept) << c.what;
        // The insertion point belongs behind what was kept of the insertion, not at the end of the
        // text.
        EXPECT_EQ(entry->GetInsertionPoint(), positionAfter(c.kept, c.keptInsertionPoint))
            << c.what;
        EXPECT_EQ(c.key ? keyCount() : nameCount(), c.count) << c.what;
    }
}

TEST_F(BroadcastEntryTest, TheCutNameIsSent) {
    EXPECT_CALL(commands, setBroadcastName("\u00dcbertragung f\u00fcr Gr\u00f6\u00dfenwahn"));
    edit(frame->broadcastNameEntry, "\u00dcbertragung f\u00fcr Gr\u00f6\u00dfenwahn \u00e4");
    pressEnterInName();
}

TEST_F(BroadcastEntryTest, TheNameIsSentOnlyWhenItDiffersFromTheLastSentOrReported) {
    // The order matters: "Lounge" has to go out before "Kitchen" and once more after it.
    testing::InSequence order;
    EXPECT_CALL(commands, setBroadcastName("Lounge"));
    EXPECT_CALL(commands, setBroadcastName("Kitchen"));
    EXPECT_CALL(commands, setBroadcastName("Lounge"));

    edit(frame->broadcastNameEntry, "Lounge");
    // Enter sends the name. The two losses of focus that follow find it already sent.
    pressEnterInName();
    loseFocus(frame->broadcastNameEntry);
    loseFocus(frame->broadcastNameEntry);

    frame->broadcastNameInd("Hall");  // what the dongle holds now
    // The entry now shows the reported "Hall", so leaving it sends nothing.
    loseFocus(frame->broadcastNameEntry);
    edit(frame->broadcastNameEntry, "Kitchen");
    loseFocus(frame->broadcastNameEntry);

    frame->broadcastNameInd("Lounge");  // a report of the same name
    edit(frame->broadcastNameEntry, "Lounge");
    loseFocus(frame->broadcastNameEntry);
    // This report takes the place of "Lounge" as the name to compare with, so "Lounge" counts as
    // new again and is sent.
    frame->broadcastNameInd("Hall");
    edit(frame->broadcastNameEntry, "Lounge");  // the name sent two names ago
    loseFocus(frame->broadcastNameEntry);
    // Every run of the handler is logged, sent or not.
    EXPECT_EQ(log.lines().size(), 7u);
}

TEST_F(BroadcastEntryTest, TheKeyIsSentOncePerDongleAndNeverLogged) {
    testing::InSequence order;
    EXPECT_CALL(commands, setBroadcastKey("secret"));
    // Once before the reset and once after it. The repeated events in between must not add a call.
    EXPECT_CALL(commands, setBroadcastKey("hidden")).Times(2);

    edit(frame->broadcastKeyEntry, "secret");
    pressEnterInKey();
    loseFocus(frame->broadcastKeyEntry);
    pressEnterInKey();
    edit(frame->broadcastKeyEntry, "hidden");
    loseFocus(frame->broadcastKeyEntry);
    loseFocus(frame->broadcastKeyEntry);
    // The reset forgets which key was sent but leaves the text, so the next loss of focus sends
    // "hidden" again.
    frame->resetBroadcastEntries();
    // The entry keeps the key: the next dongle gets the one the user gave.
    EXPECT_EQ(frame->broadcastKeyEntry->GetValue(), "hidden");
    loseFocus(frame->broadcastKeyEntry);
    loseFocus(frame->broadcastKeyEntry);
    EXPECT_FALSE(log.mentions("secret") || log.mentions("hidden"));
}

// A key given while the dongle's state is still being read is not sent, and
// so not remembered as sent: the same key goes out once the dongle is ready.
TEST_F(BroadcastEntryTest, AKeyGivenBeforeTheDongleIsReadyGoesOutWhenItIs) {
    // Three Enters make two calls. The first is made although isConnected() says false, but is not
    // remembered; the second repeats it, and the third is held back.
    EXPECT_CALL(commands, setBroadcastKey("secret")).Times(2);
    ON_CALL(commands, isConnected()).WillByDefault(testing::Return(false));
    edit(frame->broadcastKeyEntry, "secret");
    pressEnterInKey();
    // The newer ON_CALL takes precedence over the one above, so the dongle counts as ready from
    // here on.
    ON_CALL(commands, isConnected()).WillByDefault(testing::Return(true));
    pressEnterInKey();
    pressEnterInKey();
}

TEST_F(BroadcastEntryTest, ResetForgetsTheNameAndEmptiesItsEntry) {
    // The sends are the first loss of focus and the last one. The one in the middle follows a
    // report of the same name.
    EXPECT_CALL(commands, setBroadcastName("Lounge")).Times(2);
    edit(frame->broadcastNameEntry, "Lounge");
    loseFocus(frame->broadcastNameEntry);
    frame->resetBroadcastEntries();
    EXPECT_EQ(name(), "");
    EXPECT_EQ(nameCount(), "0/30 bytes");
    frame->resetBroadcastEntries();  // again, as every second without a dongle
    EXPECT_EQ(nameCount(), "0/30 bytes");

    frame->broadcastNameInd("Lounge");
    loseFocus(frame->broadcastNameEntry);  // reported: not sent
    // The reset must forget a reported name as well as a sent one. Otherwise the "Lounge" entered
    // next would equal the report and stay unsent.
    frame->resetBroadcastEntries();
    edit(frame->broadcastNameEntry, "Lounge");
    loseFocus(frame->broadcastNameEntry);
}

}  // namespace

}  // namespace lumvara
