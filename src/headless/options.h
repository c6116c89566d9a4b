#pragma once
// What a headless run is told on the command line: exactly one source (a
// serial device and its rate, a TCP server, or recorded logs), the log folder, raw lines or
// decoded ones, and the tag filter. The command line's own parser checks the
// option names; the values are read here, each with the message that says
// what is wrong with it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bus/url.h"

namespace varno::headless {

struct Options {
    enum class Source { Serial, Tcp, Mqtt, Replay };
    Source source = Source::Serial;
    std::string device;             // --serial
    std::uint32_t baudRate = 115200;  // --baud
    std::string host;               // --tcp HOST:PORT: a dotted address or a name
    std::uint16_t port = 0;
    std::vector<std::string> replayFiles;  // --replay FILE...: recorded logs played as the source
    int replaySpeed = 0;            // --speed: a factor, 0 for as fast as possible (replay::kMaxSpeed)
    std::string logDirectory;       // --log-dir, without a trailing '/' ("" for the root)
    std::string logName;            // --name: in every log file's name (log::isValidLogName)
    std::string logDirectoryNote;   // why the log folder is not the start-up folder ("" when it is, or named)
    bool raw = false;               // --raw: the four-column lines of raw text mode
    bool filterOn = false;          // --filter LO:HI
    std::uint32_t filterLow = 0;
    std::uint32_t filterHigh = 0xFFFFFF;
    // --silence: a source that has sent nothing for this long is closed and
    // opened again (0: never).
    int silenceSeconds = 60;
    std::string inventoryPath;      // --inventory FILE ("" for none)

    // --mqtt mqtt://HOST[:PORT]/NAME: a reader's frames taken from a broker
    // (Source::Mqtt), in a persistent session of this collector's.
    bus::BrokerUrl mqtt;
    // --publish mqtt://HOST[:PORT]: every frame logged goes to that broker
    // under `logName` (--name), through a spool in `spoolDirectory`
    // (--spool-dir; "" for "spool" beside the log).
    std::optional<bus::BrokerUrl> publish;
    std::string spoolDirectory;
    // --mqtt-ca: the authority a mqtts:// broker's certificate is checked
    // against ("" for the system's); the credentials, from the environment
    // only (VARNO_MQTT_USERNAME, VARNO_MQTT_PASSWORD).
    std::string mqttCa;
    std::string mqttUsername, mqttPassword;
};

// A value, or the reason it is refused (one line, English, like the other
// command-line messages).
template <class T>
struct Parsed {
    std::optional<T> value;
    std::string error;
};

// 9600, 19200, 38400 or 115200.
Parsed<std::uint32_t> parseBaudRate(std::string_view text);

struct TcpTarget {
    std::string host;
    std::uint16_t port = 0;
};
// HOST:PORT with a port from 1 to 65535; HOST a dotted IPv4 address, an IPv6
// address between brackets ([::1]:10001, kept without them) or a name.
Parsed<TcpTarget> parseTcpTarget(std::string_view text);

// --silence: whole seconds, 0 (never) up to a day.
inline constexpr int kLongestSilenceSeconds = 86400;
Parsed<int> parseSilence(std::string_view text);

struct FilterRange {
    std::uint32_t low = 0, high = 0;
};
// LO:HI, six hexadecimal digits each (either case), LO not above HI: the
// bounds the window's "Lo" and "Hi" fields take.
Parsed<FilterRange> parseFilterRange(std::string_view text);

}  // namespace varno::headless
