// Received lines (without CR LF) through the parser: for each line, the
// message it yields with its fields, "null" for no message, or "error" when
// VeskDecodeError leaves the parser.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/VeskFields.hpp"
#include "protocol/VeskMessages.hpp"
#include "protocol/VeskParser.hpp"
#include "tests/support/LogCapture.hpp"

namespace lumvara {

using namespace std::string_literals;

namespace {

std::string number(const std::optional<int>& value) {
    return value ? std::to_string(*value) : "-";
}

std::string text(const std::optional<std::string>& value) {
    return value ? "'" + *value + "'" : "-";
}

// The message as T when both its header and its class say T.
template <class T>
const T* typed(const VeskMessage& msg) {
    const T* byHeader = msg.as<T>();
    EXPECT_EQ(byHeader, dynamic_cast<const T*>(&msg))
        << "header " << msg.header << " does not match the message's class";
    return byHeader;
}

// Header and fields in one line; an absent field is "-", a text is quoted.
std::string describe(const VeskMessage& msg) {
    std::string out = msg.header;
    if (auto* m = typed<VeskMsgAc>(msg)) {
        out += " codec=" + number(m->codec) + " rssi=" + std::to_string(m->rssi) +
               " rate=" + std::to_string(m->rate);
    } else if (auto* m = typed<VeskMsgAd>(msg)) {
        out += " addr=" + text(m->addr);
    } else if (auto* m = typed<VeskMsgAm>(msg)) {
        out += " mode=" + number(m->mode);
    } else if (auto* m = typed<VeskMsgBe>(msg)) {
        out += " key=" + text(m->key);
    } else if (auto* m = typed<VeskMsgBm>(msg)) {
        out += " mode=" + number(m->mode);
    } else if (auto* m = typed<VeskMsgBn>(msg)) {
        out += " name=" + text(m->name);
    } else if (auto* m = typed<VeskMsgEr>(msg)) {
        out += " error=" + std::to_string(m->error);
    } else if (auto* m = typed<VeskMsgFn>(msg)) {
        out += " index=" + number(m->index) + " btAddress=" + text(m->btAddress) +
               " name=" + text(m->name);
    } else if (auto* m = typed<VeskMsgFt>(msg)) {
        out += " feature=" + number(m->feature);
    } else if (auto* m = typed<VeskMsgLa>(msg)) {
        out += " state=" + number(m->state);
    } else if (auto* m = typed<VeskMsgLf>(msg)) {
        out += " mode=" + number(m->mode);
    } else if (auto* m = typed<VeskMsgMd>(msg)) {
        out += " mode=" + number(m->mode);
    } else if (auto* m = typed<VeskMsgPl>(msg)) {
        out += " index=" + number(m->index) + " addr=" + text(m->addr) + " name=" + text(m->name);
    } else if (auto* m = typed<VeskMsgSt>(msg)) {
        out += " state=" + number(m->state);
    } else if (auto* m = typed<VeskMsgVr>(msg)) {
        out += " verStr=" + text(m->verStr);
    } else if (!typed<VeskMsgOk>(msg) && !typed<VeskMsgUnknown>(msg)) {
        out += " <not a received type>";
    }
    return out;
}

template <class Decode>
std::string outcomeOf(Decode decode) {
    try {
        auto msg = decode();
        if (!msg) return "null";
        EXPECT_FALSE(msg->isSend) << describe(*msg);
        return describe(*msg);
    } catch (const VeskDecodeError&) {
        return "error";
    }
}

std::string parse(std::string_view line) {
    return outcomeOf([line] { return VeskParser().run(line); });
}

struct Case {
    std::string line;
    std::string expected;
};

void expectParsed(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(parse(c.line), c.expected) << "line " << testing::PrintToString(c.line);
    }
}

// The parser prints a line for every listed header; these tests only look at
// what it returns.
// Keeps the parser's lines off standard output.
class ProtocolDecode : public testing::Test {
  protected:
    LogCapture log;
};

TEST_F(ProtocolDecode, LinesShorterThanAHeaderYieldNothing) {
    expectParsed({
        {"", "null"},
        {"O", "null"},
        {"\xFF", "null"},
    });
}

TEST_F(ProtocolDecode, NonAsciiHeaderByteIsAnError) {
    expectParsed({
        {"\x80K", "error"},
        {"O\x80", "error"},
        {"\xFFK=01", "error"},
        {"E\xD2=01", "error"},
        {"\xC3\xA9=01", "error"},  // a valid UTF-8 letter is still not ASCII
    });
}

TEST_F(ProtocolDecode, UnlistedHeadersBecomeUnknown) {
    expectParsed({
        {"BE=01", "~~"},
        {"MD=01", "~~"},
        {"MD=0A", "~~"},  // would not decode, but MD is never decoded
        {"ok", "~~"},
        {"Ok", "~~"},
        {"am=02", "~~"},
        {"ZZ", "~~"},
        {"~~", "~~"},
        {"BC:AM=02", "~~"},  // an echoed host command
        {"CP=01", "~~"},
        {"IQ", "~~"},
        {"ZZ=\xFF\xFE", "~~"},
        {"\0\0=01"s, "~~"},
    });
}

TEST_F(ProtocolDecode, OkIsTheTwoLettersAlone) {
    expectParsed({
        {"OK", "OK"},
        {"OK=", "null"},
        {"OKAY", "null"},
        {"OK=00", "null"},
    });
}

TEST_F(ProtocolDecode, Er) {
    expectParsed({
        {"ER=02", "ER error=2"},
        {"ER=01", "ER error=1"},
        {"ER=99", "ER error=99"},
        {"ER:01", "ER error=1"},  // byte 2 is never examined
        {"ER=2", "null"},
        {"ER=002", "null"},
        {"ER", "null"},
        {"ER=0A", "error"},
        {"ER=a1", "error"},
    });
}

// AM, LF and FT take 5 bytes or more and ignore what follows the two digits;
// BM and LA take exactly 5.
TEST_F(ProtocolDecode, TwoDigitDecimalFields) {
    expectParsed({
        {"AM=02", "AM mode=2"},    {"AM=00", "AM mode=0"},
        {"AM=02xy", "AM mode=2"},  {"AM=01\xFF", "AM mode=1"},
        {"AM:02", "AM mode=2"},    {"AM=2", "null"},
        {"AM=", "null"},           {"AM", "null"},
        {"AM=0A", "error"},

        {"LF=01", "LF mode=1"},    {"LF=00,extra", "LF mode=0"},
        {"LF=1", "null"},          {"LF=0b", "error"},

        {"FT=07", "FT feature=7"}, {"FT=0512", "FT feature=5"},
        {"FT=7", "null"},          {"FT=0F", "error"},

        {"BM=05", "BM mode=5"},    {"BM=07", "BM mode=7"},
        {"BM=050", "null"},        {"BM=5", "null"},
        {"BM=0A", "error"},

        {"LA=05", "LA state=5"},   {"LA=99", "LA state=99"},  // no range check
        {"LA=055", "null"},        {"LA=5", "null"},
        {"LA=0A", "error"},
    });
}

TEST_F(ProtocolDecode, DecimalFieldRejectsEverythingButDigits) {
    expectParsed({
        {"AM=09", "AM mode=9"},
        {"AM=0/", "error"},  // the characters either side of '0'..'9'
        {"AM=0:", "error"},
        {"AM=0 ", "error"},
        {"AM=0a", "error"},
        {"AM=0\xB1", "error"},
        {"AM=\xC3\xA9", "error"},
        {"AM=0\0"s, "error"},
    });
}

TEST_F(ProtocolDecode, St) {
    expectParsed({
        {"ST=04", "ST state=4"},
        {"ST=0A", "ST state=10"},
        {"ST=10", "ST state=16"},
        {"ST=0b", "ST state=11"},
        {"ST=FF", "ST state=255"},
        {"ST=ff", "ST state=255"},
        {"ST 0A", "ST state=10"},
        {"ST=0A0", "null"},
        {"ST=A", "null"},
        {"ST", "null"},
        {"ST=0G", "error"},  // the characters either side of the hex letters
        {"ST=0@", "error"},
        {"ST=0g", "error"},
        {"ST=0`", "error"},
        {"ST=0\xC1", "error"},
    });
}

TEST_F(ProtocolDecode, Ac) {
    expectParsed({
        // 13 bytes: codec 3-4, rssi 6-7, rate 9-12, all hexadecimal.
        {"AC=06,C4,0258", "AC codec=6 rssi=196 rate=600"},
        {"AC=0a,c4,025f", "AC codec=10 rssi=196 rate=607"},
        {"AC=FF,FF,FFFF", "AC codec=255 rssi=255 rate=65535"},
        {"AC=06;C4;0258", "AC codec=6 rssi=196 rate=600"},
        {"AC=06,CG,0258", "error"},
        {"AC=06,C4,02X8", "error"},
        {"AC=0G,C4,0258", "error"},
        // Any other length: the codec alone, as far as the line reaches.
        {"AC=0A", "AC codec=10 rssi=0 rate=0"},
        {"AC=7", "AC codec=7 rssi=0 rate=0"},
        {"AC=06,C4,025", "AC codec=6 rssi=0 rate=0"},
        {"AC=06,C4,02580", "AC codec=6 rssi=0 rate=0"},
        {"AC=06,XX", "AC codec=6 rssi=0 rate=0"},
        {"AC=", "error"},
        {"AC", "error"},
        {"AC=G", "error"},
    });
}

TEST_F(ProtocolDecode, AdAddressIsTwelveRawBytes) {
    expectParsed({
        {"AD=A1B2C3D4E5F6", "AD addr='A1B2C3D4E5F6'"},
        {"AD=\xFF\0\xC3zzzzzzzzz"s, "AD addr='\xFF\0\xC3zzzzzzzzz'"s},
        {"AD=A1B2C3D4E5F", "null"},
        {"AD=A1B2C3D4E5F60", "null"},
        {"AD", "null"},
    });
}

TEST_F(ProtocolDecode, Pl) {
    expectParsed({
        {"PL=03,A1B2C3D4E5F6,X", "PL index=3 addr='A1B2C3D4E5F6' name='X'"},
        {"PL=03,A1B2C3D4E5F6,Aurel Buds", "PL index=3 addr='A1B2C3D4E5F6' name='Aurel Buds'"},
        {"PL=12,A1B2C3D4E5\xFF\xFF,\xFF\xC0",
         "PL index=12 addr='A1B2C3D4E5\xFF\xFF' name='\xFF\xC0'"},
        {"PL=03,A1B2C3D4E5F6,", "null"},
        {"PL=03", "null"},
        {"PL=0A,A1B2C3D4E5F6,X", "error"},
    });
}

TEST_F(ProtocolDecode, FnLengths) {
    expectParsed({
        {"FN=08", "FN index=8 btAddress=- name=-"},
        {"FN=00,A1B2C3D4E5F6", "FN index=0 btAddress='A1B2C3D4E5F6' name='No Name'"},
        {"FN=01,A1B2C3D4E5F6,A", "FN index=1 btAddress='A1B2C3D4E5F6' name='A'"},
        {"FN=00,A1B2C3D4E5F6,Aurel Buds", "FN index=0 btAddress='A1B2C3D4E5F6' name='Aurel Buds'"},
        {"FN=00;A1B2C3D4E5F6;Aurel", "FN index=0 btAddress='A1B2C3D4E5F6' name='Aurel'"},
        {"FN=00,A1B2C3D4E5F6,", "null"},  // 19 bytes: separator without a name
        {"FN=00,A1B2C3D4E5F", "null"},
        {"FN=080", "null"},
        {"FN=8", "null"},
        {"FN", "null"},
    });
}

TEST_F(ProtocolDecode, FnIndexIsDecimalAndAddressIsStrictText) {
    expectParsed({
        {"FN=0A", "error"},
        {"FN=0A,A1B2C3D4E5F6", "error"},
        {"FN=0A,A1B2C3D4E5F6,Aurel", "error"},
        {"FN=00,A1B2C3D4E5\xC3\xA9", "FN index=0 btAddress='A1B2C3D4E5\xC3\xA9' name='No Name'"},
        {"FN=00,A1B2C3D4E5F\xFF", "error"},
        {"FN=00,A1B2C3D4E5F\xFF,Aurel", "error"},
        {"FN=00,A1B2C3D4E5\xE2\x82,Aurel", "error"},
    });
}

// Invalid sequences are dropped from the name and never fail the line.
TEST_F(ProtocolDecode, FnNameIsLenientText) {
    const std::string device = "FN=00,A1B2C3D4E5F6,";
    auto named = [](std::string name) {
        return "FN index=0 btAddress='A1B2C3D4E5F6' name='" + name + "'";
    };
    expectParsed({
        {device + "Caf\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x8E\xA7",
         named("Caf\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x8E\xA7")},
        {device + "\xFF", named("")},  // all invalid: empty, not "No Name"
        {device + "\xFF\xFE\x80", named("")},
        {device + "Caf\xC3\xA9 \xFF Buds", named("Caf\xC3\xA9  Buds")},
        {device + "Buds\xE2\x82", named("Buds")},
        {device + "A\xF0\x9Fz", named("Az")},
        {device + "A\xED\xA0\x80z", named("Az")},
        {device + "A\xC0\xAFz", named("Az")},
        {device + "\xE2\xE2\x82\xAC", named("\xE2\x82\xAC")},  // a bad lead keeps what follows
        {device + "\xC3\xC3\xA9", named("\xC3\xA9")},
    });
}

TEST_F(ProtocolDecode, BnAndVrTakeAnyTextOfAtLeastOneByte) {
    expectParsed({
        {"BN=Lumvara Cast", "BN name='Lumvara Cast'"},
        {"BN=X", "BN name='X'"},
        {"BN:Cast", "BN name='Cast'"},
        {"BN\xFFname", "BN name='name'"},  // byte 2 is not part of the text
        {"BN=", "null"},
        {"BN", "null"},
        {"VR=1.4.2b", "VR verStr='1.4.2b'"},
        {"VR=v\xE2\x82\xAC", "VR verStr='v\xE2\x82\xAC'"},
        {"VR=", "null"},
        {"VR", "null"},
        {"VR=1.4\xC0\x80", "error"},
        {"VR=1.4\xE2\x82", "error"},
    });
}

// The validator behind every strict text field, shown on VR's version text.
TEST_F(ProtocolDecode, StrictTextMustBeValidUtf8) {
    const std::vector<std::string> valid = {
        "Caf\xC3\xA9",       // 2 bytes
        "\xE2\x82\xAC",      // 3 bytes
        "\xF0\x9F\x8E\xA7",  // 4 bytes
        "\xC2\x80",          // U+0080, the first 2-byte character
        "\xE0\xA0\x80",      // U+0800
        "\xED\x9F\xBF",      // U+D7FF, below the surrogates
        "\xEE\x80\x80",      // U+E000, above them
        "\xF0\x90\x80\x80",  // U+10000
        "\xF4\x8F\xBF\xBF",  // U+10FFFF, the last character
        "a\xC3\xA9z\xE2\x82\xAC",
    };
    const std::vector<std::string> invalid = {
        "\xC0\xAF",  // overlong
        "\xC1\xBF",
        "\xE0\x80\xAF",
        "\xE0\x9F\xBF",
        "\xF0\x80\x80\xAF",
        "\xF0\x8F\xBF\xBF",
        "\xED\xA0\x80",  // surrogates
        "\xED\xBF\xBF",
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xF5\x80\x80\x80",
        "\xC3",  // truncated
        "\xE2\x82",
        "\xF0\x9F\x8E",
        "Caf\xC3",
        "\xE2\x82x",
        "\xF0\x9F\x8Ex",
        "\x80",  // continuation without a lead
        "a\xBF",
        "\xFE",
        "\xFF",
    };
    for (const std::string& text : valid) {
        EXPECT_EQ(parse("VR=" + text), "VR verStr='" + text + "'")
            << "text " << testing::PrintToString(text);
    }
    for (const std::string& text : invalid) {
        EXPECT_EQ(parse("VR=" + text), "error") << "text " << testing::PrintToString(text);
    }
}

// A dongle with a broken name must still connect, so the user can rename it:
// each byte that starts no valid sequence reads as U+FFFD, the rest is kept.
TEST_F(ProtocolDecode, BnNameShowsInvalidBytesAsReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {"BN=Caf\xC3\xA9", "BN name='Caf\xC3\xA9'"},
        {"BN=Caf\xE9!", "BN name='Caf" + replacement + "!'"},            // Latin-1
        {"BN=\xC0\xAF", "BN name='" + replacement + replacement + "'"},  // overlong
        {"BN=\xED\xA0\x80", "BN name='" + replacement + replacement + replacement + "'"},
        {"BN=a\xE2\x82", "BN name='a" + replacement + replacement + "'"},  // truncated
        {"BN=\xFF\xF0\x9F\x8E\xA7", "BN name='" + replacement + "\xF0\x9F\x8E\xA7'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.line), c.expected) << "line " << testing::PrintToString(c.line);
}

// BE and MD have decoders that the parser never calls.
TEST_F(ProtocolDecode, BeAndMdDecodersCalledDirectly) {
    const std::vector<Case> be = {
        {"BE=01", "BE key='01'"}, {"BE=00", "BE key='00'"}, {"BE=\xC3\xA9", "BE key='\xC3\xA9'"},
        {"BE=1", "null"},         {"BE=011", "null"},       {"BE=\xFF\xFF", "error"},
    };
    for (const Case& c : be) {
        EXPECT_EQ(outcomeOf([&] { return VeskMsgBe::create_valid_msg(c.line); }), c.expected)
            << "line " << testing::PrintToString(c.line);
    }
    const std::vector<Case> md = {
        {"MD=01", "MD mode=1"},
        {"MD=00zz", "MD mode=0"},
        {"MD=1", "null"},
        {"MD=0A", "error"},
    };
    for (const Case& c : md) {
        EXPECT_EQ(outcomeOf([&] { return VeskMsgMd::create_valid_msg(c.line); }), c.expected)
            << "line " << testing::PrintToString(c.line);
    }
}

TEST(ProtocolParserTable, ListsExactlyTheHeadersTheDongleSends) {
    std::vector<std::string_view> headers;
    for (const auto& [header, decoder] : VeskParser::MSG_HEADERS) {
        headers.push_back(header);
        EXPECT_NE(decoder, nullptr) << header;
    }
    EXPECT_THAT(headers, testing::UnorderedElementsAre("OK", "PL", "AD", "AM", "LA", "ST", "BM",
                                                       "BN", "FN", "ER", "AC", "LF", "VR", "FT"));
}

}  // namespace

}  // namespace lumvara
