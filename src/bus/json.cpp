/*
 * Reads one strict JSON value from a byte view with a recursive-descent Parser, and writes JSON
 * strings back out. parseJson builds a Parser over the text and calls document, which parses one
 * value, allows only whitespace after it, and on failure joins the recorded reason with the byte
 * offset where reading stopped. Every step moves the single cursor m_at and returns false through
 * fail, so the first error stops every caller up the recursion. utf8Length is shared by string
 * parsing and isUtf8, so both refuse the same bytes.
 */
#include "bus/json.h"

#include <charconv>
#include <cmath>

#include "decode/cp1252.h"

namespace varno::bus {

namespace {

// The length of the UTF-8 sequence at `s[i]`, 0 when it is not a valid one.
std::size_t utf8Length(std::string_view s, std::size_t i)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // Precondition: i < s.size(); the callers only call it on a byte they have not passed yet.
    const unsigned char c = b(i);
    if (c < 0x80)
        return 1;
    // The lead byte sets the length and keeps its payload bits: 110xxxxx gives two bytes, 1110xxxx
    // three, 11110xxx four; a lone continuation byte (10xxxxxx) or a lead of 0xF8 and above falls
    // to the else and is refused.
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused rather than read past it.
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Indexed by length, the smallest code point each length may carry: C3 A9 gives 0xE9 >= 0x80
    // and is accepted as 2 bytes, while the overlong C0 80 gives 0, below 0x80, and is refused;
    // values above U+10FFFF and the surrogates D800 to DFFF are refused too.
    static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// One pass over the text; m_text is only viewed, so the text must outlive the Parser.
class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    std::optional<Json> document(std::string* error)
    {
        Json value;
        skipSpace();
        // The top-level value starts at depth 0; each object or array adds one as it is entered.
        if (!parseValue(value, 0)) {
            if (error != nullptr)
                *error = m_error + " at byte " + std::to_string(m_at);
            return std::nullopt;
        }
        skipSpace();
        if (m_at != m_text.size()) {
            if (error != nullptr)
                *error = "trailing bytes at byte " + std::to_string(m_at);
            return std::nullopt;
        }
        return value;
    }

private:
    // Records the reason and returns false so a caller can write return fail(...); only one fail
    // runs per parse, since each failure returns at once.
    bool fail(const char* what)
    {
        m_error = what;
        return false;
    }
    bool atEnd() const { return m_at >= m_text.size(); }
    // Callers check atEnd first; peek does no bounds check.
    char peek() const { return m_text[m_at]; }
    void skipSpace()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_at;
    }
    bool literal(std::string_view word)
    {
        // substr clamps at the end, so a truncated word such as "tru" compares unequal and fails
        // here.
        if (m_text.substr(m_at, word.size()) != word)
            return fail("unknown word");
        m_at += word.size();
        return true;
    }

    bool parseValue(Json& out, int depth)
    {
        if (atEnd())
            return fail("value expected");
        // The first byte picks the kind; anything else goes to parseNumber, which reports "value
        // expected" when it is neither '-' nor a digit.
        switch (peek()) {
        case '{':
            return parseObject(out, depth + 1);
        case '[':
            return parseArray(out, depth + 1);
        case '"':
            out.type = Json::Type::String;
            return parseString(out.string);
        case 't':
            out.type = Json::Type::Bool;
            out.boolean = true;
            return literal("true");
        case 'f':
            out.type = Json::Type::Bool;
            // boolean keeps its default false.
            return literal("false");
        case 'n':
            out.type = Json::Type::Null;
            return literal("null");
        default:
            return parseNumber(out);
        }
    }

    bool parseObject(Json& out, int depth)
    {
        // The top-level object is depth 1, so 16 nested containers are accepted and a 17th is
        // refused; this bounds the recursion on hostile input.
        if (depth > kDeepestJson)
            return fail("nested too deep");
        out.type = Json::Type::Object;
        ++m_at;
        skipSpace();
        // Only an empty object may close right after '{'; after a comma the loop demands a member
        // name, so {"a":1,} fails with "member name expected".
        if (!atEnd() && peek() == '}') {
            ++m_at;
            return true;
        }
        for (;;) {
            skipSpace();
            if (atEnd() || peek() != '"')
                return fail("member name expected");
            std::string key;
            if (!parseString(key))
                return false;
            skipSpace();
            if (atEnd() || peek() != ':')
                return fail("':' expected");
            ++m_at;
            skipSpace();
            Json value;
            if (!parseValue(value, depth))
                return false;
            // Members keep their order and duplicate names are all kept; find returns the first.
            out.members.emplace_back(std::move(key), std::move(value));
            skipSpace();
            if (atEnd())
                return fail("'}' expected");
            if (peek() == '}') {
                ++m_at;
                return true;
            }
            if (peek() != ',')
                return fail("',' or '}' expected");
            ++m_at;
        }
    }

