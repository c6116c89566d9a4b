#pragma once
// Where a broker is and which reader on it: what the operator writes after
// --publish and --mqtt. A publisher names its broker alone
// (mqtt://HOST[:PORT], mqtts:// for TLS); a subscriber names the broker and
// the reader's NAME (mqtt://HOST[:PORT]/NAME). The NAME becomes a topic level
// and a file name, so it is held to letters, digits, '-' and '_'.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "log/minute_file.h"

namespace varno::bus {

inline constexpr std::uint16_t kPlainPort = 1883;
inline constexpr std::uint16_t kTlsPort = 8883;
// The NAME is the one in the reader's log file names (log::isValidLogName):
// a topic level and a client id stay short.
inline constexpr std::size_t kLongestName = log::kLongestLogName;

struct BrokerUrl {
    bool tls = false;
    std::string host;  // an IPv6 literal without its brackets
    std::uint16_t port = kPlainPort;
    std::string name;  // the reader's NAME (subscribers only)

    // As the operator reads it back: "mqtt://127.0.0.1:1883", "mqtts://[::1]:8883/quai-3".
    std::string text() const;
    // "127.0.0.1:1883", "[::1]:8883".
    std::string hostPort() const;
};

// A value, or why it was refused (one line, English, like the other
// command-line messages).
struct ParsedUrl {
    std::optional<BrokerUrl> value;
    std::string error;
};

// 1 to 64 letters, digits, '-' or '_'.
bool isValidName(std::string_view name);
// Why `name` is not a valid NAME ("" when it is).
std::string nameError(std::string_view name);

// mqtt://HOST[:PORT] or mqtts://HOST[:PORT], nothing after.
ParsedUrl parseBrokerUrl(std::string_view text);
// mqtt://HOST[:PORT]/NAME or mqtts://HOST[:PORT]/NAME.
ParsedUrl parseReaderUrl(std::string_view text);

// The topics of a reader.
std::string framesTopic(std::string_view name);
std::string statusTopic(std::string_view name);
// Every reader's status, for a broker's list of readers.
inline constexpr const char* kAllStatusTopics = "varno/+/status";
// The NAME of a status topic ("" when it is not one).
std::string nameOfStatusTopic(std::string_view topic);

}  // namespace varno::bus
