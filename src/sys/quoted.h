#pragma once
// A value the operator wrote, in single quotes, as the command-line messages
// show it. Built piece by piece: the shorter "'" + text + "'" draws a false
// -Wrestrict alarm from the compiler at -O2.

#include <string>
#include <string_view>

namespace varno::sys {

inline std::string quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('\'');
    out.append(text);
    out.push_back('\'');
    return out;
}

}  // namespace varno::sys
