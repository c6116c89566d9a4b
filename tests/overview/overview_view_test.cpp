// The overview drawn: varno --overview writes the picture of a known day
// without a display, each tag's colour in its band of rows and hours; the
// interactive view zooms on a dragged range, comes back on a double click and
// names the frame under a click.

#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTest>

#include "decode/legend.h"
#include "log/log_lines.h"
#include "overview/overview_view.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"
#include "support/window_fixture.h"

namespace varno::overview {

std::string knownDay();

namespace {

using testing::TempDir;
using testing::TestClock;

const std::int64_t kDayMs = TestClock::at(2026, 12, 8, 0, 0, 0).seconds * 1000;
constexpr std::int64_t kHour = 3600 * 1000;

std::string reader(const char* tag, int p1)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02X%sABCD", p1, tag);
    return text;
}

}  // namespace

// A day: tag A at 150 from 02:00 to 06:00, tag B at 130 from 12:00 to 18:00,
// tag C at 140 at 00:00 and 23:59:59 only (the span's ends), a frame every 10 s.
std::string knownDay()
{
    const TestClock clock;
    std::string bytes(log::kLogHeader);
    auto add = [&](std::int64_t ms, const std::string& text) {
        const std::int64_t at = kDayMs + ms;
        bytes += log::readerLine("[" + text + "]", log::formatLocalTime(clock, at / 1000, log::kDateTimeFormat),
                                 static_cast<std::uint16_t>(at % 1000), "ABCD", text.substr(2, 6), {}, 0);
    };
    add(0, reader("00000C", 140));
    for (std::int64_t ms = 2 * kHour; ms <= 6 * kHour; ms += 10000)
        add(ms, reader("00000A", 150));
    for (std::int64_t ms = 12 * kHour; ms <= 18 * kHour; ms += 10000)
        add(ms, reader("00000B", 130));
    add(24 * kHour - 1000, reader("00000C", 140));
    return bytes;
}

namespace {

QColor colourOf(std::uint32_t colorRef)
{
    return QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
}

TEST(OverviewPicture, EachTagInItsBandOfRowsAndHours)
{
    TempDir dir;
    const std::string log = dir.file("VARNO_08122026_00h00.csv");
    testing::writeBytes(log, knownDay());
    const QString png = QString::fromStdString(dir.file("day.png"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));  // the test's clock
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VARNO_EXECUTABLE),
                  {QStringLiteral("--overview"), QString::fromStdString(log), QStringLiteral("--image"), png});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QImage image(png);
    ASSERT_EQ(image.size(), QSize(1600, 600));

    Overview values;
    values.lowest = 130;
    values.highest = 150;
    const OverviewLayout layout = OverviewLayout::of(image.size(), values);
    const std::int64_t span = 24 * kHour;  // 00:00:00.000 to 23:59:59.000, and its last millisecond
    auto x = [&](std::int64_t ms) { return layout.plot.left() + static_cast<int>(ms * layout.plot.width() / span); };
    struct Band {
        std::uint32_t colour;
        int value;
        std::int64_t fromMs, toMs;
    };
    const Band bands[] = {
        {decode::kLegendDefaultColours[1], 150, 2 * kHour, 6 * kHour},   // A: second to appear
        {decode::kLegendDefaultColours[2], 130, 12 * kHour, 18 * kHour}, // B: third
    };
    for (const Band& band : bands) {
        SCOPED_TRACE(band.value);
        const QRgb colour = colourOf(band.colour).rgb();
        int inside = 0, outside = 0;
        for (int py = layout.plot.top(); py <= layout.plot.bottom(); ++py) {
            for (int px = layout.plot.left(); px <= layout.plot.right(); ++px) {
                if (image.pixel(px, py) != colour)
                    continue;
                const bool rows = std::abs(py - layout.y(band.value)) <= 1;
                const bool hours = px >= x(band.fromMs) - 1 && px <= x(band.toMs) + 1;
                (rows && hours ? inside : outside)++;
            }
        }
        EXPECT_EQ(outside, 0);
        // A stroke in nearly every column of the band's hours.
        EXPECT_GE(inside, (x(band.toMs) - x(band.fromMs)) * 9 / 10);
    }
    // C, the first to appear, yellow at both ends of the day.
    const QRgb yellow = colourOf(decode::kLegendDefaultColours[0]).rgb();
    EXPECT_EQ(image.pixel(layout.plot.left(), layout.y(140)), yellow);
    EXPECT_EQ(image.pixel(layout.plot.right(), layout.y(140)), yellow);

    // The same as SVG.
    const QString svg = QString::fromStdString(dir.file("day.svg"));
    process.start(QStringLiteral(VARNO_EXECUTABLE),
                  {QStringLiteral("--overview"), QString::fromStdString(log), QStringLiteral("--image"), svg});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(testing::readBytes(svg.toStdString()).find("<svg") != std::string::npos);

    // A log that is not there: named, status 1, no picture.
    process.start(QStringLiteral(VARNO_EXECUTABLE), {QStringLiteral("--overview"), QStringLiteral("/nonexistent.csv"),
                                                     QStringLiteral("--image"), png + QStringLiteral(".png")});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("/nonexistent.csv")));
}

