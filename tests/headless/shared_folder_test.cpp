// Loggers of two readers sharing one folder, without --name, started in the
// same minute and running across midnight: both want the same file at start
// and again at midnight, and the lock lets only one have it. Both keep
// logging, every frame of each reader lands in exactly one of its logger's
// files, and each file holds only its own day's lines. Two headless runs,
// then the window beside a headless run; the readers are varno-sim with
// --record, and midnight is a few seconds ahead in a time zone of the test's
// own (POSIX offsets may carry seconds).

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <time.h>

#include <QAbstractButton>
#include <QComboBox>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "headless_process.h"
#include "sim_process.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;
using sim::testing::SimProcess;
namespace idc = app::idc;

constexpr int kFrames = 600;
constexpr int kRate = 50;               // frames per second: 12 s of frames
constexpr int kSecondsToMidnight = 6;   // from the start of the test

// TZ for this process and the children it starts, for one test.
class MidnightSoon {
public:
    // Local midnight `seconds` from now.
    explicit MidnightSoon(int seconds)
    {
        const char* saved = std::getenv("TZ");
        m_had = saved != nullptr;
        if (m_had)
            m_saved = saved;
        const std::int64_t utcOfDay = static_cast<std::int64_t>(::time(nullptr)) % 86400;
        // POSIX: local = UTC - offset.
        std::int64_t offset = ((utcOfDay - (86400 - seconds)) % 86400 + 86400) % 86400;
        if (offset > 43200)
            offset -= 86400;
        const std::int64_t magnitude = offset < 0 ? -offset : offset;
        char tz[32];
        std::snprintf(tz, sizeof tz, "VRN%c%02d:%02d:%02d", offset < 0 ? '-' : '+', static_cast<int>(magnitude / 3600),
                      static_cast<int>(magnitude / 60 % 60), static_cast<int>(magnitude % 60));
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~MidnightSoon()
    {
        if (m_had)
            ::setenv("TZ", m_saved.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    MidnightSoon(const MidnightSoon&) = delete;
    MidnightSoon& operator=(const MidnightSoon&) = delete;

private:
    bool m_had = false;
    std::string m_saved;
};

// The lines of a log, which ends with a whole one.
std::vector<std::string> crlfLines(const std::string& bytes)
{
    EXPECT_TRUE(bytes.empty() || bytes.ends_with("\r\n")) << "half a line at the end";
    return lines(bytes);
}

// The frames a simulator's record lists, as the log's first column shows them.
std::vector<std::string> recordedFrames(const std::string& record)
{
    std::vector<std::string> frames;
    const std::string bytes = readBytes(record);
    std::size_t from = 0;
    for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', from)) {
        const std::string line = bytes.substr(from, at - from);
        from = at + 1;
        if (line.empty() || line[0] == '#')
            continue;
        frames.push_back("[" + line.substr(4, line.find('\t') - 4) + "]");  // "351 <text>\t<time>"
    }
    return frames;
}

// A reader: the simulator on loopback, its frames recorded.
struct Reader {
    explicit Reader(const std::string& record, int seed)
        : record(record),
          sim({"--listen=127.0.0.1:0", "--rate", std::to_string(kRate), "--count", std::to_string(kFrames), "--seed",
               std::to_string(seed), "--hold", "--record", record, "--quiet"}),
          where(sim.readLine())
    {
    }
    std::size_t sent() const { return recordedFrames(record).size(); }

    std::string record;
    SimProcess sim;
    std::string where;
};

// The files a headless run said it opened ("log <path>" lines).
std::vector<std::string> openedFiles(const std::string& errors)
{
    std::vector<std::string> paths;
    std::size_t from = 0;
    for (std::size_t at = errors.find('\n'); at != std::string::npos; at = errors.find('\n', from)) {
        const std::string line = errors.substr(from, at - from);
        from = at + 1;
        const std::size_t word = line.find(" log ");
        if (word != std::string::npos && line.find(' ') == word)
            paths.push_back(line.substr(word + 5));
    }
    return paths;
}

std::size_t countOf(const std::string& text, const std::string& word)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

// A headless run on `reader`, into `folder`.
class HeadlessLogger : public Headless {
public:
    HeadlessLogger(const Reader& reader, const std::string& folder)
        : Headless({"--tcp", reader.where, "--log-dir", folder})
    {
    }
    // Asks for status lines until one counts `frames` read.
    bool hasRead(int frames) { return statusSays("status frames=" + std::to_string(frames) + " "); }
};

// Checks one logger's files against its reader's record: in the order they
// were opened, they hold that reader's frames, each once and in order; each
// starts with the header and holds only lines of the day in its name; the
// first is the day before midnight, the last the day after.
void expectEveryFrameOnceInItsDaysFile(const std::vector<std::string>& paths, const std::vector<std::string>& sent,
                                       const std::string& who)
{
    SCOPED_TRACE(who);
    ASSERT_EQ(paths.size(), 2u) << "one file before midnight, one after";
    std::vector<std::string> logged;
    std::set<std::string> days;
    for (const std::string& path : paths) {
        const std::string name = std::filesystem::path(path).filename().string();
        // VARNO_ddmmyyyy_HHhMM[_n].csv
        ASSERT_EQ(name.rfind("VARNO_", 0), 0u) << name;
        const std::string day = name.substr(6, 2) + "/" + name.substr(8, 2) + "/" + name.substr(10, 4);
        days.insert(name.substr(10, 4) + name.substr(8, 2) + name.substr(6, 2));
        const std::vector<std::string> lines = crlfLines(readBytes(path));
        ASSERT_FALSE(lines.empty()) << name;
        EXPECT_EQ(lines[0].rfind("Trame re", 0), 0u) << name << ": the header first";
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::size_t semicolon = lines[i].find(';');
            EXPECT_EQ(lines[i].substr(semicolon + 1, 10), day) << name << " line " << i + 1;
            logged.push_back(lines[i].substr(0, semicolon));
        }
    }
    EXPECT_EQ(days.size(), 2u) << "two days";
    EXPECT_NE(paths[0].find("_23h59"), std::string::npos) << paths[0];
    EXPECT_NE(paths[1].find("_00h00"), std::string::npos) << paths[1];
    EXPECT_EQ(logged, sent) << "every frame sent, once, in order";
}

TEST(SharedFolder, TwoHeadlessLoggersStartedInTheSameMinuteAndRunningAcrossMidnight)
{
    const MidnightSoon midnight(kSecondsToMidnight);
    TempDir logs;
    TempDir records;
    Reader first(records.file("first.txt"), 1);
    Reader second(records.file("second.txt"), 2);
    ASSERT_EQ(first.where.rfind("127.0.0.1:", 0), 0u) << first.sim.errors();
    ASSERT_EQ(second.where.rfind("127.0.0.1:", 0), 0u) << second.sim.errors();
    HeadlessLogger a(first, logs.path());
    HeadlessLogger b(second, logs.path());
    ASSERT_TRUE(a.process.waitForError("connected")) << a.process.errors();
    ASSERT_TRUE(b.process.waitForError("connected")) << b.process.errors();

    EXPECT_TRUE(a.hasRead(kFrames)) << a.process.errors();
    EXPECT_TRUE(b.hasRead(kFrames)) << b.process.errors();
    a.process.signal(SIGTERM);
    b.process.signal(SIGTERM);
    EXPECT_EQ(a.process.wait(), 0) << a.process.errors();
    EXPECT_EQ(b.process.wait(), 0) << b.process.errors();
    first.sim.signal(SIGTERM);
    second.sim.signal(SIGTERM);
    EXPECT_EQ(first.sim.wait(), 0);
    EXPECT_EQ(second.sim.wait(), 0);

    const std::vector<std::string> aFiles = openedFiles(a.process.errors());
    const std::vector<std::string> bFiles = openedFiles(b.process.errors());
    expectEveryFrameOnceInItsDaysFile(aFiles, recordedFrames(first.record), "first logger");
    expectEveryFrameOnceInItsDaysFile(bFiles, recordedFrames(second.record), "second logger");
    // Two files each, none shared: at start and at midnight one of them was
    // held by the other, and that one said so.
    std::set<std::string> all(aFiles.begin(), aFiles.end());
    all.insert(bFiles.begin(), bFiles.end());
    EXPECT_EQ(all.size(), 4u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(logs.path()), std::filesystem::directory_iterator()), 4);
    EXPECT_EQ(countOf(a.process.errors() + b.process.errors(), " held VARNO_"), 2u)
        << a.process.errors() << b.process.errors();
    for (const std::string& errors : {a.process.errors(), b.process.errors()})
        EXPECT_EQ(errors.find(" failed "), std::string::npos) << errors;
}

