/*
 * ReplaySource plays recorded logs on a thread of its own: play() merges the files through
 * LogMerge and delivers each frame at its recorded distance from an anchor frame divided by the
 * speed, or at once at kMaxSpeed. The GUI side only stores atomics (speed, pause, seek) and sets
 * m_control, which wakes the thread's waits so it rereads them. requestStop() sets m_stop as well,
 * which ends every wait, and the destructor joins after it. The end is reported through
 * delivery.ended only when no stop was asked for.
 */
#include "replay/replay_source.h"

#include <poll.h>

#include <algorithm>
#include <charconv>

#include "link/frame_event.h"
#include "log/log_merge.h"
#include "sys/errno_text.h"

namespace varno::replay {

namespace {

std::int64_t steadyMs()
{
    return link::FrameHandOver::steadyMilliseconds();
}

}  // namespace

// The whole text must be a decimal integer from 1 to 1000000: "12x" fails because parsing stops
// before the 'x', and "0" fails the range check.
std::optional<int> parseSpeed(std::string_view text)
{
    if (text == "max")
        return kMaxSpeed;
    int speed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), speed);
    if (error != std::errc{} || end != text.data() + text.size() || speed < 1 || speed > 1000000)
        return std::nullopt;
    return speed;
}

ReplaySource::ReplaySource(std::vector<std::string> paths, int speed) : m_paths(std::move(paths)), m_speed(speed) {}

// The stop is requested first so that play's waits return and its loop ends; otherwise join would
// block.
ReplaySource::~ReplaySource()
{
    requestStop();
    join();
}

// For example, three paths "a.csv", "b.csv" and "c.csv" give "a.csv (+2)".
std::string ReplaySource::describe() const
{
    if (m_paths.empty())
        return {};
    if (m_paths.size() == 1)
        return m_paths.front();
    return m_paths.front() + " (+" + std::to_string(m_paths.size() - 1) + ")";
}

// The thread captures `this`, which is why the destructor must join it before the members go.
void ReplaySource::start(link::SourceDelivery delivery)
{
    m_thread = std::thread([this, delivery = std::move(delivery)]() mutable { play(std::move(delivery)); });
}

void ReplaySource::requestStop()
{
    m_stopRequested.store(true);
    m_stop.set();
}

void ReplaySource::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void ReplaySource::setSpeed(int speed)
{
    m_speed.store(std::max(speed, kMaxSpeed));
    m_control.set();
}

// Like setSpeed and seek, this only stores the setting and sets m_control, so a play loop waiting
// on it wakes at once and rereads everything.
void ReplaySource::setPaused(bool paused)
{
    m_paused.store(paused);
    m_control.set();
}

void ReplaySource::seek(std::int64_t ms)
{
    m_seekMs.store(ms);
    m_control.set();
}

log::LogReadCounts ReplaySource::counts() const
{
    const std::lock_guard lock(m_countsMutex);
    return m_counts;
}

// The wait ends on m_stop, on m_control becoming readable, or after timeoutMs; -1 waits with no
// limit.
void ReplaySource::waitControl(int timeoutMs) const
{
    m_stop.waitWith(m_control.fd(), POLLIN, timeoutMs);
    // Cleared after the wait, not before each frame: the loop reads the
    // settings again next, so a change set meanwhile is not lost.
    m_control.clear();
}

