#pragma once
// Recorded logs played back as a source of frames. An operator looking back at
// a day wants the frames of its logs to go through the very road a live frame
// takes (fields, chart, legend, the log's lines), at the pace they came or
// faster, stopping, going on, and jumping to a time. The frames keep the
// arrival times the logs recorded; the pace between two of them is their
// recorded gap divided by the speed, or nothing at all at the highest speed,
// where the source only waits for room in the hand-over (no frame is ever
// dropped).
//
// Frames read back from a log hold a space where a CR or LF was received (see
// log/log_reader.h). Frames arrive with no reading of a monotonic clock: their
// t and dt are the recorded wall-clock times'.
//
// Threads: start(), requestStop(), join() and the destructor on the owner's
// thread; setSpeed(), setPaused() and seek() from any thread. The playing
// thread alone reads the files. They meet through atomics (speed, pause, the
// sought time, position, span, the delivered count) and the control event
// that wakes the playing thread when one of them changes; counts() is read
// once the source has finished.

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/manual_reset_event.h"
#include "link/source.h"
#include "log/log_reader.h"

namespace varno::replay {

// Speeds the operator chooses from; kMaxSpeed plays without any pause.
inline constexpr int kMaxSpeed = 0;
inline constexpr int kSpeeds[] = {1, 10, 100, kMaxSpeed};

// "max" or a whole number from 1 to 1000000; nothing otherwise.
std::optional<int> parseSpeed(std::string_view text);

class ReplaySource final : public link::Source {
public:
    // Plays `paths` as one stream in time order, from their first frame, at
    // `speed` (kMaxSpeed: as fast as the hand-over takes them).
    explicit ReplaySource(std::vector<std::string> paths, int speed = kMaxSpeed);
    ~ReplaySource() override;

    void start(link::SourceDelivery delivery) override;
    void requestStop() override;
    void join() override;
    bool finished() const override { return m_finished.load(); }
    // The files as named; a name and a count for more than one.
    std::string describe() const override;

    // ---- Transport, from any thread ----
    void setSpeed(int speed);
    int speed() const { return m_speed.load(); }
    void setPaused(bool paused);
    bool paused() const { return m_paused.load(); }
    // Plays on from the first frame recorded at or after `ms` (milliseconds
    // since 1970), before or after the position.
    void seek(std::int64_t ms);

    // Recorded time of the last frame delivered, or the time sought since;
    // -1 before the first frame.
    std::int64_t positionMs() const { return m_positionMs.load(); }
    // From the first frame of the files to the last, known once opened; -1 before.
    std::int64_t firstMs() const { return m_firstMs.load(); }
    std::int64_t lastMs() const { return m_lastMs.load(); }
    std::uint64_t delivered() const { return m_delivered.load(); }
    // What the files held besides frames; complete once finished().
    log::LogReadCounts counts() const;

private:
    void play(link::SourceDelivery delivery);
    // Waits for the control event, the stop event or `timeoutMs` (-1: none),
    // and clears the control event.
    void waitControl(int timeoutMs) const;

    static constexpr std::int64_t kNoSeek = std::numeric_limits<std::int64_t>::min();

    const std::vector<std::string> m_paths;
    link::ManualResetEvent m_stop;
    link::ManualResetEvent m_control;  // set when the speed, the pause or the sought time changes
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_finished{false};
    std::atomic<int> m_speed;
    std::atomic<bool> m_paused{false};
    std::atomic<std::int64_t> m_seekMs{kNoSeek};
    std::atomic<std::int64_t> m_positionMs{-1};
    std::atomic<std::int64_t> m_firstMs{-1};
    std::atomic<std::int64_t> m_lastMs{-1};
    std::atomic<std::uint64_t> m_delivered{0};
    mutable std::mutex m_countsMutex;
    log::LogReadCounts m_counts;  // guarded by m_countsMutex
    std::thread m_thread;
};

}  // namespace varno::replay
