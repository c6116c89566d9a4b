// The bus against a local Mosquitto (a broker of the run's own on a loopback
// port), one run, its figures printed:
//   - publishing at full speed: frames per second reaching a subscriber
//     (target 200,000);
//   - catch-up after a 10-minute outage at 820 frames/s: 492,000 frames
//     spooled while the broker is down, then sent; how many times faster
//     than real time (target at least 20);
//   - the latency from a frame's arrival to a subscriber at 820 frames/s,
//     frames committed every 100 ms as the headless logger does (median and
//     p99; target p99 at most 250 ms);
//   - the broker's CPU with 8 publishers at 820 frames/s each and one
//     subscriber to them all (target under 10 % of one core).
// varno's own CPU with and without publishing is bench/mqtt_cpu.sh's, on the
// real program. Usage: bench_mqtt [full-speed frames]

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "bus/mqtt_source.h"
#include "bus/publisher.h"
#include "support/broker.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using namespace varno;
using Steady = std::chrono::steady_clock;

bus::BrokerUrl urlOf(const testing::Broker& broker, const std::string& name = {})
{
    return *(name.empty() ? bus::parseBrokerUrl(broker.url()) : bus::parseReaderUrl(broker.url() + "/" + name)).value;
}

std::int64_t wallMs()
{
    const log::ClockReading now = log::systemClock().nowMillis();
    return now.seconds * 1000 + now.milliseconds;
}

// Counts what a source delivers, and how late each frame is.
struct Counter {
    std::atomic<std::uint64_t> frames{0};
    std::atomic<bool> opened{false};
    std::mutex mutex;
    std::vector<std::int64_t> latencies;
    bool measure = false;

