// varno --headless as an operator's service runs it: the real executable
// against loopback servers, the simulator and pseudo-terminals, its events
// read from its standard error, its log from its folder.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "headless_process.h"
#include "sim_process.h"
#include "support/loopback_server.h"
#include "support/pty_pair.h"
#include "support/scratch_mount.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;
using sim::testing::SimProcess;
namespace idc = app::idc;

// The one log file of `folder`, once it holds `count` lines (header included).
std::vector<std::string> waitForLines(const std::string& folder, std::size_t count,
                                      std::chrono::milliseconds timeout = 20s)
{
    // Polls every 20 ms until the deadline. A folder with no log file, or with more than one,
    // counts as not ready yet, so the loop keeps waiting rather than picking a file.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> got;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto files = logFiles(folder);
        if (files.size() == 1) {
            got = lines(readBytes(files[0]));
            // Returns as soon as at least `count` lines are there. Past the deadline the last
            // lines read come back instead, possibly fewer or none, and the caller's size check
            // reports the shortfall.
            if (got.size() >= count)
                return got;
        }
        std::this_thread::sleep_for(20ms);
    }
    return got;
}

// A log line without its time columns (date, time, msec, t, dt): what the
// same frame gives whenever it is handled.
std::string withoutTimes(const std::string& line)
{
    const std::vector<std::string> fields = csvFields(line);
    std::string kept;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Columns 1 to 3 (date, time, msec) are masked on every line. Columns 6 and 7 (t, dt) are
        // masked only on lines with more than four fields, so a four-column raw line keeps only
        // its first column. For example, f;d;h;m;r;g;t;dt;p becomes f;-;-;-;r;g;-;-;p; with a
        // trailing separator, the same on both sides of a comparison.
        const bool time = (i >= 1 && i <= 3) || (fields.size() > 4 && (i == 6 || i == 7));
        kept += (time ? std::string("-") : fields[i]) + ";";
    }
    return kept;
}

// ---- The same stream through the window and headless ----

struct Mode {
    // Used as the test name's suffix and in failure output.
    const char* name;
    // Drives both the window's raw-text button and the --raw option.
    bool raw;
    // Sets the window's filter 0 to 0x7FFFFF and passes --filter 000000:7FFFFF, the same range on
    // both sides.
    bool filter;
};

// GoogleTest finds this overload by argument lookup, so a failing case prints its mode's name
// instead of the struct's bytes.
void PrintTo(const Mode& mode, std::ostream* os)
{
    *os << mode.name;
}

// The window fixture supplies window, alerts, chooseTcp, clickOpen and the event helpers; the
// parameter picks one of the three modes instantiated below.
class SameLog : public WindowTest, public ::testing::WithParamInterface<Mode> {};

