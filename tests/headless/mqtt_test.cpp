// varno --headless publishing to and collecting from a real Mosquitto of the
// test's own: the collector's log is the publisher's (t and dt aside); the
// broker stopped and a publisher killed with SIGKILL during a stream lose
// nothing the publisher logged; the status topic says online, offline after
// SIGTERM, and offline after SIGKILL through the will; a wrong password is
// refused and tried again; TLS with --mqtt-ca; bad URLs and names exit 2.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bus/reader_list.h"
#include "headless_process.h"
#include "sim_process.h"
#include "support/broker.h"
#include "support/csv_log.h"
#include "support/temp_dir.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;
using sim::testing::SimProcess;

std::vector<std::string> frameLines(const std::string& folder)
{
    return frameLinesIn(folder);
}

bool waitForLines(const std::string& folder, std::size_t count, std::chrono::milliseconds timeout = 30s)
{
    return waitForFrameLines(folder, count, timeout);
}

// The environment variable set for the length of a test.
class Environment {
public:
    Environment(const char* name, const std::string& value) : m_name(name) { ::setenv(name, value.c_str(), 1); }
    ~Environment() { ::unsetenv(m_name); }

private:
    const char* m_name;
};

std::vector<bus::ReaderStatus> readers(const Broker& broker)
{
    bus::ClientSettings settings;
    settings.broker = *bus::parseBrokerUrl(broker.url()).value;
    return bus::fetchReaders(settings).readers;
}

// The state the broker retains for `name`: "online", "offline" or "".
std::string stateOf(const Broker& broker, const std::string& name)
{
    for (const bus::ReaderStatus& r : readers(broker)) {
        if (r.name == name)
            return r.online ? "online" : "offline";
    }
    return {};
}

TEST(HeadlessMqtt, TheCollectorsLogIsThePublishersApartFromTandDt)
{
    Broker broker;
    TempDir pubLogs, colLogs, record;
    Headless collector({"--mqtt", broker.url() + "/quai-3", "--log-dir", colLogs.path()});
    ASSERT_TRUE(collector.says("connected " + broker.url() + "/quai-3")) << collector.process.errors();

    // Noise, debug frames and every frame length, as fast as they are taken.
    SimProcess sim({"--listen=127.0.0.1:0", "--count", "3000", "--rate", "0", "--noise", "20", "--tags", "12",
                    "--seed", "4", "--debug", "20", "--quiet"});
    const std::string where = sim.readLine();
    Headless publisher({"--tcp", where, "--name", "quai-3", "--publish", broker.url(), "--log-dir", pubLogs.path()});
    ASSERT_TRUE(publisher.says("published-connected " + broker.url())) << publisher.process.errors();
    // The simulator leaves once the publisher has every byte; the frames
    // taken last are logged right after.
    ASSERT_TRUE(publisher.says("lost ")) << publisher.process.errors();
    const std::size_t logged = settledFrameLines(pubLogs.path()).size();
    ASSERT_GT(logged, 2000u);
    ASSERT_TRUE(waitForLines(colLogs.path(), logged)) << collector.process.errors();
    EXPECT_EQ(publisher.stop(), 0) << publisher.process.errors();
    EXPECT_NE(publisher.process.errors().find("published acked=" + std::to_string(logged) + " last=" +
                                              std::to_string(logged)),
              std::string::npos)
        << publisher.process.errors();
    EXPECT_EQ(collector.stop(), 0);
    // The date, time and milliseconds are the publisher's arrival times, byte for byte.
    EXPECT_EQ(frameLines(colLogs.path()), frameLines(pubLogs.path()));
}

