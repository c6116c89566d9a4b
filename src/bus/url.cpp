/*
 * Parses the broker URLs given on the command line into a BrokerUrl and turns that value back into
 * text. parseAuthority does the shared work: it reads the scheme, splits off the authority, checks
 * the host and port, and hands the rest back as a path. parseBrokerUrl and parseReaderUrl differ
 * only in what they accept in that path: the first wants none, the second wants a NAME that passes
 * nameError. The topic helpers build a reader's topics from its NAME, and nameOfStatusTopic
 * reverses the status one.
 */
#include "bus/url.h"

#include <charconv>

#include "log/minute_file.h"
#include "sys/quoted.h"

namespace varno::bus {

namespace {

// Host names are checked byte by byte only: letters, digits, '.' and '-'. So '_', '%' and any
// non-ASCII byte are refused, and the shape of the labels is not checked.
bool hostChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
}

// These are the bytes allowed in a bracketed IPv6 literal: hex digits and ':', plus '.' so that a
// dotted tail passes.
bool hexOrColon(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// The URL cut into its parts; `path` is what follows the authority, '/' included.
ParsedUrl parseAuthority(std::string_view text, std::string_view& path)
{
    // Quoted once here for every error message below.
    const std::string quoted = sys::quoted(text);
    BrokerUrl url;
    std::string_view rest;
    if (text.starts_with("mqtt://")) {
        rest = text.substr(7);
    } else if (text.starts_with("mqtts://")) {
        url.tls = true;
        url.port = kTlsPort;
        rest = text.substr(8);
    } else {
        return {std::nullopt, "the broker " + quoted + " does not start with mqtt:// or mqtts://"};
    }
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (authority.find('@') != std::string_view::npos)
        return {std::nullopt, "the broker " + quoted +
                                  " holds a user name: give it in VARNO_MQTT_USERNAME and VARNO_MQTT_PASSWORD"};

    std::string_view portText;
    bool hasPort = false;
    if (authority.starts_with("[")) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return {std::nullopt, "the broker " + quoted + " opens an IPv6 address with '[' and never closes it"};
        // Example "[::1]:8883": close is 4, the literal is "::1" and `after` is ":8883".
        const std::string_view literal = authority.substr(1, close - 1);
        // Requiring a ':' keeps the rule hostPort() relies on: a host holding ':' is always an
        // IPv6 literal.
        if (literal.empty() || literal.find(':') == std::string_view::npos)
            return {std::nullopt, "the broker " + quoted + " has no IPv6 address between its brackets"};
        for (const char c : literal) {
            if (!hexOrColon(c))
                return {std::nullopt, "the broker " + quoted + " has no IPv6 address between its brackets"};
        }
        url.host = std::string(literal);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':')
                return {std::nullopt, "the broker " + quoted + " has something else than :PORT after its address"};
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        // Splits at the first ':', so "a:b:c" gives host "a" and port text "b:c", which the port
        // check refuses. An unbracketed host therefore never holds ':'.
        const std::size_t colon = authority.find(':');
        url.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
        if (url.host.empty())
            return {std::nullopt, "the broker " + quoted + " names no host"};
        for (const char c : url.host) {
            if (!hostChar(c))
                return {std::nullopt, "the host of " + quoted + " is not an address or a host name"};
        }
    }
    // "host:" with nothing after still sets hasPort. It is refused as an empty port; it does not
    // fall back to the default port.
    if (hasPort) {
        unsigned port = 0;
        // from_chars reports overflow as an error, and `end` short of the text's end catches
        // "1883x". A leading '+' or space fails too.
        const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() || port == 0 ||
            port > 65535)
            return {std::nullopt, "the port of " + quoted + " is not a number from 1 to 65535"};
        url.port = static_cast<std::uint16_t>(port);
    }
    return {url, {}};
}

}  // namespace

std::string BrokerUrl::hostPort() const
{
    // IPv6 literals are stored without their brackets and are the only hosts holding ':', so the
    // brackets are added back here. Host "::1" with port 8883 gives "[::1]:8883".
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string BrokerUrl::text() const
{
    // The port is always written, even when it is the scheme's default.
    std::string out = (tls ? "mqtts://" : "mqtt://") + hostPort();
    if (!name.empty())
        out.append("/").append(name);
    return out;
}

std::string nameError(std::string_view name)
{
    // The first failing check gives the message, in this order: empty, then too long, then a byte
    // outside the allowed set.
    if (name.empty())
        return "the reader's name is empty";
    if (name.size() > kLongestName)
        return "the reader's name " + sys::quoted(name) + " is longer than " + std::to_string(kLongestName) + " characters";
    if (!log::isValidLogName(name))
        return "the reader's name " + sys::quoted(name) + " holds something else than letters, digits, '-' and '_'";
    return {};
}

// Unlike nameError, this applies no length check of its own; it relies on log::isValidLogName
// alone.
bool isValidName(std::string_view name)
{
    return log::isValidLogName(name);
}

ParsedUrl parseBrokerUrl(std::string_view text)
{
    std::string_view path;
    ParsedUrl parsed = parseAuthority(text, path);
    if (parsed.value && !path.empty() && path != "/")
        return {std::nullopt, "the broker " + sys::quoted(text) + " is followed by a path: a publisher's URL names no reader"};
    return parsed;
}

ParsedUrl parseReaderUrl(std::string_view text)
{
    std::string_view path;
    ParsedUrl parsed = parseAuthority(text, path);
    if (!parsed.value)
        return parsed;
    // Here the path is either "" or "/", and neither names a reader.
    if (path.size() <= 1)
        return {std::nullopt, "the URL " + sys::quoted(text) + " names no reader: mqtt://HOST[:PORT]/NAME"};
    const std::string_view name = path.substr(1);
    if (const std::string error = nameError(name); !error.empty())
        return {std::nullopt, error};
    parsed.value->name = std::string(name);
    return parsed;
}

std::string framesTopic(std::string_view name)
{
    // The name is not checked here: "quai-3" gives "varno/quai-3/frames".
    return "varno/" + std::string(name) + "/frames";
}

std::string statusTopic(std::string_view name)
{
    return "varno/" + std::string(name) + "/status";
}

std::string nameOfStatusTopic(std::string_view topic)
{
    constexpr std::string_view prefix = "varno/";
    constexpr std::string_view suffix = "/status";
    // The size test needs at least one byte between the prefix and the suffix. "varno/status"
    // matches both because they share its '/', and it is refused.
    if (!topic.starts_with(prefix) || !topic.ends_with(suffix) || topic.size() <= prefix.size() + suffix.size())
        return {};
    // "varno/quai-3/status" yields "quai-3". A name that fails isValidName gives "".
    const std::string_view name = topic.substr(prefix.size(), topic.size() - prefix.size() - suffix.size());
    return isValidName(name) ? std::string(name) : std::string();
}

}  // namespace varno::bus