void ReplaySource::play(link::SourceDelivery delivery)
{
    const std::shared_ptr<link::FrameHandOver> handOver = delivery.handOver;
    // Frames already handed over are flushed to their reader. A requested stop ends silently, with
    // no call to `ended`.
    auto end = [&](link::SourceEnd::Kind kind, std::string cause, int error) {
        if (handOver != nullptr)
            handOver->flush();
        if (!m_stopRequested.load() && delivery.ended)
            delivery.ended(link::SourceEnd{kind, std::move(cause), error, 0, 0});
        m_finished.store(true);
    };

    log::LogMerge logs(m_paths, *delivery.clock);
    // When opening fails, `opened` is never called and nothing is played.
    if (const auto failure = logs.open()) {
        end(link::SourceEnd::Kind::OpenFailed,
            "impossible d'ouvrir le journal " + failure->path + " : " + sys::errnoText(failure->error), failure->error);
        return;
    }
    if (const auto span = logs.span()) {
        m_firstMs.store(span->firstMs);
        m_lastMs.store(span->lastMs);
    }
    noteInput(steadyMs());
    if (delivery.opened)
        delivery.opened();

    // The pace: the frame recorded at `anchorRecorded` is due at `anchorSteady`,
    // and every other one its recorded distance from it, divided by the speed,
    // later. Set again whenever the speed, the pause or the position changes.
    std::int64_t anchorRecorded = -1;
    std::int64_t anchorSteady = 0;
    int anchorSpeed = m_speed.load();
    log::LoggedFrame frame;
    bool have = false;  // `frame` is read and not delivered yet
    bool wasPaused = false;
    while (!m_stopRequested.load()) {
        // exchange takes the pending seek and clears it in one step, so of two seeks made in
        // between only the last is used. The read-ahead frame is dropped and the anchor reset, so
        // pacing restarts at the new position.
        if (const std::int64_t sought = m_seekMs.exchange(kNoSeek); sought != kNoSeek) {
            logs.seekTime(sought);
            have = false;
            anchorRecorded = -1;
            m_positionMs.store(sought);
        }
        if (m_paused.load()) {
            // What was handed over reaches its reader while nothing more comes.
            if (handOver != nullptr)
                handOver->flush();
            wasPaused = true;
            waitControl(-1);
            continue;
        }
        const int speed = m_speed.load();
        // The anchor is reset after a pause or a speed change. Otherwise, after a ten-second
        // pause, every frame recorded in those ten seconds would be due at once.
        if (wasPaused || speed != anchorSpeed) {
            anchorRecorded = -1;
            wasPaused = false;
            anchorSpeed = speed;
        }
        if (!have) {
            if (!logs.next(frame))
                break;
            have = true;
        }
        if (speed != kMaxSpeed) {
            const std::int64_t now = steadyMs();
            if (anchorRecorded < 0) {
                anchorRecorded = frame.arrivalMs();
                anchorSteady = now;
            }
            // Example: anchorRecorded 1000, anchorSteady 5000, a frame recorded at 3000, speed 4:
            // due = 5000 + 2000/4 = 5500.
            const std::int64_t due = anchorSteady + (frame.arrivalMs() - anchorRecorded) / speed;
            // The wait lasts at most until the frame is due, is capped at 1000 s, and is shorter
            // when the hand-over has a wake due. `continue` re-examines everything, because a
            // control change may have ended the wait early.
            if (due > now) {
                const int wakeDue = handOver != nullptr ? handOver->wakeDueInMs() : -1;
                int timeout = static_cast<int>(std::min<std::int64_t>(due - now, 1000 * 1000));
                if (wakeDue >= 0)
                    timeout = std::min(timeout, wakeDue);
                waitControl(timeout);
                if (handOver != nullptr)
                    handOver->wakeIfDue();
                continue;
            }
        }
        if (handOver != nullptr && !handOver->waitForRoom(m_stop))
            break;
        auto event = std::make_unique<link::FrameEvent>();
        event->text = std::move(frame.text);
        event->arrivalTime = frame.arrivalTime;
        const std::int64_t at = frame.arrivalMs();
        // `have` is cleared here because frame.text was moved out just above.
        have = false;
        delivery.deliver(frame.kind, std::move(event));
        m_positionMs.store(at);
        m_delivered.fetch_add(1, std::memory_order_relaxed);
    }
    noteInput(steadyMs());
    {
        // Counts are published under the lock, so counts() on another thread sees either the
        // earlier value or the final one.
        const std::lock_guard lock(m_countsMutex);
        m_counts = logs.counts();
    }
    // A read failure is reported as Lost even when part of the log has already been played;
    // otherwise the end is Finished, with no cause.
    if (const auto failure = logs.readFailure()) {
        end(link::SourceEnd::Kind::Lost, "lecture du journal " + failure->path + " : " + sys::errnoText(failure->error),
            failure->error);
        return;
    }
    end(link::SourceEnd::Kind::Finished, {}, 0);
}

}  // namespace varno::replay
