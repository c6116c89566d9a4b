// The window with a reader taken from a broker: "MQTT" in the port list, the
// subscription opened by "Ouvrir", the status line naming the reader and the
// broker, a gap in seq told there, and a log whose lines are the publisher's
// (t and dt aside). The broker is a Mosquitto of the test's own; the
// publisher is the real varno --headless fed by the simulator.

#include <gtest/gtest.h>

#include <signal.h>

#include <QAbstractButton>
#include <QComboBox>

#include "app/command_line.h"
#include "bus/mqtt_client.h"
#include "bus/payload.h"
#include "sim_process.h"
#include "support/broker.h"
#include "support/csv_log.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"
#include "ui/status_line.h"

namespace varno::testing {
namespace {

using sim::testing::SimProcess;
namespace idc = app::idc;

// Adds two helpers over the window fixture: choosing a broker's reader without any dialog, and
// reading the link text of the status line.
class MqttWindowTest : public WindowTest {
protected:
    // Picks "MQTT" in the port list without its dialog, for `broker`'s reader `name`.
    void chooseReader(const Broker& broker, const std::string& name)
    {
        // The reader URL is the broker's URL with the reader name as its path, for example
        // broker.url() + "/quai-3".
        window->preselectMqtt(*bus::parseReaderUrl(broker.url() + "/" + name).value);
    }
    QString statusText() const { return window->statusLine->linkText(); }
};

TEST_F(MqttWindowTest, MqttComesAfterTcpIpAndTheCommandLinePreselectsASource)
{
    const int tcp = window->portCombo->findText("TCP/IP");
    ASSERT_GE(tcp, 0);
    EXPECT_EQ(window->portCombo->findText("MQTT"), tcp + 1);
    // MQTT follows TCP/IP directly, and the list ends two entries after TCP/IP with "Fichier…".
    EXPECT_EQ(window->portCombo->count(), tcp + 3);  // and recorded logs last, "Fichier…"

    // The program name is prepended so the arguments start where a real command line's would.
    const auto parse = [](QStringList args) { return app::parseCommandLine(QStringList{"varno"} + args); };
    app::CommandLine command = parse({"--mqtt", "mqtt://127.0.0.1:1999/quai-3"});
    ASSERT_EQ(command.action, app::CommandLine::Action::RunWindow) << command.error.toStdString();
    ASSERT_EQ(command.preselect, app::CommandLine::Preselect::Mqtt);
    // Choosing the MQTT source puts "MQTT" in the box and disables the rate box, which only a
    // serial port uses.
    window->preselectMqtt(command.headless.mqtt);
    EXPECT_EQ(window->portCombo->currentText(), "MQTT");
    EXPECT_TRUE(window->mqttSelected);
    EXPECT_FALSE(window->baudCombo->isEnabled());
    EXPECT_EQ(window->mqttBroker.text(), "mqtt://127.0.0.1:1999/quai-3");

    command = parse({"--tcp", "127.0.0.2:10001"});
    ASSERT_EQ(command.preselect, app::CommandLine::Preselect::Tcp);
    window->preselectTcp(command.preselectTcpAddress, command.headless.port);
    EXPECT_EQ(window->portCombo->currentText(), "TCP/IP");
    EXPECT_EQ(window->tcpHostAddress, 0x7F000002u);
    EXPECT_EQ(window->tcpPort, 10001u);

    command = parse({"--serial", "/dev/ttyVARNO9"});
    ASSERT_EQ(command.preselect, app::CommandLine::Preselect::Serial);
    window->preselectSerial(QString::fromStdString(command.headless.device));
    EXPECT_EQ(window->portCombo->currentText(), "/dev/ttyVARNO9");
    EXPECT_TRUE(window->baudCombo->isEnabled());

    // Four command lines that must fail: an MQTT URL with no reader name, a host given by name,
    // two sources at once, and a CA option pointing at a file that is no certificate.
    for (const QStringList& bad : {QStringList{"--mqtt", "mqtt://127.0.0.1"}, QStringList{"--tcp", "reader.site:1"},
                                   QStringList{"--tcp", "127.0.0.1:1", "--mqtt", "mqtt://127.0.0.1/q"},
                                   QStringList{"--mqtt", "mqtt://127.0.0.1/q", "--mqtt-ca", "/etc/hostname"}}) {
        EXPECT_EQ(parse(bad).action, app::CommandLine::Action::Fail) << bad.join(' ').toStdString();
    }
}

TEST_F(MqttWindowTest, TheWindowsLogIsThePublishersAndTheStatusLineNamesReaderAndBroker)
{
    Broker broker;
    TempDir windowLogs, pubLogs;
    window->workingDirectory = windowLogs.path();
    // The reader is chosen and logging turned on before opening, so the window's log covers every
    // frame received.
    chooseReader(broker, "quai-3");
    window->button(idc::Log)->click();
    clickOpen();
    ASSERT_EQ(window->linkOpen, 1) << alerts.texts().join('|').toStdString();
    EXPECT_TRUE(statusText().startsWith("Abonné à quai-3 sur 127.0.0.1:" + QString::number(broker.port())))
        << statusText().toStdString();

    // The simulator listens on a port of the system's choosing and prints its address first, which
    // readLine takes for the publisher's TCP source.
    SimProcess sim({"--listen=127.0.0.1:0", "--count", "1500", "--rate", "0", "--noise", "20", "--tags", "12",
                    "--seed", "7", "--debug", "20", "--quiet"});
    const std::string where = sim.readLine();
    // The publisher reads the simulator in headless mode, publishes as quai-3 to the same broker
    // and writes its own log as the reference.
    SimProcess publisher(VARNO_PATH, {"--headless", "--tcp", where, "--name", "quai-3", "--publish", broker.url(),
                                      "--log-dir", pubLogs.path()});
    ASSERT_TRUE(publisher.waitForError("lost ")) << publisher.errors();
    // More than 1000 published lines make the comparison cover a substantial stream.
    const std::vector<std::string> published = settledFrameLines(pubLogs.path());
    ASSERT_GT(published.size(), 1000u);
    // Events are processed between checks of the window's log so the window can take its frames;
    // the wait is up to 30 seconds.
    ASSERT_TRUE(waitForFrameLines(windowLogs.path(), published.size(), std::chrono::seconds(30), [] { processEvents(); }));
    publisher.signal(SIGTERM);
    EXPECT_EQ(publisher.wait(), 0);
    // The link is closed before comparing, once every published line has reached the window's log.
    clickOpen();
    EXPECT_EQ(window->linkOpen, 0);
    EXPECT_EQ(frameLinesIn(windowLogs.path()), published);
    EXPECT_TRUE(alerts.shown.empty()) << alerts.texts().join('|').toStdString();
}

TEST_F(MqttWindowTest, AGapIsToldOnTheStatusLineAndALostBrokerClosesTheLink)
{
    Broker broker;
    chooseReader(broker, "quai-3");
    clickOpen();
    ASSERT_EQ(window->linkOpen, 1) << alerts.texts().join('|').toStdString();

    // A publisher whose spool dropped frames 3 and 4.
    bus::ClientSettings settings;
    settings.broker = *bus::parseBrokerUrl(broker.url()).value;
    // A bare client publishes one batch by hand. The event is never set, so neither connect nor
    // pump is cut short, and connect returns an empty string on success.
    bus::MqttClient raw(settings, {});
    const link::ManualResetEvent never;
    ASSERT_EQ(raw.connect(never), "");
    const log::ClockReading at = log::systemClock().nowMillis();
    bus::BatchWriter batch("quai-3");
    // Sequence numbers 1, 2 and 5 leave 3 and 4 missing, while three frames arrive.
    for (const std::uint64_t seq : {1, 2, 5})
        batch.add(seq, bus::frameMembers(log::systemClock(), at, 351, "5A0A1B2CABCD", nullptr));
    ASSERT_TRUE(raw.publish(bus::framesTopic("quai-3"), batch.finish(), false, nullptr));
    // Pumping lets the client finish sending before the status line is watched.
    for (int i = 0; i < 10; ++i)
        raw.pump(never, 20);
    ASSERT_TRUE(waitUntil([&] { return statusText().contains("trames 3 à 4 manquantes"); }))
        << statusText().toStdString();
    EXPECT_TRUE(statusText().contains("3 trames")) << statusText().toStdString();

    broker.stop();
    // Losing the broker closes the link with one alert naming its address and port.
    ASSERT_TRUE(waitUntil([&] { return window->linkOpen == 0; }));
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_TRUE(alerts.shown[0].text.contains("127.0.0.1:" + QString::number(broker.port())))
        << alerts.shown[0].text.toStdString();

    // A broker that is not there: "Ouvrir" says so and the link stays closed.
    alerts.shown.clear();
    // The button is unchecked first so the click asks for an opening again, whatever state the
    // loss left it in.
    window->button(idc::Open)->setChecked(false);
    clickOpen();
    EXPECT_EQ(window->linkOpen, 0);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_TRUE(alerts.shown[0].text.startsWith("Erreur de connexion au courtier MQTT.")) << alerts.shown[0].text.toStdString();
}

}  // namespace
}  // namespace varno::testing
