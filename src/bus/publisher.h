#pragma once
// A reader's frames to a broker, every one of them, whatever the outages.
// The logging thread adds each frame it logs to the spool (spool.h) and
// commits the batch before the log's lines are written, then goes on: it
// never waits for the broker. The publisher's own thread sends the spool's
// records in order, as QoS 1 batches on varno/NAME/frames with a bounded
// number in flight, and moves the spool's acknowledged position as the
// broker's PUBACKs come. A lost connection is tried again after a growing
// pause (1, 2, 4 ... 30 s), and sending starts over from the first record not
// acknowledged: a frame may reach the broker twice, always under its seq.
//
// varno/NAME/status is retained: "online" once connected, "offline" after a
// clean stop, and "offline" as the last will the broker publishes when the
// publisher dies.
//
// Events (word, detail) for the report stream, from the publisher's thread:
//   published-connected mqtt://HOST:PORT
//   published-lost <cause>; next try in N s
//   refused <the broker's reason>; next try in N s
//   spool <frames> frames, <MiB> MiB to send     (while catching up)
//
// Threads: open, start, stop and the destructor on the owner's thread; add,
// commit and takeDropped on the logging thread (which may be the owner's);
// setStatus and the figures from any thread. The publisher's thread alone
// touches the broker connection and the in-flight list.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bus/mqtt_client.h"
#include "bus/payload.h"
#include "bus/spool.h"
#include "link/manual_reset_event.h"
#include "log/clock.h"

namespace varno::bus {

struct PublisherSettings {
    ClientSettings client;     // the broker, TLS and credentials; the rest is the publisher's
    std::string name;          // the reader's NAME
    std::string spoolDirectory;  // this NAME's spool folder
    std::uint64_t spoolLimitBytes = Spool::kDefaultLimitBytes;
    int maxInFlight = 16;
    std::size_t batchFrames = 1000;
    std::size_t batchBytes = 256 * 1024;
    int firstRetryMs = 1000;
    int longestRetryMs = 30000;
    // A "spool" event at most this often while more than two batches wait.
    int spoolReportMs = 10000;
};

using PublisherEvent = std::function<void(const std::string& event, const std::string& detail)>;

class Publisher {
public:
    // Opens the spool; nullptr and `error` when it cannot.
    static std::unique_ptr<Publisher> open(PublisherSettings settings, const log::Clock& clock, PublisherEvent event,
                                           std::string& error);
    ~Publisher();
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    void start();
    // Sends what is left for at most `drainMs` while connected, then says
    // "offline" and disconnects; joins the thread. What was not sent stays in
    // the spool for the next run.
    void stop(int drainMs = 2000);

    // ---- The logging thread ----
    // One logged frame: its arrival, kind, text as received, fields where decoded.
    void add(int kind, log::ClockReading at, std::string_view text, const FrameFields* fields);
    // The frames added go to disk, and the publisher's thread is woken.
    std::optional<std::string> commit();
    std::vector<Spool::Dropped> takeDropped() { return m_spool->takeDropped(); }

    // ---- Any thread ----
    // What "online" says besides the state; republished when it changes.
    void setStatus(const std::string& source, const std::string& log, double rate);
    bool connected() const { return m_accepted.load(); }
    std::uint64_t acked() const { return m_spool->acked(); }
    std::uint64_t lastSeq() const { return m_spool->lastCommitted(); }
    std::uint64_t spoolBytes() const { return m_spool->bytes(); }
    const std::string& name() const { return m_settings.name; }

private:
    Publisher(PublisherSettings settings, const log::Clock& clock, PublisherEvent event, std::unique_ptr<Spool> spool);

    struct InFlight {
        int mid = 0;
        std::uint64_t lastSeq = 0;
        bool acked = false;
    };

    void threadMain();
    bool connectOnce();
    void dropConnection();
    void fill();
    void publishStatus(bool online);
    void onConnected(int reason);
    void connectionAccepted();
    void onPublished(int mid, int reason);
    void reportSpool(bool force);
    void shutDown(int drainMs);
    std::string statusPayloadNow(bool online);
    void say(const std::string& event, const std::string& detail) const
    {
        if (m_event)
            m_event(event, detail);
    }

    const PublisherSettings m_settings;
    const log::Clock& m_clock;
    const PublisherEvent m_event;
    const std::unique_ptr<Spool> m_spool;
    const std::string m_framesTopic;
    const std::string m_statusTopic;

    // Owner's and publisher's threads.
    link::ManualResetEvent m_stop;    // set once, by stop()
    link::ManualResetEvent m_wake;    // new records committed, or a stop
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_drainMs{0};
    std::thread m_thread;
    std::atomic<bool> m_accepted{false};

    // Any thread, under m_statusMutex.
    mutable std::mutex m_statusMutex;
    std::string m_source, m_log;
    double m_rate = 0;
    bool m_statusChanged = false;

    // The publisher's thread.
    std::unique_ptr<MqttClient> m_client;
    std::deque<InFlight> m_inFlight;
    std::uint64_t m_cursor = 1;  // the next seq to send
    std::vector<Spool::Record> m_records;
    bool m_connack = false;      // CONNACK accepted, not acted on yet
    std::string m_refused;       // the broker's refusal of the last CONNECT or PUBLISH
    std::string m_lastCause;     // the last failure reported (not repeated while it stays)
    int m_retryMs = 0;
    int m_statusMid = -1;
    bool m_statusAcked = false;
    std::int64_t m_lastSpoolReport = 0;
};

}  // namespace varno::bus