TEST_P(SameLog, TheHeadlessLogIsTheWindowsApartFromItsTimes)
{
    const Mode mode = GetParam();
    // Both runs must see the same 600 frames, so the simulator gets identical options, seed
    // included, each time.
    constexpr int kFrames = 600;
    // Noise, every frame kind and length, and tags on both sides of the filter.
    TempDir records;
    const std::string record = records.file("record.txt");
    const std::vector<std::string> stream = {"--count", std::to_string(kFrames), "--rate", "0", "--noise", "20",
                                             "--tags",  "12", "--seed", "4", "--hold", "--record", record};
    // Reads the record again on each call and counts whole frames so far, leaving out '#' lines.
    auto sent = [&] { return wholeFramesRecorded(record); };
    // Same range as filterLow 0 and filterHigh 0x7FFFFF set on the window below.
    const std::string filter = "000000:7FFFFF";

    // The window, logging what the simulator sends it.
    TempDir windowDir;
    {
        std::vector<std::string> args = stream;
        args.insert(args.begin(), "--listen=127.0.0.1:0");
        SimProcess sim(args);
        const std::string where = sim.readLine();
        ASSERT_EQ(where.rfind("127.0.0.1:", 0), 0u) << sim.errors();
        // The window writes its log into its own temporary folder, kept apart from the headless
        // one.
        window->workingDirectory = windowDir.path();
        chooseTcp(where);
        window->rawTextButton->setChecked(mode.raw);
        if (mode.filter) {
            window->filterLow = 0;
            window->filterHigh = 0x7FFFFF;
            window->button(idc::FilterOn)->setChecked(true);
        }
        window->button(idc::Log)->click();
        clickOpen();
        // On failure the window's alert texts are joined with '|' into the message.
        ASSERT_EQ(window->linkOpen, 1) << alerts.texts().join('|').toStdString();
        // Every whole frame the simulator sent reaches the window.
        ASSERT_TRUE(waitUntil([&] { return sent() == kFrames; }, 30000));
        const std::size_t whole = sent();
        // Every whole frame must have been taken from the hand-over before the link button is
        // clicked again; taken() is compared as long long.
        ASSERT_TRUE(waitUntil([&] { return window->frameHandOver->taken() >= static_cast<long long>(whole); }, 30000))
            << window->frameHandOver->taken() << " of " << whole;
        // Queued events run first, so the window has handled what it took before the second click.
        processEvents();
        clickOpen();
        // The simulator must then end with status 0.
        EXPECT_EQ(sim.wait(), 0) << sim.errors();
    }

    // The same stream headless.
    TempDir headlessDir;
    {
        std::vector<std::string> args = stream;
        args.insert(args.begin(), "--listen=127.0.0.1:0");
        SimProcess sim(args);
        const std::string where = sim.readLine();
        ASSERT_EQ(where.rfind("127.0.0.1:", 0), 0u) << sim.errors();
        // The headless run gets the same address and its own log folder, plus the mode's --raw or
        // --filter below.
        std::vector<std::string> options = {"--tcp", where, "--log-dir", headlessDir.path()};
        if (mode.raw)
            options.push_back("--raw");
        if (mode.filter)
            options.insert(options.end(), {"--filter", filter});
        Headless logger(options);
        // Waits up to 20 s for the connected event on the child's standard error.
        ASSERT_TRUE(logger.says("connected")) << logger.process.errors();
        // Every frame sent, then asks how many the logger has taken.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // Waits at most 30 s without failing; if fewer frames were sent by then, the count below
        // uses what was recorded.
        while (sent() < kFrames && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        // Frames read: all of them are logged, but for those the filter keeps out.
        const std::string read = std::to_string(sent());
        // With the filter on, frames= would count only the frames logged, so the read= field is
        // matched instead; without it, frames= must equal what was read. For 600 whole frames the
        // text is ' read=600 ' or 'status frames=600 ', and the trailing space keeps 600 from
        // matching 6000.
        const std::string expected = mode.filter ? " read=" + read + " " : "status frames=" + read + " ";
        // Sends SIGUSR1 every 200 ms, for up to 30 s, until a status line holds the count, since
        // the logger may still be catching up.
        EXPECT_TRUE(logger.statusSays(expected)) << logger.process.errors();
        // SIGTERM ends the run, and status 0 is expected.
        EXPECT_EQ(logger.stop(), 0) << logger.process.errors();
        EXPECT_EQ(sim.wait(), 0) << sim.errors();
    }

    const auto windowFiles = logFiles(windowDir.path());
    const auto headlessFiles = logFiles(headlessDir.path());
    ASSERT_EQ(windowFiles.size(), 1u);
    ASSERT_EQ(headlessFiles.size(), 1u);
    const auto windowLines = lines(readBytes(windowFiles[0]));
    const auto headlessLines = lines(readBytes(headlessFiles[0]));
    // More than 100 lines rules out two logs that match only because both are nearly empty.
    ASSERT_GT(windowLines.size(), 100u);
    // The line counts must match first, then the header byte for byte, then each line with its
    // time columns masked. ASSERT stops at the first mismatch and names it, counting from 1.
    ASSERT_EQ(headlessLines.size(), windowLines.size());
    EXPECT_EQ(headlessLines[0], windowLines[0]);  // the header
    for (std::size_t i = 1; i < windowLines.size(); ++i)
        ASSERT_EQ(withoutTimes(headlessLines[i]), withoutTimes(windowLines[i])) << "line " << i + 1;
}

// The name generator turns each mode's name into the test suffix: decoded, raw, filtered.
INSTANTIATE_TEST_SUITE_P(Headless, SameLog,
                         ::testing::Values(Mode{"decoded", false, false}, Mode{"raw", true, false},
                                           Mode{"filtered", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Keeping going ----

TEST(HeadlessRun, AServerThatLeavesIsFoundAgainAndTheLogGoesOnInTheSameFile)
{
    TempDir dir;
    LoopbackServer server;
    // The logger is launched first; accept then waits for its connection.
    Headless logger({"--tcp", "127.0.0.1:" + std::to_string(server.port()), "--log-dir", dir.path()});
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(logger.says("connected 127.0.0.1:" + std::to_string(server.port())));
    // Two frames after the header make three lines.
    ASSERT_TRUE(server.send("[960A1B2CABCD]\r\n[5A0A1B2CAB]\r\n"));
    ASSERT_EQ(waitForLines(dir.path(), 3).size(), 3u);

    // Closing the client side makes the logger report the loss and a 1 s pause before its next
    // try.
    server.closeClient();
    EXPECT_TRUE(logger.says("lost le serveur 127.0.0.1:" + std::to_string(server.port()) +
                            " a fermé la connexion; next try in 1 s"))
        << logger.process.errors();
    // Allows up to 5000 for the logger's reconnection after that pause.
    ASSERT_TRUE(server.accept(5000)) << "connected again after a pause";
    ASSERT_TRUE(server.send("[B40A1B2CABCD]\r\n"));
    const auto logged = waitForLines(dir.path(), 4);
    ASSERT_EQ(logged.size(), 4u);
    // The 15 characters are '[', the 12 frame characters, ']' and ';': the start of the fourth
    // line, written after the reconnect.
    EXPECT_EQ(logged[3].substr(0, 15), "[B40A1B2CABCD];");
    EXPECT_EQ(logger.stop(), 0);
    // Still one file: the log after the reconnect goes on in the file already open.
    EXPECT_EQ(logFiles(dir.path()).size(), 1u);
}

TEST(HeadlessRun, ARefusingServerIsTriedAgainWithGrowingPausesUntilItAnswers)
{
    TempDir dir;
    // No one listens there, so each try is refused.
    const int port = freePort();
    Headless logger({"--tcp", "127.0.0.1:" + std::to_string(port), "--log-dir", dir.path()});
    const std::string refused = "unreachable aucun serveur n'écoute sur 127.0.0.1:" + std::to_string(port);
    // The pause after a refusal grows: 1 s after the first, 2 s after the second.
    ASSERT_TRUE(logger.says(refused + "; next try in 1 s")) << logger.process.errors();
    ASSERT_TRUE(logger.says(refused + "; next try in 2 s")) << logger.process.errors();

    // The server comes: the next try finds it.
    SimProcess sim({"--listen=127.0.0.1:" + std::to_string(port), "--count", "5", "--rate", "0", "--hold"});
    // Its first output line must be the exact address asked for, showing it did get the port.
    ASSERT_EQ(sim.readLine(), "127.0.0.1:" + std::to_string(port)) << sim.errors();
    // 10 s leaves room for the grown pause before the next try.
    ASSERT_TRUE(logger.says("connected 127.0.0.1:" + std::to_string(port), 10s)) << logger.process.errors();
    // The header plus the five frames.
    EXPECT_EQ(waitForLines(dir.path(), 6).size(), 6u);
    EXPECT_EQ(logger.stop(), 0);
}

TEST(HeadlessRun, ASerialDeviceThatComesBackIsOpenedAgain)
{
    TempDir dir;
    TempDir logs;
    // The logger is given the link's path, never the pseudo-terminal's own.
    const std::string device = dir.file("ttyUSB0");  // a link, as udev makes them
    // The link is made under a fresh name and then renamed over the device path, so the name is
    // replaced in one step and is never missing between the two terminals.
    auto pointAt = [&](const std::string& target) {
        const std::string fresh = dir.file("ttyUSB0.new");
        std::filesystem::create_symlink(target, fresh);
        std::filesystem::rename(fresh, device);
    };
    // Held by pointer so it can be destroyed mid-test, before the second pair exists.
    auto first = std::make_unique<PtyPair>();
    ASSERT_TRUE(first->ok());
    pointAt(first->path);
    Headless logger({"--serial", device, "--baud", "38400", "--log-dir", logs.path()});
    ASSERT_TRUE(logger.says("opened " + device + " 38400")) << logger.process.errors();
    ASSERT_TRUE(first->write("[960A1B2CABCD]\r\n"));
    // The header plus one frame.
    ASSERT_EQ(waitForLines(logs.path(), 2).size(), 2u);

    // Pulled out: the master goes, the device with it.
    first->closeMaster();
    ASSERT_TRUE(logger.says("lost " + device + " ne répond plus")) << logger.process.errors();
    // Frees the first pair entirely before the second is made.
    first.reset();

    // Plugged in again, as another terminal behind the same name.
    PtyPair second;
    ASSERT_TRUE(second.ok());
    pointAt(second.path);
    // The logger must find the new terminal behind the same name on its own within 10 s.
    ASSERT_TRUE(logger.says("opened " + device + " 38400", 10s)) << logger.process.errors();
    ASSERT_TRUE(second.write("[5A0A1B2CABCD]\r\n"));
    const auto logged = waitForLines(logs.path(), 3);
    ASSERT_EQ(logged.size(), 3u);
    // The third line is the frame from the second terminal, appended to the same log.
    EXPECT_EQ(logged[2].substr(0, 15), "[5A0A1B2CABCD];");
    EXPECT_EQ(logger.stop(), 0);
}

// ---- Stopping ----

TEST(HeadlessRun, SigtermDuringAFastStreamLogsEveryFrameReadAndOnlyWholeLines)
{
    TempDir dir;
    const std::string record = dir.file("record.txt");
    TempDir logs;
    // No --count: the simulator keeps sending until the SIGTERM below, so the logger is stopped
    // mid-stream.
    SimProcess sim({"--listen=127.0.0.1:0", "--rate", "0", "--record", record, "--quiet"});
    const std::string where = sim.readLine();
    ASSERT_EQ(where.rfind("127.0.0.1:", 0), 0u) << sim.errors();
    Headless logger({"--tcp", where, "--log-dir", logs.path()});
    ASSERT_TRUE(logger.says("connected")) << logger.process.errors();
    // Waits for 20000 lines while frames keep arriving at full rate.
    ASSERT_GE(waitForLines(logs.path(), 20000).size(), 20000u);
    EXPECT_EQ(logger.stop(), 0) << logger.process.errors();
    // The stop report is read after exit, from the collected standard error.
    EXPECT_TRUE(logger.says("stopped frames="));
    // The simulator is ended only after the logger has stopped; its status is not checked.
    sim.signal(SIGTERM);
    sim.wait();

    const auto files = logFiles(logs.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string bytes = readBytes(files[0]);
    // The last two bytes must be the CRLF line end, so no partial line was left at stop. At least
    // 20000 lines are there, so the substring is in range.
    ASSERT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << "the file ends after a whole line";
    const auto logged = lines(bytes);
    // In the order sent, from the first frame on, none missing: the frames the
    // logger read before it stopped are all there.
    const std::string sent = readBytes(record);
    // `from` walks the record line by line; `compared` counts the frames checked.
    std::size_t from = 0;
    std::size_t compared = 0;
    // i starts at 1, past the header. The record runs on past the last logged line, since the
    // simulator kept sending after the logger stopped.
    for (std::size_t i = 1; i < logged.size(); ++i) {
        const std::size_t end = sent.find('\n', from);
        // Running out of record lines before log lines would mean the log holds something never
        // sent.
        ASSERT_NE(end, std::string::npos) << "more lines logged than frames sent";
        std::string frame = sent.substr(from, end - from);
        from = end + 1;
        if (!frame.empty() && frame[0] == '#') {
            // The loop's ++i and this --i cancel, so the same log line is compared with the next
            // record line.
            --i;  // cut short by noise: no receiver sees it whole
            continue;
        }
        // Drops the first four characters and everything from the tab on, keeping the frame text
        // the log line must open with.
        frame = frame.substr(4, frame.find('\t') - 4);  // "351 <text>\t<time>"
        // The log line must open with the frame text in brackets and the separator; a frame ABCD
        // needs '[ABCD];'.
        ASSERT_EQ(logged[i].substr(0, frame.size() + 3), "[" + frame + "];") << "line " << i + 1;
        ++compared;
    }
    // Each logged line after the header matched a frame, from the first one sent, in order.
    EXPECT_GE(compared, 20000u);
}

TEST(HeadlessRun, SigusrAsksForAStatusLine)
{
    TempDir dir;
    LoopbackServer server;
    Headless logger({"--tcp", "127.0.0.1:" + std::to_string(server.port()), "--log-dir", dir.path()});
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(logger.says("connected"));
    // Three identical frames make four lines with the header.
    ASSERT_TRUE(server.send("[960A1B2CABCD]\r\n[960A1B2CABCD]\r\n[960A1B2CABCD]\r\n"));
    ASSERT_EQ(waitForLines(dir.path(), 4).size(), 4u);
    logger.process.signal(SIGUSR1);
    // frames= counts the three, and is followed by the fps field.
    EXPECT_TRUE(logger.says("status frames=3 fps=")) << logger.process.errors();
    // The status line names the log's path; at(0) throws if no file is there.
    EXPECT_TRUE(logger.says(" log=" + logFiles(dir.path()).at(0))) << logger.process.errors();
    // Frames that came soon after: the hand-over holds them for a while (the
    // logging thread is woken a few times a second), and a status asked for
    // meanwhile counts them all the same, and their silence is short.
    ASSERT_TRUE(server.send("[960A1B2CABCD]\r\n[960A1B2CABCD]\r\n"));
    // Gives the reception thread 150 ms to read the two frames, while the logging thread may not
    // yet have written them.
    std::this_thread::sleep_for(150ms);  // read by the reception thread
    logger.process.signal(SIGUSR1);
    // Five are counted even if the log holds only three frame lines so far.
    EXPECT_TRUE(logger.says("status frames=5 fps=")) << logger.process.errors();
    // last= is checked only for its '0.' start, the short silence the comment above speaks of.
    EXPECT_TRUE(logger.says(" last=0.")) << logger.process.errors();
    EXPECT_EQ(logger.stop(), 0);
}

TEST(HeadlessRun, ALogThatCannotBeWrittenEndsTheRunWithStatusThree)
{
    TempDir dir;
    const std::string full = dir.file("full");
    // This folder becomes the mount point of a small tmpfs.
    std::filesystem::create_directory(full);
    ScratchTmpfs tmpfs;
    // Without the right to mount, the test is skipped rather than failed.
    if (!tmpfs.mount(full, 16384, false))
        GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
    // The mount is this test's own; the child inherits the namespace.
    SimProcess sim({"--listen=127.0.0.1:0", "--rate", "0", "--quiet"});
    const std::string where = sim.readLine();
    Headless logger({"--tcp", where, "--log-dir", full});
    // Waits for the logger to end on its own, with status 3.
    EXPECT_EQ(logger.process.wait(), 3) << logger.process.errors();
    EXPECT_NE(logger.process.errors().find("failed Impossible d'écrire dans le fichier Log"), std::string::npos)
        << logger.process.errors();
    // Standard error also names the cause: no space left on the disk.
    EXPECT_NE(logger.process.errors().find("aucun espace libre sur le disque"), std::string::npos);
    const auto files = logFiles(full);
    // The one log file remains and must end with CRLF.
    ASSERT_EQ(files.size(), 1u);
    const std::string bytes = readBytes(files[0]);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << "nothing half written";
    sim.signal(SIGTERM);
}

TEST(HeadlessRun, ALogThatCannotBeOpenedEndsTheRunWithStatusThree)
{
    TempDir dir;
    const std::string readOnly = dir.file("read-only");
    std::filesystem::create_directory(readOnly);
    ScratchTmpfs tmpfs;
    if (!tmpfs.mount(readOnly, 4096, true))
        GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
    // Only the unopenable log folder matters here; the source is just a valid --tcp address.
    SimProcess varno(VARNO_PATH, {"--headless", "--tcp", "127.0.0.1:1", "--log-dir", readOnly});
    EXPECT_EQ(varno.wait(), 3) << varno.errors();
    // The message names the path it tried: the folder followed by the VARNO_ file prefix.
    EXPECT_NE(varno.errors().find("failed Impossible d'ouvrir le fichier Log: " + readOnly + "/VARNO_"),
              std::string::npos)
        << varno.errors();
    EXPECT_NE(varno.errors().find("système de fichiers en lecture seule"), std::string::npos) << varno.errors();
}

TEST(HeadlessCommandLine, BadArgumentsAreRefusedWithAMessageAndStatusTwo)
{
    TempDir dir;
    // Each case pairs its arguments with the part of the message expected on standard error.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--headless"}, "--headless reads exactly one source: --serial DEVICE, --tcp HOST:PORT, --mqtt mqtt://HOST[:PORT]/NAME or --replay FILE..."},
        {{"--headless", "--serial", "/dev/ttyUSB0", "--tcp", "127.0.0.1:1"},
         "--headless reads exactly one source: --serial DEVICE, --tcp HOST:PORT, --mqtt mqtt://HOST[:PORT]/NAME or --replay FILE..."},
        {{"--headless", "--serial", "/dev/ttyUSB0", "--baud", "57600"},
         "the rate '57600' is not one of 9600, 19200, 38400 and 115200."},
        {{"--headless", "--tcp", "127.0.0.1:1", "--baud", "9600"}, "--baud goes with --serial."},
        {{"--headless", "--tcp", "127.0.0.1"}, "the server '127.0.0.1' is not HOST:PORT."},
        {{"--headless", "--tcp", "127.0.0.1:99999"}, "the port of '127.0.0.1:99999' is not a number from 1 to 65535."},
        {{"--headless", "--tcp", "127.0.0.1:1", "--filter", "1:2"},
         "the bounds of '1:2' are not six hexadecimal digits each."},
        {{"--headless", "--tcp", "127.0.0.1:1", "--filter", "FFFFFF:000000"},
         "the filter 'FFFFFF:000000' has its low bound above its high bound."},
        {{"--headless", "--tcp", "127.0.0.1:1", "--log-dir", dir.file("missing")},
         "does not exist or is not a folder."},
        {{"--serial", "/dev/ttyUSB0", "--baud", "9600"}, "--baud goes with --headless."},
        {{"--raw"}, "--raw goes with --headless."},
        {{"--headless", "--tcp"}, "Missing value after '--tcp'."},
        {{"--headless", "--tcp", "127.0.0.1:1", "extra"}, "Unexpected argument 'extra'."},
        {{"--headless", "--tcp", "127.0.0.1:1", "--tcp", "127.0.0.1:2"}, "--tcp is given more than once."},
        {{"--headless", "--headless", "--tcp", "127.0.0.1:1"}, "--headless is given more than once."},
        {{"--log-dir", dir.path(), "--log-dir=" + dir.path()}, "--log-dir is given more than once."},
        {{"--headless", "--tcp", "999.1.1.1:10001"}, "the host of '999.1.1.1:10001' is not a valid IPv4 address."},
        {{"--headless", "--tcp", "::1:10001"}, "is an IPv6 address without its brackets"},
        {{"--headless", "--tcp", "127.0.0.1:1", "--silence", "soon"},
         "the silence 'soon' is not a number of seconds from 0 to 86400."},
        {{"--headless", "--tcp", "127.0.0.1:1", "--name", "a", "--name=b"}, "--name is given more than once."},
        {{"--headless", "--mqtt", "mqtt://127.0.0.1/a", "--mqtt", "mqtt://127.0.0.1/b"}, "--mqtt is given more than once."},
        {{"--headless", "--tcp", "127.0.0.1:1", "--name", "a", "--publish", "mqtt://127.0.0.1", "--publish",
          "mqtt://127.0.0.2"},
         "--publish is given more than once."},
        {{"--headless", "--tcp", "127.0.0.1:1", "--name", "dock 1"},
         "The name 'dock 1' is not 1 to 64 letters (a-z, A-Z), digits, '-' and '_'."},
        {{"--headless", "--tcp", "127.0.0.1:1", "--name", "../dock1"},
         "The name '../dock1' is not 1 to 64 letters (a-z, A-Z), digits, '-' and '_'."},
    };
    // Every case runs as its own child process and must end with status 2, its message and the
    // pointer to --help.
    for (const auto& c : cases) {
        SimProcess varno(VARNO_PATH, c.args);
        EXPECT_EQ(varno.wait(), 2) << c.message;
        EXPECT_NE(varno.errors().find(c.message), std::string::npos) << varno.errors();
        EXPECT_NE(varno.errors().find("Try 'varno --help'"), std::string::npos) << varno.errors();
    }
}

TEST(HeadlessCommandLine, HelpListsTheOptionsAndTheExitStatuses)
{
    SimProcess varno(VARNO_PATH, {"--help"});
    const std::string help = varno.readAll();
    EXPECT_EQ(varno.wait(), 0);
    // Each option and both exit-status texts must appear somewhere in the help.
    for (const char* text : {"--headless", "--serial <DEVICE>", "--baud <RATE>", "--tcp <HOST:PORT>", "--raw",
                             "--filter <LO:HI>", "--log-dir <DIR>", "--name <NAME>", "Exit status: 0", "3 when a headless run"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

TEST(HeadlessCommandLine, NoDisplayIsNeeded)
{
    // Nothing a window could be shown on.
    TempDir dir;
    // The platform variable is saved so it can be put back once the child has started.
    const std::string platform = qEnvironmentVariable("QT_QPA_PLATFORM").toStdString();
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // The child is launched while the display variables are unset, so it inherits an environment
    // without them.
    SimProcess varno(VARNO_PATH, {"--headless", "--tcp", "127.0.0.1:1", "--log-dir", dir.path()});
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    EXPECT_TRUE(varno.waitForError("started tcp 127.0.0.1:1")) << varno.errors();
    // SIGINT, not SIGTERM: the run must stop on it with status 0 and report it.
    varno.signal(SIGINT);
    EXPECT_EQ(varno.wait(), 0) << varno.errors();
    EXPECT_NE(varno.errors().find("stopping SIGINT"), std::string::npos);
}

// A service started in a folder removed since: the log goes home, said in a
// "folder" line, never into the root; --name goes into the file's name.
TEST(HeadlessRun, StartedInAFolderRemovedSinceItLogsIntoTheHomeFolderAndSaysSo)
{
    TempDir dir;
    const std::string gone = dir.file("gone");
    const std::string home = dir.file("home");
    std::filesystem::create_directory(gone);
    std::filesystem::create_directory(home);
    LoopbackServer server;
    const std::filesystem::path before = std::filesystem::current_path();
    const char* savedHome = std::getenv("HOME");
    // Copied now, since a later setenv may reuse the storage getenv pointed to.
    const std::string previousHome = savedHome != nullptr ? savedHome : "";
    // Entering the folder and then removing it leaves a working directory with no folder behind
    // it; the child inherits that working directory and the changed HOME.
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
    ::setenv("HOME", home.c_str(), 1);
    Headless logger({"--tcp", "127.0.0.1:" + std::to_string(server.port()), "--name", "dock1"});
    // The working directory and HOME are restored right after launch, before any check.
    std::filesystem::current_path(before);
    if (savedHome != nullptr)
        ::setenv("HOME", previousHome.c_str(), 1);
    else
        ::unsetenv("HOME");

    // The folder line names home as the log folder and gives the reason.
    EXPECT_TRUE(logger.says("folder " + home + " (le dossier de démarrage est introuvable)")) << logger.process.errors();
    // --name dock1 goes into the log's name after the VARNO_ prefix.
    EXPECT_TRUE(logger.says("log " + home + "/VARNO_dock1_")) << logger.process.errors();
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(server.send("[960A1B2CABCD]\r\n"));
    // The header plus the frame, found in the home folder.
    ASSERT_EQ(waitForLines(home, 2).size(), 2u);
    EXPECT_EQ(logger.stop(), 0);
    const auto files = logFiles(home);
    ASSERT_EQ(files.size(), 1u);
    // The only file there must start with VARNO_dock1_.
    EXPECT_EQ(std::filesystem::path(files[0]).filename().string().rfind("VARNO_dock1_", 0), 0u) << files[0];
}

}  // namespace
}  // namespace varno::testing
