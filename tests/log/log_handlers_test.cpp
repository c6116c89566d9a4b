// The "Enregister" button, the day check and the lines of a logging session,
// through the real window and real files.

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTextEdit>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "support/csv_log.h"
#include "support/file_size_limit.h"
#include "support/scratch_mount.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"
#include "support/window_fixture.h"
#include "ui/status_line.h"

namespace varno::testing {
namespace {

namespace idc = app::idc;
using link::FRAME_KIND_DEBUG;
using link::FRAME_KIND_READER;

// The two non-ASCII letters are written as hex escapes, so the expected bytes do not depend on how
// this source file is encoded. "D\xE9" "c" is split into two literals because a hex escape takes
// every hex digit that follows, and \xE9c would be read as one escape.
const std::string kHeader =
    "Trame re\xE7ue;Date;Heure;msec;ID Lecteur (hexa);ID Tag (hexa);t(sec);dt(sec);P1 (d\xE9" "c);P2 (d\xE9" "c)\r\n";

// Splits on CR LF only, so a bare CR or LF stays inside its line. Empty input gives no lines, and
// input ending in CR LF gives no empty last element. Text after the last CR LF becomes an extra
// element, so a half-written line shows up as one line too many in count checks.
std::vector<std::string> splitLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each CR LF that is found closes one line, and start moves past its two bytes. For
    // "a\r\nb\r\n" the loop yields "a" and "b" and ends with start equal to the size.
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    // The condition is false when the bytes end in CR LF, because start has then reached the end.
    if (start != bytes.size())
        lines.push_back(bytes.substr(start));  // a half line: never expected
    return lines;
}

// Runs each test against a fresh temporary folder and a settable clock. SetUp sets the clock to 8
// December 2026 at 10:00:00, so the minute's file is VARNO_08122026_10h00.csv unless a test moves
// the clock.
class LogTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // An empty path means the temporary folder was not made. The assertion ends set-up before
        // the window is pointed at it.
        ASSERT_FALSE(dir.path().empty());
        // The window reads the time through this pointer. Every date, time and millisecond in file
        // names, log lines and echoes therefore comes from the test clock.
        window->clock = &clock;
        window->workingDirectory = dir.path();
        clock.set(2026, 12, 8, 10, 0, 0);
    }

    // The button toggles: a click while logging is on switches it off. Tests click twice to close
    // the file and open it again.
    void clickLog() { window->button(idc::Log)->click(); }

    // Frames posted here arrive at the clock's time. For example, frameAt(10, 0, 0, 900, ...)
    // gives a line stamped 10:00:00 with msec 0.900.
    void frameAt(int hour, int minute, int second, int millis, int kind, const std::string& text)
    {
        clock.set(2026, 12, 8, hour, minute, second, millis);
        postFrame(kind, text);
    }

    // A frame that arrived at `arrival` and waits in the hand-over.
    void queueFrame(int kind, const std::string& text, log::ClockReading arrival)
    {
        // The arrival time is set apart from the clock. A test can let the clock pass midnight
        // before the window handles a frame that arrived earlier.
        auto event = std::make_unique<link::FrameEvent>();
        event->text = text;
        event->arrivalTime = arrival;
        window->frameHandOver->push(kind, std::move(event));
    }
    // The window gets round to the waiting frames, at the clock's time now.
    void handleQueued()
    {
        // Both steps are needed: flush hands the waiting frames on, and processEvents lets the
        // window handle them before a test reads the file.
        window->frameHandOver->flush();
        processEvents();
    }

    // The checked state of the Log button is what tests use for "logging on".
    bool logButtonDown() const { return window->button(idc::Log)->isChecked(); }

    // Logging is off in every way the window shows it.
    void expectLoggingOff()
    {
        // All five signs are checked, so a fault that closes the file but leaves the button down
        // or the name shown still fails.
        EXPECT_EQ(window->loggingOn, 0);
        EXPECT_EQ(window->logFileOpen, 0);
        EXPECT_FALSE(window->logFile.isOpen());
        EXPECT_FALSE(logButtonDown());
        EXPECT_EQ(fieldText(idc::LogFileName), "");
    }

    // One box: its first line `what`, then the file's full path and `reason`.
    void expectOneLogAlert(const char* what, const std::string& path, const char* reason)
    {
        // This is an ASSERT, so the indexing of the first box below only happens when exactly one
        // box was shown.
        ASSERT_EQ(alerts.shown.size(), 1U);
        // The expected text is the failure line, a newline, the full path, " : " and the reason.
        // This is the same shape that failureMessage builds.
        EXPECT_EQ(alerts.shown[0].text, QString::fromUtf8(what) + '\n' + QString::fromStdString(path)
                                            + QStringLiteral(" : ") + QString::fromUtf8(reason));
        EXPECT_EQ(alerts.shown[0].caption, QStringLiteral("KAVRO Log Master"));
        EXPECT_EQ(alerts.shown[0].icon, ui::AlertIcon::None);
    }

    // Each test gets its own folder, so the file names it expects never meet another test's files.
    TempDir dir;
    TestClock clock;
};

