// The file of a minute: the operator's name in it, and the next free name of
// the minute when another program holds the first.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "log/daily_log.h"
#include "log/log_lines.h"
#include "log/minute_file.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace varno::log {
namespace {

using testing::readBytes;
using testing::TempDir;
using testing::TestClock;

// Another program's hold on a file: its own descriptor and lock.
class ForeignHold {
public:
    // The file is opened with a descriptor of its own, created if needed, and locked with LOCK_NB,
    // so the attempt fails at once instead of waiting when some other descriptor already holds the
    // lock.
    explicit ForeignHold(const std::string& path) : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644))
    {
        // When the lock cannot be taken, the descriptor is closed and set to -1, so ok() reports
        // false and the destructor has nothing to close.
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    // Closing the descriptor releases the lock, so a hold lasts exactly as long as the object's
    // scope.
    ~ForeignHold()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copies would close the same descriptor twice, so copying is refused.
    ForeignHold(const ForeignHold&) = delete;
    ForeignHold& operator=(const ForeignHold&) = delete;
    bool ok() const { return m_fd >= 0; }

private:
    // Set to -1 when the open or the lock failed, and otherwise the locked descriptor.
    int m_fd;
};

TEST(MinuteFile, NamesAreLettersDigitsDashesAndUnderscores)
{
    for (const char* good : {"dock1", "Dock-1_B", "x", "0", "a-b_c"})
        EXPECT_TRUE(isValidLogName(good)) << good;
    // The limit is inclusive: kLongestLogName characters pass, and one more fails.
    EXPECT_TRUE(isValidLogName(std::string(kLongestLogName, 'a')));
    // Empty names, spaces, path separators, dots, shell characters, non-ASCII bytes and newlines
    // are all refused.
    for (const char* bad : {"", "dock 1", "../x", "a/b", ".hidden", "a.b", "dock;1", "d\xC3\xA9p\xC3\xB4t", "a\nb",
                            "*", "$HOME"})
        EXPECT_FALSE(isValidLogName(bad)) << bad;
    EXPECT_FALSE(isValidLogName(std::string(kLongestLogName + 1, 'a')));
}

TEST(MinuteFile, TheNameAndTheSequenceGoIntoTheFileName)
{
    TestClock clock;
    // At 00:00:59 the seconds do not appear in the name, which carries only the day, month, year,
    // hour and minute.
    clock.set(2026, 12, 8, 0, 0, 59);
    const std::int64_t now = clock.nowSeconds();
    EXPECT_EQ(logFileName(clock, now), "VARNO_08122026_00h00.csv");
    EXPECT_EQ(logFileName(clock, now, "dock1"), "VARNO_dock1_08122026_00h00.csv");
    // Sequence 1 gives the same name as no sequence; from 2 on, "_N" is added before ".csv".
    EXPECT_EQ(logFileName(clock, now, {}, 1), "VARNO_08122026_00h00.csv");
    EXPECT_EQ(logFileName(clock, now, {}, 2), "VARNO_08122026_00h00_2.csv");
    EXPECT_EQ(logFileName(clock, now, "dock1", 12), "VARNO_dock1_08122026_00h00_12.csv");
}

TEST(MinuteFile, AFileHeldByAnotherProgramIsPassedOverForTheNextFreeName)
{
    TestClock clock;
    clock.set(2026, 12, 8, 0, 0, 1);
    // Each pass runs in a fresh TempDir, once without an operator name and once with one, so the
    // files of one pass cannot affect the other.
    for (const std::string name : {"", "dock1"}) {
        TempDir dir;
        const std::string first = logFileName(clock, clock.nowSeconds(), name);
        const std::string second = logFileName(clock, clock.nowSeconds(), name, 2);
        const std::string third = logFileName(clock, clock.nowSeconds(), name, 3);

        // Free: the minute's own name.
        LogFile mine;
        MinuteFile opened = openMinuteFile(mine, dir.path(), clock, clock.nowSeconds(), name);
        EXPECT_EQ(opened.result, LogResult::Ok);
        EXPECT_EQ(opened.fileName, first);
        EXPECT_EQ(opened.path, dir.file(first));
        EXPECT_TRUE(opened.held.empty());
        EXPECT_EQ(heldNote(opened), "");
        // Closed first, because test 109 shows an open LogFile makes its name held, so the foreign
        // lock below would otherwise fail.
        mine.close();

        // Held by another program, then by two.
        const ForeignHold holdFirst(dir.file(first));
        ASSERT_TRUE(holdFirst.ok());
        opened = openMinuteFile(mine, dir.path(), clock, clock.nowSeconds(), name);
        EXPECT_EQ(opened.result, LogResult::Ok);
        EXPECT_EQ(opened.path, dir.file(second));
        // With one name held, the note names it in the singular form.
        EXPECT_EQ(heldNote(opened), first + " utilisé par un autre programme");
        ASSERT_EQ(mine.append("line\r\n"), LogResult::Ok);
        EXPECT_EQ(readBytes(dir.file(second)), "line\r\n");
        // The held first file stays empty, because the line went only to the second name.
        EXPECT_EQ(readBytes(dir.file(first)), "");

        // Our own second file is held now: a third logger goes on to _3.
        LogFile another;
        // mine still holds the second file, so this search passes over both held names, and the
        // note lists them in order, comma-separated, in the plural form.
        opened = openMinuteFile(another, dir.path(), clock, clock.nowSeconds(), name);
        EXPECT_EQ(opened.result, LogResult::Ok);
        EXPECT_EQ(opened.fileName, third);
        EXPECT_EQ(heldNote(opened), first + ", " + second + " utilisés par d'autres programmes");
    }
}

