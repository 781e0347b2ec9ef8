// The exact bytes of the lines the messages build, and the values that host
// commands keep.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "protocol/VeskMessages.hpp"

namespace lumvara {

namespace {

using Line = std::pair<std::shared_ptr<const VeskMessage>, std::string>;

// Takes the expected isSend from the "BC:" prefix of the expected line, so a row states the
// direction once and a message whose flag and bytes disagree fails. Both checks are EXPECT, so one
// wrong row does not hide the rows after it.
void expectLines(const std::vector<Line>& lines) {
    for (const auto& [msg, bytes] : lines) {
        EXPECT_EQ(msg->bytes, bytes) << "header " << msg->header;
        EXPECT_EQ(msg->isSend, bytes.starts_with("BC:")) << testing::PrintToString(bytes);
    }
}

// Returns each message as a pointer to the base class, so that rows of different types fit into
// one list of Line. The arguments reach the constructor unchanged, and a row can leave a value
// out.
template <class T, class... Args>
std::shared_ptr<const VeskMessage> make(Args&&... args) {
    return std::make_shared<const T>(std::forward<Args>(args)...);
}

TEST(ProtocolEncode, BaseLineRule) {
    // The "=" depends on whether a payload was given, not on whether it has any bytes: "BN" with
    // "" gives BC:BN=, while "AM" without a payload gives BC:AM.
    expectLines({
        {make<VeskMessage>(false, "OK"), "OK\r\n"},
        {make<VeskMessage>(true, "AM"), "BC:AM\r\n"},
        {make<VeskMessage>(true, "AM", "02"), "BC:AM=02\r\n"},
        {make<VeskMessage>(true, "BN", ""), "BC:BN=\r\n"},
        {make<VeskMessage>(false, "ER", "01"), "ER=01\r\n"},
        // Nothing in a payload is escaped.
        {make<VeskMessage>(true, "BN", "a=b,"), "BC:BN=a=b,\r\n"},
        // A received line is kept as it came.
        {make<VeskMessage>(false, "BN", "a\tb"), "BN=a\tb\r\n"},
    });
}

// A control character in a command's payload could end the line early and
// start a second command ("x" CR LF "BC:CP" clears the device list); NEL and
// the separators end a line for whatever shows the name later.
TEST(ProtocolEncode, CommandPayloadsRefuseControlCharacters) {
    // The text with the NUL needs its length of 3, because a plain literal would end at the NUL
    // and leave "a". The CSI text is split into two literals since a hex escape takes in the hex
    // digits that follow, so the 2 would become part of the byte.
    for (const std::string& payload :
         std::vector<std::string>{"x\r\nBC:CP", "a\nb", std::string("a\0b", 3), "\x1F", "tab\there",
                                  "del\x7F", "nel\xC2\x85", "\xC2\x80",
                                  "csi\xC2\x9B"
                                  "2J",
                                  "ls\xE2\x80\xA8", "ps\xE2\x80\xA9"}) {
        // The constructor itself throws, so no command object with such a payload comes into
        // being.
        EXPECT_THROW(VeskMsgBn(true, payload), std::invalid_argument)
            << testing::PrintToString(payload);
        EXPECT_THROW(VeskMsgBe(true, payload), std::invalid_argument)
            << testing::PrintToString(payload);
    }
    // The neighbours of the refused characters are ordinary text.
    EXPECT_NO_THROW(VeskMsgBn(true, "Caf\xC3\xA9 ~ \xC2\xA0\xE2\x80\xA7\xE2\x80\xAA"));
}

TEST(ProtocolEncode, QueriesCarryNoPayload) {
    expectLines({
        {make<VeskMsgVr>(true), "BC:VR\r\n"},
        {make<VeskMsgAm>(true), "BC:AM\r\n"},
        {make<VeskMsgSt>(true), "BC:ST\r\n"},
        {make<VeskMsgLa>(true), "BC:LA\r\n"},
        {make<VeskMsgLf>(true), "BC:LF\r\n"},
        {make<VeskMsgBm>(true), "BC:BM\r\n"},
        {make<VeskMsgBn>(true), "BC:BN\r\n"},
        {make<VeskMsgFn>(true), "BC:FN\r\n"},
        {make<VeskMsgFt>(true), "BC:FT\r\n"},
        {make<VeskMsgAc>(true), "BC:AC\r\n"},
    });
}

// Numbers go out as "%02X"; zero is a value, not an absent one.
TEST(ProtocolEncode, NumbersAreTwoDigitUpperCaseHex) {
    // Two digits is the least width, not the most: 171 is 10 * 16 + 11 and gives AB, while 256
    // grows to 100. Received AM, LF, BM and FT fields are read as decimal; the rows for those
    // types stay below ten, where both notations agree.
    expectLines({
        {make<VeskMsgAm>(true, 2), "BC:AM=02\r\n"},
        {make<VeskMsgAm>(true, 0), "BC:AM=00\r\n"},
        {make<VeskMsgLf>(true, 1), "BC:LF=01\r\n"},
        {make<VeskMsgLf>(true, 0), "BC:LF=00\r\n"},
        {make<VeskMsgBm>(true, 5), "BC:BM=05\r\n"},
        {make<VeskMsgFt>(true, 7), "BC:FT=07\r\n"},
        {make<VeskMsgFt>(true, 0), "BC:FT=00\r\n"},
        {make<VeskMsgMd>(true, 1), "BC:MD=01\r\n"},
        {make<VeskMsgCp>(3), "BC:CP=03\r\n"},
        {make<VeskMsgCp>(0), "BC:CP=00\r\n"},
        {make<VeskMsgTc>(10), "BC:TC=0A\r\n"},
        {make<VeskMsgTc>(171), "BC:TC=AB\r\n"},
        {make<VeskMsgTc>(255), "BC:TC=FF\r\n"},
        {make<VeskMsgTc>(256), "BC:TC=100\r\n"},
        {make<VeskMsgTc>(4096), "BC:TC=1000\r\n"},
        {make<VeskMsgCt>(10), "BC:CT=0A\r\n"},
    });
}

TEST(ProtocolEncode, TextsAreTheirUtf8Bytes) {
    expectLines({
        {make<VeskMsgBn>(true, "Lumvara Cast"), "BC:BN=Lumvara Cast\r\n"},
        {make<VeskMsgBn>(true, ""), "BC:BN=\r\n"},
        {make<VeskMsgBn>(true, "Caf\xC3\xA9 \xE2\x82\xAC"), "BC:BN=Caf\xC3\xA9 \xE2\x82\xAC\r\n"},
        {make<VeskMsgBe>(true, "k3y=,#1"), "BC:BE=k3y=,#1\r\n"},
        {make<VeskMsgBe>(true), "BC:BE\r\n"},
    });
}

TEST(ProtocolEncode, ActionsAndCommandOnlyTypes) {
    // VeskMsgCp() must stay distinct from VeskMsgCp(0): BC:CP clears the device list, while
    // BC:CP=00 carries a value.
    expectLines({
        {make<VeskMsgCp>(), "BC:CP\r\n"},
        {make<VeskMsgIq>(), "BC:IQ\r\n"},
        {make<VeskMsgTc>(), "BC:TC\r\n"},
        {make<VeskMsgCt>(), "BC:CT\r\n"},
        {make<VeskMsgDc>(), "BC:DC\r\n"},
        {make<VeskMsgFd>(), "BC:FD\r\n"},
        {make<VeskMsgMd>(true), "BC:MD\r\n"},
        {make<VeskMsgAd>(true), "BC:AD\r\n"},
        {make<VeskMsgPl>(true), "BC:PL\r\n"},
    });
}

TEST(ProtocolEncode, GenericMessages) {
    // ER is written the way the decoder reads it: ER=12 comes back as 12, while a hex 0C would be
    // rejected there.
    expectLines({
        {make<VeskMsgOk>(false), "OK\r\n"},
        {make<VeskMsgOk>(true), "BC:OK\r\n"},
        {make<VeskMsgEr>(false, 1), "ER=01\r\n"},
        {make<VeskMsgEr>(true, 2), "BC:ER=02\r\n"},
        {make<VeskMsgEr>(false, 0), "ER=00\r\n"},
        {make<VeskMsgEr>(false, 12), "ER=12\r\n"},  // decimal, unlike the other numbers
        {make<VeskMsgUnknown>(false), "~~\r\n"},
    });
}

// The state machine reads a command's value back from its last command.
TEST(ProtocolEncode, HostCommandsKeepTheirValues) {
    // Zero and the empty text must stay apart from nullopt. An empty optional equals neither 0 nor
    // "", so these lines also show that the value is present.
    EXPECT_EQ(VeskMsgFt(true, 7).feature, 7);
    EXPECT_EQ(VeskMsgAm(true, 0).mode, 0);
    EXPECT_EQ(VeskMsgAm(true).mode, std::nullopt);
    EXPECT_EQ(VeskMsgBm(true, 6).mode, 6);
    EXPECT_EQ(VeskMsgLf(true, 1).mode, 1);
    EXPECT_EQ(VeskMsgBn(true, "").name, "");
    EXPECT_EQ(VeskMsgBn(true).name, std::nullopt);
    EXPECT_EQ(VeskMsgBe(true, "key").key, "key");
    EXPECT_EQ(VeskMsgVr(false, "1.4.2b").verStr, "1.4.2b");
    // rssi and rate are plain numbers with no absent state, so their 0 does not tell a query from
    // a measured zero; codec does.
    const VeskMsgAc query(true);
    EXPECT_EQ(query.codec, std::nullopt);
    EXPECT_EQ(query.rssi, 0);
    EXPECT_EQ(query.rate, 0);
}

TEST(ProtocolEncode, FnNameDefaultsOnlyForADevice) {
    const VeskMsgFn query(true);
    EXPECT_EQ(query.index, std::nullopt);
    EXPECT_EQ(query.btAddress, std::nullopt);
    EXPECT_EQ(query.name, std::nullopt);

    // Without an address there is no device, so the name stays absent even when one is passed.
    EXPECT_EQ(VeskMsgFn(false, 8).name, std::nullopt);
    EXPECT_EQ(VeskMsgFn(false, 8, std::nullopt, "ignored").name, std::nullopt);
    // "No Name" stands in for an absent name, not for an empty one. A received name made up of
    // invalid bytes alone relies on this: it decodes to "".
    EXPECT_EQ(VeskMsgFn(false, 0, "A1B2C3D4E5F6").name, "No Name");
    EXPECT_EQ(VeskMsgFn(false, 0, "A1B2C3D4E5F6", "").name, "");
    EXPECT_EQ(VeskMsgFn(false, 0, "A1B2C3D4E5F6", "Buds").name, "Buds");
}

}  // namespace

}  // namespace lumvara