TEST_F(LogTest, ASessionWritesTheHandWrittenFileByteForByte)
{
    clickLog();
    ASSERT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(logButtonDown());
    EXPECT_EQ(fieldText(idc::LogFileName), "VARNO_08122026_10h00.csv");
    EXPECT_EQ(window->logFilePath, dir.file("VARNO_08122026_10h00.csv"));

    // The first frame of a session gives t and dt of 0.000. Later frames count from it.
    frameAt(10, 0, 0, 900, FRAME_KIND_READER, "5A0A1B2CABCD");
    frameAt(10, 0, 1, 100, FRAME_KIND_READER, "960A1B2CAB");  // dt borrows a second: 0.200
    frameAt(10, 0, 2, 50, FRAME_KIND_DEBUG, "5A 3C +1E 0A1B2C");
    frameAt(10, 0, 2, 500, FRAME_KIND_READER, "5A0A1B2CA");  // no reader length: not logged, no time step
    frameAt(10, 0, 3, 0, FRAME_KIND_READER, "FF0A1BAB");
    frameAt(10, 0, 4, 999, FRAME_KIND_DEBUG, "-1 C8 -37 00ABCD");  // P1 reads as -1: its low byte is 255
    frameAt(10, 0, 5, 0, FRAME_KIND_READER, "5A%s%n%dABCD");

    // Raw text mode: four columns for every frame, whatever its shape.
    window->rawTextButton->setChecked(true);
    frameAt(10, 0, 6, 250, FRAME_KIND_READER, "5A0A1B2CABCD");
    frameAt(10, 0, 6, 500, FRAME_KIND_READER, "5A0A1B2CA");
    frameAt(10, 0, 7, 0, FRAME_KIND_DEBUG, "5A 3C +1E 0A1B2C");
    frameAt(10, 0, 7, 1, FRAME_KIND_READER, "\x80\xE9");
    window->rawTextButton->setChecked(false);

    // Off and on again within the minute: the same file, a second header.
    clock.set(2026, 12, 8, 10, 0, 30);
    // Switching off at 10:00:30 and on again at 10:00:45 stays within the 10h00 minute, so the
    // same file name is opened again.
    clickLog();
    EXPECT_FALSE(logButtonDown());
    EXPECT_EQ(fieldText(idc::LogFileName), "");
    clock.set(2026, 12, 8, 10, 0, 45);
    clickLog();
    EXPECT_EQ(fieldText(idc::LogFileName), "VARNO_08122026_10h00.csv");
    frameAt(10, 0, 50, 0, FRAME_KIND_READER, "5A0A1B2CABCD");  // t and dt run on across the stop

    // Fields holding ';' or '"' are quoted, so every line keeps its columns.
    frameAt(10, 0, 51, 0, FRAME_KIND_READER, "5A0A;\"2CABCD");
    frameAt(10, 0, 52, 500, FRAME_KIND_DEBUG, "5A 3C +1E 0A;\"2C");
    window->rawTextButton->setChecked(true);
    frameAt(10, 0, 53, 0, FRAME_KIND_READER, "x;\"y");
    window->rawTextButton->setChecked(false);

    EXPECT_TRUE(alerts.shown.empty());
    // The golden file holds the expected bytes. An empty golden could only match an empty log, so
    // a golden that failed to read stops the test here.
    const std::string golden = readBytes(VARNO_LOG_TEST_DATA "/VARNO_08122026_10h00.csv");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(readBytes(dir.file("VARNO_08122026_10h00.csv")), golden);
    // Exactly one entry in the folder shows that switching on again within the minute created no
    // second file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Line breaks inside frames (a reader frame closed after its CR LF, a debug
// line cut short, anything in raw text mode) must not cut a frame's line.
TEST_F(LogTest, FramesHoldingLineBreaksTakeOneLineEach)
{
    clickLog();
    frameAt(10, 0, 0, 100, FRAME_KIND_READER, "5A0A1B2C\r\n");
    frameAt(10, 0, 0, 200, FRAME_KIND_DEBUG, "816\r\nA7 A8 -01 E");
    window->rawTextButton->setChecked(true);
    frameAt(10, 0, 0, 300, FRAME_KIND_READER, "0A1B2\n");
    window->rawTextButton->setChecked(false);

    // CR and LF inside a frame become spaces. "5A0A1B2C\r\n" gives the frame column "[5A0A1B2C  ]"
    // and the reader column "  h". The debug frame's dt of 0.100 is from 0.100 to 0.200 within the
    // same second.
    EXPECT_EQ(readBytes(window->logFilePath),
              kHeader + "[5A0A1B2C  ];08/12/2026;10:00:00;0.100;  h;0A1B2Ch;0.000;0.000;90\r\n"
                        "[816  A7 A8 -01 E];08/12/2026;10:00:00;0.200;; -01 Eh;0.100;0.100;129;0\r\n"
                        "[0A1B2 ];08/12/2026;10:00:00;0.300\r\n");
    EXPECT_TRUE(alerts.shown.empty());
}

// RecordFrame with fields holding ';' and '"': quoted, their quotes doubled,
// CR and LF still spaces; every line keeps the column count of its kind.
TEST_F(LogTest, FieldsHoldingSemicolonsOrQuotesAreQuotedAndKeepTheirColumn)
{
    // Each case feeds RecordFrame directly with hand-made fields, so the quoting is tested apart
    // from the decoding of frames.
    struct Case {
        const char* what;
        enum { Reader, Debug, Raw } kind;
        std::string frame;  // bracketed
        std::string readerId, tagId;
        // Only the part before the t column is compared. t and dt depend on the lines logged
        // before, which differ from case to case.
        std::string line;   // after the time columns were cut out, see below
    };
    const Case cases[] = {
        {"plain reader frame", Case::Reader, "[5A0A1B2CABCD]", "ABCD", "0A1B2C",
         "[5A0A1B2CABCD];08/12/2026;10:00:00;0.100;ABCDh;0A1B2Ch;"},
        {"semicolon in the frame and the tag", Case::Reader, "[5A0A;B2CABCD]", "ABCD", "0A;B2C",
         "\"[5A0A;B2CABCD]\";08/12/2026;10:00:00;0.100;ABCDh;\"0A;B2Ch\";"},
        {"quote in the frame and the reader", Case::Reader, "[5A0A1B2CAB\"D]", "AB\"D", "0A1B2C",
         "\"[5A0A1B2CAB\"\"D]\";08/12/2026;10:00:00;0.100;\"AB\"\"Dh\";0A1B2Ch;"},
        {"a field that is only a quote", Case::Reader, "[5A0A1B2CAB\"]", "\"", "0A1B2C",
         "\"[5A0A1B2CAB\"\"]\";08/12/2026;10:00:00;0.100;\"\"\"h\";0A1B2Ch;"},
        {"line break and semicolon", Case::Reader, "[5A0A;\r\n2CABCD]", "ABCD", "0A;\r\n2C",
         "\"[5A0A;  2CABCD]\";08/12/2026;10:00:00;0.100;ABCDh;\"0A;  2Ch\";"},
        {"debug frame with both", Case::Debug, "[5A 3C +1E \";;\"2C]", "", "\";;\"2C",
         "\"[5A 3C +1E \"\";;\"\"2C]\";08/12/2026;10:00:00;0.100;;\"\"\";;\"\"2Ch\";"},
        {"raw line with a semicolon", Case::Raw, "[a;b]", "", "", "\"[a;b]\";08/12/2026;10:00:00;0.100"},
        {"raw line with quotes only", Case::Raw, "[\"\"]", "", "", "\"[\"\"\"\"]\";08/12/2026;10:00:00;0.100"},
        {"raw line without either", Case::Raw, "[a,b 'c']", "", "", "[a,b 'c'];08/12/2026;10:00:00;0.100"},
    };
    clickLog();
    // A fixed time of 10:00:00.100 puts "10:00:00;0.100" into every expected prefix.
    clock.set(2026, 12, 8, 10, 0, 0, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file's size before the call marks where the new line starts, so the substr below
        // holds only that line.
        const std::size_t before = readBytes(window->logFilePath).size();
        window->rawTextButton->setChecked(c.kind == Case::Raw);
        // RecordFrame is called here without a frame event, so the arrival time it logs is set by
        // hand to the clock's reading.
        window->frameArrivalTime = clock.nowMillis();
        if (c.kind == Case::Debug)
            window->RecordFrame(c.frame, decode::DebugFields{"5A", 90, "3C", 60, "+1E", c.tagId});
        else
            window->RecordFrame(c.frame, decode::ReaderFields{"5A", 90, c.tagId, c.readerId});
        std::string line = readBytes(window->logFilePath).substr(before);
        // A line must end in CR LF. After that ending is cut off, no CR or LF may be left inside
        // the line.
        ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
        line.resize(line.size() - 2);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
        // csvFields undoes the quoting. A stray ';' outside quotes would therefore show up as a
        // wrong field count.
        const std::vector<std::string> fields = csvFields(line);
        // Reader lines have nine columns, debug lines ten, raw lines four.
        const std::size_t columns = c.kind == Case::Reader ? 9 : c.kind == Case::Debug ? 10 : 4;
        ASSERT_EQ(fields.size(), columns) << line;
        // The frame column is expected back unquoted, with CR and LF as spaces. For example,
        // "[5A0A;\r\n2CABCD]" comes back as "[5A0A;  2CABCD]".
        std::string frameColumn = c.frame;
        std::replace(frameColumn.begin(), frameColumn.end(), '\r', ' ');
        std::replace(frameColumn.begin(), frameColumn.end(), '\n', ' ');
        EXPECT_EQ(fields[0], frameColumn);
        // Raw lines have no id columns, so the whole line is compared and the rest of the loop is
        // skipped.
        if (c.kind == Case::Raw) {
            EXPECT_EQ(line, c.line);
            continue;
        }
        // The tag column is the tag text followed by 'h', with the same CR and LF replacement as
        // the frame.
        std::string tagColumn = c.tagId + "h";
        std::replace(tagColumn.begin(), tagColumn.end(), '\r', ' ');
        std::replace(tagColumn.begin(), tagColumn.end(), '\n', ' ');
        EXPECT_EQ(fields[5], tagColumn);
        // Debug lines leave the reader column empty. Reader lines carry the reader id followed by
        // 'h'.
        EXPECT_EQ(fields[4], c.kind == Case::Reader ? c.readerId + "h" : "");
        EXPECT_EQ(fields[8], "90");
        // Everything up to the t column, byte for byte.
        EXPECT_EQ(line.substr(0, c.line.size()), c.line);
    }
    // Raw mode is reset so later checks in the test see the normal line layout.
    window->rawTextButton->setChecked(false);
    EXPECT_TRUE(alerts.shown.empty());
}

// Where the log goes is shown while logging: the full path in the tool-tip of
// the file name field and on the status line.
TEST_F(LogTest, TheOpenFilesFullPathIsShownWhileLogging)
{
    // Before any logging, both the tool-tip and the status line are empty.
    QLineEdit* name = window->edit(idc::LogFileName);
    EXPECT_EQ(name->toolTip(), "");
    EXPECT_EQ(window->statusLine->logPath(), "");

    clickLog();
    const QString path = QString::fromStdString(dir.file("VARNO_08122026_10h00.csv"));
    EXPECT_EQ(name->toolTip(), path);
    EXPECT_EQ(window->statusLine->logPath(), path);
    // The status line shows "Log : " followed by the full path when the path fits.
    EXPECT_EQ(window->statusLine->shownLogText(), QStringLiteral("Log : ") + path);

    // A folder too long for the line gives way in its middle; the file's
    // name stays whole.
    clickLog();
    // Two folder names of 120 letters each make the path wider than the status line.
    const std::string deep = dir.file(std::string(120, 'd') + "/" + std::string(120, 'e'));
    std::filesystem::create_directories(deep);
    // The folder is changed while logging is off, so the next click opens the file there.
    window->workingDirectory = deep;
    clickLog();
    const QString shown = window->statusLine->shownLogText();
    EXPECT_EQ(window->statusLine->logPath(), QString::fromStdString(deep + "/VARNO_08122026_10h00.csv"));
    // The shown text keeps its start, that is "Log : " and the first characters of the temporary
    // folder.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Log : ") + QString::fromStdString(dir.path().substr(0, 4))))
        << shown.toStdString();
    // U+2026 is the ellipsis character that stands for the part left out of the middle.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // The end survives whole: the last letter of the deep folder and the file name.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("e/VARNO_08122026_10h00.csv"))) << shown.toStdString();
    EXPECT_LT(window->statusLine->fontMetrics().horizontalAdvance(shown), window->width());
    // The fixture's folder is restored for the renewal checks below.
    window->workingDirectory = dir.path();

    clickLog();
    EXPECT_EQ(name->toolTip(), "");
    EXPECT_EQ(window->statusLine->logPath(), "");
    EXPECT_EQ(window->statusLine->shownLogText(), "");

    // A renewal shows the new file; a failed one shows none.
    clock.set(2026, 12, 8, 23, 59, 0);
    clickLog();
    clock.set(2026, 12, 9, 0, 0, 1);
    postFrame(FRAME_KIND_READER, "5A0A1B2CABCD");
    EXPECT_EQ(name->toolTip(), QString::fromStdString(dir.file("VARNO_09122026_00h00.csv")));
    EXPECT_EQ(window->statusLine->logPath(), name->toolTip());
    // The folder does not exist, so the renewal on the 10th fails. This gives one box and clears
    // both places that show the path.
    window->workingDirectory = dir.file("gone");
    clock.set(2026, 12, 10, 0, 0, 1);
    postFrame(FRAME_KIND_READER, "5A0A1B2CABCD");
    EXPECT_EQ(alerts.shown.size(), 1U);
    EXPECT_EQ(name->toolTip(), "");
    EXPECT_EQ(window->statusLine->logPath(), "");
}

// Started from a desktop menu, a program's directory is often "/": the log
// goes to the home folder instead, and the status line says where.
TEST_F(LogTest, StartedInTheRootTheWindowLogsIntoTheHomeFolder)
{
    const std::string home = dir.file("home");
    std::filesystem::create_directory(home);
    const std::filesystem::path before = std::filesystem::current_path();
    // A null HOME and an empty one are kept apart, so HOME is unset again afterwards if it was
    // unset before.
    const char* savedHome = std::getenv("HOME");
    const std::string previousHome = savedHome != nullptr ? savedHome : "";
    ::setenv("HOME", home.c_str(), 1);
    // The working directory is "/" only while the window is built. This is when the window picks
    // its log folder, as the check on workingDirectory below shows.
    std::filesystem::current_path("/");
    auto started = std::make_unique<app::CVARNODlg>();
    // The directory is restored straight after construction, so later steps and tests do not run
    // from "/".
    std::filesystem::current_path(before);
    if (savedHome != nullptr)
        ::setenv("HOME", previousHome.c_str(), 1);
    else
        ::unsetenv("HOME");

    EXPECT_EQ(started->workingDirectory, home);
    started->clock = &clock;
    started->button(idc::Log)->click();
    EXPECT_TRUE(alerts.shown.empty());
    // The file holds only the header, because no frame has arrived yet.
    EXPECT_EQ(readBytes(home + "/VARNO_08122026_10h00.csv"), kHeader);
    EXPECT_EQ(started->edit(idc::LogFileName)->toolTip(), QString::fromStdString(home + "/VARNO_08122026_10h00.csv"));
    EXPECT_EQ(started->statusLine->logPath(), started->edit(idc::LogFileName)->toolTip());
}

TEST_F(LogTest, TimeOfDayAndMillisecondsComeFromOneReading)
{
    // The whole-second clock still shows 10:00:01 when the millisecond clock
    // has reached 10:00:02.000.
    struct StraddlingClock final : log::Clock {
        // The seconds clock lags the milliseconds clock by one second. The expected line, 10:00:02
        // with msec 0.000, shows that both the time and the msec come from nowMillis.
        std::int64_t nowSeconds() const override { return base.nowSeconds() - 1; }
        log::ClockReading nowMillis() const override { return base.nowMillis(); }
        bool toLocal(std::int64_t seconds, std::tm& out) const override { return base.toLocal(seconds, out); }
        TestClock base;
    } straddling;
    straddling.base.set(2026, 12, 8, 10, 0, 2, 0);
    window->clock = &straddling;
    clickLog();
    postFrame(FRAME_KIND_READER, "5A0A1B2CABCD");
    EXPECT_EQ(readBytes(window->logFilePath).substr(kHeader.size()),
              "[5A0A1B2CABCD];08/12/2026;10:00:02;0.000;ABCDh;0A1B2Ch;0.000;0.000;90\r\n");
    // straddling is destroyed when the test body returns, so the window is pointed back at the
    // fixture's clock first.
    window->clock = &clock;
}

TEST_F(LogTest, TheFirstFrameAfterMidnightGoesIntoANewFile)
{
    // Switching on at 23:59:30 names the first file 23h59.
    clock.set(2026, 12, 31, 23, 59, 30);
    clickLog();
    clock.set(2026, 12, 31, 23, 59, 59, 900);
    postFrame(FRAME_KIND_READER, "5A0A1B2CABCD");
    // The first frame after midnight opens VARNO_01012027_00h00.csv. Its dt is 0.200, from
    // 23:59:59.900 to 00:00:00.100.
    clock.set(2027, 1, 1, 0, 0, 0, 100);
    postFrame(FRAME_KIND_READER, "960A1B2CABCD");

    EXPECT_EQ(readBytes(dir.file("VARNO_31122026_23h59.csv")),
              kHeader + "[5A0A1B2CABCD];31/12/2026;23:59:59;0.900;ABCDh;0A1B2Ch;0.000;0.000;90\r\n");
    EXPECT_EQ(readBytes(dir.file("VARNO_01012027_00h00.csv")),
              kHeader + "[960A1B2CABCD];01/01/2027;00:00:00;0.100;ABCDh;0A1B2Ch;0.200;0.200;150\r\n");
    EXPECT_TRUE(logButtonDown());
    EXPECT_EQ(fieldText(idc::LogFileName), "VARNO_01012027_00h00.csv");
    // Both dates are kept as ddmmyyyy strings. After the renewal, previousDate holds the day just
    // left.
    EXPECT_EQ(window->currentDate, "01012027");
    EXPECT_EQ(window->previousDate, "31122026");
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(LogTest, FramesGoToTheDayTheyArrivedOnHoweverLateTheyAreHandled)
{
    clock.set(2026, 12, 31, 23, 59, 30);
    clickLog();
    // Two frames that arrived before midnight; the window gets round to them after it.
    queueFrame(FRAME_KIND_READER, "5A0A1B2CABCD", TestClock::at(2026, 12, 31, 23, 59, 59, 990));
    queueFrame(FRAME_KIND_DEBUG, "5A 3C +1E 0A1B2C", TestClock::at(2026, 12, 31, 23, 59, 59, 999));
    clock.set(2027, 1, 1, 0, 0, 0, 10);
    handleQueued();
    // The debug line's dt of 0.009 is the gap from .990 to .999. No new file is opened, because
    // the frames' arrival times are still on the 31st.
    EXPECT_EQ(readBytes(dir.file("VARNO_31122026_23h59.csv")),
              kHeader + "[5A0A1B2CABCD];31/12/2026;23:59:59;0.990;ABCDh;0A1B2Ch;0.000;0.000;90\r\n"
                        "[5A 3C +1E 0A1B2C];31/12/2026;23:59:59;0.999;;0A1B2Ch;0.009;0.009;90;60\r\n");
    EXPECT_EQ(fieldText(idc::LogFileName), "VARNO_31122026_23h59.csv");
    EXPECT_EQ(window->currentDate, "31122026");

    // The first frame that arrived after midnight opens the new day's file.
    queueFrame(FRAME_KIND_READER, "960A1B2CABCD", TestClock::at(2027, 1, 1, 0, 0, 0, 2));
    clock.set(2027, 1, 1, 0, 0, 0, 20);
    handleQueued();
    EXPECT_EQ(readBytes(dir.file("VARNO_01012027_00h00.csv")),
              kHeader + "[960A1B2CABCD];01/01/2027;00:00:00;0.002;ABCDh;0A1B2Ch;0.012;0.003;150\r\n");
    EXPECT_EQ(fieldText(idc::LogFileName), "VARNO_01012027_00h00.csv");
    EXPECT_EQ(window->currentDate, "01012027");
    EXPECT_EQ(window->previousDate, "31122026");
    EXPECT_TRUE(logButtonDown());
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(LogTest, AFrameThatArrivedBeforeLoggingWasSwitchedOnAfterMidnightRenewsNothing)
{
    // The frame arrived on the 8th, but logging is switched on on the 9th. The 9th's file is the
    // one open when the frame is handled.
    queueFrame(FRAME_KIND_READER, "5A0A1B2CABCD", TestClock::at(2026, 12, 8, 23, 59, 59, 995));
    clock.set(2026, 12, 9, 0, 0, 0, 5);
    clickLog();  // before the window got round to the frame
    handleQueued();
    queueFrame(FRAME_KIND_READER, "960A1B2CABCD", TestClock::at(2026, 12, 9, 0, 0, 0, 30));
    handleQueued();
    // The old frame keeps its own date, 08/12, in the 9th's file without causing a renewal. The
    // next frame's t and dt are 0.035, from 23:59:59.995 to 00:00:00.030.
    EXPECT_EQ(readBytes(dir.file("VARNO_09122026_00h00.csv")),
              kHeader + "[5A0A1B2CABCD];08/12/2026;23:59:59;0.995;ABCDh;0A1B2Ch;0.000;0.000;90\r\n"
                        "[960A1B2CABCD];09/12/2026;00:00:00;0.030;ABCDh;0A1B2Ch;0.035;0.035;150\r\n");
    // A single entry in the folder shows that no file was opened for the 8th.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(LogTest, RawLinesAndTheirEchoTellTheArrivalTimeToo)
{
    clickLog();
    window->rawTextButton->setChecked(true);
    // The two frames arrive at 10:00:00.250 and .251 but are handled at 10:00:07. Both the log
    // lines and the echo must show the arrival time.
    queueFrame(FRAME_KIND_READER, "5A0A1B2CABCD", TestClock::at(2026, 12, 8, 10, 0, 0, 250));
    queueFrame(FRAME_KIND_READER, "5A0A1B2CA", TestClock::at(2026, 12, 8, 10, 0, 0, 251));
    clock.set(2026, 12, 8, 10, 0, 7, 0);
    handleQueued();
    EXPECT_EQ(readBytes(window->logFilePath),
              kHeader + "[5A0A1B2CABCD];08/12/2026;10:00:00;0.250\r\n[5A0A1B2CA];08/12/2026;10:00:00;0.251\r\n");
    const QString echoed = window->textView->toPlainText();
    EXPECT_EQ(echoed.count(QStringLiteral("10:00:00 > ")), 2) << echoed.toStdString();
    EXPECT_FALSE(echoed.contains(QStringLiteral("10:00:07"))) << echoed.toStdString();
}

TEST_F(LogTest, SwitchingOnALaterDayKeepsTheFileJustOpened)
{
    // The last day check was long ago.
    window->currentDate = window->previousDate = "01012020";
    clickLog();
    postFrame(FRAME_KIND_READER, "5A0A1B2CABCD");
    // Two lines means the header plus one frame line. A renewal here would have added a second
    // header or a second file.
    EXPECT_EQ(splitLines(readBytes(dir.file("VARNO_08122026_10h00.csv"))).size(), 2U);
    EXPECT_EQ(window->currentDate, "08122026");
}

TEST_F(LogTest, ARenewalThatCannotOpenLeavesLoggingOff)
{
    clock.set(2026, 12, 8, 23, 59, 0);
    clickLog();
    // The folder does not exist, so the renewal at midnight cannot open its file.
    window->workingDirectory = dir.file("gone");
    clock.set(2026, 12, 9, 0, 0, 1);
    postFrame(FRAME_KIND_READER, "5A0A1B2CABCD");

    expectOneLogAlert("Impossible d'ouvrir le fichier Log", dir.file("gone/VARNO_09122026_00h00.csv"),
                      "fichier ou périphérique introuvable");
    expectLoggingOff();
    // Decoding goes on after the failed renewal, so the frame still reaches the Frame field.
    EXPECT_EQ(fieldText(idc::Frame), "[5A0A1B2CABCD]");
    // The old file keeps only its header. The frame that caused the renewal is written nowhere.
    EXPECT_EQ(readBytes(dir.file("VARNO_08122026_23h59.csv")), kHeader);
    // A second frame after the failure gives no second box and no write.
    postFrame(FRAME_KIND_READER, "960A1B2CABCD");
    EXPECT_EQ(fieldText(idc::Frame), "[960A1B2CABCD]");
    EXPECT_EQ(alerts.shown.size(), 1U);
    EXPECT_EQ(readBytes(dir.file("VARNO_08122026_23h59.csv")), kHeader);
}

TEST_F(LogTest, AFileThatCannotBeOpenedLeavesLoggingOff)
{
    std::filesystem::create_directory(dir.file("read-only"));
    ScratchTmpfs readOnly;
    // Without the mount, only the missing-folder case runs. The message is printed instead of
    // skipping, so that case is still tested.
    const bool mounted = readOnly.mount(dir.file("read-only"), 4096, true);
    const std::string name = "VARNO_08122026_10h00.csv";
    // A file with the minute's name in the parent folder must come through untouched. No case
    // opens it.
    writeBytes(dir.file(name), "another logger's line\r\n");

    struct Case {
        const char* what;
        std::string directory;
        const char* reason;
    };
    std::vector<Case> cases = {{"missing directory", dir.file("missing"), "fichier ou périphérique introuvable"}};
    // A directory that even root cannot write into needs a mount.
    if (mounted)
        cases.push_back({"read-only directory", dir.file("read-only"), "système de fichiers en lecture seule"});
    else
        std::printf("cannot mount a tmpfs here (not root?): the read-only directory is not tried\n");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Boxes are cleared for each case, so expectOneLogAlert counts only this case's box.
        alerts.shown.clear();
        window->workingDirectory = c.directory;
        clickLog();
        expectOneLogAlert("Impossible d'ouvrir le fichier Log", c.directory + "/" + name, c.reason);
        expectLoggingOff();
        postFrame(FRAME_KIND_READER, "5A0A1B2CABCD");
        // The frame is still decoded while logging is off after the failure.
        EXPECT_EQ(fieldText(idc::P1), "90");
        EXPECT_EQ(alerts.shown.size(), 1U);
    }
    EXPECT_EQ(readBytes(dir.file(name)), "another logger's line\r\n");
}

// Another program holds the minute's file (another VARNO logging into the same
// folder): the log takes the minute's next free name, the status line says
// why, and logging goes on, at a click as at midnight.
TEST_F(LogTest, AFileHeldByAnotherProgramIsPassedOverForTheMinutesNextName)
{
    // Creates the file and takes a non-blocking exclusive flock, as another program holding it
    // would. The descriptor is returned and kept open, because closing it drops the lock.
    auto hold = [&](const std::string& name) {
        const int fd = ::open(dir.file(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    };
    // Both today's minute and the next day's 00h00 name are held, so the renewal at midnight also
    // has to pass over a held name.
    const int today = hold("VARNO_08122026_23h59.csv");
    const int tomorrow = hold("VARNO_09122026_00h00.csv");
    clock.set(2026, 12, 8, 23, 59, 0);
    clickLog();
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(logButtonDown());
    // The held name is passed over for the same minute's name with "_2" added.
    EXPECT_EQ(fieldText(idc::LogFileName), "VARNO_08122026_23h59_2.csv");
    const QString note = QStringLiteral("VARNO_08122026_23h59.csv utilisé par un autre programme");
    EXPECT_TRUE(window->statusLine->shownLogText().startsWith(note)) << window->statusLine->shownLogText().toStdString();
    EXPECT_EQ(window->statusLine->logPath(), QString::fromStdString(dir.file("VARNO_08122026_23h59_2.csv")));
    frameAt(23, 59, 59, 900, FRAME_KIND_READER, "5A0A1B2CABCD");

    clock.set(2026, 12, 9, 0, 0, 0, 100);
    postFrame(FRAME_KIND_READER, "960A1B2CABCD");
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(logButtonDown());
    EXPECT_EQ(fieldText(idc::LogFileName), "VARNO_09122026_00h00_2.csv");
    EXPECT_TRUE(window->statusLine->shownLogText().startsWith(QStringLiteral("VARNO_09122026_00h00.csv utilisé")));
    EXPECT_EQ(readBytes(dir.file("VARNO_08122026_23h59_2.csv")),
              kHeader + "[5A0A1B2CABCD];08/12/2026;23:59:59;0.900;ABCDh;0A1B2Ch;0.000;0.000;90\r\n");
    EXPECT_EQ(readBytes(dir.file("VARNO_09122026_00h00_2.csv")),
              kHeader + "[960A1B2CABCD];09/12/2026;00:00:00;0.100;ABCDh;0A1B2Ch;0.200;0.200;150\r\n");
    // The held files stay empty. Nothing is written into a file another program holds.
    EXPECT_EQ(readBytes(dir.file("VARNO_08122026_23h59.csv")), "");
    EXPECT_EQ(readBytes(dir.file("VARNO_09122026_00h00.csv")), "");

    // Once the other program lets go, the next opening takes the minute's own name, and nothing is said.
    ::close(tomorrow);
    // Switching off and on again at 00:00:00.100 tries the minute's own name first, which is now
    // free.
    clickLog();
    clickLog();
    EXPECT_EQ(fieldText(idc::LogFileName), "VARNO_09122026_00h00.csv");
    EXPECT_EQ(window->statusLine->shownLogText(),
              QStringLiteral("Log : ") + QString::fromStdString(dir.file("VARNO_09122026_00h00.csv")));
    ::close(today);
}

// --name puts the operator's name in every file name.
TEST_F(LogTest, TheOperatorsNameGoesIntoEveryFileName)
{
    // The name goes between "VARNO_" and the date, both at a click and at the renewal after
    // midnight.
    window->logName = "dock1";
    clock.set(2026, 12, 8, 23, 59, 0);
    clickLog();
    EXPECT_EQ(fieldText(idc::LogFileName), "VARNO_dock1_08122026_23h59.csv");
    clock.set(2026, 12, 9, 0, 0, 0, 100);
    postFrame(FRAME_KIND_READER, "960A1B2CABCD");
    EXPECT_EQ(fieldText(idc::LogFileName), "VARNO_dock1_09122026_00h00.csv");
    EXPECT_EQ(readBytes(dir.file("VARNO_dock1_08122026_23h59.csv")), kHeader);
    // The renewal's frame is the first one logged, so its t and dt are 0.000.
    EXPECT_EQ(readBytes(dir.file("VARNO_dock1_09122026_00h00.csv")),
              kHeader + "[960A1B2CABCD];09/12/2026;00:00:00;0.100;ABCDh;0A1B2Ch;0.000;0.000;150\r\n");
}

// The diagnostics say which file failed and why, and only when asked for.
TEST_F(LogTest, AnOpenFailureIsReportedOnTheLogCategoryWhenItIsOn)
{
    // The handler is a lambda without captures, so that it converts to a QtMessageHandler function
    // pointer. The list it fills must therefore be static.
    static QStringList messages;
    // The static list outlives one run of the test, so it is emptied first.
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext& context, const QString& text) {
            // Only the varno.log category is collected. Other categories' messages do not count.
            if (QLatin1String(context.category) == QLatin1String("varno.log"))
                messages << text;
        });
    window->workingDirectory = dir.file("missing");

    // With the filter rules untouched, the failed opening writes nothing on the category.
    clickLog();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // This turns on info messages for varno.log. The second click tries the opening again, since
    // the first failure left logging off.
    QLoggingCategory::setFilterRules(QStringLiteral("varno.log.info=true"));
    clickLog();
    // The rules and the handler are restored before the checks, so a failed check leaves neither
    // behind.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);

    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QString::fromStdString(dir.file("missing/VARNO_08122026_10h00.csv"))))
        << messages[0].toStdString();
    // The message names errno by its number, for example "errno 2" where ENOENT is 2.
    EXPECT_TRUE(messages[0].contains(QStringLiteral("errno %1").arg(ENOENT))) << messages[0].toStdString();
}

// A name taken by anything but a regular file is refused: a symbolic link
// planted in the log's folder must not steer the frames into its target.
TEST_F(LogTest, ANameThatIsNoRegularFileIsRefusedAndNothingIsWritten)
{
    const std::string name = "VARNO_08122026_10h00.csv";
    writeBytes(dir.file("target.txt"), "the user's own file\n");
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"symbolic link to a file", [&](const std::string& path) { ::symlink(dir.file("target.txt").c_str(), path.c_str()); },
         "c'est un lien symbolique"},
        {"dangling symbolic link", [&](const std::string& path) { ::symlink(dir.file("created.txt").c_str(), path.c_str()); },
         "c'est un lien symbolique"},
        {"directory", [](const std::string& path) { std::filesystem::create_directory(path); }, "c'est un dossier"},
        {"FIFO", [](const std::string& path) { ::mkfifo(path.c_str(), 0666); }, "ce n'est pas un fichier ordinaire"},
    };
    // Each case gets its own folder, so every case meets its own object under the minute's name.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir.file("case" + std::to_string(n++));
        std::filesystem::create_directory(folder);
        c.make(folder + "/" + name);
        alerts.shown.clear();
        window->workingDirectory = folder;
        clickLog();
        expectOneLogAlert("Impossible d'ouvrir le fichier Log", folder + "/" + name, c.reason);
        expectLoggingOff();
        postFrame(FRAME_KIND_READER, "5A0A1B2CABCD");
        // Decoding goes on even though the log could not be opened.
        EXPECT_EQ(fieldText(idc::P1), "90");
    }
    // The link's target keeps its bytes, because the opening did not follow the link.
    EXPECT_EQ(readBytes(dir.file("target.txt")), "the user's own file\n");
    // The dangling link's target was not created, so the opening did not create a file through the
    // link.
    EXPECT_FALSE(std::filesystem::exists(dir.file("created.txt")));
    // The link itself is left where it was.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("case0/" + name)));
}

