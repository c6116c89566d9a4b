#include "headless/logger.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "bus/mqtt_source.h"
#include "bus/publisher.h"
#include "decode/frame_rules.h"
#include "decode/inventory.h"
#include "headless/service_notify.h"
#include "link/frame_hand_over.h"
#include "link/link_status.h"
#include "link/manual_reset_event.h"
#include "link/serial_source.h"
#include "link/source.h"
#include "link/tcp_source.h"
#include "log/daily_log.h"
#include "log/frame_log.h"
#include "log/inventory_csv.h"
#include "log/log_lines.h"
#include "replay/replay_source.h"
#include "sys/errno_text.h"

namespace varno::headless {

namespace {

std::int64_t steadyMs()
{
    return link::FrameHandOver::steadyMilliseconds();
}

std::int64_t clockMs(const log::Clock& clock)
{
    const log::ClockReading now = clock.nowMillis();
    return now.seconds * 1000 + now.milliseconds;
}

std::string seconds(int ms)
{
    return std::to_string((ms + 999) / 1000) + " s";
}

// The signals a run takes through its descriptor: SIGTERM, SIGINT and SIGHUP
// (the ssh session that started it closed) end it, SIGUSR1 asks for a status
// line. SIGPIPE is ignored for the run: a reader of standard error that went
// away is no reason to stop logging, and the write that meets it just fails.
class SignalTaker {
public:
    SignalTaker()
    {
        sigemptyset(&m_set);
        for (int s : kTaken)
            sigaddset(&m_set, s);
        // Blocked before any thread starts, so that every thread inherits it
        // and the descriptor alone takes them.
        pthread_sigmask(SIG_BLOCK, &m_set, &m_previous);
        m_fd = ::signalfd(-1, &m_set, SFD_CLOEXEC | SFD_NONBLOCK);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &m_previousPipe);
    }
    ~SignalTaker()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // A signal that came after the run's last look at the descriptor is
        // pending: ignored while the mask is restored, it is dropped instead
        // of ending the process with its default action (143 for a stop
        // that has already been done, status and all).
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction previous[std::size(kTaken)];
        for (std::size_t i = 0; i < std::size(kTaken); ++i)
            sigaction(kTaken[i], &ignore, &previous[i]);
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
        for (std::size_t i = 0; i < std::size(kTaken); ++i)
            sigaction(kTaken[i], &previous[i], nullptr);
        sigaction(SIGPIPE, &m_previousPipe, nullptr);
    }
    SignalTaker(const SignalTaker&) = delete;
    SignalTaker& operator=(const SignalTaker&) = delete;

    int fd() const { return m_fd; }
    // The next signal taken, 0 when none is pending.
    int take() const
    {
        signalfd_siginfo info{};
        return ::read(m_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo)
                                                                                     : 0;
    }

private:
    static constexpr int kTaken[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1};
    sigset_t m_set{};
    sigset_t m_previous{};
    struct sigaction m_previousPipe {};
    int m_fd = -1;
};

const char* signalName(int s)
{
    switch (s) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
    }
}

// The logs a run replays, each held with a shared lock while it writes its
// own: a log of the same folder and minute (replaying the file of this very
// minute) is then held by another, and the run's log goes to the minute's
// next free name (log/minute_file.h) instead of appending to a file it reads.
class ReplayedLogs {
public:
    ReplayedLogs() = default;
    ReplayedLogs(const ReplayedLogs&) = delete;
    ReplayedLogs& operator=(const ReplayedLogs&) = delete;
    ~ReplayedLogs()
    {
        for (const int fd : m_fds)
            ::close(fd);
    }
    void hold(const std::vector<std::string>& paths)
    {
        for (const std::string& path : paths) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;  // the source says why, once it tries
            if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
                ::close(fd);  // written by another logger, which holds it already
                continue;
            }
            m_fds.push_back(fd);
        }
    }

private:
    std::vector<int> m_fds;
};

