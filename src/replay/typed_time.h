#pragma once
// A time the operator types to jump to in a replay: "14:20", "14:20:05", or
// with its date, "08/12/2026 14:20" (the log's own formats). A time without a
// date is on the day of `referenceMs` (the recorded time being played), in the
// clock's time zone. Pure functions.

#include <cstdint>
#include <optional>
#include <string_view>

#include "log/clock.h"

namespace varno::replay {

// Milliseconds since 1970 of the typed time; nothing when it is not one.
std::optional<std::int64_t> parseTypedTime(std::string_view text, const log::Clock& clock, std::int64_t referenceMs);

}  // namespace varno::replay
