// The transport bar steering a real replay: pause and play, the speed, the
// slider and a typed time move the source; the bar shows the recorded time.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "log/log_lines.h"
#include "replay/replay_source.h"
#include "replay/transport_bar.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace varno::replay {
namespace {

using testing::TempDir;
using testing::TestClock;

TEST(TransportBar, SteersTheSourceAndShowsTheRecordedTime)
{
    // An hour of frames, one a second, played at the pace they came.
    const TestClock clock;
    const std::int64_t start = TestClock::at(2026, 12, 8, 14, 0, 0).seconds;
    std::string bytes(log::kLogHeader);
    for (int i = 0; i <= 3600; ++i)
        bytes += log::rawLine("[5A0A1B2CABCD]", log::formatLocalTime(clock, start + i, log::kDateTimeFormat), 0);
    TempDir dir;
    testing::writeBytes(dir.file("a.csv"), bytes);

    ReplaySource source({dir.file("a.csv")}, 1);
    std::atomic<int> frames{0};
    link::SourceDelivery delivery;
    delivery.frames = [&](int, std::unique_ptr<link::FrameEvent>) { ++frames; };
    delivery.clock = &clock;
    source.start(std::move(delivery));

    TransportBar bar;
    EXPECT_FALSE(bar.isEnabled());
    bar.setSource(&source, &clock);
    EXPECT_TRUE(bar.isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames.load() >= 1 && source.firstMs() >= 0; }, 5000));
    bar.refresh();
    EXPECT_EQ(bar.positionLabel()->text(), QStringLiteral("08/12/2026 14:00:00"));
    EXPECT_EQ(bar.positionSlider()->maximum(), 3600);

    // Pause holds.
    QTest::mouseClick(bar.playButton(), Qt::LeftButton);
    EXPECT_TRUE(source.paused());
    EXPECT_EQ(bar.playButton()->text(), QStringLiteral("Lecture"));

    // A typed time and the slider move the position.
    bar.timeEdit()->setText(QStringLiteral("14:30"));
    QTest::mouseClick(bar.goButton(), Qt::LeftButton);
    EXPECT_EQ(bar.positionLabel()->text(), QStringLiteral("08/12/2026 14:30:00"));
    EXPECT_EQ(bar.positionSlider()->value(), 1800);
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.positionMs() == (start + 1800) * 1000; }, 5000));
    bar.timeEdit()->setText(QStringLiteral("nonsense"));
    QTest::mouseClick(bar.goButton(), Qt::LeftButton);
    EXPECT_EQ(source.positionMs(), (start + 1800) * 1000);  // not a time: nothing moves
    bar.positionSlider()->setValue(3000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.positionMs() == (start + 3000) * 1000; }, 5000));

    // As fast as possible, and play on to the end.
    bar.speedBox()->setCurrentIndex(bar.speedBox()->findText(QStringLiteral("max")));
    emit bar.speedBox()->activated(bar.speedBox()->currentIndex());
    EXPECT_EQ(source.speed(), kMaxSpeed);
    QTest::mouseClick(bar.playButton(), Qt::LeftButton);
    EXPECT_FALSE(source.paused());
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.finished(); }, 10000));
    bar.refresh();
    EXPECT_EQ(bar.positionLabel()->text(), QStringLiteral("08/12/2026 15:00:00"));
    EXPECT_EQ(bar.positionSlider()->value(), 3600);
    bar.setSource(nullptr, nullptr);
    source.join();
}

}  // namespace
}  // namespace varno::replay