// What the run's source told from its own thread, kept until the run's
// loop looks: the callbacks only record and wake it.
struct SourceNews {
    std::mutex mutex;
    const link::Source* source = nullptr;  // the source the news is about
    bool opened = false;
    std::optional<link::SourceEnd> ended;
};

class Run {
public:
    Run(const Options& options, std::FILE* report, const log::Clock& clock)
        : m_options(options), m_report(report), m_clock(clock), m_log(clock, options.logDirectory, options.logName)
    {
        m_handOver = std::make_shared<link::FrameHandOver>([this] { m_wake.set(); }, link::FrameHandOver::kDefaultLimit,
                                                           &link::FrameHandOver::steadyMilliseconds,
                                                           options.publish ? kPublishingPaceMs : kHandOverPaceMs);
    }

    int run();

private:
    void say(const std::string& event, std::string detail)
    {
        // One line each: a message's cause, on a line of its own in a box, follows a colon here.
        for (std::size_t at = detail.find('\n'); at != std::string::npos; at = detail.find('\n', at))
            detail.replace(at, 1, ": ");
        const std::string line = reportLine(m_clock, m_clock.nowMillis(), event, detail) + "\n";
        // A report stream that is gone (its reader left, it was closed) fails
        // the write, and nothing else.
        std::fputs(line.c_str(), m_report);
        std::fflush(m_report);
    }
    // The file just opened, after the names passed over for it, if any; the
    // service manager sees it too.
    void sayLog()
    {
        if (!m_log.heldNote().empty())
            say("held", m_log.heldNote());
        say("log", m_log.path());
        m_notifier.status("log=" + m_log.path());
    }

    // ---- The source ----
    std::unique_ptr<link::Source> makeSource() const;
    bool serial() const { return m_options.source == Options::Source::Serial; }
    bool replaying() const { return m_options.source == Options::Source::Replay; }
    // "tcp 127.0.0.1:10001", "serial /dev/ttyUSB0", "mqtt mqtt://…/NAME".
    // The source as the report lines and the broker's status name it; made
    // once, since the kinds that describe themselves are whole sources.
    std::string sourceText() const;
    void startSource();
    // What the source told since the last look.
    void hearSource();
    void closeSource();
    // The pause before the next try, and its words: "next try in 2 s".
    std::string planRetry(bool afterSuccess);
    // The source has been silent for --silence seconds.
    void checkSilence();

    // ---- The frames ----
    // Takes every frame handed over so far; false after a log failure.
    bool takeFrames();
    bool logFrame(int kind, const link::FrameEvent& event);

    void status();
    // The tags heard so far into the --inventory file, when there is one.
    void writeInventory();
    std::string counts() const;

    // ---- Publishing (--publish) ----
    bool openPublisher();
    // The frames added go to the spool's disk, before the log's lines go to theirs.
    void commitSpool();

    const Options& m_options;
    std::FILE* const m_report;
    const log::Clock& m_clock;
    log::DailyLog m_log;
    log::FrameTimes m_times;
    log::DateTimeText m_dateTime;
    link::ManualResetEvent m_wake;
    std::shared_ptr<link::FrameHandOver> m_handOver;
    link::LinkStatus m_status;
    std::uint64_t m_framesRead = 0;
    std::uint64_t m_framesLogged = 0;  // lines written to the file
    std::uint64_t m_linesPending = 0;  // lines added and not written yet
    std::int64_t m_lastFrameMs = -1;   // the last frame's arrival, log clock
    std::string m_failure;             // the log failure that ends the run
    decode::Inventory m_inventory;
    std::string m_sourceText;  // sourceText(), made once at the start

