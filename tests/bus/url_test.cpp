// Broker URLs and reader names as the operator writes them: a table of good
// ones with what they mean, and of bad ones with the reason given.

#include <gtest/gtest.h>

#include "bus/url.h"

namespace varno::bus {
namespace {

// Checks parseBrokerUrl and parseReaderUrl against two tables, and each row's reader flag picks
// which parser reads its text. A ParsedUrl carries either a value with tls, host, port and name,
// or an error message. Good rows must give a value whose parts match the row. Bad rows must give
// no value and an error that holds the row's reason. The last test covers name checks and the
// frames and status topics built from a reader name.
struct Good {
    const char* text;
    bool reader;  // parsed as a subscriber's URL
    bool tls;
    const char* host;
    // Taken from the URL, or else the scheme's default, as the rows show: 1883 for mqtt and 8883
    // for mqtts.
    std::uint16_t port;
    // Empty for broker URLs; for a reader URL, the path after the host.
    const char* name;
};

TEST(BrokerUrl, GoodUrlsGiveTheirParts)
{
    const Good cases[] = {
        {"mqtt://127.0.0.1", false, false, "127.0.0.1", 1883, ""},
        {"mqtt://127.0.0.1/", false, false, "127.0.0.1", 1883, ""},
        {"mqtt://broker.site:1884", false, false, "broker.site", 1884, ""},
        {"mqtts://broker.site", false, true, "broker.site", 8883, ""},
        {"mqtts://localhost:9000", false, true, "localhost", 9000, ""},
        {"mqtt://[::1]", false, false, "::1", 1883, ""},
        {"mqtt://[::1]:1999", false, false, "::1", 1999, ""},
        {"mqtt://127.0.0.1/quai-3", true, false, "127.0.0.1", 1883, "quai-3"},
        {"mqtts://[fe80::1]:8884/Reader_7", true, true, "fe80::1", 8884, "Reader_7"},
        {"mqtt://h:65535/a", true, false, "h", 65535, "a"},
    };
    for (const Good& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedUrl parsed = c.reader ? parseReaderUrl(c.text) : parseBrokerUrl(c.text);
        // ASSERT ends the whole test at the first row without a value, because the lines below
        // dereference it; the error is printed as the reason.
        ASSERT_TRUE(parsed.value) << parsed.error;
        EXPECT_EQ(parsed.value->tls, c.tls);
        EXPECT_EQ(parsed.value->host, c.host);
        EXPECT_EQ(parsed.value->port, c.port);
        EXPECT_EQ(parsed.value->name, c.name);
    }
    // The IPv6 host comes back inside brackets, so the text round-trips unchanged.
    EXPECT_EQ(parseReaderUrl("mqtts://[::1]:8884/r").value->text(), "mqtts://[::1]:8884/r");
    // With no port written, hostPort fills in the default, 1883.
    EXPECT_EQ(parseBrokerUrl("mqtt://127.0.0.1").value->hostPort(), "127.0.0.1:1883");
}

struct Bad {
    const char* text;
    bool reader;
    const char* reason;  // a part of the message
};

TEST(BrokerUrl, BadUrlsSayWhatIsWrong)
{
    // A path makes a broker URL fail, and a missing path makes a reader URL fail, both with "names
    // no reader".
    const Bad cases[] = {
        {"", false, "does not start with mqtt://"},
        {"tcp://127.0.0.1", false, "does not start with mqtt://"},
        {"MQTT://127.0.0.1", false, "does not start with mqtt://"},
        {"mqtt://", false, "names no host"},
        {"mqtt://:1883", false, "names no host"},
        {"mqtt://127.0.0.1:", false, "port"},
        {"mqtt://127.0.0.1:0", false, "port"},
        {"mqtt://127.0.0.1:65536", false, "port"},
        {"mqtt://127.0.0.1:18x3", false, "port"},
        {"mqtt://127.0.0.1:-1", false, "port"},
        {"mqtt://bro ker", false, "not an address or a host name"},
        {"mqtt://user:pw@127.0.0.1", false, "VARNO_MQTT_USERNAME"},
        {"mqtt://[::1", false, "never closes"},
        {"mqtt://[]:1883", false, "no IPv6 address"},
        {"mqtt://[1.2.3.4]", false, "no IPv6 address"},
        {"mqtt://[::1]x", false, ":PORT"},
        {"mqtt://127.0.0.1/quai", false, "names no reader"},
        {"mqtt://127.0.0.1", true, "names no reader"},
        {"mqtt://127.0.0.1/", true, "names no reader"},
        {"mqtt://127.0.0.1/quai/3", true, "letters, digits"},
        {"mqtt://127.0.0.1/quai 3", true, "letters, digits"},
        {"mqtt://127.0.0.1/+", true, "letters, digits"},
        {"mqtt://127.0.0.1/#", true, "letters, digits"},
        {"mqtt://127.0.0.1/quai.3", true, "letters, digits"},
        {"mqtt://127.0.0.1/é", true, "letters, digits"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedUrl parsed = c.reader ? parseReaderUrl(c.text) : parseBrokerUrl(c.text);
        // EXPECT rather than ASSERT, so every row is still checked after one fails.
        EXPECT_FALSE(parsed.value);
        // Only a substring of the message must match, so the wording around the reason may change.
        EXPECT_NE(parsed.error.find(c.reason), std::string::npos) << parsed.error;
    }
}

TEST(BrokerUrl, NamesAndTopics)
{
    EXPECT_TRUE(isValidName("quai-3_B"));
    EXPECT_TRUE(isValidName(std::string(kLongestName, 'a')));
    // One character past kLongestName is refused.
    EXPECT_FALSE(isValidName(std::string(kLongestName + 1, 'a')));
    EXPECT_FALSE(isValidName(""));
    EXPECT_NE(nameError("a/b").find("'a/b'"), std::string::npos);
    EXPECT_EQ(framesTopic("q"), "varno/q/frames");
    EXPECT_EQ(statusTopic("q"), "varno/q/status");
    EXPECT_EQ(nameOfStatusTopic("varno/quai-3/status"), "quai-3");
    // A frames suffix, an empty name or another prefix each give an empty name rather than an
    // error.
    EXPECT_EQ(nameOfStatusTopic("varno/quai-3/frames"), "");
    EXPECT_EQ(nameOfStatusTopic("varno//status"), "");
    EXPECT_EQ(nameOfStatusTopic("other/q/status"), "");
}

}  // namespace
}  // namespace varno::bus