// Each case names a way for a log line to fail and the reason phrase its box must end with.
struct WriteFault {
    const char* name;
    enum { FileSizeLimit, FullDisk, RemovedFile } kind;
    const char* reason;
};

// gtest prints the case by its name rather than as raw bytes.
void PrintTo(const WriteFault& fault, std::ostream* os)
{
    *os << fault.name;
}

class LogWriteFaultTest : public LogTest, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(LogWriteFaultTest, StopsLoggingAndKeepsOnlyWholeLines)
{
    const WriteFault fault = GetParam();
    std::filesystem::create_directory(dir.file("small"));
    ScratchTmpfs small;
    std::unique_ptr<FileSizeLimit> limit;
    switch (fault.kind) {
    case WriteFault::FileSizeLimit:
        // The file may hold the header plus 250 bytes. Frames are posted until a line goes past
        // that limit.
        limit = std::make_unique<FileSizeLimit>(kHeader.size() + 250);
        break;
    case WriteFault::FullDisk:
        // A 4096-byte tmpfs fills up after some dozens of lines.
        if (!small.mount(dir.file("small"), 4096, false))
            GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
        window->workingDirectory = dir.file("small");
        break;
    // No set-up is needed: the file is unlinked inside the loop, after three frames.
    case WriteFault::RemovedFile:
        break;
    }
    clickLog();
    ASSERT_TRUE(alerts.shown.empty());
    const std::string path = window->logFilePath;

