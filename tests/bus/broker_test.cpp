// The publisher and the subscribing source against a real Mosquitto of the
// test's own on 127.0.0.1: every frame added reaches a subscriber with its
// seq, time and text; a broker that stops and comes back loses nothing for a
// persistent subscriber; a bridge carries the frames to a central broker;
// passwords and TLS are checked by the broker; the status topic says online
// and offline.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "bus/mqtt_source.h"
#include "bus/publisher.h"
#include "bus/reader_list.h"
#include "support/broker.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace varno::bus {
namespace {

using namespace std::chrono_literals;
using testing::Broker;
using testing::BrokerOptions;
using testing::TempDir;
using testing::TestClock;

BrokerUrl urlOf(const Broker& broker, const std::string& name = {})
{
    // An empty name parses the broker's bare URL. A name is appended after a slash and parsed as a
    // reader URL, so makeSource("quai-3") subscribes to that one reader. A failed parse is
    // reported with the parser's own error text.
    const ParsedUrl parsed = name.empty() ? parseBrokerUrl(broker.url()) : parseReaderUrl(broker.url() + "/" + name);
    EXPECT_TRUE(parsed.value) << parsed.error;
    return *parsed.value;
}

// What a source delivered, as its owner records it.
struct Collector {
    // Guards every field below. The delivery callbacks and the test's waits and reads may run on
    // different threads, so each access takes this mutex.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, link::FrameEvent>> frames;
    std::vector<std::string> notices;
    bool opened = false;
    std::optional<link::SourceEnd> ended;