TEST(MinuteFile, OtherFailuresEndTheSearchAtOnce)
{
    TestClock clock;
    clock.set(2026, 12, 8, 10, 0, 0);
    TempDir dir;
    LogFile file;
    // The folder does not exist, so the first name fails with NotFound and no other name is tried;
    // path still reports the file that was attempted.
    const MinuteFile missing = openMinuteFile(file, dir.file("missing"), clock, clock.nowSeconds(), {});
    EXPECT_EQ(missing.result, LogResult::NotFound);
    EXPECT_EQ(missing.path, dir.file("missing") + "/VARNO_08122026_10h00.csv");
    EXPECT_TRUE(missing.held.empty());

    // A symbolic link in the second name's place is refused, not passed over.
    const ForeignHold hold(dir.file("VARNO_08122026_10h00.csv"));
    ASSERT_TRUE(hold.ok());
    std::filesystem::create_symlink(dir.file("elsewhere"), dir.file("VARNO_08122026_10h00_2.csv"));
    const MinuteFile link = openMinuteFile(file, dir.path(), clock, clock.nowSeconds(), {});
    EXPECT_EQ(link.result, LogResult::NotRegular);
    EXPECT_EQ(link.fileName, "VARNO_08122026_10h00_2.csv");
    // The link's target was never created, so the link was not followed.
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere")));
}

TEST(MinuteFile, EveryNameOfTheMinuteHeldIsAnOpeningFailure)
{
    TestClock clock;
    clock.set(2026, 12, 8, 10, 0, 0);
    TempDir dir;
    std::vector<std::unique_ptr<ForeignHold>> holds;
    // Every sequence from 1 to kMostNamesPerMinute is held, so the search runs out of names: the
    // result is Locked, nothing is open, and held lists every name.
    for (int sequence = 1; sequence <= kMostNamesPerMinute; ++sequence)
        holds.push_back(std::make_unique<ForeignHold>(dir.file(logFileName(clock, clock.nowSeconds(), {}, sequence))));
    LogFile file;
    const MinuteFile opened = openMinuteFile(file, dir.path(), clock, clock.nowSeconds(), {});
    EXPECT_EQ(opened.result, LogResult::Locked);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(opened.held.size(), static_cast<std::size_t>(kMostNamesPerMinute));
}

// Headless's daily log takes the same way out, at start as at midnight.
TEST(MinuteFile, TheDailyLogOpensTheNextFreeNameAndSaysWhichWereHeld)
{
    TestClock clock;
    // At 23:59:59.900, midnight falls 200 ms before the time set at 168.
    clock.set(2026, 12, 8, 23, 59, 59, 900);
    TempDir dir;
    // The first name of each minute is held, so both openings go to "_2".
    const ForeignHold holdToday(dir.file("VARNO_dock1_08122026_23h59.csv"));
    const ForeignHold holdTomorrow(dir.file("VARNO_dock1_09122026_00h00.csv"));
    ASSERT_TRUE(holdToday.ok() && holdTomorrow.ok());

    DailyLog log(clock, dir.path(), "dock1");
    ASSERT_EQ(log.open(), std::nullopt);
    EXPECT_EQ(log.path(), dir.file("VARNO_dock1_08122026_23h59_2.csv"));
    EXPECT_EQ(log.heldNote(), "VARNO_dock1_08122026_23h59.csv utilisé par un autre programme");
    log.add("before\r\n");

    clock.set(2026, 12, 9, 0, 0, 0, 100);
    // write() is called before open(), so "before" goes to the old day's file and not to the new
    // one.
    ASSERT_TRUE(log.newDay(clock.nowMillis()));
    ASSERT_EQ(log.write(), std::nullopt);
    ASSERT_EQ(log.open(), std::nullopt);
    EXPECT_EQ(log.path(), dir.file("VARNO_dock1_09122026_00h00_2.csv"));
    log.add("after\r\n");
    ASSERT_EQ(log.write(), std::nullopt);
    EXPECT_EQ(readBytes(dir.file("VARNO_dock1_08122026_23h59_2.csv")), std::string(kLogHeader) + "before\r\n");
    EXPECT_EQ(readBytes(dir.file("VARNO_dock1_09122026_00h00_2.csv")), std::string(kLogHeader) + "after\r\n");
}

}  // namespace
}  // namespace varno::log
