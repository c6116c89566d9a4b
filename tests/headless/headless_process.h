#pragma once
// varno --headless run as a child process, as an operator's service runs it,
// and what the tests read back: its events on standard error, the log files
// of its folder.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "sim_process.h"
#include "support/loopback_server.h"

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