    link::SourceDelivery delivery()
    {
        link::SourceDelivery d;
        d.frames = [this](int, std::unique_ptr<link::FrameEvent> event) {
            if (measure) {
                const std::int64_t sent = event->arrivalTime.seconds * 1000 + event->arrivalTime.milliseconds;
                const std::lock_guard lock(mutex);
                latencies.push_back(wallMs() - sent);
            }
            frames.fetch_add(1, std::memory_order_relaxed);
        };
        d.opened = [this] { opened = true; };
        return d;
    }
    bool waitFor(std::uint64_t count, std::chrono::seconds timeout)
    {
        const auto deadline = Steady::now() + timeout;
        while (frames.load() < count && Steady::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return frames.load() >= count;
    }
};

std::unique_ptr<bus::MqttSource> subscribe(const testing::Broker& broker, Counter& counter,
                                           const std::string& name = "bench")
{
    bus::MqttSourceSettings settings;
    settings.client.broker = urlOf(broker, name);
    auto source = std::make_unique<bus::MqttSource>(settings);
    source->start(counter.delivery());
    const auto deadline = Steady::now() + 10s;
    while (!counter.opened && Steady::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return source;
}

std::unique_ptr<bus::Publisher> publisher(const testing::Broker& broker, const std::string& spool,
                                          const std::string& name = "bench", bus::PublisherEvent event = nullptr)
{
    bus::PublisherSettings settings;
    settings.client.broker = urlOf(broker);
    settings.name = name;
    settings.spoolDirectory = spool;
    // Tries at the broker every second at most: the figures are the bus's,
    // not the pause before a try (up to 30 s in service).
    settings.firstRetryMs = 100;
    settings.longestRetryMs = 1000;
    std::string error;
    auto p = bus::Publisher::open(settings, log::systemClock(), std::move(event), error);
    if (!p)
        std::fprintf(stderr, "spool: %s\n", error.c_str());
    return p;
}

// One frame as a reader sends it, its fields as the log has them.
void addFrame(bus::Publisher& publisher, std::uint64_t n, log::ClockReading at)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string tag = "0A1B2C";
    tag[5] = hex[n % 16];
    const bus::FrameFields fields{tag, "ABCD", static_cast<std::int32_t>(n % 256), std::nullopt};
    publisher.add(351, at, "5A" + tag + "ABCD", &fields);
}

// Adds `count` frames at `rate` a second, committed every 100 ms, stamped now.
void paced(bus::Publisher& publisher, std::uint64_t count, double rate)
{
    const auto start = Steady::now();
    auto nextCommit = start + 100ms;
    for (std::uint64_t n = 0; n < count; ++n) {
        const auto due = start + std::chrono::microseconds(static_cast<std::int64_t>(1e6 * static_cast<double>(n) / rate));
        if (due >= nextCommit) {
            std::this_thread::sleep_until(nextCommit);
            publisher.commit();
            nextCommit += 100ms;
        }
        std::this_thread::sleep_until(due);
        addFrame(publisher, n, log::systemClock().nowMillis());
    }
    publisher.commit();
}

double processCpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stod(field);
        if (i == 15)
            stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void fullSpeed(std::uint64_t frames)
{
    testing::TempDir dir;
    testing::Broker broker;
    Counter counter;
    auto source = subscribe(broker, counter);
    auto pub = publisher(broker, dir.file("spool"));
    pub->start();
    std::this_thread::sleep_for(200ms);
    const auto start = Steady::now();
    const log::ClockReading at = log::systemClock().nowMillis();
    for (std::uint64_t n = 0; n < frames; ++n) {
        addFrame(*pub, n, at);
        if (n % 2000 == 1999)
            pub->commit();
    }
    pub->commit();
    const bool all = counter.waitFor(frames, 120s);
    const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
    std::printf("full speed: %llu frames reached the subscriber in %.2f s: %.0f frames/s (target 200,000)%s\n",
                static_cast<unsigned long long>(counter.frames.load()), seconds,
                static_cast<double>(counter.frames.load()) / seconds, all ? "" : "  [NOT ALL ARRIVED]");
    pub->stop(0);
}

void catchUp()
{
    const std::uint64_t frames = 600 * 820;
    testing::TempDir dir;
    testing::Broker broker;
    std::atomic<std::int64_t> reconnectedNs{0};
    auto pub = publisher(broker, dir.file("spool"), "bench", [&](const std::string& event, const std::string&) {
        if (event == "published-connected")
            reconnectedNs = Steady::now().time_since_epoch().count();
    });
    broker.stop();
    pub->start();
    // Ten minutes of a reader while the broker is away: spooled by 100 ms commits.
    const log::ClockReading at = log::systemClock().nowMillis();
    const auto spoolStart = Steady::now();
    for (std::uint64_t n = 0; n < frames; ++n) {
        addFrame(*pub, n, at);
        if (n % 82 == 81)
            pub->commit();
    }
    pub->commit();
    const double spoolSeconds = std::chrono::duration<double>(Steady::now() - spoolStart).count();
    const double mib = static_cast<double>(pub->spoolBytes()) / (1024.0 * 1024.0);
    broker.start();
    Counter counter;
    auto source = subscribe(broker, counter);
    const auto start = Steady::now();
    const bool all = counter.waitFor(frames, 300s);
    const auto end = Steady::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    const double sending =
        std::chrono::duration<double>(end - Steady::time_point(Steady::duration(reconnectedNs.load()))).count();
    std::printf("catch-up: %llu frames of a 10-minute outage (%.1f MiB spooled in %.2f s, 6000 commits) reached the "
                "subscriber %.2f s after the broker came back, %.2f s after the publisher reconnected: "
                "%.1f x real time (target >= 20)%s\n",
                static_cast<unsigned long long>(counter.frames.load()), mib, spoolSeconds, seconds, sending,
                600.0 / seconds, all ? "" : "  [NOT ALL ARRIVED]");
    pub->stop(0);
}

void latency()
{
    testing::TempDir dir;
    testing::Broker broker;
    Counter counter;
    counter.measure = true;
    auto source = subscribe(broker, counter);
    auto pub = publisher(broker, dir.file("spool"));
    pub->start();
    std::this_thread::sleep_for(300ms);
    const std::uint64_t frames = 820 * 20;
    paced(*pub, frames, 820);
    counter.waitFor(frames, 30s);
    std::vector<std::int64_t> l;
    {
        const std::lock_guard lock(counter.mutex);
        l = counter.latencies;
    }
    std::sort(l.begin(), l.end());
    if (l.empty())
        return;
    std::printf("latency at 820 frames/s over 20 s (%zu frames, committed every 100 ms): median %lld ms, p99 %lld ms, "
                "max %lld ms (target p99 <= 250 ms)\n",
                l.size(), static_cast<long long>(l[l.size() / 2]), static_cast<long long>(l[l.size() * 99 / 100]),
                static_cast<long long>(l.back()));
    pub->stop(0);
}

void brokerCpu()
{
    testing::TempDir dir;
    testing::Broker broker;
    // One subscriber to every reader, as a central collector or dashboard.
    std::atomic<std::uint64_t> received{0};
    std::atomic<bool> stop{false};
    std::thread subscriber([&] {
        bus::ClientSettings settings;
        settings.broker = urlOf(broker);
        bus::MqttClient client(settings, {nullptr, nullptr,
                                          [&](const mosquitto_message&) { received.fetch_add(1); }, nullptr});
        const link::ManualResetEvent never;
        client.connect(never);
        bool asked = false;
        while (!stop) {
            if (!asked)
                asked = client.subscribe("varno/+/frames", nullptr);
            client.pump(never, 50);
        }
    });
    std::vector<std::unique_ptr<bus::Publisher>> publishers;
    for (int i = 0; i < 8; ++i) {
        publishers.push_back(publisher(broker, dir.file("spool" + std::to_string(i)), "reader-" + std::to_string(i)));
        publishers.back()->start();
    }
    std::this_thread::sleep_for(500ms);
    const int seconds = 20;
    const double before = processCpuSeconds(broker.pid());
    const auto start = Steady::now();
    std::vector<std::thread> readers;
    for (auto& p : publishers)
        readers.emplace_back([&p, seconds] { paced(*p, 820ull * seconds, 820); });
    for (auto& t : readers)
        t.join();
    std::this_thread::sleep_for(300ms);
    const double wall = std::chrono::duration<double>(Steady::now() - start).count();
    const double cpu = processCpuSeconds(broker.pid()) - before;
    std::printf("broker CPU, 8 publishers at 820 frames/s each (%d messages/s in), one subscriber to all: "
                "%.1f %% of one core over %.1f s (target < 10 %%); %llu messages delivered\n",
                8 * 10, 100.0 * cpu / wall, wall, static_cast<unsigned long long>(received.load()));
    for (auto& p : publishers)
        p->stop(0);
    stop = true;
    subscriber.join();
}

}  // namespace

int main(int argc, char** argv)
{
    const std::uint64_t frames = argc > 1 ? std::stoull(argv[1]) : 1000000;
    fullSpeed(frames);
    catchUp();
    latency();
    brokerCpu();
    return 0;
}
