/*
 * Converts Windows-1252 bytes to Unicode code points and back, and whole strings between
 * Windows-1252 and UTF-8. kHigh holds the code points of bytes 0x80 to 0x9F, and a 0 entry marks
 * an undefined byte. Every other byte maps to the code point of equal value, and both directions
 * rely on that identity.
 */
#include "decode/cp1252.h"

#include <cstdint>

namespace varno::decode {

namespace {

// 0x80-0x9F; 0 marks the undefined bytes.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

char16_t cp1252ToUnicode(unsigned char byte)
{
    // Bytes outside 0x80–0x9F, and the undefined ones inside it, come back as their own value.
    if (byte >= 0x80 && byte <= 0x9F && kHigh[byte - 0x80] != 0)
        return kHigh[byte - 0x80];
    return byte;
}

unsigned char unicodeToCp1252(char16_t codePoint)
{
    // Below 0x80, and from 0xA0 to 0xFF, the code point is its own byte; only the rest needs the
    // table.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<unsigned char>(codePoint);
    // A linear scan of the 32 entries looks for the byte whose entry equals the code point. A code
    // point from 0x80 to 0x9F that sits at an undefined slot is returned as itself, so it
    // round-trips through cp1252ToUnicode.
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == codePoint && codePoint != 0)
            return static_cast<unsigned char>(0x80 + i);
        if (kHigh[i] == 0 && codePoint == 0x80 + i)
            return static_cast<unsigned char>(codePoint);
    }
    return '?';
}

std::string utf8ToCp1252(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = b;
        std::size_t len = 1;
        // Continuation bytes are masked but not checked. A lead byte with too few bytes left is
        // taken alone as its own value. Example: "é" as C3 A9 gives (0x03 << 6) | 0x29 = 0xE9,
        // which lies in 0xA0–0xFF and becomes byte 0xE9.
        if (b >= 0xF0 && i + 3 < utf8.size()) {
            cp = ((b & 0x07u) << 18) | ((utf8[i + 1] & 0x3Fu) << 12) | ((utf8[i + 2] & 0x3Fu) << 6)
                 | (utf8[i + 3] & 0x3Fu);
            len = 4;
        } else if (b >= 0xE0 && i + 2 < utf8.size()) {
            cp = ((b & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3Fu);
            len = 3;
        } else if (b >= 0xC0 && i + 1 < utf8.size()) {
            cp = ((b & 0x1Fu) << 6) | (utf8[i + 1] & 0x3Fu);
            len = 2;
        }
        // A code point above 0xFFFF cannot pass through the char16_t parameter, so it becomes '?'
        // here.
        out.push_back(static_cast<char>(cp > 0xFFFF ? '?' : unicodeToCp1252(static_cast<char16_t>(cp))));
        i += len;
    }
    return out;
}

void appendUtf8(std::string& out, std::uint32_t cp)
{
    // Example: 0xE9 takes the two-byte branch and gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string cp1252ToUtf8(std::string_view bytes)
{
    std::string out;
    // The reserve is only a lower bound: each byte yields one to three UTF-8 bytes, because
    // cp1252ToUnicode never returns more than 0xFFFF.
    out.reserve(bytes.size());
    for (const char byte : bytes)
        appendUtf8(out, cp1252ToUnicode(static_cast<unsigned char>(byte)));
    return out;
}

}  // namespace varno::decode