    bool parseArray(Json& out, int depth)
    {
        if (depth > kDeepestJson)
            return fail("nested too deep");
        out.type = Json::Type::Array;
        ++m_at;
        skipSpace();
        // After a comma a value is required: [1,] reaches parseNumber on ']' and fails with "value
        // expected".
        if (!atEnd() && peek() == ']') {
            ++m_at;
            return true;
        }
        for (;;) {
            skipSpace();
            Json value;
            if (!parseValue(value, depth))
                return false;
            out.items.push_back(std::move(value));
            skipSpace();
            if (atEnd())
                return fail("']' expected");
            if (peek() == ']') {
                ++m_at;
                return true;
            }
            if (peek() != ',')
                return fail("',' or ']' expected");
            ++m_at;
        }
    }

    bool hex4(std::uint32_t& out)
    {
        // Needs four bytes left; on a bad digit the cursor has already moved, which only affects
        // the reported offset.
        if (m_at + 4 > m_text.size())
            return fail("short \\u escape");
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = m_text[m_at++];
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return fail("bad \\u escape");
        }
        return true;
    }

    bool parseString(std::string& out)
    {
        // The caller has checked that the byte here is '"'.
        ++m_at;  // the opening quote
        for (;;) {
            if (atEnd())
                return fail("unterminated string");
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++m_at;
                return true;
            }
            // Raw bytes below 0x20 must come escaped; a literal newline inside a string is
            // refused.
            if (c < 0x20)
                return fail("control character in a string");
            if (c != '\\') {
                // Unescaped bytes are checked and copied one whole UTF-8 sequence at a time.
                const std::size_t n = utf8Length(m_text, m_at);
                if (n == 0)
                    return fail("not UTF-8");
                out.append(m_text.substr(m_at, n));
                m_at += n;
                continue;
            }
            ++m_at;
            if (atEnd())
                return fail("unterminated escape");
            const char e = m_text[m_at++];
            switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                std::uint32_t cp = 0;
                if (!hex4(cp))
                    return false;
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return fail("lone low surrogate");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (m_text.substr(m_at, 2) != "\\u")
                        return fail("lone high surrogate");
                    m_at += 2;
                    if (!hex4(low))
                        return false;
                    if (low < 0xDC00 || low > 0xDFFF)
                        return fail("lone high surrogate");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                decode::appendUtf8(out, cp);
                break;
            }
            default:
                return fail("unknown escape");
            }
        }
    }

    // Grammar: optional '-', then either a lone 0 or digits starting 1 to 9, so "01" stops after
    // the 0 and the caller then fails on the '1' (trailing bytes at top level).
    bool parseNumber(Json& out)
    {
        const std::size_t start = m_at;
        bool integral = true;
        if (!atEnd() && peek() == '-')
            ++m_at;
        if (atEnd() || peek() < '0' || peek() > '9')
            return fail("value expected");
        if (peek() == '0') {
            ++m_at;
        } else {
            while (!atEnd() && peek() >= '0' && peek() <= '9')
                ++m_at;
        }
        if (!atEnd() && peek() == '.') {
            integral = false;
            ++m_at;
            if (atEnd() || peek() < '0' || peek() > '9')
                return fail("digit expected after '.'");
            while (!atEnd() && peek() >= '0' && peek() <= '9')
                ++m_at;
        }
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            ++m_at;
            if (!atEnd() && (peek() == '+' || peek() == '-'))
                ++m_at;
            if (atEnd() || peek() < '0' || peek() > '9')
                return fail("digit expected in the exponent");
            while (!atEnd() && peek() >= '0' && peek() <= '9')
                ++m_at;
        }
        const char* first = m_text.data() + start;
        const char* last = m_text.data() + m_at;
        out.type = Json::Type::Number;
        // Without fraction or exponent, int64 is tried first; 9223372036854775808 overflows,
        // from_chars reports it, and the value falls through to a double of type Number.
        if (integral) {
            std::int64_t value = 0;
            const auto [end, ec] = std::from_chars(first, last, value);
            if (ec == std::errc() && end == last) {
                out.type = Json::Type::Integer;
                out.integer = value;
                out.number = static_cast<double>(value);
                return true;
            }
        }
        const auto [end, ec] = std::from_chars(first, last, out.number);
        // A double that does not fit, such as 1e400, is refused rather than kept as infinity.
        if (ec != std::errc() || end != last || !std::isfinite(out.number))
            return fail("number out of range");
        return true;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    std::string m_error;
};

}  // namespace

// Linear search, first match; on a non-object members is empty, so the result is nullptr.
const Json* Json::find(std::string_view key) const
{
    for (const auto& [name, value] : members) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

std::optional<Json> parseJson(std::string_view text, std::string* error)
{
    return Parser(text).document(error);
}

bool isUtf8(std::string_view text)
{
    // Walks whole sequences; an empty text is valid.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8Length(text, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

void appendJsonString(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20) {
                out.append("\\u00");
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

}  // namespace varno::bus
