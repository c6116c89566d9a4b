/*
 * Turns the text of single command-line option values into typed values. Each function returns a
 * Parsed holding either the value or a one-line reason that quotes the offending text. Baud rates
 * come from a fixed list. TCP targets are split at their last colon and checked as a bracketed
 * IPv6 address, an IPv4 address or a host name. Silence times and filter bounds must be whole
 * numbers or hex within limits. The functions share no state.
 */
#include "headless/options.h"

#include <arpa/inet.h>

#include <charconv>

#include "decode/conversions.h"
#include "decode/tag_filter_rules.h"
#include "sys/quoted.h"

namespace varno::headless {

namespace {

}  // namespace

Parsed<std::uint32_t> parseBaudRate(std::string_view text)
{
    // Matching the exact decimal text refuses forms such as "09600" or " 9600", even though they
    // name a listed rate.
    for (const std::uint32_t rate : {9600u, 19200u, 38400u, 115200u}) {
        if (text == std::to_string(rate))
            return {rate, {}};
    }
    return {std::nullopt, "the rate " + sys::quoted(text) + " is not one of 9600, 19200, 38400 and 115200"};
}

Parsed<TcpTarget> parseTcpTarget(std::string_view text)
{
    const std::string quoted = sys::quoted(text);
    // The last colon separates the port, so "[::1]:10001" gives host "[::1]" and port "10001". A
    // colon at 0 means an empty host.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return {std::nullopt, "the server " + quoted + " is not HOST:PORT"};
    std::string_view host = text.substr(0, colon);
    const std::string_view portText = text.substr(colon + 1);
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed)
        host = host.substr(1, host.size() - 2);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars stops at the first non-digit, so the end check refuses "80x". It also refuses a
    // leading sign.
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() || port == 0 ||
        port > 65535)
        return {std::nullopt, "the port of " + quoted + " is not a number from 1 to 65535"};
    const std::string name(host);
    if (bracketed) {
        in6_addr address{};
        if (::inet_pton(AF_INET6, name.c_str(), &address) != 1)
            return {std::nullopt, "the host of " + quoted + " is not an IPv6 address"};
        // The host is stored without its brackets.
        return {TcpTarget{name, static_cast<std::uint16_t>(port)}, {}};
    }
    // An unbracketed IPv6 address such as "::1:80" splits into host "::1", which would otherwise
    // pass as a name.
    if (host.find(':') != std::string_view::npos)
        return {std::nullopt, "the host of " + quoted + " is an IPv6 address without its brackets: [ADDRESS]:PORT"};
    bool dotted = !host.empty();
    for (const char c : host) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                             c == '-';
        if (!allowed)
            return {std::nullopt, "the host of " + quoted + " is not an IP address or a host name"};
        dotted = dotted && ((c >= '0' && c <= '9') || c == '.');
    }
    // Digits and dots are an IPv4 address or nothing: no name looks like that,
    // and a resolver would take "10.1" for 10.0.0.1.
    in_addr address{};
    // "10.1" is all digits and dots, so inet_pton refuses it. "db1.lan" contains letters, is not
    // dotted, and is kept without lookup.
    if (dotted && ::inet_pton(AF_INET, name.c_str(), &address) != 1)
        return {std::nullopt, "the host of " + quoted + " is not a valid IPv4 address"};
    return {TcpTarget{name, static_cast<std::uint16_t>(port)}, {}};
}

Parsed<int> parseSilence(std::string_view text)
{
    int seconds = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars reads "-5" as a number, so the range check is what refuses it.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds < 0 ||
        seconds > kLongestSilenceSeconds)
        return {std::nullopt, "the silence " + sys::quoted(text) + " is not a number of seconds from 0 to " +
                                  std::to_string(kLongestSilenceSeconds)};
    return {seconds, {}};
}

Parsed<FilterRange> parseFilterRange(std::string_view text)
{
    const std::string quoted = sys::quoted(text);
    // The first colon splits the text, so any further colon stays in the high bound and fails its
    // length check.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return {std::nullopt, "the filter " + quoted + " is not LO:HI"};
    const std::string_view low = text.substr(0, colon);
    const std::string_view high = text.substr(colon + 1);
    for (const std::string_view bound : {low, high}) {
        if (bound.size() != decode::kBoundDigits || !decode::isHexText(bound))
            return {std::nullopt, "the bounds of " + quoted + " are not six hexadecimal digits each"};
    }
    // Both bounds were already checked as hex, so "00A0FF:FFFFFF" gives low 0xA0FF and high
    // 0xFFFFFF.
    const FilterRange range{decode::lenientToUInt32(low, 16), decode::lenientToUInt32(high, 16)};
    // Equal bounds are accepted, giving a window of one value.
    if (range.low > range.high)
        return {std::nullopt, "the filter " + quoted + " has its low bound above its high bound"};
    return {range, {}};
}

}  // namespace varno::headless