    std::unique_ptr<link::Source> m_source;  // opening or open; none between tries
    bool m_sourceOpen = false;
    bool m_sourceFinished = false;  // it delivered all it had: the run ends
    SourceNews m_news;
    std::int64_t m_nextTryMs = 0;  // steady clock
    int m_retryMs = 0;             // the pause before the next try at a server
    std::string m_lastAbsence;     // what the last failed try at the device said
    std::uint64_t m_mqttLastSeq = 0;  // the last seq an MQTT source handed over

    std::unique_ptr<bus::Publisher> m_publisher;
    // systemd's notifications, when it started the run (Type=notify).
    ServiceNotifier m_notifier{steadyMs()};
    std::string m_replayCounts;    // " malformed=N cut=N" of the replayed logs, once played
    bool m_replayFailed = false;   // a replayed log could not be read
    ReplayedLogs m_replayed;       // held while the run writes its own log
};

int Run::run()
{
    const SignalTaker signals;
    if (signals.fd() < 0 || !m_wake.ok()) {
        say("failed", "no descriptor for signals or wake-ups: " + sys::errnoText(errno));
        return kExitLogFailure;
    }
    std::string started = m_options.raw ? "raw " : "";
    m_sourceText = sourceText();
    started += m_sourceText;
    if (serial())
        started.append(" ").append(std::to_string(m_options.baudRate));
    if (replaying()) {
        started.append(" speed ").append(m_options.replaySpeed == replay::kMaxSpeed
                                             ? std::string("max")
                                             : std::to_string(m_options.replaySpeed));
    }
    if (m_options.filterOn) {
        char range[16];
        std::snprintf(range, sizeof range, "%06X:%06X", m_options.filterLow, m_options.filterHigh);
        started.append(" filter ").append(range);
    }
    if (!m_options.logName.empty())
        started.append(" name ").append(m_options.logName);
    say("started", started);
    if (!m_options.logDirectoryNote.empty())
        say("folder", m_options.logDirectory + " (" + m_options.logDirectoryNote + ")");
    if (replaying())
        m_replayed.hold(m_options.replayFiles);
    if (const auto failure = m_log.open()) {
        say("failed", *failure);
        return kExitLogFailure;
    }
    sayLog();
    if (m_options.publish && !openPublisher())
        return kExitLogFailure;
    m_notifier.ready();

    std::int64_t nextStatusMs = steadyMs() + kStatusIntervalMs;
    std::int64_t nextBrokerStatusMs = steadyMs() + kBrokerStatusIntervalMs;
    bool stopping = false;
    int exitStatus = kExitStopped;
    while (!stopping) {
        if (m_source == nullptr && !m_sourceFinished && steadyMs() >= m_nextTryMs)
            startSource();

        const std::int64_t now = steadyMs();
        std::int64_t until = nextStatusMs;
        if (m_publisher != nullptr)
            until = std::min(until, nextBrokerStatusMs);
        if (m_source == nullptr)
            until = std::min(until, m_nextTryMs);
        if (m_sourceOpen && m_options.silenceSeconds > 0)
            until = std::min(until, std::max(m_source->lastInputMs(), now) + std::int64_t{m_options.silenceSeconds} * 1000);
        // The watchdog is pinged from this loop alone: a loop that is stuck
        // anywhere stops the pings, and systemd restarts the run.
        until = std::min(until, m_notifier.nextPingDueMs());
        const int timeout = static_cast<int>(std::clamp<std::int64_t>(until - now, 0, kStatusIntervalMs));
        const link::ManualResetEvent::Waited waited = m_wake.waitWith(signals.fd(), POLLIN, timeout);
        if (waited.failed && errno != EINTR) {
            say("failed", "poll: " + sys::errnoText(errno));
            exitStatus = kExitLogFailure;
            break;
        }
        m_notifier.pingIfDue(steadyMs());
        if (waited.set && !takeFrames()) {
            exitStatus = kExitLogFailure;
            break;
        }
        hearSource();
        checkSilence();
        if (m_sourceFinished)
            stopping = true;
        bool statusAsked = false;
        for (int s = (waited.revents & POLLIN) != 0 ? signals.take() : 0; s != 0; s = signals.take()) {
            if (s == SIGUSR1) {
                statusAsked = true;
            } else if (!stopping) {
                say("stopping", signalName(s));
                stopping = true;
            }
        }
        const bool statusDue = statusAsked || steadyMs() >= nextStatusMs;
        const bool brokerStatusDue = m_publisher != nullptr && steadyMs() >= nextBrokerStatusMs;
        // A status counts every frame read so far, and its rate and silence
        // are the source's: not what the hand-over's pace has passed on yet.
        if ((statusDue || brokerStatusDue) && !takeFrames()) {
            exitStatus = kExitLogFailure;
            break;
        }
        if (statusDue) {
            status();
            if (steadyMs() >= nextStatusMs)
                nextStatusMs = steadyMs() + kStatusIntervalMs;
        }
        if (brokerStatusDue) {
            m_publisher->setStatus(m_sourceText, m_log.path(), m_status.framesPerSecond(clockMs(m_clock)));
            nextBrokerStatusMs = steadyMs() + kBrokerStatusIntervalMs;
        }
    }

    // Stop reading, then log every frame already read.
    m_notifier.stopping();
    closeSource();
    if (exitStatus == kExitStopped && !takeFrames())
        exitStatus = kExitLogFailure;
    m_log.close();
    writeInventory();
    if (m_publisher != nullptr) {
        // What the broker has not taken within a while waits in the spool for the next run.
        m_publisher->stop(kPublishDrainMs);
        say("published", "acked=" + std::to_string(m_publisher->acked()) + " last=" +
                             std::to_string(m_publisher->lastSeq()));
        m_publisher.reset();
    }
    if (exitStatus == kExitLogFailure && !m_failure.empty())
        say("failed", m_failure);
    if (exitStatus == kExitStopped && m_replayFailed)
        exitStatus = kExitReplayFailure;
    say("stopped", counts() + " log=" + m_log.path());
    return exitStatus;
}

