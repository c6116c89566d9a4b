// Recorded logs played as a source: every frame, in time order, with its
// recorded time, through a real hand-over; paced by the speed; paused, sought
// and stopped from another thread.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/frame_hand_over.h"
#include "link/manual_reset_event.h"
#include "log/log_lines.h"
#include "replay/replay_source.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace varno::replay {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::TestClock;

// `count` raw lines from `first` (UTC), one every `stepMs`, frames "<tag><index>".
std::string rawLog(log::ClockReading first, int count, int stepMs, const std::string& tag)
{
    // The test clock turns whole seconds into the log's date-time text, and the milliseconds go in
    // their own field. So the running total is split: 1000 s plus 1234 ms gives second 1001 and
    // 234 ms.
    const TestClock clock;
    std::string bytes(log::kLogHeader);
    // Counting in milliseconds lets steps under a second add up. With stepMs 11, frame 3 sits at
    // first + 33 ms.
    std::int64_t ms = first.seconds * 1000 + first.milliseconds;
    for (int i = 0; i < count; ++i, ms += stepMs) {
        bytes += log::rawLine("[" + tag + std::to_string(i) + "]",
                              log::formatLocalTime(clock, ms / 1000, log::kDateTimeFormat),
                              static_cast<std::uint16_t>(ms % 1000));
    }
    return bytes;
}

const log::ClockReading kStart = TestClock::at(2026, 12, 8, 14, 20, 0);
// Counts only kStart's seconds. It is the expected time of the first frame of a log started at
// kStart.
const std::int64_t kStartMs = kStart.seconds * 1000;

// The owner's side: a hand-over of `limit` frames, taken on a thread of the
// test (slowly when asked), and what the source told.
class Player {
public:
    // limit caps how many frames the hand-over holds. A non-zero perFrame makes the taker slower
    // than the source, so the source has to wait for room.
    explicit Player(std::vector<std::string> paths, int speed, int limit = link::FrameHandOver::kDefaultLimit,
                    std::chrono::microseconds perFrame = 0us)
        : source(std::move(paths), speed), m_perFrame(perFrame)
    {
        // Made before the taker thread starts, because take() uses it at once. Its callback only
        // sets the event, so the taking itself runs on m_taker.
        handOver = std::make_shared<link::FrameHandOver>([this] { m_wake.set(); }, limit);
        m_taker = std::thread([this] { take(); });
    }
    // The source is stopped and joined first so nothing more enters the hand-over. Then m_done and
    // the event are set so the taker's wait returns and its loop sees m_done.
    ~Player()
    {
        source.requestStop();
        source.join();
        m_done.store(true);
        m_wake.set();
        m_taker.join();
    }

    void start()
    {
        link::SourceDelivery delivery;
        delivery.frames = link::handOverSink(handOver);
        delivery.handOver = handOver;
        delivery.clock = &m_clock;
        // opened and ended record under an atomic and under the mutex, so test-thread getters can
        // read them. ended also notifies, which wakes waitForEnd.
        delivery.opened = [this] { m_opened.store(true); };
        delivery.ended = [this](const link::SourceEnd& end) {
            const std::lock_guard lock(m_mutex);
            // Counted, not just flagged, so tests can check that the end is told exactly once, or
            // not at all after a stop.
            ++m_ends;
            m_end = end;
            m_changed.notify_all();
        };
        source.start(std::move(delivery));
    }

    // Waits until `count` frames are taken, or the source ended and nothing more comes.
    std::vector<std::string> waitFor(std::size_t count, std::chrono::milliseconds timeout = 20s)
    {
        std::unique_lock lock(m_mutex);
        // On timeout it returns whatever has come so far. A test comparing the result then fails
        // instead of hanging.
        m_changed.wait_for(lock, timeout, [&] { return m_texts.size() >= count; });
        return m_texts;
    }
    bool waitForEnd(std::chrono::milliseconds timeout = 20s)
    {
        std::unique_lock lock(m_mutex);
        // Returns false if no end was told within the timeout.
        return m_changed.wait_for(lock, timeout, [&] { return m_ends > 0; });
    }
    std::vector<std::string> texts()
    {
        const std::lock_guard lock(m_mutex);
        return m_texts;
    }
    std::vector<std::int64_t> times()
    {
        const std::lock_guard lock(m_mutex);
        return m_times;
    }
    int ends()
    {
        const std::lock_guard lock(m_mutex);
        return m_ends;
    }
    link::SourceEnd end()
    {
        const std::lock_guard lock(m_mutex);
        return m_end;
    }
    bool opened() const { return m_opened.load(); }

