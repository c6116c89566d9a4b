#pragma once
// The little JSON the bus speaks: our own payloads out, and what a broker
// hands back in, read strictly. A message that is not exactly JSON (a
// trailing comma, a lone surrogate, bytes that are not UTF-8, nesting past a
// sane depth) is refused whole rather than half-read: it comes from the
// network, and a frame guessed at would be a frame misdated or misread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varno::bus {

struct Json {
    enum class Type { Null, Bool, Integer, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    std::int64_t integer = 0;  // Integer: a number without fraction or exponent that fits
    double number = 0;         // Number and Integer
    std::string string;
    std::vector<Json> items;                             // Array
    std::vector<std::pair<std::string, Json>> members;   // Object, in order

    // The member named `key`, or nullptr (objects only).
    const Json* find(std::string_view key) const;
};

inline constexpr int kDeepestJson = 16;

// The value of `text`, or nothing when it is not one strict JSON value
// (whitespace around it aside); `error` then says where.
std::optional<Json> parseJson(std::string_view text, std::string* error = nullptr);

// Appends `text` (UTF-8) as a JSON string, quotes included.
void appendJsonString(std::string& out, std::string_view text);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool isUtf8(std::string_view text);

}  // namespace varno::bus