TEST(HeadlessMqtt, ABrokerStoppedAndAPublisherKilledMidStreamLoseNothingItLogged)
{
    Broker broker;
    TempDir pubLogs, colLogs;
    Headless collector({"--mqtt", broker.url() + "/quai-3", "--log-dir", colLogs.path()});
    ASSERT_TRUE(collector.says("connected")) << collector.process.errors();

    SimProcess sim({"--listen=127.0.0.1:0", "--rate", "1500", "--tags", "20", "--quiet"});
    const std::string where = sim.readLine();
    const std::vector<std::string> publish = {"--tcp", where, "--name", "quai-3", "--publish", broker.url(),
                                              "--log-dir", pubLogs.path()};
    auto publisher = std::make_unique<Headless>(publish);
    ASSERT_TRUE(publisher->says("published-connected"));
    ASSERT_TRUE(waitForLines(colLogs.path(), 1000));

    // The broker goes away for a while: the publisher spools, the collector waits.
    broker.stop();
    ASSERT_TRUE(publisher->says("published-lost"));
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(publisher->says("published-connected"));
    const std::size_t before = frameLines(pubLogs.path()).size();
    ASSERT_TRUE(waitForLines(pubLogs.path(), before + 1500));

    // Killed in the middle of the stream, started again on the same spool.
    publisher->process.signal(SIGKILL);
    publisher->process.wait();
    publisher = std::make_unique<Headless>(publish);
    ASSERT_TRUE(publisher->says("published-connected"));
    const std::size_t again = frameLines(pubLogs.path()).size();
    ASSERT_TRUE(waitForLines(pubLogs.path(), again + 1500));
    EXPECT_EQ(publisher->stop(), 0);
    sim.signal(SIGTERM);

    const std::vector<std::string> published = frameLines(pubLogs.path());
    ASSERT_TRUE(waitForLines(colLogs.path(), published.size(), 40s)) << collector.process.errors();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(collector.stop(), 0);
    const std::vector<std::string> collected = frameLines(colLogs.path());
    // Every line of the publisher's logs, in order, once: repeats after the
    // kill came under the same seq and were dropped.
    EXPECT_EQ(collected.size(), published.size());
    EXPECT_TRUE(collected == published) << "first difference at line "
                                        << (std::mismatch(collected.begin(), collected.end(), published.begin(),
                                                          published.end())
                                                .first -
                                            collected.begin());
    EXPECT_EQ(collector.process.errors().find("notice"), std::string::npos) << collector.process.errors();
}

