// The window replaying logs, offscreen: "Fichier…" in the port list, "Ouvrir"
// plays them through the same road as a live link (fields, chart, log with
// the recorded times), the transport bar pauses, changes speed and position,
// and the X synchronisation steps by the recorded times.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "chart_test_support.h"
#include "link/port_combo.h"
#include "log/log_lines.h"
#include "replay/replay_source.h"
#include "replay/transport_bar.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"
#include "ui/status_line.h"

namespace varno::testing {
namespace {

namespace idc = app::idc;

const std::int64_t kStart = TestClock::at(2026, 12, 8, 14, 20, 0).seconds;

struct Recorded {
    std::int64_t ms;  // after kStart
    std::string frame;
};

// A decoded log of `frames` as the live window writes it (UTC, as the test clock).
std::string decodedLog(const std::vector<Recorded>& frames)
{
    const TestClock clock;
    std::string bytes(log::kLogHeader);
    log::FrameTimes times;
    log::DateTimeText dateTime;
    for (const Recorded& r : frames) {
        const std::int64_t ms = kStart * 1000 + r.ms;
        const log::ClockReading at{ms / 1000, static_cast<std::uint16_t>(ms % 1000)};
        const std::string bracketed = "[" + r.frame + "]";
        bytes += log::readerFrameLine(dateTime.of(clock, at.seconds), at, times.step(at), bracketed, *decode::cutReaderFrame(bracketed));
    }
    return bytes;
}

std::vector<std::string> logLines(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string bytes = readBytes(entry.path().string());
        std::size_t from = 0;
        for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", from)) {
            out.push_back(bytes.substr(from, at - from));
            from = at + 2;
        }
    }
    return out;
}

class ReplayWindow : public ChartTest {
protected:
    void SetUp() override
    {
        ChartTest::SetUp();
        window->clock = &clock;
        clock.set(2026, 12, 13, 9, 0, 0);  // today, long after the recording
        window->workingDirectory = logDir.path();
    }
    void TearDown() override
    {
        ChartTest::TearDown();
    }

    // Picks "Fichier…" with `files` already chosen, and opens at `speed`.
    void play(const std::vector<std::string>& files, int speed)
    {
        window->startReplay(files, speed);
        processEvents();
    }
    bool playedToTheEnd(int timeoutMs = 20000)
    {
        return waitUntil([&] { return window->linkOpen == 0; }, timeoutMs);
    }

    TestClock clock;
    TempDir logDir;
    TempDir recordings;
};

TEST_F(ReplayWindow, TheFilesPlayAsALiveLinkWithTheirRecordedTimes)
{
    // "Fichier…" comes after "TCP/IP" and "MQTT", last.
    const int tcp = window->portCombo->findText(QStringLiteral("TCP/IP"));
    ASSERT_GE(tcp, 0);
    EXPECT_EQ(window->portCombo->findText(QString::fromUtf8("Fichier…")), window->portCombo->count() - 1);
    EXPECT_GT(window->portCombo->count() - 1, tcp);

    const std::string file = recordings.file("VARNO_08122026_14h20.csv");
    writeBytes(file, decodedLog({{0, "960A1B2CABCD"}, {250, "A00C4410AB"}, {1500, "8C0A1B2CABCD"}}));
    window->button(idc::Log)->click();  // logging on, into the folder of today
    processEvents();
    ASSERT_EQ(window->loggingOn, 1);
    play({file}, replay::kMaxSpeed);
    ASSERT_TRUE(playedToTheEnd());
    EXPECT_TRUE(alerts.shown.empty()) << alerts.texts().join('|').toStdString();

    // The last frame's fields, its dot in its tag's colour (the first slot).
    EXPECT_EQ(fieldText(idc::Frame), "[8C0A1B2CABCD]");
    EXPECT_EQ(fieldText(idc::P1), "140");
    EXPECT_EQ(window->legendIds[0], "0A1B2C");
    EXPECT_EQ(window->legendIds[1], "0C4410");
    EXPECT_EQ(point(newestX(), chart::valueToY(140, chart().lowerLimit, chart().verticalScale, plot().bottom)),
              pixelOf(window->legendColours[0]));

    // The log: the recorded dates and times, the times between them.
    window->button(idc::Log)->click();
    const auto lines = logLines(logDir.path());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "[960A1B2CABCD];08/12/2026;14:20:00;0.000;ABCDh;0A1B2Ch;0.000;0.000;150");
    EXPECT_EQ(lines[2], "[A00C4410AB];08/12/2026;14:20:00;0.250;ABh;0C4410h;0.250;0.250;160");
    EXPECT_EQ(lines[3], "[8C0A1B2CABCD];08/12/2026;14:20:01;0.500;ABCDh;0A1B2Ch;1.500;1.250;140");
    // Played to the end: closed, the bar gone, one click plays again.
    EXPECT_FALSE(window->transportBar->isVisible());
    EXPECT_FALSE(window->button(idc::Open)->isChecked());
}

