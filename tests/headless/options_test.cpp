// The values a headless run takes from its command line.

#include <gtest/gtest.h>

#include <string>

#include "headless/options.h"

namespace varno::headless {
namespace {

TEST(HeadlessOptions, OnlyTheListedBaudRates)
{
    // Each listed rate must parse to the same number std::stoul reads from its text, so "115200"
    // comes back as 115200.
    for (const char* rate : {"9600", "19200", "38400", "115200"})
        EXPECT_EQ(parseBaudRate(rate).value, std::stoul(rate)) << rate;
    // Near misses are refused rather than trimmed or partly read: a trailing space, the
    // hexadecimal spelling of 9600, a sign, a suffix, or an unlisted rate such as 57600.
    for (const char* rate : {"", "57600", "9600 ", "0x2580", "-9600", "115200x"}) {
        const auto parsed = parseBaudRate(rate);
        EXPECT_FALSE(parsed.value) << rate;
        // Every refusal shares one message that quotes the input as given, so the empty case reads
        // "the rate '' is not one of ...".
        EXPECT_EQ(parsed.error, "the rate '" + std::string(rate) + "' is not one of 9600, 19200, 38400 and 115200");
    }
}

TEST(HeadlessOptions, ATcpServerIsHostColonPort)
{
    const struct {
        const char* text;
        const char* host;
        int port;  // 0: refused
        const char* error;
    } cases[] = {
        {"127.0.0.1:10001", "127.0.0.1", 10001, ""},
        {"gateway.local:1", "gateway.local", 1, ""},
        {"localhost:65535", "localhost", 65535, ""},
        {"127.0.0.1", nullptr, 0, "the server '127.0.0.1' is not HOST:PORT"},
        {":10001", nullptr, 0, "the server ':10001' is not HOST:PORT"},
        {"127.0.0.1:", nullptr, 0, "the port of '127.0.0.1:' is not a number from 1 to 65535"},
        {"127.0.0.1:0", nullptr, 0, "the port of '127.0.0.1:0' is not a number from 1 to 65535"},
        {"127.0.0.1:65536", nullptr, 0, "the port of '127.0.0.1:65536' is not a number from 1 to 65535"},
        {"127.0.0.1:10001x", nullptr, 0, "the port of '127.0.0.1:10001x' is not a number from 1 to 65535"},
        {"127.0.0.1:+1", nullptr, 0, "the port of '127.0.0.1:+1' is not a number from 1 to 65535"},
        {"[::1]:10001", "::1", 10001, ""},
        {"[fe80::1%eth0]:1", nullptr, 0, "the host of '[fe80::1%eth0]:1' is not an IPv6 address"},
        {"[127.0.0.1]:1", nullptr, 0, "the host of '[127.0.0.1]:1' is not an IPv6 address"},
        {"::1:10001", nullptr, 0, "the host of '::1:10001' is an IPv6 address without its brackets: [ADDRESS]:PORT"},
        {"a b:10001", nullptr, 0, "the host of 'a b:10001' is not an IP address or a host name"},
        {"999.1.1.1:10001", nullptr, 0, "the host of '999.1.1.1:10001' is not a valid IPv4 address"},
        {"10.1:10001", nullptr, 0, "the host of '10.1:10001' is not a valid IPv4 address"},
        {"10.0.0.1.:1", nullptr, 0, "the host of '10.0.0.1.:1' is not a valid IPv4 address"},
        {"reader-7.site:1", "reader-7.site", 1, ""},
    };
    // Each row is either accepted with an exact host and port or refused with an exact message; no
    // row checks both.
    for (const auto& c : cases) {
        const auto parsed = parseTcpTarget(c.text);
        // On refused rows only the message is compared; their null host is never read.
        if (c.port == 0) {
            EXPECT_FALSE(parsed.value) << c.text;
            EXPECT_EQ(parsed.error, c.error);
            continue;
        }
        // ASSERT ends the test before parsed.value is dereferenced on failure. A bracketed IPv6
        // host comes back without brackets: "[::1]:10001" gives host "::1", port 10001.
        ASSERT_TRUE(parsed.value) << c.text << ": " << parsed.error;
        EXPECT_EQ(parsed.value->host, c.host);
        EXPECT_EQ(parsed.value->port, c.port);
    }
}

TEST(HeadlessOptions, TheFilterIsTwoBoundsOfSixHexadecimalDigits)
{
    const struct {
        const char* text;
        std::uint32_t low, high;
        // An empty message marks an accepted row; the bounds of refused rows are never read.
        const char* error;  // "" when taken
    } cases[] = {
        {"000000:FFFFFF", 0, 0xFFFFFF, ""},
        {"0a1b2c:0A1B2C", 0x0A1B2C, 0x0A1B2C, ""},
        {"000100:0001ff", 0x100, 0x1FF, ""},
        {"000200:000100", 0, 0, "the filter '000200:000100' has its low bound above its high bound"},
        {"100:200", 0, 0, "the bounds of '100:200' are not six hexadecimal digits each"},
        {"00000G:FFFFFF", 0, 0, "the bounds of '00000G:FFFFFF' are not six hexadecimal digits each"},
        {"0000000:FFFFFF", 0, 0, "the bounds of '0000000:FFFFFF' are not six hexadecimal digits each"},
        {"000000-FFFFFF", 0, 0, "the filter '000000-FFFFFF' is not LO:HI"},
        {"000000:FFFFFF:1", 0, 0, "the bounds of '000000:FFFFFF:1' are not six hexadecimal digits each"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseFilterRange(c.text);
        // The error is compared on every row, so an accepted filter must also leave it empty.
        EXPECT_EQ(parsed.error, c.error) << c.text;
        // Bounds are hexadecimal in either case: "000100:0001ff" gives low 0x100 and high 0x1FF,
        // and equal bounds are accepted.
        if (*c.error == '\0') {
            ASSERT_TRUE(parsed.value) << c.text;
            EXPECT_EQ(parsed.value->low, c.low);
            EXPECT_EQ(parsed.value->high, c.high);
        }
    }
}

TEST(HeadlessOptions, TheSilenceIsWholeSecondsUpToADay)
{
    const struct {
        const char* text;
        // -1 can mark refusal because every accepted value is at least 0; both ends, 0 and 86400,
        // are accepted.
        int seconds;  // -1: refused
    } cases[] = {{"60", 60}, {"0", 0}, {"86400", 86400}, {"86401", -1}, {"-1", -1},
                 {"1.5", -1}, {"", -1},  {"10s", -1},      {"+5", -1}};
    for (const auto& c : cases) {
        const auto parsed = parseSilence(c.text);
        // Fractions, units, signs and the empty text all get the same message as an out-of-range
        // value such as 86401.
        if (c.seconds < 0) {
            EXPECT_FALSE(parsed.value) << c.text;
            EXPECT_EQ(parsed.error, "the silence '" + std::string(c.text) + "' is not a number of seconds from 0 to 86400");
        } else {
            ASSERT_TRUE(parsed.value) << c.text;
            EXPECT_EQ(*parsed.value, c.seconds);
        }
    }
}

}  // namespace
}  // namespace varno::headless
