// The inventory file of a headless run (varno --headless --inventory FILE),
// the real executable against the simulator and a loopback server: its lines
// are the inventory of the run's own log, and the window's export of the same
// stream holds the same tags and figures.

#include <gtest/gtest.h>

#include <signal.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "headless_process.h"
#include "log/inventory_csv.h"
#include "sim_process.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;
using sim::testing::SimProcess;
namespace idc = app::idc;

// The one log file of `folder`; empty unless there is exactly one.
std::string logFile(const std::string& folder)
{
    const std::vector<std::string> files = logFiles(folder);
    return files.size() == 1 ? files[0] : std::string();
}

using Rows = std::vector<std::vector<std::string>>;

// The file, once it holds `count` tags: the run writes it just after its status line.
bool waitForTags(const std::string& path, std::size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string bytes = readBytes(path);
        if (!bytes.empty() && lines(bytes).size() == count + 1)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The last status line of the report that holds `text`.
std::string lastStatusWith(const std::string& report, const std::string& text)
{
    std::string found;
    std::size_t from = 0;
    for (std::size_t end = report.find('\n'); end != std::string::npos; end = report.find('\n', from)) {
        const std::string line = report.substr(from, end - from);
        if (line.find(" status ") != std::string::npos && line.find(text) != std::string::npos)
            found = line;
        from = end + 1;
    }
    return found;
}

// The inventory file's rows after its header, which must be the one header.
Rows inventoryRows(const std::string& path)
{
    const std::string bytes = readBytes(path);
    EXPECT_EQ(bytes.substr(0, log::kInventoryHeader.size()), log::kInventoryHeader) << path;
    Rows rows;
    const auto all = lines(bytes);
    for (std::size_t i = 1; i < all.size(); ++i)
        rows.push_back(csvFields(all[i]));
    return rows;
}

// The inventory as the test reads it from a log: every reader line (nine
// columns: frame, date, time, msec, reader, tag, t, dt, P1), by tag.
Rows inventoryOfLog(const std::string& path)
{
    struct Tag {
        std::string reader;
        long long frames = 0, last = 0, min = 0, max = 0, sum = 0;
        std::string first, latest;
    };
    std::map<std::string, Tag> tags;
    const auto all = lines(readBytes(path));
    for (std::size_t i = 1; i < all.size(); ++i) {
        const std::vector<std::string> f = csvFields(all[i]);
        if (f.size() != 9)
            continue;  // a debug line (ten) or a raw one (four)
        auto strip = [](const std::string& id) { return id.substr(0, id.size() - 1); };  // its "h"
        Tag& tag = tags[strip(f[5])];
        const long long p1 = std::stoll(f[8]);
        const std::string at = f[1] + " " + f[2] + "." + f[3].substr(2);
        if (tag.frames++ == 0) {
            tag.first = at;
            tag.min = tag.max = p1;
        }
        tag.reader = strip(f[4]);
        tag.last = p1;
        tag.min = std::min(tag.min, p1);
        tag.max = std::max(tag.max, p1);
        tag.sum += p1;
        tag.latest = at;
    }
    Rows rows;
    for (const auto& [id, tag] : tags) {
        const long long tenths = (20 * tag.sum + tag.frames) / (2 * tag.frames);
        rows.push_back({id, tag.reader, std::to_string(tag.frames), std::to_string(tag.last), std::to_string(tag.min),
                        std::to_string(tag.max), std::to_string(tenths / 10) + "." + std::to_string(tenths % 10),
                        tag.first, tag.latest});
    }
    return rows;
}

Rows withoutTimes(Rows rows)
{
    for (auto& row : rows)
        row.resize(std::min<std::size_t>(row.size(), 7));
    return rows;
}

struct Mode {
    const char* name;
    bool filter;
};

void PrintTo(const Mode& mode, std::ostream* os)
{
    *os << mode.name;
}

class SameInventory : public WindowTest, public ::testing::WithParamInterface<Mode> {};

TEST_P(SameInventory, TheFileIsTheInventoryOfTheLogAndTheWindowExportsTheSame)
{
    const Mode mode = GetParam();
    constexpr int kFrames = 600;
    // Noise, debug frames, the three lengths, tags on both sides of the filter.
    TempDir records;
    const std::vector<std::string> stream = {"--listen=127.0.0.1:0", "--count", std::to_string(kFrames), "--rate", "0",
                                             "--noise", "20", "--tags", "25", "--seed", "9", "--hold"};

    // The window, logging and exporting what the simulator sends it.
    TempDir windowDir;
    const std::string exported = windowDir.file("tags.csv");
    {
        std::vector<std::string> args = stream;
        const std::string record = records.file("window.txt");
        args.insert(args.end(), {"--record", record});
        SimProcess sim(args);
        const std::string where = sim.readLine();
        ASSERT_EQ(where.rfind("127.0.0.1:", 0), 0u) << sim.errors();
        window->workingDirectory = windowDir.path();
        chooseTcp(where);
        if (mode.filter) {
            window->filterLow = 0;
            window->filterHigh = 0x7FFFFF;
            window->button(idc::FilterOn)->setChecked(true);
        }
        window->button(idc::Log)->click();
        clickOpen();
        ASSERT_EQ(window->linkOpen, 1) << alerts.texts().join('|').toStdString();
        ASSERT_TRUE(waitUntil([&] { return wholeFramesRecorded(record) == kFrames; }, 30000));
        ASSERT_TRUE(waitUntil([&] { return window->frameHandOver->taken() >= kFrames; }, 30000));
        processEvents();
        clickOpen();
        EXPECT_EQ(sim.wait(), 0) << sim.errors();
        ASSERT_TRUE(window->ExportInventory(QString::fromStdString(exported)));
    }

    // The same stream headless.
    TempDir headlessDir;
    const std::string inventory = headlessDir.file("inventaire.csv");
    std::string status;  // the last status line once every frame was taken
    {
        std::vector<std::string> args = stream;
        const std::string record = records.file("headless.txt");
        args.insert(args.end(), {"--record", record});
        SimProcess sim(args);
        const std::string where = sim.readLine();
        ASSERT_EQ(where.rfind("127.0.0.1:", 0), 0u) << sim.errors();
        std::vector<std::string> options = {"--tcp", where, "--log-dir", headlessDir.path(), "--inventory", inventory};
        if (mode.filter)
            options.insert(options.end(), {"--filter", "000000:7FFFFF"});
        Headless logger(options);
        ASSERT_TRUE(logger.says("connected")) << logger.process.errors();
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (wholeFramesRecorded(record) < kFrames && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        // Every frame read; the filter leaves some of them out of the log.
        const std::string read = std::to_string(wholeFramesRecorded(record));
        const std::string all = mode.filter ? " read=" + read + " " : "status frames=" + read + " ";
        ASSERT_TRUE(logger.statusSays(all)) << logger.process.errors();
        EXPECT_EQ(logger.stop(), 0) << logger.process.errors();
        EXPECT_EQ(sim.wait(), 0) << sim.errors();
        status = lastStatusWith(logger.process.errors(), all);
    }

    const Rows headlessRows = inventoryRows(inventory);
    ASSERT_GT(headlessRows.size(), 10u);
    EXPECT_NE(status.find(" tags=" + std::to_string(headlessRows.size()) + " "), std::string::npos) << status;
    EXPECT_EQ(headlessRows, inventoryOfLog(logFile(headlessDir.path())));
    const Rows windowRows = inventoryRows(exported);
    EXPECT_EQ(windowRows, inventoryOfLog(logFile(windowDir.path())));
    // The arrival times differ between the two runs; nothing else does.
    EXPECT_EQ(withoutTimes(windowRows), withoutTimes(headlessRows));
    // Only the temporary file's rename ever wrote the inventory's name.
    for (const auto& entry : std::filesystem::directory_iterator(headlessDir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Inventory, SameInventory, ::testing::Values(Mode{"decoded", false}, Mode{"filtered", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeadlessInventory, WrittenAtEachStatusLineAndAtTheEndAndAFailureIsOnlySaid)
{
    TempDir dir;
    const std::string inventory = dir.file("tags.csv");
    LoopbackServer server;
    Headless logger(
        {"--tcp", "127.0.0.1:" + std::to_string(server.port()), "--log-dir", dir.path(), "--inventory", inventory});
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(logger.says("connected"));
    ASSERT_TRUE(server.send("[960A1B2CABCD]\r\n[780A1B2CABCD]\r\n"));
    ASSERT_TRUE(logger.statusSays("status frames=2 ")) << logger.process.errors();
    EXPECT_TRUE(logger.says(" tags=1 ", 1s)) << logger.process.errors();
    // The status lines asked for before may have written the first frame alone.
    const std::vector<std::string> expected = {"0A1B2C", "ABCD", "2", "120", "120", "150", "135.0"};
    Rows rows;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
        std::this_thread::sleep_for(10ms);
        if (std::filesystem::exists(inventory))
            rows = withoutTimes(inventoryRows(inventory));
    } while (rows != Rows{expected} && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(rows, Rows{expected});

    // A folder in the file's place: said on the report, and the run goes on.
    std::filesystem::remove(inventory);
    std::filesystem::create_directory(inventory);
    ASSERT_TRUE(server.send("[5A000002AB]\r\n"));
    ASSERT_TRUE(logger.statusSays("status frames=3 ")) << logger.process.errors();
    EXPECT_TRUE(logger.says("inventory Impossible d'écrire l'inventaire: " + inventory + " : ", 1s))
        << logger.process.errors();
    std::filesystem::remove(inventory);

    // The end writes what came last.
    ASSERT_TRUE(server.send("[5A000003AB]\r\n"));
    ASSERT_TRUE(logger.statusSays("status frames=4 ")) << logger.process.errors();
    EXPECT_TRUE(waitForTags(inventory, 3));
    ASSERT_TRUE(server.send("[5A000004AB]\r\n"));
    EXPECT_EQ(logger.stop(), 0) << logger.process.errors();
    rows = inventoryRows(inventory);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3][0], "0A1B2C");
    EXPECT_EQ(rows, inventoryOfLog(logFile(dir.path())));
}

TEST(HeadlessInventory, TheOptionIsRefusedWithoutHeadlessOrAFolder)
{
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--inventory", dir.file("tags.csv")}, "--inventory goes with --headless."},
        {{"--headless", "--tcp", "127.0.0.1:1", "--inventory", dir.file("missing/tags.csv")},
         "is not a file in an existing folder."},
        {{"--headless", "--tcp", "127.0.0.1:1", "--inventory", dir.path()}, "is not a file in an existing folder."},
        {{"--headless", "--tcp", "127.0.0.1:1", "--inventory"}, "Missing value after '--inventory'."},
    };
    for (const auto& c : cases) {
        SimProcess varno(VARNO_PATH, c.args);
        EXPECT_EQ(varno.wait(), 2) << c.message;
        EXPECT_NE(varno.errors().find(c.message), std::string::npos) << varno.errors();
    }
    SimProcess help(VARNO_PATH, {"--help"});
    EXPECT_NE(help.readAll().find("--inventory <FILE>"), std::string::npos);
    EXPECT_EQ(help.wait(), 0);
}

}  // namespace
}  // namespace varno::testing