    // Each callback records what it got under the lock. All but notice also wake waitFor, so a
    // waiting predicate is checked again after every frame, opening or end.
    link::SourceDelivery delivery()
    {
        link::SourceDelivery d;
        d.frames = [this](int kind, std::unique_ptr<link::FrameEvent> event) {
            const std::lock_guard lock(mutex);
            // The pair holds a copy of the event, so the recorded frames outlive the unique_ptr
            // that is dropped when the lambda returns.
            frames.emplace_back(kind, *event);
            changed.notify_all();
        };
        d.opened = [this] {
            const std::lock_guard lock(mutex);
            opened = true;
            changed.notify_all();
        };
        d.ended = [this](const link::SourceEnd& end) {
            const std::lock_guard lock(mutex);
            ended = end;
            changed.notify_all();
        };
        d.notice = [this](const std::string& text) {
            const std::lock_guard lock(mutex);
            notices.push_back(text);
        };
        return d;
    }
    template <class Predicate>
    bool waitFor(Predicate predicate, std::chrono::milliseconds timeout = 20s)
    {
        std::unique_lock lock(mutex);
        // The predicate runs with the lock held, so it may read the fields directly. The result is
        // the predicate's value at the end: false after the default 20 s with no match.
        return changed.wait_for(lock, timeout, [&] { return predicate(); });
    }
    std::size_t count()
    {
        // A locked read, for use outside waitFor, such as in the failure messages of the longer
        // waits.
        const std::lock_guard lock(mutex);
        return frames.size();
    }
};

// Events a publisher reports.
struct Events {
    std::mutex mutex;
    std::vector<std::string> lines;
    PublisherEvent sink()
    {
        // Each report becomes one line, "event detail", so waits and counts can match on a prefix
        // that spans both parts.
        return [this](const std::string& event, const std::string& detail) {
            const std::lock_guard lock(mutex);
            lines.push_back(event + " " + detail);
        };
    }
    bool waitFor(const std::string& start, std::chrono::milliseconds timeout = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Polls every 10 ms instead of using a condition variable. The lock is released before
        // each sleep so the publisher's callback can append meanwhile.
        while (std::chrono::steady_clock::now() < deadline) {
            {
                const std::lock_guard lock(mutex);
                for (const std::string& line : lines) {
                    // rfind(start, 0) only looks at position 0, so it is a prefix test: "refused"
                    // matches "refused non autorisé; ...".
                    if (line.rfind(start, 0) == 0)
                        return true;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    int countOf(const std::string& start)
    {
        const std::lock_guard lock(mutex);
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
    }
};

// The frame text of seq n: every byte value turns up somewhere.
std::string textOf(std::uint64_t n)
{
    // For n = 12345: "5A0A1B2C" plus "2345", then the byte 0x80 + 12345 % 128 = 0x80 + 57 = 0xB9.
    std::string text = "5A0A1B2C" + std::to_string(n % 10000);
    text.push_back(static_cast<char>(0x80 + n % 128));
    return text;
}

log::ClockReading timeOf(std::uint64_t n)
{
    const log::ClockReading base = TestClock::at(2026, 12, 13, 8, 0, 0);
    // A thousand seqs per second of timestamps: n = 1234 gives base + 1 s and 234 ms, and n = 5000
    // gives base + 5 s and 0 ms, so every seq up to the tests' largest has its own time.
    return {base.seconds + static_cast<std::int64_t>(n / 1000), static_cast<std::uint16_t>(n % 1000)};
}

class BusTest : public ::testing::Test {
protected:
    std::unique_ptr<Publisher> makePublisher(const Broker& broker, Events& events, const std::string& name = "quai-3",
                                             ClientSettings client = {})
    {
        // The caller's client settings are kept, with the broker replaced by this broker's URL.
        // The spool directory is named after the reader, so two publishers of different names
        // never share a spool.
        PublisherSettings settings;
        client.broker = urlOf(broker);
        settings.client = client;
        settings.name = name;
        settings.spoolDirectory = m_dir.file("spool-" + name);
        // Short retry delays, 200 then at most 400 ms, keep the reconnection and refusal tests
        // within a second or so.
        settings.firstRetryMs = 200;
        settings.longestRetryMs = 400;
        settings.batchFrames = 300;
        std::string error;
        auto publisher = Publisher::open(settings, m_clock, events.sink(), error);
        // On failure open returns nothing and the error text is shown with the failed expectation.
        EXPECT_TRUE(publisher) << error;
        return publisher;
    }
    std::unique_ptr<MqttSource> makeSource(const Broker& broker, Collector& collector, bool persistent = false,
                                           std::uint64_t lastSeq = 0, ClientSettings client = {},
                                           const std::string& name = "quai-3")
    {
        MqttSourceSettings settings;
        // The source's URL names the reader, unlike the publisher's bare broker URL.
        client.broker = urlOf(broker, name);
        // Only a persistent source gets a client id built from "test" and the reader name. A
        // second persistent source for the same reader thus comes with the same id as the first.
        if (persistent)
            client.clientId = collectorClientId("test", name);
        settings.client = client;
        settings.persistent = persistent;
        // A non-zero lastSeq lets a new source go on from where an earlier one stopped, as the
        // broker-restart test does.
        settings.lastSeq = lastSeq;
        auto source = std::make_unique<MqttSource>(settings);
        source->start(collector.delivery());
        return source;
    }
    // Adds frames first..last, committed `perCommit` at a time.
    static void publishFrames(Publisher& publisher, std::uint64_t first, std::uint64_t last, int perCommit = 50,
                              std::chrono::microseconds pause = 0us)
    {
        for (std::uint64_t n = first; n <= last; ++n) {
            const FrameFields fields{"0A1B2C", "ABCD", static_cast<std::int32_t>(n % 256), std::nullopt};
            publisher.add(351, timeOf(n), textOf(n), &fields);
            // A commit follows every perCommit-th frame counted from first, and the last frame in
            // any case. For first = 101, last = 200 and 50 per commit, the commits come after 150
            // and 200.
            if ((n - first + 1) % static_cast<std::uint64_t>(perCommit) == 0 || n == last) {
                // Every commit in these tests is expected to return false.
                EXPECT_FALSE(publisher.commit());
                // The pause after each commit paces the stream; with the default of zero it does
                // not slow the loop.
                std::this_thread::sleep_for(pause);
            }
        }
    }
    // Every frame 1..last in order, each once, with its own time and text.
    static void expectAll(Collector& collector, std::uint64_t last)
    {
        // Asserting the size first keeps frames[n - 1] in range below. Index n - 1 must hold seq
        // n, so order matters as well as content.
        const std::lock_guard lock(collector.mutex);
        ASSERT_EQ(collector.frames.size(), last);
        for (std::uint64_t n = 1; n <= last; ++n) {
            const auto& [kind, event] = collector.frames[n - 1];
            ASSERT_EQ(event.text, textOf(n)) << n;
            ASSERT_EQ(event.arrivalTime.seconds, timeOf(n).seconds) << n;
            ASSERT_EQ(event.arrivalTime.milliseconds, timeOf(n).milliseconds) << n;
            ASSERT_EQ(kind, 351);
        }
    }

    TempDir m_dir;
    TestClock m_clock;
};

TEST_F(BusTest, EveryFrameReachesASubscriberWithItsSeqTimeAndText)
{
    Broker broker;
    ASSERT_TRUE(broker.running());
    Collector collector;
    auto source = makeSource(broker, collector);
    // The publisher starts only once the source has opened, so the subscription stands before the
    // first frame is sent.
    ASSERT_TRUE(collector.waitFor([&] { return collector.opened; }));
    EXPECT_EQ(source->describe(), broker.url() + "/quai-3");

    Events events;
    auto publisher = makePublisher(broker, events);
    publisher->start();
    ASSERT_TRUE(events.waitFor("published-connected " + broker.url()));
    // 5000 frames, committed as 100 batches of 50.
    publishFrames(*publisher, 1, 5000);
    ASSERT_TRUE(collector.waitFor([&] { return collector.frames.size() >= 5000; }));
    expectAll(collector, 5000);
    EXPECT_EQ(source->lastSeq(), 5000u);
    EXPECT_TRUE(collector.notices.empty());
    EXPECT_GT(source->lastInputMs(), 0);

    // Acknowledged by the broker: the spool's position follows.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Acknowledgement can lag delivery, so the position is polled for up to 10 s.
    while (publisher->acked() < 5000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(publisher->acked(), 5000u);

    const auto before = std::chrono::steady_clock::now();
    source->requestStop();
    source->join();
    // The stop is timed from the request to the end of join.
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, 1s);  // prompt: about the time of one wake-up
    EXPECT_TRUE(source->finished());
    EXPECT_FALSE(collector.ended);  // asked to stop: no end told
    publisher->stop();
}

TEST_F(BusTest, SeqGoesOnAcrossPublisherRestartsAndRepeatsAreDropped)
{
    Broker broker;
    Collector collector;
    auto source = makeSource(broker, collector);
    ASSERT_TRUE(collector.waitFor([&] { return collector.opened; }));
    {
        Events events;
        auto publisher = makePublisher(broker, events);
        publisher->start();
        publishFrames(*publisher, 1, 100);
        ASSERT_TRUE(collector.waitFor([&] { return collector.frames.size() >= 100; }));
        publisher->stop();
    }
    // The acknowledged position is lost (as after a kill before it was
    // written): the next run sends everything again under the same seqs.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.file("spool-quai-3"))) {
        if (entry.path().filename() == "acked")
            std::filesystem::remove(entry.path());
    }
    Events events;
    auto publisher = makePublisher(broker, events);
    publisher->start();
    publishFrames(*publisher, 101, 200);
    ASSERT_TRUE(collector.waitFor([&] { return collector.frames.size() >= 200; }));
    // Leaves time for any late repeats to arrive before the exact count of 200 is checked.
    std::this_thread::sleep_for(300ms);
    expectAll(collector, 200);
    // The 100 frames sent again under seqs 1 to 100 are all counted as repeats and never delivered
    // twice.
    EXPECT_EQ(source->repeats(), 100u);
    EXPECT_TRUE(collector.notices.empty());
}

TEST_F(BusTest, ABrokerStoppedMidStreamLosesNothingForAPersistentSubscriber)
{
    Broker broker;
    Collector collector;
    auto source = makeSource(broker, collector, true);
    ASSERT_TRUE(collector.waitFor([&] { return collector.opened; }));
    Events events;
    auto publisher = makePublisher(broker, events);
    publisher->start();

    // 6000 frames at 20 per commit make 300 commits with a 2 ms pause after each, at least 600 ms
    // in all, so the broker stop below lands mid-stream.
    std::thread writer([&] { publishFrames(*publisher, 1, 6000, 20, 2ms); });
    ASSERT_TRUE(collector.waitFor([&] { return collector.frames.size() >= 500; }));
    broker.stop();
    ASSERT_TRUE(collector.waitFor([&] { return collector.ended.has_value(); }));
    // The cause must name the broker's host and port.
    EXPECT_EQ(collector.ended->kind, link::SourceEnd::Kind::Lost);
    EXPECT_NE(collector.ended->cause.find("127.0.0.1:" + std::to_string(broker.port())), std::string::npos)
        << collector.ended->cause;
    source->join();
    std::this_thread::sleep_for(500ms);  // the publisher spools meanwhile
    // The broker comes back while the writer may still be adding; writer.join waits for the
    // remaining frames to be added.
    ASSERT_TRUE(broker.start());
    writer.join();

    // The owner opens a new source, which goes on from the last seq it had.
    {
        // Cleared under the lock, so the waits for the new source cannot see the old source's
        // opening or end.
        const std::lock_guard lock(collector.mutex);
        collector.opened = false;
        collector.ended.reset();
    }
    // source->lastSeq() is read from the old source before the assignment replaces and destroys
    // it.
    source = makeSource(broker, collector, true, source->lastSeq());
    // 30 s instead of 20, for the spooled backlog to drain through the restarted broker.
    ASSERT_TRUE(collector.waitFor([&] { return collector.frames.size() >= 6000; }, 30s)) << collector.count();
    std::this_thread::sleep_for(300ms);
    expectAll(collector, 6000);
    EXPECT_TRUE(collector.notices.empty());
    EXPECT_TRUE(events.waitFor("published-lost "));
    // Connected at least twice: once before the stop and once after the restart.
    EXPECT_GE(events.countOf("published-connected"), 2);
    publisher->stop();
}

TEST_F(BusTest, ABridgeCarriesEveryFrameToTheCentralBroker)
{
    Broker central;
    BrokerOptions edgeOptions;
    // The edge broker bridges to the central broker's port. The source subscribes on the central
    // broker, and the publisher publishes only to the edge.
    edgeOptions.bridgePort = central.port();
    Broker edge(edgeOptions);
    ASSERT_TRUE(edge.running());

    Collector collector;
    auto source = makeSource(central, collector, true);
    ASSERT_TRUE(collector.waitFor([&] { return collector.opened; }));
    Events events;
    auto publisher = makePublisher(edge, events);
    publisher->start();
    // The bridge connects in its own time: what comes before it is queued by the edge.
    publishFrames(*publisher, 1, 3000, 100, 1ms);
    ASSERT_TRUE(collector.waitFor([&] { return collector.frames.size() >= 3000; }, 30s)) << collector.count();
    expectAll(collector, 3000);
    publisher->stop();
}

TEST_F(BusTest, TheBrokerChecksPasswordsAndAWrongOneIsRefusedAndTriedAgain)
{
    TempDir secrets;
    ASSERT_TRUE(testing::makePasswordFile(secrets.file("passwords"), "lecteur", "s3cret"));
    BrokerOptions options;
    options.passwordFile = secrets.file("passwords");
    Broker broker(options);
    ASSERT_TRUE(broker.running());

    ClientSettings wrong;
    wrong.username = "lecteur";
    wrong.password = "nope";
    Events refusedEvents;
    // Its own reader name gives the refused publisher a spool apart from the right one's, which
    // uses "quai-3".
    auto refused = makePublisher(broker, refusedEvents, "quai-9", wrong);
    refused->start();
    // Mosquitto answers a wrong password with "not authorised".
    ASSERT_TRUE(refusedEvents.waitFor("refused non autorisé; next try in"));
    // 600 ms exceeds the 400 ms longest retry, so at least one more try falls in this wait, yet
    // the refusal must be reported only once.
    std::this_thread::sleep_for(600ms);  // tried again, not said again
    EXPECT_EQ(refusedEvents.countOf("refused"), 1);
    EXPECT_FALSE(refused->connected());
    refused->stop();

    Collector rejected;
    auto badSource = makeSource(broker, rejected, false, 0, wrong);
    ASSERT_TRUE(rejected.waitFor([&] { return rejected.ended.has_value(); }));
    // A refused source ends as OpenFailed, not Lost, since it never opened.
    EXPECT_EQ(rejected.ended->kind, link::SourceEnd::Kind::OpenFailed);
    EXPECT_NE(rejected.ended->cause.find("non autorisé"), std::string::npos) << rejected.ended->cause;

    ClientSettings right;
    right.username = "lecteur";
    right.password = "s3cret";
    Collector collector;
    auto source = makeSource(broker, collector, false, 0, right);
    ASSERT_TRUE(collector.waitFor([&] { return collector.opened; }));
    Events events;
    auto publisher = makePublisher(broker, events, "quai-3", right);
    publisher->start();
    publishFrames(*publisher, 1, 200);
    ASSERT_TRUE(collector.waitFor([&] { return collector.frames.size() >= 200; }));
    expectAll(collector, 200);
    publisher->stop();
}

TEST_F(BusTest, TlsWithTheTestsOwnAuthority)
{
    TempDir pki;
    // On failure the output saved in openssl.out is shown with the failed assertion.
    ASSERT_TRUE(testing::makeTestAuthority(pki.path())) << testing::readBytes(pki.file("openssl.out"));
    BrokerOptions options;
    options.caFile = pki.file("ca.crt");
    options.certFile = pki.file("server.crt");
    options.keyFile = pki.file("server.key");
    Broker broker(options);
    ASSERT_TRUE(broker.running()) << broker.logText();
    EXPECT_EQ(broker.url().rfind("mqtts://", 0), 0u);

    ClientSettings trusted;
    trusted.caFile = pki.file("ca.crt");
    Collector collector;
    // Only the client given the test's CA file is expected to open.
    auto source = makeSource(broker, collector, false, 0, trusted);
    ASSERT_TRUE(collector.waitFor([&] { return collector.opened; })) << broker.logText();
    Events events;
    auto publisher = makePublisher(broker, events, "quai-3", trusted);
    publisher->start();
    publishFrames(*publisher, 1, 300);
    ASSERT_TRUE(collector.waitFor([&] { return collector.frames.size() >= 300; }));
    expectAll(collector, 300);
    publisher->stop();

    // The system's authorities do not know the test's: refused, with a cause.
    Collector stranger;
    // No caFile in the settings: the connection must fail, with "TLS" in the cause.
    auto refused = makeSource(broker, stranger);
    ASSERT_TRUE(stranger.waitFor([&] { return stranger.ended.has_value(); }));
    EXPECT_EQ(stranger.ended->kind, link::SourceEnd::Kind::OpenFailed);
    EXPECT_NE(stranger.ended->cause.find("TLS"), std::string::npos) << stranger.ended->cause;
}

TEST_F(BusTest, StatusSaysOnlineWhileConnectedAndOfflineAfterAStop)
{
    Broker broker;
    ClientSettings client;
    client.broker = urlOf(broker);
    // Before any publisher, the broker lists no readers.
    EXPECT_TRUE(fetchReaders(client).readers.empty());

    Events events;
    auto publisher = makePublisher(broker, events);
    publisher->setStatus("tcp 127.0.0.1:10001", "/tmp/VARNO_13122026_08h00.csv", 820);
    publisher->start();
    ASSERT_TRUE(events.waitFor("published-connected"));
    // A pause before reading the list, after the connection was reported.
    std::this_thread::sleep_for(200ms);
    ReaderList list = fetchReaders(client);
    ASSERT_TRUE(list.error.empty()) << list.error;
    ASSERT_EQ(list.readers.size(), 1u);
    EXPECT_EQ(list.readers[0].name, "quai-3");
    EXPECT_TRUE(list.readers[0].online);
    EXPECT_EQ(list.readers[0].source, "tcp 127.0.0.1:10001");
    EXPECT_DOUBLE_EQ(list.readers[0].rate, 820);

    publisher->stop();
    list = fetchReaders(client);
    ASSERT_EQ(list.readers.size(), 1u);
    // After stop the reader is still listed, now marked offline.
    EXPECT_FALSE(list.readers[0].online);

    // A broker that is not there: the reason, no readers.
    broker.stop();
    // With the broker stopped, the list is empty and the error names the host.
    list = fetchReaders(client, 500);
    EXPECT_TRUE(list.readers.empty());
    EXPECT_NE(list.error.find("127.0.0.1"), std::string::npos) << list.error;
}

TEST_F(BusTest, AGapInSeqIsToldOnce)
{
    Broker broker;
    Collector collector;
    auto source = makeSource(broker, collector, false, 0);
    ASSERT_TRUE(collector.waitFor([&] { return collector.opened; }));
    // A publisher whose spool dropped frames 4 to 6 sends 1-3, then 7-9.
    ClientSettings client;
    client.broker = urlOf(broker);
    // A raw client publishes hand-built batches, so seqs can be skipped and repeated in ways the
    // Publisher would not produce.
    MqttClient raw(client, {});
    const link::ManualResetEvent never;
    // An empty string means connected. The event that is never set is the stop signal that never
    // comes.
    ASSERT_EQ(raw.connect(never), "");
    const log::Clock& clock = m_clock;
    // Batches 1-3, 7-9 and 8-10 deliver 1, 2, 3, 7, 8, 9 and then only 10, since 8 and 9 arrived
    // already. That gives 7 frames, 2 repeats and one gap, 4 to 6.
    for (const auto& range : {std::pair<int, int>{1, 3}, std::pair<int, int>{7, 9}, std::pair<int, int>{8, 10}}) {
        BatchWriter batch("quai-3");
        for (int n = range.first; n <= range.second; ++n)
            batch.add(static_cast<std::uint64_t>(n), frameMembers(clock, timeOf(n), 351, textOf(n), nullptr));
        int mid = 0;
        ASSERT_TRUE(raw.publish(framesTopic("quai-3"), batch.finish(), false, &mid));
    }
    // A payload that is no frame batch, to draw the second notice.
    ASSERT_TRUE(raw.publish(framesTopic("quai-3"), "{\"not\":\"frames\"}", false, nullptr));
    // The raw client is pumped in up to 20 rounds of 50 while fewer than 7 frames have arrived.
    for (int i = 0; i < 20 && collector.count() < 7; ++i)
        EXPECT_EQ(raw.pump(never, 50), "");
    ASSERT_TRUE(collector.waitFor([&] { return collector.frames.size() >= 7; }));
    // Leaves time for any frame beyond the seventh to show up before the exact count is checked.
    std::this_thread::sleep_for(200ms);
    // Held to the end of the test, so every read below sees one consistent state.
    const std::lock_guard lock(collector.mutex);
    ASSERT_EQ(collector.frames.size(), 7u);  // 1-3, 7-9, 10; the repeated 8 and 9 dropped
    EXPECT_EQ(collector.frames.back().second.text, textOf(10));
    ASSERT_EQ(collector.notices.size(), 2u);
    // The gap is told once, before the unreadable message's notice.
    EXPECT_NE(collector.notices[0].find("trames 4 à 6 manquantes"), std::string::npos) << collector.notices[0];
    EXPECT_NE(collector.notices[1].find("message illisible"), std::string::npos) << collector.notices[1];
    EXPECT_EQ(source->repeats(), 2u);
}

}  // namespace
}  // namespace varno::bus