std::string Run::sourceText() const
{
    switch (m_options.source) {
    case Options::Source::Serial: return "serial " + m_options.device;
    case Options::Source::Mqtt: return "mqtt " + m_options.mqtt.text();
    case Options::Source::Replay: return "replay " + makeSource()->describe();
    case Options::Source::Tcp: break;
    }
    return "tcp " + makeSource()->describe();
}

std::unique_ptr<link::Source> Run::makeSource() const
{
    if (replaying())
        return std::make_unique<replay::ReplaySource>(m_options.replayFiles, m_options.replaySpeed);
    if (m_options.source == Options::Source::Mqtt) {
        bus::MqttSourceSettings settings;
        settings.client.broker = m_options.mqtt;
        settings.client.caFile = m_options.mqttCa;
        settings.client.username = m_options.mqttUsername;
        settings.client.password = m_options.mqttPassword;
        // A session the broker keeps for this collector of this reader: its
        // own --name when it has one, else the machine's.
        std::string collector = m_options.logName;
        if (collector.empty()) {
            char host[256] = {};
            ::gethostname(host, sizeof host - 1);
            collector = host;
        }
        settings.client.clientId = bus::collectorClientId(collector, m_options.mqtt.name);
        settings.persistent = true;
        settings.lastSeq = m_mqttLastSeq;
        return std::make_unique<bus::MqttSource>(std::move(settings));
    }
    if (serial()) {
        link::SerialSource::Settings settings;
        settings.device = m_options.device;
        settings.baudRate = m_options.baudRate;
        return std::make_unique<link::SerialSource>(std::move(settings));
    }
    link::TcpSource::Settings settings;
    settings.host = m_options.host;
    settings.port = m_options.port;
    return std::make_unique<link::TcpSource>(std::move(settings));
}