    // Frames until the one whose line does not fit.
    std::vector<std::string> frames;
    // Frames are posted until the first box appears. 200 frames is an upper bound.
    for (int i = 0; i < 200 && alerts.shown.empty(); ++i) {
        if (fault.kind == WriteFault::RemovedFile && i == 3) {
            ASSERT_EQ(::unlink(path.c_str()), 0);
        }
        char text[16];
        // i as six hex digits makes every frame's text different. 12 characters and the
        // terminating NUL fit in the 16-byte buffer.
        std::snprintf(text, sizeof text, "96%06XABCD", i);
        frames.emplace_back(text);
        // The milliseconds follow i, so every line can be told apart.
        clock.set(2026, 12, 8, 10, 0, 1, i);
        postFrame(FRAME_KIND_READER, text);
    }
    expectOneLogAlert("Impossible d'écrire dans le fichier Log", path, fault.reason);
    expectLoggingOff();

    // The removed file cannot be read back, so its contents are not checked.
    if (fault.kind != WriteFault::RemovedFile) {
        // Every frame before the fault is in the file, whole; the failing one is not there at all.
        const std::string bytes = readBytes(path);
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
        const std::vector<std::string> lines = splitLines(bytes);
        // Header plus every frame but the failing one gives as many lines as frames. For example,
        // if the 5th frame fails, there are four frame lines plus the header, which makes five.
        ASSERT_EQ(lines.size(), frames.size());
        EXPECT_EQ(lines[0] + "\r\n", kHeader);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind("[" + frames[i - 1] + "];08/12/2026;10:00:01;", 0), 0U) << lines[i];
            // Eight semicolons means nine columns, so no frame line was cut.
            EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ';'), 8) << lines[i];
        }
    }

    // Decoding goes on, without a second box and without touching the file.
    const std::string before = readBytes(path);
    postFrame(FRAME_KIND_READER, "5A0A1B2CABCD");
    postFrame(FRAME_KIND_DEBUG, "96 A0 +0A 0A1B2C");
    EXPECT_EQ(fieldText(idc::P2), "160");
    EXPECT_EQ(fieldText(idc::Id), "0A1B2C");
    EXPECT_EQ(alerts.shown.size(), 1U);
    EXPECT_EQ(readBytes(path), before);

    // Switching on again opens a new file once the cause is gone.
    limit.reset();
    window->workingDirectory = dir.path();
    // 10:01 gives a file name different from the one that failed.
    clock.set(2026, 12, 8, 10, 1, 0);
    clickLog();
    // The count stays at one: the new opening shows no box.
    EXPECT_EQ(alerts.shown.size(), 1U);
    EXPECT_TRUE(logButtonDown());
}

