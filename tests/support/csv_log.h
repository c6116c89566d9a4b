#pragma once
// The CSV logs as the tests read them back: a log's lines, a line's fields as
// a spreadsheet reads them, and the frame lines of the logs in a folder, as
// two logs of the same frames are compared: header lines left out, t and dt
// blanked (they count from each run's own first frame), every other byte kept.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace varno::testing {

// The lines of a log's bytes, without their CR LF.
inline std::vector<std::string> lines(const std::string& bytes)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", from)) {
        out.push_back(bytes.substr(from, at - from));
        from = at + 2;
    }
    return out;
}

// The fields of one CSV line as a spreadsheet reads them: ';' between fields,
// a field between double quotes may hold ';' and doubled quotes.
inline std::vector<std::string> csvFields(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back().push_back('"');
            ++i;
        } else if (c == '"' && (quoted || fields.back().empty())) {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    return fields;
}

inline std::vector<std::string> frameLinesIn(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".csv")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> frames;
    for (const std::string& file : files) {
        for (std::string line : lines(readBytes(file))) {
            if (line.rfind("Trame re", 0) == 0)
                continue;
            std::vector<std::size_t> semis;
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (line[i] == ';')
                    semis.push_back(i);
            }
            if (semis.size() >= 8)  // decoded lines: t and dt are the 7th and 8th fields
                line = line.substr(0, semis[5] + 1) + "-;-" + line.substr(semis[7]);
            frames.push_back(line);
        }
    }
    return frames;
}

// Waits until the logs of `folder` hold at least `count` frame lines.
inline bool waitForFrameLines(const std::string& folder, std::size_t count,
                              std::chrono::milliseconds timeout = std::chrono::seconds(30),
                              const std::function<void()>& meanwhile = {})
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (frameLinesIn(folder).size() >= count)
            return true;
        if (meanwhile)
            meanwhile();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The frame lines once the logs of `folder` stop growing (a writer's last
// batch is on its way right after its source ended).
inline std::vector<std::string> settledFrameLines(const std::string& folder)
{
    std::vector<std::string> lines = frameLinesIn(folder);
    for (std::size_t previous = lines.size() + 1; lines.size() != previous;) {
        previous = lines.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        lines = frameLinesIn(folder);
    }
    return lines;
}

}  // namespace varno::testing