class SharedFolderWithTheWindow : public WindowTest {};

TEST_F(SharedFolderWithTheWindow, TheWindowAndAHeadlessLoggerStartedInTheSameMinuteAndRunningAcrossMidnight)
{
    const MidnightSoon midnight(kSecondsToMidnight);
    TempDir logs;
    TempDir records;
    Reader first(records.file("first.txt"), 3);
    Reader second(records.file("second.txt"), 4);
    ASSERT_EQ(first.where.rfind("127.0.0.1:", 0), 0u) << first.sim.errors();
    ASSERT_EQ(second.where.rfind("127.0.0.1:", 0), 0u) << second.sim.errors();

    // The window logs the first reader.
    window->workingDirectory = logs.path();
    chooseTcp(first.where);
    window->button(idc::Log)->click();
    ASSERT_EQ(window->loggingOn, 1) << alerts.texts().join('|').toStdString();
    std::vector<std::string> windowFiles{window->logFilePath};
    clickOpen();
    ASSERT_EQ(window->linkOpen, 1) << alerts.texts().join('|').toStdString();

    // A headless run logs the second into the same folder.
    HeadlessLogger logger(second, logs.path());
    ASSERT_TRUE(logger.process.waitForError("connected")) << logger.process.errors();

    auto noteFiles = [&] {
        if (window->logFileOpen == 1 && window->logFilePath != windowFiles.back())
            windowFiles.push_back(window->logFilePath);
    };
    EXPECT_TRUE(waitUntil(
        [&] {
            noteFiles();
            return window->frameHandOver->taken() >= kFrames;
        },
        30000))
        << window->frameHandOver->taken();
    processEvents();
    noteFiles();
    EXPECT_TRUE(logger.hasRead(kFrames)) << logger.process.errors();
    EXPECT_EQ(window->loggingOn, 1) << "the window still logs";
    EXPECT_TRUE(alerts.shown.empty()) << alerts.texts().join('|').toStdString();
    clickOpen();
    logger.process.signal(SIGTERM);
    EXPECT_EQ(logger.process.wait(), 0) << logger.process.errors();
    first.sim.signal(SIGTERM);
    second.sim.signal(SIGTERM);
    first.sim.wait();
    second.sim.wait();

    const std::vector<std::string> headlessFiles = openedFiles(logger.process.errors());
    expectEveryFrameOnceInItsDaysFile(windowFiles, recordedFrames(first.record), "the window");
    expectEveryFrameOnceInItsDaysFile(headlessFiles, recordedFrames(second.record), "headless");
    std::set<std::string> all(windowFiles.begin(), windowFiles.end());
    all.insert(headlessFiles.begin(), headlessFiles.end());
    EXPECT_EQ(all.size(), 4u);
}

}  // namespace
}  // namespace varno::testing