void Run::startSource()
{
    m_source = makeSource();
    m_sourceOpen = false;
    {
        const std::lock_guard lock(m_news.mutex);
        m_news.source = m_source.get();
        m_news.opened = false;
        m_news.ended.reset();
    }
    link::SourceDelivery delivery;
    delivery.handOver = m_handOver;
    delivery.clock = &m_clock;
    const link::Source* source = m_source.get();
    delivery.opened = [this, source] {
        {
            const std::lock_guard lock(m_news.mutex);
            if (m_news.source == source)
                m_news.opened = true;
        }
        m_wake.set();
    };
    delivery.ended = [this, source](const link::SourceEnd& end) {
        {
            const std::lock_guard lock(m_news.mutex);
            if (m_news.source == source && !m_news.ended)
                m_news.ended = end;
        }
        m_wake.set();
    };
    delivery.notice = [this](const std::string& text) {
        // Rare: said from the source's thread, one whole line at a time.
        say("notice", text);
    };
    m_source->start(std::move(delivery));
}

void Run::hearSource()
{
    bool opened = false;
    std::optional<link::SourceEnd> ended;
    {
        const std::lock_guard lock(m_news.mutex);
        if (m_news.source == nullptr || m_news.source != m_source.get())
            return;
        opened = std::exchange(m_news.opened, false);
        ended = std::exchange(m_news.ended, std::nullopt);
    }
    const std::string where = m_source->describe();
    if (opened && !m_sourceOpen) {
        m_sourceOpen = true;
        if (replaying()) {
            say("opened", where);
        } else if (serial()) {
            m_lastAbsence.clear();
            m_status.serialOpened(where, m_options.baudRate, clockMs(m_clock));
            say("opened", where + " " + std::to_string(m_options.baudRate));
        } else {
            m_retryMs = 0;
            m_status.tcpConnected(where, clockMs(m_clock));
            say("connected", where);
        }
    }
    if (!ended)
        return;
    const bool wasOpen = m_sourceOpen;
    closeSource();
    if (ended->kind == link::SourceEnd::Kind::Finished) {
        // All it had is handed over: the run is done.
        m_sourceFinished = true;
        say("finished", where + m_replayCounts);
        return;
    }
    if (replaying()) {
        // A log that cannot be read is not tried again.
        m_sourceFinished = true;
        m_replayFailed = true;
        say("failed", ended->cause);
        return;
    }
    if (ended->kind == link::SourceEnd::Kind::OpenFailed && serial()) {
        // Said once, not every second while the device stays away.
        const std::string retry = planRetry(false);
        if (ended->cause != m_lastAbsence)
            say("unavailable", ended->cause + "; " + retry);
        m_lastAbsence = ended->cause;
        return;
    }
    const std::string retry = planRetry(wasOpen);
    say(wasOpen ? "lost" : "unreachable", ended->cause + "; " + retry);
    if (wasOpen)
        m_status.lost();
}

std::string Run::planRetry(bool afterSuccess)
{
    if (serial()) {
        m_nextTryMs = steadyMs() + kSerialRetryMs;
        return "looked for every " + seconds(kSerialRetryMs);
    }
    m_retryMs = nextRetryMs(afterSuccess ? 0 : m_retryMs);
    m_nextTryMs = steadyMs() + m_retryMs;
    return "next try in " + seconds(m_retryMs);
}

void Run::checkSilence()
{
    // Recorded logs are silent while they play a quiet night at its pace.
    if (!m_sourceOpen || m_options.silenceSeconds <= 0 || replaying())
        return;
    const std::int64_t silentMs = steadyMs() - m_source->lastInputMs();
    if (silentMs < m_options.silenceSeconds * 1000LL)
        return;
    const std::string where = m_source->describe();
    closeSource();
    m_status.lost();
    say("silent", "nothing from " + where + " for " + std::to_string(silentMs / 1000) + " s; closed, " +
                      planRetry(true));
}