    ReplaySource source;
    std::shared_ptr<link::FrameHandOver> handOver;

private:
    void take()
    {
        while (!m_done.load()) {
            m_wake.wait(-1);
            // Clearing before draining means a wake that arrives during the drain leaves the event
            // set, so the next wait returns at once and no frame is stranded.
            m_wake.clear();
            handOver->woken();
            int kind = 0;
            std::unique_ptr<link::FrameEvent> event;
            // Takes everything available on each wake, not one frame.
            while (handOver->take(kind, event)) {
                // The sleep is outside the lock, so getters are not held up while the taker is
                // slowed.
                if (m_perFrame > 0us)
                    std::this_thread::sleep_for(m_perFrame);
                const std::lock_guard lock(m_mutex);
                m_texts.push_back(event->text);
                // Stored as milliseconds since the epoch, the same unit as kStartMs and rawLog's
                // times.
                m_times.push_back(event->arrivalTime.seconds * 1000 + event->arrivalTime.milliseconds);
                m_changed.notify_all();
            }
        }
    }

    const TestClock m_clock;
    const std::chrono::microseconds m_perFrame;
    link::ManualResetEvent m_wake;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_opened{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_texts;
    std::vector<std::int64_t> m_times;
    int m_ends = 0;
    link::SourceEnd m_end;
    std::thread m_taker;
};

// Half-open range: names("A", 90, 100) gives A90 to A99.
std::vector<std::string> names(const std::string& tag, int from, int to)
{
    std::vector<std::string> out;
    for (int i = from; i < to; ++i)
        out.push_back(tag + std::to_string(i));
    return out;
}

TEST(ReplaySource, AtFullSpeedEveryFrameComesInOrderWithItsRecordedTime)
{
    TempDir dir;
    // Two files named late first; a reader slower than the source behind a
    // hand-over of 16 frames: the source waits for room, drops nothing.
    constexpr int kFrames = 3000;
    // b.csv starts an hour after a.csv but is listed first. The expected order, A before B, shows
    // that playback follows the recorded times, not the order of the paths.
    testing::writeBytes(dir.file("b.csv"), rawLog({kStart.seconds + 3600, 0}, kFrames, 7, "B"));
    // The trailing line is not a log line and should count as the one malformed line.
    testing::writeBytes(dir.file("a.csv"), rawLog(kStart, kFrames, 11, "A") + "garbage\r\n");
    // 6000 frames through a hand-over of 16, with the taker pausing 20 µs per frame. Every name
    // arriving shows that the source waited instead of dropping.
    Player player({dir.file("b.csv"), dir.file("a.csv")}, kMaxSpeed, 16, 20us);
    player.start();
    ASSERT_TRUE(player.waitForEnd());
    EXPECT_TRUE(player.opened());
    std::vector<std::string> expected = names("A", 0, kFrames);
    const std::vector<std::string> b = names("B", 0, kFrames);
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(player.waitFor(expected.size()), expected);
    const std::vector<std::int64_t> times = player.times();
    EXPECT_EQ(times.front(), kStartMs);
    // Last A frame: 2999 steps of 11 ms, so kStartMs + 32989.
    EXPECT_EQ(times[kFrames - 1], kStartMs + (kFrames - 1) * 11);
    // First B frame: one hour after kStart, with no milliseconds part.
    EXPECT_EQ(times[kFrames], kStartMs + 3600 * 1000);
    EXPECT_EQ(player.end().kind, link::SourceEnd::Kind::Finished);
    // Joining after the end must not tell a second end.
    player.source.join();
    EXPECT_EQ(player.ends(), 1);
    EXPECT_TRUE(player.source.finished());
    EXPECT_EQ(player.source.delivered(), 2U * kFrames);
    EXPECT_EQ(player.source.counts().malformed, 1U);
    EXPECT_EQ(player.source.firstMs(), kStartMs);
    // Last B frame: one hour plus 2999 × 7 ms, that is kStartMs + 3600000 + 20993.
    EXPECT_EQ(player.source.lastMs(), kStartMs + 3600 * 1000 + (kFrames - 1) * 7);
}

TEST(ReplaySource, PacedByTheRecordedGapsDividedByTheSpeed)
{
    TempDir dir;
    // 11 frames 100 ms apart: one second recorded.
    testing::writeBytes(dir.file("a.csv"), rawLog(kStart, 11, 100, "A"));
    for (const int speed : {1, 10}) {
        SCOPED_TRACE(speed);
        Player player({dir.file("a.csv")}, speed);
        const auto started = std::chrono::steady_clock::now();
        player.start();
        ASSERT_TRUE(player.waitForEnd());
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(player.waitFor(11).size(), 11U);
        // Ten gaps of 100 ms make one second recorded. The lower bound is 90% of that divided by
        // the speed: 900 ms at speed 1, 90 ms at speed 10. The upper bound leaves 5 s of slack.
        EXPECT_GE(took, 1000ms / speed * 9 / 10);
        EXPECT_LT(took, 1000ms / speed + 5s);
    }
}

TEST(ReplaySource, PauseHoldsAndPlayGoesOn)
{
    TempDir dir;
    // 40 frames 50 ms apart, about two seconds at speed 1, so the pause comes well before the end.
    testing::writeBytes(dir.file("a.csv"), rawLog(kStart, 40, 50, "A"));
    Player player({dir.file("a.csv")}, 1);
    player.start();
    ASSERT_GE(player.waitFor(2).size(), 2U);
    player.source.setPaused(true);
    std::this_thread::sleep_for(100ms);  // whatever was on its way has come
    const std::size_t held = player.texts().size();
    std::this_thread::sleep_for(400ms);  // eight frames' worth
    EXPECT_EQ(player.texts().size(), held);
    // Shows the pause came before the last frame, so the hold above was a real hold.
    EXPECT_LT(held, 40U);
    // Faster from here on, and it goes on where it stopped.
    player.source.setSpeed(kMaxSpeed);
    player.source.setPaused(false);
    ASSERT_TRUE(player.waitForEnd());
    // Every frame exactly once and in order: resuming neither skips nor repeats.
    EXPECT_EQ(player.waitFor(40), names("A", 0, 40));
}

TEST(ReplaySource, SeeksForwardAndBack)
{
    TempDir dir;
    testing::writeBytes(dir.file("a.csv"), rawLog(kStart, 100, 1000, "A"));
    // At speed 1 a frame a second: paused at the start, sought, played fast.
    Player player({dir.file("a.csv")}, 1);
    // Paused before start, so no frame goes out before the seek.
    player.source.setPaused(true);
    player.start();
    // One millisecond before A90's time, so A90 is the first frame played.
    player.source.seek(kStartMs + 90 * 1000 - 1);
    player.source.setSpeed(kMaxSpeed);
    player.source.setPaused(false);
    ASSERT_TRUE(player.waitForEnd());
    EXPECT_EQ(player.waitFor(10), names("A", 90, 100));
    // After the end, the position is the last frame's time, A99 at 99 s.
    EXPECT_EQ(player.source.positionMs(), kStartMs + 99 * 1000);
}

TEST(ReplaySource, SeekingBackPlaysAgain)
{
    TempDir dir;
    testing::writeBytes(dir.file("a.csv"), rawLog(kStart, 20, 1000, "A"));
    Player player({dir.file("a.csv")}, 1);
    player.start();
    ASSERT_EQ(player.waitFor(1).front(), "A0");  // then a second until A1
    // While A1 is still a second away. A seek to exactly A15's time plays A15 and skips A1 to A14.
    player.source.seek(kStartMs + 15 * 1000);
    player.source.setSpeed(kMaxSpeed);
    ASSERT_TRUE(player.waitForEnd());
    std::vector<std::string> expected = {"A0"};
    const std::vector<std::string> rest = names("A", 15, 20);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(player.waitFor(expected.size()), expected);
}

TEST(ReplaySource, StopsAtOnceInALongGap)
{
    TempDir dir;
    // A night between two frames, played at the pace they came.
    std::string bytes = rawLog(kStart, 1, 0, "A");
    // The second log's header is cut off, so the file has one header and two frames eight hours
    // apart.
    bytes += rawLog({kStart.seconds + 8 * 3600, 0}, 1, 0, "B").substr(log::kLogHeader.size());
    testing::writeBytes(dir.file("a.csv"), bytes);
    Player player({dir.file("a.csv")}, 1);
    player.start();
    ASSERT_EQ(player.waitFor(1).size(), 1U);
    const auto asked = std::chrono::steady_clock::now();
    player.source.requestStop();
    player.source.join();
    // Stopping is not held up by the eight-hour wait between frames.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    EXPECT_TRUE(player.source.finished());
    EXPECT_EQ(player.ends(), 0);  // asked to stop: no end told
}

TEST(ReplaySource, AFileThatDoesNotOpenIsTold)
{
    TempDir dir;
    Player player({dir.file("absent.csv")}, kMaxSpeed);
    player.start();
    ASSERT_TRUE(player.waitForEnd());
    EXPECT_FALSE(player.opened());
    EXPECT_EQ(player.end().kind, link::SourceEnd::Kind::OpenFailed);
    EXPECT_EQ(player.end().error, ENOENT);
    // The cause text names the file that failed.
    EXPECT_NE(player.end().cause.find(dir.file("absent.csv")), std::string::npos);
}

TEST(ReplaySource, SpeedsFromTheCommandLine)
{
    EXPECT_EQ(parseSpeed("max"), kMaxSpeed);
    EXPECT_EQ(parseSpeed("1"), 1);
    EXPECT_EQ(parseSpeed("100"), 100);
    // Rejected: empty text, zero, negative values, a suffix, a word other than "max", and a value
    // too large.
    for (const char* bad : {"", "0", "-1", "1x", "fast", "10000000"})
        EXPECT_FALSE(parseSpeed(bad)) << bad;
}

}  // namespace
}  // namespace varno::replay
