#pragma once
// varno --headless run as a child process, as an operator's service runs it,
// and what the tests read back: its events on standard error, the log files
// of its folder (their lines and fields: support/csv_log.h), the simulator's
// record of what it sent.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "sim_process.h"
#include "support/csv_log.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace varno::testing {

using namespace std::chrono_literals;

// The log files of `folder`, by name.
inline std::vector<std::string> logFiles(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("VARNO_", 0) == 0 && entry.path().extension() == ".csv")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Whole frames in a simulator's record (the others, '#' lines, were cut
// short by noise and reach no receiver).
inline std::size_t wholeFramesRecorded(const std::string& record)
{
    std::size_t whole = 0;
    std::size_t from = 0;
    const std::string bytes = readBytes(record);
    for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', from)) {
        if (bytes[from] != '#')
            ++whole;
        from = at + 1;
    }
    return whole;
}

// A free loopback port, nobody listening on it.
inline int freePort()
{
    const LoopbackServer gone;
    return gone.port();
}

class Headless {
public:
    explicit Headless(const std::vector<std::string>& args) : process(VARNO_PATH, withHeadless(args)) {}

    bool says(const std::string& event, std::chrono::milliseconds timeout = 20s)
    {
        return process.waitForError(event, timeout);
    }
    // Status lines asked for (SIGUSR1) until one says `text`.
    bool statusSays(const std::string& text, std::chrono::milliseconds timeout = 30s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            process.signal(SIGUSR1);
            if (says(text, 200ms))
                return true;
        }
        return false;
    }
    // SIGTERM, then the exit status.
    int stop()
    {
        process.signal(SIGTERM);
        return process.wait();
    }

    sim::testing::SimProcess process;

private:
    static std::vector<std::string> withHeadless(std::vector<std::string> args)
    {
        args.insert(args.begin(), "--headless");
        return args;
    }
};

}  // namespace varno::testing
