// The MQTT settings dialog, driven through its real controls, listing the
// readers of a real broker of the test's own.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include "bus/publisher.h"
#include "bus/config_mqtt.h"
#include "support/broker.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"
#include "ui/alerts.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

class ConfigMqttTest : public ::testing::Test {
protected:
    // Installs the fixture's recorder as the alert sink, so every alert the dialog raises is
    // appended to `alerts.shown` for the test to inspect instead of being shown on screen.
    void SetUp() override { ui::setAlerts(&alerts); }
    // Clears the sink before `alerts` is destroyed with the fixture, so no later code can reach a
    // dangling recorder.
    void TearDown() override { ui::setAlerts(nullptr); }

    // A publisher of `name` that said "online", then, unless `stay`, "offline".
    void announce(const Broker& broker, const std::string& name, double rate, bool stay)
    {
        bus::PublisherSettings settings;
        // The publisher reaches the same broker URL the dialog is later given, so the dialog sees
        // this publisher among its readers.
        settings.client.broker = *bus::parseBrokerUrl(broker.url()).value;
        settings.name = name;
        // Each publisher gets its own spool directory, named after it, under the fixture's
        // temporary directory.
        settings.spoolDirectory = m_dir.file(name);
        std::string error;
        auto publisher = bus::Publisher::open(settings, log::systemClock(), nullptr, error);
        ASSERT_TRUE(publisher) << error;
        // The rate given here is what the dialog later shows in column 2, for example "820" for
        // quai-3.
        publisher->setStatus("tcp 127.0.0.1:10001", "/tmp/log.csv", rate);
        publisher->start();
        // Polls for up to 200 × 10 ms = 2 s for the connection, then waits a further 100 ms so the
        // status it published has time to reach the broker before the test goes on.
        for (int i = 0; i < 200 && !publisher->connected(); ++i)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(100ms);
        // A kept publisher stays connected and is listed "en ligne". A stopped one is listed "hors
        // ligne", as the first test expects for "atelier".
        if (stay)
            m_publishers.push_back(std::move(publisher));
        else
            publisher->stop();
    }

    RecordingAlerts alerts;
    TempDir m_dir;
    // These publishers stay alive until the test stops them, so their online status holds while
    // the dialog queries the broker.
    std::vector<std::unique_ptr<bus::Publisher>> m_publishers;
};

TEST_F(ConfigMqttTest, ListsTheReadersTheBrokerKnowsAndTakesThePickedOne)
{
    Broker broker;
    announce(broker, "quai-3", 820, true);
    // Rate 0 and not kept, so "atelier" is known to the broker only as offline.
    announce(broker, "atelier", 0, false);

    bus::CConfigMQTT dialog(nullptr);
    dialog.broker = *bus::parseBrokerUrl(broker.url()).value;
    // The spy is created before `OnInitDialog`, so a `readersShown` emitted by that call is not
    // missed.
    QSignalSpy shown(&dialog, &bus::CConfigMQTT::readersShown);
    dialog.OnInitDialog();  // a broker already set: its readers are asked for at once
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Configuration MQTT");
    EXPECT_EQ(dialog.hostEdit->text(), "127.0.0.1");
    EXPECT_EQ(dialog.portEdit->text(), QString::number(broker.port()));
    ASSERT_TRUE(shown.wait(5000));
    // The expected rows come in name order, "atelier" before "quai-3", not in the order the two
    // publishers were announced.
    ASSERT_EQ(dialog.readerList->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.readerList->topLevelItem(0)->text(0), "atelier");
    EXPECT_EQ(dialog.readerList->topLevelItem(0)->text(1), "hors ligne");
    EXPECT_EQ(dialog.readerList->topLevelItem(1)->text(0), "quai-3");
    EXPECT_EQ(dialog.readerList->topLevelItem(1)->text(1), "en ligne");
    EXPECT_EQ(dialog.readerList->topLevelItem(1)->text(2), "820");

    // Selecting a row copies its name into `nameEdit`, which is what `OnOK` reads.
    dialog.readerList->setCurrentItem(dialog.readerList->topLevelItem(1));
    EXPECT_EQ(dialog.nameEdit->text(), "quai-3");
    dialog.OnOK();
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // On acceptance the broker setting becomes the broker URL with "/" and the chosen reader name
    // appended.
    EXPECT_EQ(dialog.broker.text(), broker.url() + "/quai-3");
    // Stopped here, while the broker object local to this test still exists.
    for (auto& p : m_publishers)
        p->stop();
}

TEST_F(ConfigMqttTest, ABrokerThatIsNotThereSaysSoAndWrongFieldsKeepTheDialogOpen)
{
    bus::CConfigMQTT dialog(nullptr);
    dialog.OnInitDialog();
    dialog.show();
    // With no broker set, the dialog starts on the plain MQTT port.
    EXPECT_EQ(dialog.portEdit->text(), "1883");
    dialog.tlsCheck->setChecked(true);
    EXPECT_EQ(dialog.portEdit->text(), "8883");  // the port follows TLS while it is the default
    dialog.tlsCheck->setChecked(false);

    dialog.hostEdit->setText("127.0.0.1");
    // A loopback port with nothing listening. Listing still ends with `readersShown`, but with no
    // rows and a state message that names the host.
    dialog.portEdit->setText(QString::number(freeLoopbackPort()));
    QSignalSpy shown(&dialog, &bus::CConfigMQTT::readersShown);
    dialog.OnListReaders();
    ASSERT_TRUE(shown.wait(5000));
    EXPECT_EQ(dialog.readerList->topLevelItemCount(), 0);
    EXPECT_TRUE(dialog.listState->text().contains("127.0.0.1")) << dialog.listState->text().toStdString();

    struct Case {
        const char* host;
        const char* port;
        const char* name;
        const char* message;  // a part of it
    };
    // Each case is invalid in exactly one field: empty host, out-of-range port, host containing a
    // space, empty name, name containing a slash. `OnOK` must keep the dialog open and raise
    // exactly one alert containing the given fragment.
    const Case cases[] = {
        {"", "1883", "q", "l'adresse du courtier"},
        {"127.0.0.1", "0", "q", "port compris entre 1 et 65535"},
        {"bro ker", "1883", "q", "l'adresse du courtier"},
        {"127.0.0.1", "1883", "", "Choisissez un lecteur"},
        {"127.0.0.1", "1883", "quai/3", "Choisissez un lecteur"},
    };
    for (const Case& c : cases) {
        // Cleared each round, so the count of one alert applies to this case alone.
        alerts.shown.clear();
        dialog.hostEdit->setText(c.host);
        dialog.portEdit->setText(c.port);
        dialog.nameEdit->setText(c.name);
        dialog.OnOK();
        EXPECT_TRUE(dialog.isVisible()) << c.host << " " << c.name;
        ASSERT_EQ(alerts.shown.size(), 1u) << c.host << " " << c.name;
        EXPECT_TRUE(alerts.shown[0].text.contains(QString::fromUtf8(c.message)))
            << alerts.shown[0].text.toStdString();
    }
    // An IPv6 literal is taken without its brackets, and TLS with it.
    dialog.hostEdit->setText("::1");
    dialog.portEdit->setText("8884");
    dialog.tlsCheck->setChecked(true);
    dialog.nameEdit->setText("quai-3");
    dialog.OnOK();
    // The URL adds brackets around the IPv6 literal and takes the `mqtts` scheme because TLS is
    // on.
    EXPECT_EQ(dialog.broker.text(), "mqtts://[::1]:8884/quai-3");
}

}  // namespace
}  // namespace varno::testing