void Run::closeSource()
{
    if (m_source == nullptr)
        return;
    {
        const std::lock_guard lock(m_news.mutex);
        m_news.source = nullptr;
    }
    m_source->requestStop();
    m_source->join();
    if (const auto* played = dynamic_cast<const replay::ReplaySource*>(m_source.get())) {
        const log::LogReadCounts read = played->counts();
        m_replayCounts = " malformed=" + std::to_string(read.malformed) + " cut=" + std::to_string(read.cut);
    }
    // Repeats across the next source of the same reader are still dropped.
    if (const auto* mqtt = dynamic_cast<const bus::MqttSource*>(m_source.get()))
        m_mqttLastSeq = mqtt->lastSeq();
    m_source.reset();
    m_sourceOpen = false;
}

bool Run::takeFrames()
{
    m_wake.clear();
    m_handOver->woken();
    int kind = 0;
    std::unique_ptr<link::FrameEvent> event;
    while (m_handOver->take(kind, event)) {
        if (!logFrame(kind, *event))
            return false;
    }
    commitSpool();
    if (const auto failure = m_log.write()) {
        m_failure = *failure;
        return false;
    }
    m_framesLogged += std::exchange(m_linesPending, 0);
    return true;
}

bool Run::logFrame(int kind, const link::FrameEvent& event)
{
    // The text alone chooses the decoder, as in the window; the kind only
    // travels on to the broker.
    ++m_framesRead;
    m_lastFrameMs = event.arrivalTime.seconds * 1000 + event.arrivalTime.milliseconds;
    m_status.frameReceived(m_lastFrameMs);
    const log::ClockReading at = event.arrivalTime;
    if (m_log.newDay(at)) {
        // The old day's lines go into the old day's file.
        commitSpool();
        if (auto failure = m_log.write(); failure || (failure = m_log.open())) {
            m_failure = *failure;
            return false;
        }
        m_framesLogged += std::exchange(m_linesPending, 0);
        sayLog();
    }

    const std::string bracketed = decode::bracketFrame(event.text);
    const std::string_view dateTime = m_dateTime.of(m_clock, at.seconds);
    std::string line;
    if (m_options.raw) {
        m_inventory.addFrame(bracketed, at, m_options.filterOn, m_options.filterLow, m_options.filterHigh);
        m_times.step(at);
        line = log::rawFrameLine(dateTime, at, bracketed);
        if (m_publisher != nullptr)
            m_publisher->add(kind, at, event.text, nullptr);
    } else if (decode::classifyFrame(bracketed) == decode::FrameClass::Debug) {
        const decode::DebugFields fields = decode::cutDebugFrame(bracketed);
        if (m_options.filterOn && !decode::passesTagFilter(fields.tagId, m_options.filterLow, m_options.filterHigh))
            return true;
        line = log::debugFrameLine(dateTime, at, m_times.step(at), bracketed, fields);
        if (m_publisher != nullptr) {
            const bus::FrameFields published{fields.tagId, {}, fields.p1Value, fields.p2Value};
            m_publisher->add(kind, at, event.text, &published);
        }
    } else {
        const auto fields = decode::cutReaderFrame(bracketed);
        if (!fields)
            return true;  // not a reader frame's length: dropped in silence
        if (m_options.filterOn && !decode::passesTagFilter(fields->tagId, m_options.filterLow, m_options.filterHigh))
            return true;
        m_inventory.add(*fields, at);
        line = log::readerFrameLine(dateTime, at, m_times.step(at), bracketed, *fields);
        if (m_publisher != nullptr) {
            const bus::FrameFields published{fields->tagId, fields->readerId, fields->p1Value, std::nullopt};
            m_publisher->add(kind, at, event.text, &published);
        }
    }
    m_log.add(line);
    ++m_linesPending;
    return true;
}

std::string Run::counts() const
{
    std::string text = "frames=" + std::to_string(m_framesLogged);
    if (m_framesRead != m_framesLogged)
        text += " read=" + std::to_string(m_framesRead);
    return text;
}

