// The RFC 2217 line's Telnet framing: 0xFF data bytes doubled on the way
// out and undoubled on the way in, commands taken out of the data, and
// every split of the received bytes between two reads giving the same
// result; and the names of remote lines.
#include <gtest/gtest.h>

#include "line_remote.h"
#include "telnet.h"

namespace rezuz::telnet {
namespace {

TEST(TelnetEscape, DoublesEveryIacAndNothingElse) {
    struct Case {
        const char* what;
        Bytes data;
        Bytes wire;
    };
    const Case cases[] = {
        {"no 0xFF", {0x01, 0x03, 0x00}, {0x01, 0x03, 0x00}},
        {"a CRC ending in 0xFF",
         {0x64, 0x03, 0x00, 0x00, 0x00, 0x01, 0x8D, 0xFF},
         {0x64, 0x03, 0x00, 0x00, 0x00, 0x01, 0x8D, 0xFF, 0xFF}},
        {"0xFF 0xFF in the data", {0xAA, 0xFF, 0xFF, 0xAA}, {0xAA, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        Bytes wire;
        AppendEscaped(c.data.data(), c.data.size(), wire);
        EXPECT_EQ(wire, c.wire) << c.what;
    }
}

TEST(TelnetEscape, SubnegotiationEscapesItsPayload) {
    // SET-BAUDRATE 65535 holds two 0xFF bytes.
    EXPECT_EQ(Subnegotiation(kComPort, {1, 0x00, 0x00, 0xFF, 0xFF}),
              (Bytes{kIac, kSb, kComPort, 1, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, kIac, kSe}));
}

struct Decoded {
    Bytes data;
    std::vector<Command> commands;
};

Decoded decodeInTwo(const Bytes& wire, std::size_t split) {
    Decoder decoder;
    Decoded out;
    decoder.Feed(wire.data(), split, out.data, out.commands);
    decoder.Feed(wire.data() + split, wire.size() - split, out.data, out.commands);
    return out;
}

// What a server sends: data around an option request and a COM port
// acknowledgement whose value holds 0xFF, a NOP, and a frame with 0xFF in
// its data and CRC.
TEST(TelnetDecoder, EverySplitBetweenTwoReadsGivesTheSameResult) {
    const Bytes wire = {0x01, kIac, kWill, kBinary, 0x02, kIac, kSb,  kComPort, 101,
                        0x00, 0x00, kIac,  kIac,    kIac, kIac, kIac, kSe,      0x03,
                        kIac, 0xF1, 0xAA,  kIac,    kIac, 0x00, 0x8D, kIac,     kIac};
    const Bytes data = {0x01, 0x02, 0x03, 0xAA, 0xFF, 0x00, 0x8D, 0xFF};
    const std::vector<Command> commands = {{kWill, kBinary, {}},
                                           {kSb, kComPort, {101, 0x00, 0x00, 0xFF, 0xFF}}};
    for (std::size_t split = 0; split <= wire.size(); ++split) {
        const Decoded got = decodeInTwo(wire, split);
        EXPECT_EQ(got.data, data) << "split after " << split << " bytes";
        EXPECT_EQ(got.commands, commands) << "split after " << split << " bytes";
    }
}

TEST(TelnetDecoder, EscapedDataComesBackWhole) {
    Bytes data;
    for (int byte = 0; byte < 256; ++byte) {
        data.push_back(static_cast<std::uint8_t>(byte));
        data.push_back(0xFF);
    }
    Bytes wire;
    AppendEscaped(data.data(), data.size(), wire);
    for (std::size_t split : {std::size_t{1}, std::size_t{2}, wire.size() / 2 + 1}) {
        EXPECT_EQ(decodeInTwo(wire, split).data, data) << "split after " << split;
        EXPECT_TRUE(decodeInTwo(wire, split).commands.empty());
    }
}

}  // namespace
}  // namespace rezuz::telnet

namespace rezuz::line::remote {
namespace {

TEST(RemoteLineName, SchemeHostAndPort) {
    struct Case {
        const char* name;
        bool valid;
        LineKind kind;
        const char* host;
        const char* port;
    };
    const Case cases[] = {
        {"tcp://gateway:4001", true, LineKind::RawTcp, "gateway", "4001"},
        {"rfc2217://10.0.0.7:2217", true, LineKind::Rfc2217, "10.0.0.7", "2217"},
        {"rfc2217://[::1]:4001", true, LineKind::Rfc2217, "::1", "4001"},
        {"tcp://gateway", false, {}, "", ""},
        {"tcp://:4001", false, {}, "", ""},
        {"tcp://gateway:0", false, {}, "", ""},
        {"tcp://gateway:65536", false, {}, "", ""},
        {"tcp://gateway:40a1", false, {}, "", ""},
        {"udp://gateway:4001", false, {}, "", ""},
        {"/dev/ttyUSB0", false, {}, "", ""},
    };
    for (const Case& c : cases) {
        const std::optional<Address> address = Parse(c.name);
        ASSERT_EQ(address.has_value(), c.valid) << c.name;
        if (address) {
            EXPECT_EQ(address->kind, c.kind) << c.name;
            EXPECT_EQ(address->host, c.host) << c.name;
            EXPECT_EQ(address->port, c.port) << c.name;
        }
    }
}

}  // namespace
}  // namespace rezuz::line::remote