class OverviewView : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::writeBytes(dir.file("day.csv"), knownDay());
        widget = std::make_unique<OverviewWidget>(std::vector<std::string>{dir.file("day.csv")}, clock);
        widget->resize(1000, 400);
        widget->show();
        waitForView();
    }
    void waitForView()
    {
        QSignalSpy changed(widget.get(), &OverviewWidget::viewChanged);
        for (int i = 0; i < 200 && (widget->busy() || widget->view().empty()); ++i)
            changed.wait(50);
        QCoreApplication::processEvents();
        ASSERT_FALSE(widget->busy());
    }
    int xOf(std::int64_t ms) const
    {
        const OverviewLayout layout = OverviewLayout::of(widget->size(), widget->view());
        const auto& v = widget->view();
        return layout.plot.left() + columnOf(ms, v.firstMs, v.lastMs, v.columns);
    }

    TempDir dir;
    const TestClock clock;
    std::unique_ptr<OverviewWidget> widget;
};

TEST_F(OverviewView, DragZoomsDoubleClickComesBackClickNamesTheFrame)
{
    const Overview& whole = widget->view();
    EXPECT_EQ(whole.firstMs, kDayMs);
    EXPECT_EQ(whole.columns, OverviewLayout::columnsFor(widget->size()));
    const std::uint64_t all = whole.frames;

    // Drag over 02:00 to 06:00: the view shows those hours, A alone.
    const int y = widget->height() / 2;
    QTest::mousePress(widget.get(), Qt::LeftButton, {}, QPoint(xOf(kDayMs + 2 * kHour), y));
    QTest::mouseMove(widget.get(), QPoint(xOf(kDayMs + 4 * kHour), y));
    QTest::mouseRelease(widget.get(), Qt::LeftButton, {}, QPoint(xOf(kDayMs + 6 * kHour), y));
    waitForView();
    ASSERT_TRUE(widget->range());
    EXPECT_NEAR(static_cast<double>(widget->range()->firstMs - kDayMs), 2.0 * kHour, 0.01 * 24 * kHour);
    EXPECT_NEAR(static_cast<double>(widget->range()->lastMs - kDayMs), 6.0 * kHour, 0.01 * 24 * kHour);
    ASSERT_FALSE(widget->view().tags.empty());
    EXPECT_EQ(widget->view().tags[0].key, "00000A");
    EXPECT_EQ(widget->view().tags[0].colour, decode::kLegendDefaultColours[1]);  // its colour of the whole day
    EXPECT_LT(widget->view().frames, all);

    // A click on A's stroke at 04:00 names a frame of A.
    QSignalSpy told(widget.get(), &OverviewWidget::told);
    const OverviewLayout layout = OverviewLayout::of(widget->size(), widget->view());
    QTest::mouseClick(widget.get(), Qt::LeftButton, {}, QPoint(xOf(kDayMs + 4 * kHour), layout.y(150)));
    ASSERT_TRUE(told.wait(5000));
    const QString text = told.takeFirst().at(0).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("[9600000AABCD]"))) << text.toStdString();
    // Of the column under the click: a few seconds around 04:00.
    EXPECT_TRUE(text.contains(QStringLiteral("08/12/2026 04:0")) || text.contains(QStringLiteral("08/12/2026 03:5")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("tag 00000A"))) << text.toStdString();
    // A click on nothing says so.
    QTest::mouseClick(widget.get(), Qt::LeftButton, {}, QPoint(xOf(kDayMs + 4 * kHour), layout.plot.bottom() - 2));
    if (told.isEmpty()) {
        ASSERT_TRUE(told.wait(5000));
    }
    EXPECT_EQ(told.takeFirst().at(0).toString(), QStringLiteral("Aucune trame à cet endroit."));

    // Double click: the whole day again.
    QTest::mouseDClick(widget.get(), Qt::LeftButton, {}, QPoint(100, y));
    waitForView();
    EXPECT_EQ(widget->view().frames, all);
    EXPECT_EQ(widget->range()->firstMs, kDayMs);
}

}  // namespace
}  // namespace varno::overview

namespace varno::testing {
namespace {

class OverviewFromTheWindow : public WindowTest {};

TEST_F(OverviewFromTheWindow, TheContextMenuOffersItAndItOpensBesideTheWindow)
{
    QMenu menu;
    window->addOverviewActions(menu);
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts << action->text();
    // Without a log being written, only the choice of files.
    EXPECT_EQ(texts, QStringList{QString::fromUtf8("Vue d'ensemble…")});

    TempDir dir;
    writeBytes(dir.file("day.csv"), overview::knownDay());
    window->OnOverview({dir.file("day.csv")});
    auto* dialog = window->findChild<overview::OverviewDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(waitUntil([&] { return !dialog->overview()->busy() && !dialog->overview()->view().empty(); }, 20000));
    EXPECT_EQ(dialog->overview()->view().tags.size(), 3U);
    dialog->close();
}

}  // namespace
}  // namespace varno::testing