void Run::status()
{
    const std::int64_t now = clockMs(m_clock);
    std::string detail = counts() + " fps=" + std::to_string(m_status.framesPerSecond(now));
    if (m_lastFrameMs < 0) {
        detail += " last=none";
    } else {
        const std::int64_t since = std::max<std::int64_t>(0, now - m_lastFrameMs);
        detail += " last=" + std::to_string(since / 1000) + "." + std::to_string(since % 1000 / 100) + "s";
    }
    detail += " tags=" + std::to_string(m_inventory.size());
    detail += " log=" + m_log.path();
    if (m_publisher != nullptr) {
        detail += " published=" + std::to_string(m_publisher->acked()) + "/" + std::to_string(m_publisher->lastSeq());
        m_publisher->setStatus(m_sourceText, m_log.path(), m_status.framesPerSecond(now));
    }
    say("status", detail);
    m_notifier.status(detail);
    writeInventory();
}

void Run::writeInventory()
{
    if (m_options.inventoryPath.empty())
        return;
    // Not the log: the run goes on, and tries again at the next status line.
    if (const auto failure = log::writeFileAtomically(m_options.inventoryPath, log::inventoryCsv(m_clock, m_inventory)))
        say("inventory", *failure);
}

bool Run::openPublisher()
{
    bus::PublisherSettings settings;
    settings.client.broker = *m_options.publish;
    settings.client.caFile = m_options.mqttCa;
    settings.client.username = m_options.mqttUsername;
    settings.client.password = m_options.mqttPassword;
    settings.name = m_options.logName;
    const std::string folder = m_options.spoolDirectory.empty() ? m_options.logDirectory + "/spool"
                                                                : m_options.spoolDirectory;
    settings.spoolDirectory = folder + "/" + m_options.logName;
    std::string error;
    // Its events come from its own thread, one whole line each.
    m_publisher = bus::Publisher::open(std::move(settings), m_clock,
                                       [this](const std::string& event, const std::string& detail) { say(event, detail); },
                                       error);
    if (m_publisher == nullptr) {
        say("failed", error);
        return false;
    }
    say("publish", m_options.publish->text() + " name=" + m_options.logName + " spool=" +
                       folder + "/" + m_options.logName + " next=" + std::to_string(m_publisher->lastSeq() + 1));
    m_publisher->setStatus(m_sourceText, m_log.path(), 0);
    m_publisher->start();
    return true;
}

void Run::commitSpool()
{
    if (m_publisher == nullptr)
        return;
    if (const auto failure = m_publisher->commit())
        say("spool-failed", *failure);
    for (const bus::Spool::Dropped& dropped : m_publisher->takeDropped())
        say("spool-dropped", "frames " + std::to_string(dropped.first) + " to " + std::to_string(dropped.last) +
                                 " will not reach the broker");
}

}  // namespace

int nextRetryMs(int previousMs)
{
    if (previousMs <= 0)
        return kFirstRetryMs;
    return std::min(previousMs * 2, kLongestRetryMs);
}

std::string reportLine(const log::Clock& clock, log::ClockReading at, const std::string& event,
                       const std::string& detail)
{
    std::string stamp = log::formatLocalTime(clock, at.seconds, "%Y-%m-%dT%H:%M:%S");
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03u", static_cast<unsigned>(at.milliseconds));
    stamp += millis;
    // ISO 8601's offset has a colon: +0100 becomes +01:00.
    const std::string offset = log::formatLocalTime(clock, at.seconds, "%z");
    if (offset.size() == 5)
        stamp.append(offset, 0, 3).append(":").append(offset, 3, 2);
    else
        stamp += offset;
    stamp.append(" ").append(event);
    if (!detail.empty())
        stamp.append(" ").append(detail);
    return stamp;
}

int run(const Options& options, std::FILE* report, const log::Clock& clock)
{
    Run run(options, report, clock);
    return run.run();
}

}  // namespace varno::headless
