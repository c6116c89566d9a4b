// varno --headless --replay: a stream logged by the live path (headless
// against the simulator) played back from its log gives the same log, t and
// dt aside; a raw log gives the decoded lines of the same stream; --filter on
// the replay equals the live filter. The real executables throughout.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "headless_process.h"
#include "log/log_lines.h"
#include "sim_process.h"
#include "support/temp_dir.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;
using sim::testing::SimProcess;

// The line without its t and dt columns (the 7th and 8th of a decoded line),
// and without its date, time and milliseconds unless `recorded`: a replay
// keeps the recorded ones, another live run of the same stream has its own.
std::string withoutElapsed(const std::string& line, bool recorded)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (const char c : line) {
        if (c == '"')
            quoted = !quoted;  // a doubled quote toggles twice
        if (c == ';' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    std::string kept;
    for (std::size_t i = 0; i < fields.size(); ++i)
        kept += ((fields.size() > 4 && (i == 6 || i == 7)) || (!recorded && i >= 1 && i <= 3) ? std::string("-")
                                                                                             : fields[i]) + ";";
    return kept;
}

constexpr int kFrames = 600;
const char* const kFilter = "000000:7FFFFF";

// The simulator's stream (noise, every frame kind and length, tags on both
// sides of the filter) logged live by varno --headless with `options`; the
// lines of its one log file.
std::vector<std::string> liveLog(const std::vector<std::string>& options, std::string& file, const TempDir& dir)
{
    TempDir records;
    const std::string record = records.file("record.txt");
    SimProcess sim({"--listen=127.0.0.1:0", "--count", std::to_string(kFrames), "--rate", "0", "--noise", "20",
                    "--tags", "12", "--seed", "4", "--hold", "--record", record});
    const std::string where = sim.readLine();
    EXPECT_EQ(where.rfind("127.0.0.1:", 0), 0u) << sim.errors();
    std::vector<std::string> args = {"--tcp", where, "--log-dir", dir.path()};
    args.insert(args.end(), options.begin(), options.end());
    Headless logger(args);
    EXPECT_TRUE(logger.says("connected")) << logger.process.errors();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (wholeFramesRecorded(record) < kFrames && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    // Every frame read before the stop.
    const std::string read = std::to_string(wholeFramesRecorded(record));
    bool all = false;
    while (!all && std::chrono::steady_clock::now() < deadline) {
        logger.process.signal(SIGUSR1);
        all = logger.says("frames=" + read + " ", 200ms) || logger.says("read=" + read + " ", 1ms);
    }
    EXPECT_TRUE(all) << logger.process.errors();
    EXPECT_EQ(logger.stop(), 0) << logger.process.errors();
    EXPECT_EQ(sim.wait(), 0) << sim.errors();
    const auto files = logFiles(dir.path());
    EXPECT_EQ(files.size(), 1u);
    file = files.empty() ? std::string() : files[0];
    return lines(readBytes(file));
}

// varno --headless --replay `files` with `options`; the lines of its log.
std::vector<std::string> replayedLog(const std::vector<std::string>& files, const std::vector<std::string>& options,
                                     const TempDir& dir, std::string* errors = nullptr)
{
    std::vector<std::string> args = {"--headless", "--replay"};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(), {"--log-dir", dir.path()});
    args.insert(args.end(), options.begin(), options.end());
    SimProcess run(VARNO_PATH, args);
    EXPECT_EQ(run.wait(), 0) << run.errors();  // at the end of the files, by itself
    if (errors != nullptr)
        *errors = run.errors();
    const auto logs = logFiles(dir.path());
    EXPECT_EQ(logs.size(), 1u);
    return logs.empty() ? std::vector<std::string>{} : lines(readBytes(logs[0]));
}

// `recorded`: the replayed log is that live run's, so its times are too.
void expectSameApartFromElapsed(const std::vector<std::string>& replayed, const std::vector<std::string>& live,
                                bool recorded)
{
    ASSERT_GT(live.size(), 100u);
    ASSERT_EQ(replayed.size(), live.size());
    EXPECT_EQ(replayed[0], std::string(log::kLogHeader.substr(0, log::kLogHeader.size() - 2)));
    for (std::size_t i = 1; i < live.size(); ++i)
        ASSERT_EQ(withoutElapsed(replayed[i], recorded), withoutElapsed(live[i], recorded)) << "line " << i + 1;
}

TEST(HeadlessReplay, ALiveLogPlayedBackGivesTheSameLog)
{
    TempDir liveDir, rawDir, filteredDir;
    std::string decodedFile, rawFile, filteredFile;
    const auto decoded = liveLog({}, decodedFile, liveDir);
    const auto raw = liveLog({"--raw"}, rawFile, rawDir);
    const auto filtered = liveLog({"--filter", kFilter}, filteredFile, filteredDir);
    ASSERT_GE(raw.size(), decoded.size());  // frames of no reader length are logged raw only
    ASSERT_LT(filtered.size(), decoded.size());

    {
        SCOPED_TRACE("decoded log, replayed");
        TempDir out;
        std::string errors;
        expectSameApartFromElapsed(replayedLog({decodedFile}, {}, out, &errors), decoded, true);
        EXPECT_NE(errors.find(" finished " + decodedFile + " malformed=0 cut=0"), std::string::npos) << errors;
        EXPECT_NE(errors.find(" stopped frames=" + std::to_string(decoded.size() - 1) + " "), std::string::npos)
            << errors;
    }
    {
        SCOPED_TRACE("raw log, replayed decoded");
        TempDir out;
        expectSameApartFromElapsed(replayedLog({rawFile}, {}, out), decoded, false);
    }
    {
        SCOPED_TRACE("raw log, replayed raw");
        TempDir out;
        expectSameApartFromElapsed(replayedLog({rawFile}, {"--raw"}, out), raw, true);
    }
    {
        SCOPED_TRACE("decoded log, replayed through the filter");
        TempDir out;
        expectSameApartFromElapsed(replayedLog({decodedFile}, {"--filter", kFilter}, out), filtered, false);
    }
}

TEST(HeadlessReplay, LogsThatCannotBeReadAreTold)
{
    TempDir dir;
    // Named but absent: refused before anything starts.
    SimProcess absent(VARNO_PATH, {"--headless", "--replay", dir.file("absent.csv"), "--log-dir", dir.path()});
    EXPECT_EQ(absent.wait(), 2);
    EXPECT_NE(absent.errors().find("does not exist"), std::string::npos) << absent.errors();
    // The logs of this minute and the next, replayed into their own folder:
    // the run's log takes the minute's next free name, and never appends to
    // a log it reads.
    {
        std::vector<std::string> args = {"--headless", "--replay"};
        const auto now = std::chrono::system_clock::now();
        for (const auto at : {now, now + 1min}) {
            const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
            const std::string name = dir.file(log::logFileName(log::systemClock(), seconds));
            writeBytes(name, std::string(log::kLogHeader) + "[5A0A1B2CABCD];08/12/2026;20:13:49;0.045\r\n");
            args.push_back(name);
        }
        args.insert(args.end(), {"--log-dir", dir.path()});
        SimProcess same(VARNO_PATH, args);
        EXPECT_EQ(same.wait(), 0) << same.errors();
        const auto files = logFiles(dir.path());
        ASSERT_EQ(files.size(), 3u);
        for (const std::string& file : files) {
            const bool read = file == args[2] || file == args[3];
            EXPECT_EQ(lines(readBytes(file)).size(), read ? 2u : 3u) << file;
            if (!read) {
                EXPECT_NE(file.find("_2.csv"), std::string::npos) << file;
            }
        }
        for (const std::string& file : files)
            std::filesystem::remove(file);
    }
    for (const char* bad : {"0", "fast"}) {
        SimProcess speed(VARNO_PATH, {"--headless", "--replay", VARNO_PATH, "--speed", bad});
        EXPECT_EQ(speed.wait(), 2) << bad;
        EXPECT_NE(speed.errors().find("--speed takes a factor"), std::string::npos) << speed.errors();
    }
    // A file that is no log: nothing in it is a frame; an empty log, status 0.
    writeBytes(dir.file("garbage.txt"), "no\r\nframe\r\nhere");
    TempDir out;
    std::string errors;
    const auto replayed = replayedLog({dir.file("garbage.txt")}, {}, out, &errors);
    EXPECT_EQ(replayed.size(), 1u);  // the header
    EXPECT_NE(errors.find("malformed=2 cut=1"), std::string::npos) << errors;
}

}  // namespace
}  // namespace varno::testing