TEST(HeadlessMqtt, StatusIsOnlineThenOfflineAfterSigtermAndAfterSigkill)
{
    Broker broker;
    TempDir logs;
    const std::vector<std::string> args = {"--tcp", "127.0.0.1:" + std::to_string(freeLoopbackPort()), "--name",
                                           "quai-3", "--publish", broker.url(), "--log-dir", logs.path()};
    {
        Headless publisher(args);
        ASSERT_TRUE(publisher.says("published-connected"));
        EXPECT_EQ(stateOf(broker, "quai-3"), "online");
        EXPECT_EQ(publisher.stop(), 0);
        EXPECT_EQ(stateOf(broker, "quai-3"), "offline");
    }
    Headless publisher(args);
    ASSERT_TRUE(publisher.says("published-connected"));
    EXPECT_EQ(stateOf(broker, "quai-3"), "online");
    publisher.process.signal(SIGKILL);
    publisher.process.wait();
    // The broker says it, as the will, once it sees the connection gone.
    std::string state;
    for (int i = 0; i < 50 && (state = stateOf(broker, "quai-3")) != "offline"; ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(state, "offline");
}

TEST(HeadlessMqtt, AWrongPasswordIsRefusedAndTriedAgainTheRightOneFromTheEnvironmentWorks)
{
    TempDir secrets, logs;
    ASSERT_TRUE(makePasswordFile(secrets.file("passwords"), "lecteur", "s3cret"));
    BrokerOptions options;
    options.passwordFile = secrets.file("passwords");
    Broker broker(options);
    const std::vector<std::string> args = {"--tcp", "127.0.0.1:" + std::to_string(freeLoopbackPort()), "--name",
                                           "quai-3", "--publish", broker.url(), "--log-dir", logs.path()};
    const Environment user("VARNO_MQTT_USERNAME", "lecteur");
    {
        const Environment password("VARNO_MQTT_PASSWORD", "wrong");
        Headless publisher(args);
        ASSERT_TRUE(publisher.says("refused non autorisé; next try in 1 s")) << publisher.process.errors();
        std::this_thread::sleep_for(1500ms);  // tried again: the run goes on
        EXPECT_EQ(publisher.stop(), 0);
        EXPECT_EQ(publisher.process.errors().find("published-connected"), std::string::npos);
    }
    const Environment password("VARNO_MQTT_PASSWORD", "s3cret");
    Headless publisher(args);
    EXPECT_TRUE(publisher.says("published-connected")) << publisher.process.errors();
    EXPECT_EQ(publisher.stop(), 0);
}

TEST(HeadlessMqtt, TlsWithTheAuthorityGivenByMqttCa)
{
    TempDir pki, logs;
    ASSERT_TRUE(makeTestAuthority(pki.path()));
    BrokerOptions options;
    options.caFile = pki.file("ca.crt");
    options.certFile = pki.file("server.crt");
    options.keyFile = pki.file("server.key");
    Broker broker(options);
    Headless publisher({"--tcp", "127.0.0.1:" + std::to_string(freeLoopbackPort()), "--name", "quai-3", "--publish",
                     broker.url(), "--mqtt-ca", pki.file("ca.crt"), "--log-dir", logs.path()});
    EXPECT_TRUE(publisher.says("published-connected " + broker.url())) << publisher.process.errors();
    EXPECT_EQ(publisher.stop(), 0);
}

TEST(HeadlessMqtt, BadUrlsAndNamesAreRefusedWithAMessageAndStatusTwo)
{
    TempDir dir;
    const std::string tcp = "127.0.0.1:1";
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--headless", "--tcp", tcp, "--publish", "mqtt://127.0.0.1"}, "--publish needs --name NAME"},
        {{"--headless", "--tcp", tcp, "--name", "q", "--publish", "tcp://127.0.0.1"}, "does not start with mqtt://"},
        {{"--headless", "--tcp", tcp, "--name", "q", "--publish", "mqtt://127.0.0.1/q"}, "names no reader"},
        {{"--headless", "--tcp", tcp, "--name", "q", "--publish", "mqtt://127.0.0.1:0"}, "is not a number from 1"},
        {{"--headless", "--tcp", tcp, "--name", "q", "--publish", "mqtt://u:p@127.0.0.1"}, "VARNO_MQTT_USERNAME"},
        {{"--headless", "--mqtt", "mqtt://127.0.0.1"}, "names no reader"},
        {{"--headless", "--mqtt", "mqtt://127.0.0.1/a+b"}, "letters, digits"},
        {{"--headless", "--mqtt", "mqtt://[::1/q"}, "never closes"},
        {{"--headless", "--mqtt", "mqtt://127.0.0.1/q", "--tcp", tcp}, "exactly one source"},
        {{"--headless", "--mqtt", "mqtt://127.0.0.1/q", "--name", "q", "--publish", "mqtt://127.0.0.1"},
         "back to where they come from"},
        {{"--headless", "--tcp", tcp, "--spool-dir", dir.path()}, "--spool-dir goes with --publish"},
        {{"--headless", "--tcp", tcp, "--name", "q", "--publish", "mqtts://127.0.0.1", "--mqtt-ca", dir.file("none")},
         "is not a file that can be read"},
        {{"--headless", "--tcp", tcp, "--name", "q", "--publish", "mqtt://127.0.0.1", "--mqtt-ca", "/etc/hostname"},
         "--mqtt-ca goes with an mqtts:// broker"},
        {{"--publish", "mqtt://127.0.0.1"}, "--publish goes with --headless"},
    };
    for (const auto& c : cases) {
        SimProcess varno(VARNO_PATH, c.args);
        EXPECT_EQ(varno.wait(), 2) << c.message << "\n" << varno.errors();
        EXPECT_NE(varno.errors().find(c.message), std::string::npos) << varno.errors();
    }
    // A name with a slash or a space, whichever check meets it first.
    for (const char* name : {"a/b", "quai 3", ""}) {
        SimProcess varno(VARNO_PATH, {"--headless", "--tcp", tcp, "--name", name, "--publish", "mqtt://127.0.0.1"});
        EXPECT_EQ(varno.wait(), 2) << name;
        EXPECT_NE(varno.errors().find("name"), std::string::npos) << varno.errors();
    }
}

}  // namespace
}  // namespace varno::testing