TEST_F(ReplayWindow, PauseHoldsAndSpeedAndPositionChangeWhatIsShown)
{
    // A frame a second for ten minutes, P1 counting up from 120 and back.
    std::vector<Recorded> frames;
    for (int i = 0; i < 600; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%02X0A1B2CABCD", 120 + i % 60);
        frames.push_back({i * 1000, text});
    }
    const std::string file = recordings.file("day.csv");
    writeBytes(file, decodedLog(frames));
    play({file}, 1);
    ASSERT_EQ(window->linkOpen, 1);
    replay::TransportBar* bar = window->transportBar;
    ASSERT_TRUE(bar->isVisible());
    EXPECT_GT(bar->geometry().top(), chart().geometry().bottom());  // under the chart
    ASSERT_TRUE(waitUntil([&] { return fieldText(idc::Frame) == "[780A1B2CABCD]"; }));  // the first frame
    EXPECT_TRUE(window->statusLine->linkText().startsWith(QStringLiteral("Lecture : day.csv")))
        << window->statusLine->linkText().toStdString();

    // Paused: nothing more is shown.
    QTest::mouseClick(bar->playButton(), Qt::LeftButton);
    QTest::qWait(200);  // a frame on its way when it paused has come
    processEvents();
    const std::string held = fieldText(idc::Frame);
    const std::uint64_t shown = window->linkStatus.framesSinceOpening();
    QTest::qWait(1500);
    processEvents();
    EXPECT_EQ(fieldText(idc::Frame), held);
    EXPECT_EQ(window->linkStatus.framesSinceOpening(), shown);

    // A typed time: the frame of 14:25:00 (the 301st, P1 120 + 300 % 60 = 120).
    bar->timeEdit()->setText(QStringLiteral("14:25:00"));
    QTest::mouseClick(bar->goButton(), Qt::LeftButton);
    EXPECT_EQ(bar->positionLabel()->text(), QStringLiteral("08/12/2026 14:25:00"));
    // Played on as fast as it goes: from there to the end in no time.
    bar->speedBox()->setCurrentIndex(bar->speedBox()->findData(replay::kMaxSpeed));
    emit bar->speedBox()->activated(bar->speedBox()->currentIndex());
    QTest::mouseClick(bar->playButton(), Qt::LeftButton);
    ASSERT_TRUE(playedToTheEnd());
    EXPECT_EQ(fieldText(idc::Frame), "[B30A1B2CABCD]");  // the last: 120 + 599 % 60 = 179
    EXPECT_EQ(window->linkStatus.framesSinceOpening(), shown + 300u) << "then 14:25:00 to the end";
}

TEST_F(ReplayWindow, XSynchronisationStepsByTheRecordedTimes)
{
    // Two frames 1.05 s apart, played at full speed: ten empty steps of
    // 100 ms between their dots, however fast they came.
    const std::string file = recordings.file("gap.csv");
    writeBytes(file, decodedLog({{0, "960A1B2CABCD"}, {1050, "A00A1B2CABCD"}}));
    window->button(idc::XSync)->click();
    processEvents();
    ASSERT_EQ(window->xSyncOn, 1);
    play({file}, replay::kMaxSpeed);
    ASSERT_TRUE(playedToTheEnd());
    auto y = [&](int value) { return chart::valueToY(value, chart().lowerLimit, chart().verticalScale, plot().bottom); };
    const QRgb colour = pixelOf(window->legendColours[0]);
    EXPECT_EQ(point(newestX(), y(160)), colour);
    EXPECT_EQ(point(newestX() - 4 * 11, y(150)), colour);
    EXPECT_NE(point(newestX() - 4, y(150)), colour);
    EXPECT_EQ(window->xSyncTimerId, 0) << "no wall-clock timer while replaying";
}

TEST_F(ReplayWindow, ALogThatCannotBeReadIsTold)
{
    play({recordings.file("absent.csv")}, 1);
    EXPECT_EQ(window->linkOpen, 0);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_TRUE(alerts.shown[0].text.startsWith(QStringLiteral("Impossible de lire le journal.\n")))
        << alerts.shown[0].text.toStdString();
    EXPECT_TRUE(alerts.shown[0].text.contains(QStringLiteral("absent.csv")));
}

}  // namespace
}  // namespace varno::testing