// The last argument names each instance after its fault, for example FileSizeLimit.
INSTANTIATE_TEST_SUITE_P(Faults, LogWriteFaultTest,
                         ::testing::Values(WriteFault{"FileSizeLimit", WriteFault::FileSizeLimit,
                                                      "taille de fichier maximale atteinte"},
                                           WriteFault{"FullDisk", WriteFault::FullDisk,
                                                      "aucun espace libre sur le disque"},
                                           WriteFault{"RemovedFile", WriteFault::RemovedFile,
                                                      "le fichier a été supprimé"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogTest, AHeaderThatCannotBeWrittenIsAWriteFailure)
{
    std::filesystem::create_directory(dir.file("small"));
    ScratchTmpfs small;
    if (!small.mount(dir.file("small"), 4096, false))
        GTEST_SKIP() << "cannot mount a tmpfs here (not root?)";
    // 4050 bytes on a 4096-byte tmpfs leave 46 bytes, fewer than the header needs.
    const std::string lines = std::string(4048, 'x') + "\r\n";
    writeBytes(dir.file("small/VARNO_08122026_10h00.csv"), lines);
    window->workingDirectory = dir.file("small");
    clickLog();
    expectOneLogAlert("Impossible d'écrire dans le fichier Log", dir.file("small/VARNO_08122026_10h00.csv"),
                      "aucun espace libre sur le disque");
    expectLoggingOff();
    // The file keeps only its old bytes, so the part of the header that was written is taken back.
    EXPECT_EQ(readBytes(dir.file("small/VARNO_08122026_10h00.csv")), lines);
}

// A real message box runs an event loop: frames keep arriving while it is up.
class FramesDuringTheBox final : public ui::Alerts {
public:
    // The callback stands for the event loop of a real box. It lets frames be handled while the
    // box is up.
    explicit FramesDuringTheBox(std::function<void()> whileShown) : m_whileShown(std::move(whileShown)) {}
    void show(QWidget*, const QString& text, const QString&, ui::AlertIcon) override
    {
        texts << text;
        // The callback runs before show returns, just as frames would be handled during a modal
        // box.
        m_whileShown();
    }
    QStringList texts;

private:
    std::function<void()> m_whileShown;
};

TEST_F(LogTest, FramesHandledWhileALogBoxIsUpFindLoggingOff)
{
    // Both frames are posted while a box is up. The debug frame is the one posted last.
    FramesDuringTheBox boxes([this] {
        postFrame(FRAME_KIND_READER, "960A1B2CABCD");
        postFrame(FRAME_KIND_DEBUG, "96 A0 +0A 0A1B2C");
    });
    // The fake replaces the fixture's alerts until the end of the test.
    ui::setAlerts(&boxes);

    // The file goes while logging: the box of the failed line.
    clickLog();
    ASSERT_EQ(::unlink(window->logFilePath.c_str()), 0);
    // This frame fails to write. Its box runs the callback, and the frames handled then must find
    // logging already off.
    postFrame(FRAME_KIND_READER, "5A0A1B2CABCD");
    // One box only: the frames handled during the box do not fail a second time.
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0].section('\n', 0, 0), QString::fromUtf8("Impossible d'écrire dans le fichier Log"));
    expectLoggingOff();
    // The Frame field shows the last frame handled inside the box, so decoding went on while the
    // box was up.
    EXPECT_EQ(fieldText(idc::Frame), "[96 A0 +0A 0A1B2C]");

    // The file cannot be opened: the box of the opening.
    boxes.texts.clear();
    // The folder does not exist, so the click fails at the opening. The frames posted during that
    // box must not open a box of their own.
    window->workingDirectory = dir.file("missing");
    clickLog();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0].section('\n', 0, 0), QStringLiteral("Impossible d'ouvrir le fichier Log"));
    expectLoggingOff();
    // The fixture's alerts are put back before the fake goes out of scope.
    ui::setAlerts(&alerts);
}

}  // namespace
}  // namespace varno::testing
