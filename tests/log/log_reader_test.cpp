// Logs read back into frames: each kind of line as the log writes it, what
// is skipped and counted, streams cut anywhere, local times across a change of
// summer time, and several files as one stream.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "log/log_lines.h"
#include "log/log_merge.h"
#include "log/log_reader.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace varno::log {
namespace {

using testing::TempDir;
using testing::TestClock;
using testing::writeBytes;

// The kind a frame reads back with when it comes from a reader line. Raw lines of any length also
// read back with this kind in the cases below, including bare "96" and "12-45A".
constexpr int kReader = 351;
// The kind for debug frames. A bare debug frame, with no brackets, also reads back with this kind.
constexpr int kDebug = 352;

// Everything one parse produces: the frames in the order they were passed to the callback, and the
// parser's counts taken after finish().
struct Read {
    std::vector<LoggedFrame> frames;
    LogReadCounts counts;
};

// `bytes` fed in pieces of `piece` bytes (0: at once).
Read parse(const std::string& bytes, std::size_t piece = 0, const Clock& clock = TestClock{})
{
    // A parser is built fresh for each call, so no partial line or count carries over from an
    // earlier parse.
    Read read;
    LogParser parser(clock);
    auto keep = [&](const LoggedFrame& frame) { read.frames.push_back(frame); };
    if (piece == 0) {
        parser.feed(bytes, keep);
    } else {
        // The last piece may be shorter than `piece`, because substr clips at the end. For 10
        // bytes in pieces of 4, the slices start at offsets 0, 4 and 8.
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            parser.feed(std::string_view(bytes).substr(at, piece), keep);
    }
    // finish() must come before counts() is read. A last line with no line end is only counted as
    // cut once the stream is declared over.
    parser.finish();
    read.counts = parser.counts();
    return read;
}

// The t and dt columns used by every reader and debug line below. Arrival times come from the
// date, time and msec columns, not from these.
const TimeColumns kTimes{{12, 345}, {0, 250}};

// One line fed alone to a fresh parser, with the counts and the single frame, if any, it should
// give.
struct LineCase {
    const char* name;
    std::string line;  // one line, with its CR LF, or a cut one
    // What it reads back as: nothing (text empty and kind 0), or a frame.
    std::string text;
    int kind;
    // Compared with arrivalMs(). For a line stamped 20:13:49 with msec column "0.045", this is
    // k20h13m49s + 45.
    std::int64_t ms;  // arrival, ms since 1970 (UTC clock)
    LogReadCounts counts;
};

// TestClock::at gives seconds since 1970 with no zone offset, so this is the arrival of a line
// stamped at that time with msec 0.000.
const std::int64_t k20h13m49s = TestClock::at(2026, 12, 8, 20, 13, 49).seconds * 1000;

TEST(LogReader, EachKindOfLine)
{
    const std::string when = "08/12/2026;20:13:49";
    const std::vector<LineCase> cases = {
        {"reader line", readerLine("[5A0A1B2CABCD]", when, 45, "ABCD", "0A1B2C", kTimes, 90), "5A0A1B2CABCD",
         kReader, k20h13m49s + 45, {1, 0, 0, 0}},
        {"debug line", debugLine("[5A 3C +1E 0A1B2C]", when, 7, "0A1B2C", kTimes, 90, 60), "5A 3C +1E 0A1B2C", kDebug,
         k20h13m49s + 7, {1, 0, 0, 0}},
        {"raw line", rawLine("[960A1B2CABCD]", when, 999), "960A1B2CABCD", kReader, k20h13m49s + 999, {1, 0, 0, 0}},
        {"raw line of a frame of no reader length", rawLine("[96]", when, 0), "96", kReader, k20h13m49s, {1, 0, 0, 0}},
        {"a sign in a frame closed by ']' of another length", rawLine("[12-45A]", when, 0), "12-45A", kReader,
         k20h13m49s, {1, 0, 0, 0}},
        {"quoted frame with ';' and '\"'", rawLine("[5A0A;\"2CABCD]", when, 1), "5A0A;\"2CABCD", kReader,
         k20h13m49s + 1, {1, 0, 0, 0}},
        {"quoted identifiers", readerLine("[5A0A;B2CA\"CD]", when, 2, "A\"CD", "0A;B2C", kTimes, 90),
         "5A0A;B2CA\"CD", kReader, k20h13m49s + 2, {1, 0, 0, 0}},
        {"CR and LF received in a frame read back as spaces", rawLine("[5A\r\n0A1B2CAB]", when, 3), "5A  0A1B2CAB",
         kReader, k20h13m49s + 3, {1, 0, 0, 0}},
        {"Windows-1252 bytes kept", rawLine("[\xE9\xE7\x80]", when, 4), "\xE9\xE7\x80", kReader, k20h13m49s + 4,
         {1, 0, 0, 0}},
        {"a debug frame logged bare", "5A 3C +1E 0A1B2C;" + when + ";0.010\r\n", "5A 3C +1E 0A1B2C", kDebug,
         k20h13m49s + 10, {1, 0, 0, 0}},
        {"a line ended by LF alone", "[5A0A1B2CAB];" + when + ";0.011\n", "5A0A1B2CAB", kReader, k20h13m49s + 11,
         {1, 0, 0, 0}},
        {"header", std::string(kLogHeader), "", 0, 0, {0, 1, 0, 0}},
        {"blank line", "\r\n", "", 0, 0, {0, 0, 0, 0}},
        {"garbage", "garbage; not a line of ours\r\n", "", 0, 0, {0, 0, 1, 0}},
        {"binary garbage", std::string("\x00\xFF;\x01;\x02;\x03\r\n", 10), "", 0, 0, {0, 0, 1, 0}},
        {"unbracketed frame without sign", "5A0A1B2CABCD;" + when + ";0.045\r\n", "", 0, 0, {0, 0, 1, 0}},
        {"five columns", "[5A0A1B2CABCD];" + when + ";0.045;x\r\n", "", 0, 0, {0, 0, 1, 0}},
        {"eleven columns", "[5A];" + when + ";0.045;;;;;;;\r\n", "", 0, 0, {0, 0, 1, 0}},
        {"bad date", "[5A0A1B2CABCD];8/12/2026;20:13:49;0.045\r\n", "", 0, 0, {0, 0, 1, 0}},
        {"month 13", "[5A0A1B2CABCD];08/13/2026;20:13:49;0.045\r\n", "", 0, 0, {0, 0, 1, 0}},
        {"bad milliseconds", "[5A0A1B2CABCD];" + when + ";0.45\r\n", "", 0, 0, {0, 0, 1, 0}},
        {"quote never closed", "\"[5A0A;2CABCD];" + when + ";0.045\r\n", "", 0, 0, {0, 0, 1, 0}},
        {"text after a closing quote", "\"[5A0A;2CABCD]\"x;" + when + ";0.045\r\n", "", 0, 0, {0, 0, 1, 0}},
        {"cut last line", "[5A0A1B2CABCD];" + when + ";0.04", "", 0, 0, {0, 0, 0, 1}},
        {"cut after the line's last column, before CR LF", "[5A0A1B2CABCD];" + when + ";0.045", "", 0, 0,
         {0, 0, 0, 1}},
    };
    // Each case goes to its own parser, so the counts checked are only those of that one line.
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = parse(c.line);
        EXPECT_EQ(read.counts.frames, c.counts.frames);
        EXPECT_EQ(read.counts.headers, c.counts.headers);
        EXPECT_EQ(read.counts.malformed, c.counts.malformed);
        EXPECT_EQ(read.counts.cut, c.counts.cut);
        // Cases with no frame must leave the frame list empty. Only the counts tell a header, a
        // blank line, garbage and a cut line apart.
        if (c.kind == 0) {
            EXPECT_TRUE(read.frames.empty());
            continue;
        }
        ASSERT_EQ(read.frames.size(), 1U);
        EXPECT_EQ(read.frames[0].text, c.text);
        EXPECT_EQ(read.frames[0].kind, c.kind);
        EXPECT_EQ(read.frames[0].arrivalMs(), c.ms);
        // Each case's line starts the stream, so any frame it gives starts at byte 0.
        EXPECT_EQ(read.frames[0].offset, 0U);
    }
}

// A file as the log leaves it: headers at two openings, every kind of line,
// garbage, and a last line cut by a stop in the middle of a write.
std::string sampleLog()
{
    // The stream opens with a header, which counts as a header and gives no frame.
    std::string bytes(kLogHeader);
    bytes += readerLine("[5A0A1B2CABCD]", "08/12/2026;20:13:49", 45, "ABCD", "0A1B2C", kTimes, 90);
    bytes += debugLine("[5A 3C +1E 0A1B2C]", "08/12/2026;20:13:49", 46, "0A1B2C", kTimes, 90, 60);
    // One malformed line between frames. Parsing goes on after it.
    bytes += "garbage\r\n";
    // A second header in the middle of the file is counted again, not treated as garbage.
    bytes += kLogHeader;
    bytes += rawLine("[5A0A;\"2CABCD]", "08/12/2026;20:13:50", 0);
    bytes += readerLine("[5A0A;B2CA\"CD]", "08/12/2026;20:13:50", 1, "A\"CD", "0A;B2C", kTimes, 90);
    // No line end and the time column stops partway, so finish() counts it as cut and no frame
    // comes out of it.
    bytes += "[5A0A1B2CABCD];08/12/2026;20:1";
    return bytes;
}

TEST(LogReader, AStreamCutAnywhereReadsTheSame)
{
    const std::string bytes = sampleLog();
    const Read whole = parse(bytes);
    // Four frames: reader, debug, raw and reader. The garbage line is malformed, and the two
    // headers and the cut tail give no frames.
    ASSERT_EQ(whole.frames.size(), 4U);
    EXPECT_EQ(whole.counts.headers, 2U);
    EXPECT_EQ(whole.counts.malformed, 1U);
    EXPECT_EQ(whole.counts.cut, 1U);
    EXPECT_EQ(whole.frames[1].offset, bytes.find("[5A 3C"));
    // The offset is the first byte of the written line, which is the opening quote when the frame
    // holds ';' or '"'. It is not the '[' inside.
    EXPECT_EQ(whole.frames[3].offset, bytes.find("\"[5A0A;B2CA"));

    // Two pieces split at every offset, and pieces of every small size.
    auto same = [&](const Read& read) {
        ASSERT_EQ(read.frames.size(), whole.frames.size());
        for (std::size_t i = 0; i < read.frames.size(); ++i) {
            EXPECT_EQ(read.frames[i].text, whole.frames[i].text);
            EXPECT_EQ(read.frames[i].arrivalMs(), whole.frames[i].arrivalMs());
            EXPECT_EQ(read.frames[i].offset, whole.frames[i].offset);
        }
        EXPECT_EQ(read.counts.headers, whole.counts.headers);
        EXPECT_EQ(read.counts.malformed, whole.counts.malformed);
        EXPECT_EQ(read.counts.cut, whole.counts.cut);
    };
    // Every split point from 1 to size-1, so a cut can fall inside a quote, between CR and LF,
    // inside a column or inside the cut tail.
    for (std::size_t split = 1; split < bytes.size(); ++split) {
        SCOPED_TRACE("split at " + std::to_string(split));
        Read read;
        const TestClock clock;
        LogParser parser(clock);
        auto keep = [&](const LoggedFrame& frame) { read.frames.push_back(frame); };
        parser.feed(std::string_view(bytes).substr(0, split), keep);
        parser.feed(std::string_view(bytes).substr(split), keep);
        parser.finish();
        read.counts = parser.counts();
        same(read);
    }
    // Pieces of 1 to 7 bytes go through the parse helper, so the frame and line boundaries fall at
    // many different places within pieces.
    for (std::size_t piece = 1; piece <= 7; ++piece) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        same(parse(bytes, piece));
    }
}

TEST(LogReader, ALineWithoutEndNeverGrowsMemory)
{
    // A megabyte without a line end, then a good line: one malformed line, one frame.
    std::string bytes(1 << 20, 'x');
    // The good line comes after the CR LF that ends the megabyte of 'x', so it starts at byte (1
    // << 20) + 2.
    bytes += "\r\n" + rawLine("[5A0A1B2CABCD]", "08/12/2026;20:13:49", 45);
    // Fed in 4096-byte pieces, so the overlong line spans 256 separate feeds before its line end
    // arrives.
    const Read read = parse(bytes, 4096);
    // All of the 'x' bytes, however many feeds they cross, count as one malformed line.
    EXPECT_EQ(read.counts.malformed, 1U);
    ASSERT_EQ(read.frames.size(), 1U);
    // The offset still counts every byte of the overlong line, so it is not reset by however the
    // parser handled that line's bytes.
    EXPECT_EQ(read.frames[0].offset, (1U << 20) + 2);
}

// Paris in October 2026: summer time (UTC+2) ends at 01:00 UTC on the 25th,
// when 03:00 local becomes 02:00 again.
class ParisAutumnClock final : public Clock {
public:
    static constexpr std::int64_t kChange = 1792890000;  // 2026-10-25T01:00:00Z
    // Fixed values. Only toLocal matters for the parses and resolves in this file.
    std::int64_t nowSeconds() const override { return 0; }
    ClockReading nowMillis() const override { return {}; }
    bool toLocal(std::int64_t seconds, std::tm& out) const override
    {
        // A fixed offset of 7200 s for any instant before kChange and 3600 s from kChange on.
        // gmtime_r then splits the shifted value into local fields.
        const auto t = static_cast<std::time_t>(seconds + (seconds < kChange ? 7200 : 3600));
        return gmtime_r(&t, &out) != nullptr;
    }
};

TEST(LogReader, AnHourToldTwiceByTheEndOfSummerTime)
{
    // The change must fall 3600 s past a UTC midnight for the offsets worked out below to hold.
    static_assert(ParisAutumnClock::kChange % 86400 == 3600);
    const ParisAutumnClock paris;
    const std::int64_t change = ParisAutumnClock::kChange;
    // Frames at 02:10 and 02:50 summer time, then 02:20 winter time (an hour
    // later than 02:20 summer time): the dt column tells.
    const TimeColumns summer{{0, 0}, {0, 0}};
    const TimeColumns later{{2400, 0}, {2400, 0}};
    // The dt column is 1800 s after the 02:50 frame at change - 600, which points to change +
    // 1200. That is the winter reading of 02:20, not the summer one at change - 2400. The t
    // column, 4200 s after the first frame at change - 3000, agrees.
    const TimeColumns winter{{4200, 0}, {1800, 0}};
    std::string decoded = readerLine("[5A0A1B2CABCD]", "25/10/2026;02:10:00", 0, "ABCD", "0A1B2C", summer, 90);
    decoded += readerLine("[5A0A1B2CABCD]", "25/10/2026;02:50:00", 0, "ABCD", "0A1B2C", later, 90);
    decoded += readerLine("[5A0A1B2CABCD]", "25/10/2026;02:20:00", 0, "ABCD", "0A1B2C", winter, 90);
    decoded += readerLine("[5A0A1B2CABCD]", "25/10/2026;04:00:00", 0, "ABCD", "0A1B2C", winter, 90);
    // 02:10 summer is 00:10 UTC, which is change - 3000. 04:00 winter is 03:00 UTC, which is
    // change + 7200, since 04:00 local exists only once.
    const std::vector<std::int64_t> expected = {change - 3000, change - 600, change + 1200, change + 2 * 3600};
    const Read read = parse(decoded, 0, paris);
    ASSERT_EQ(read.frames.size(), 4U);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(read.frames[i].arrivalTime.seconds, expected[i]) << i;

    // Raw lines have no dt: the times are kept in order.
    std::string raw = rawLine("[5A0A1B2CABCD]", "25/10/2026;02:50:00", 0);
    raw += rawLine("[5A0A1B2CABCD]", "25/10/2026;02:20:00", 0);
    const Read rawRead = parse(raw, 0, paris);
    ASSERT_EQ(rawRead.frames.size(), 2U);
    EXPECT_EQ(rawRead.frames[0].arrivalTime.seconds, change - 600);
    // 02:20 could be change - 2400 or change + 1200. Only the later one is not earlier than the
    // frame before, at change - 600.
    EXPECT_EQ(rawRead.frames[1].arrivalTime.seconds, change + 1200);
}

TEST(LogReader, LocalTimesBackIntoSeconds)
{
    const ParisAutumnClock paris;
    // Resolves local civil times through the paris clock's toLocal.
    LocalTimes times(paris);
    // resolve writes up to two instants here and returns how many there are.
    std::int64_t at[2];
    struct Case {
        int hour, minute, count;
        std::int64_t first, second;
    };
    const std::int64_t change = ParisAutumnClock::kChange;
    // 01:59 comes once, before the change. 02:00 and 02:59 come twice, first with the summer
    // offset and then with the winter one, 3600 s apart. 03:00 and 23:00 come once, after the
    // change.
    for (const Case& c : {Case{1, 59, 1, change - 3600 - 60, 0}, Case{2, 0, 2, change - 3600, change},
                          Case{2, 59, 2, change - 60, change + 3540}, Case{3, 0, 1, change + 3600, 0},
                          Case{23, 0, 1, change + 21 * 3600, 0}}) {
        SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute));
        ASSERT_EQ(times.resolve(LocalTimes::civilSeconds(2026, 10, 25, c.hour, c.minute, 0), at), c.count);
        EXPECT_EQ(at[0], c.first);
        // at[1] is only checked when two instants came back.
        if (c.count == 2) {
            EXPECT_EQ(at[1], c.second);
        }
    }
    // civilSeconds counts date fields as if they were UTC. It agrees with TestClock::at across a
    // leap day.
    EXPECT_EQ(LocalTimes::civilSeconds(1970, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(LocalTimes::civilSeconds(2026, 12, 8, 20, 13, 49), TestClock::at(2026, 12, 8, 20, 13, 49).seconds);
    EXPECT_EQ(LocalTimes::civilSeconds(2028, 2, 29, 0, 0, 0), TestClock::at(2028, 2, 29, 0, 0, 0).seconds);
}


// A file of `count` raw lines from `first` (UTC), one every `stepMs`, frames "<tag><index>".
std::string rawLines(ClockReading first, int count, int stepMs, const std::string& tag)
{
    const TestClock clock;
    std::string bytes(kLogHeader);
    // Running UTC milliseconds. Each line's date and time come from ms / 1000 and its msec column
    // from ms % 1000.
    std::int64_t ms = first.seconds * 1000 + first.milliseconds;
    // With a first time of 59.250 and a step of 500, the msec columns run 250, 750, 250, 750 while
    // the seconds go up by one every two lines.
    for (int i = 0; i < count; ++i, ms += stepMs) {
        bytes += rawLine("[" + tag + std::to_string(i) + "]",
                         formatLocalTime(clock, ms / 1000, kDateTimeFormat), static_cast<std::uint16_t>(ms % 1000));
    }
    // The file starts with a header, so every file built here adds one to the header count when
    // read.
    return bytes;
}

TEST(LogMerge, FilesPlayAsOneStreamInTimeOrder)
{
    TempDir dir;
    // One logger's day change (named in the wrong order) and a second logger
    // overlapping both, plus an empty file and one holding only garbage.
    const std::string late = dir.file("VARNO_09122026_00h00.csv");
    const std::string early = dir.file("VARNO_08122026_23h59.csv");
    const std::string other = dir.file("other.csv");
    const std::string empty = dir.file("empty.csv");
    const std::string garbage = dir.file("garbage.csv");
    writeBytes(early, rawLines(TestClock::at(2026, 12, 8, 23, 59, 58), 4, 500, "E"));
    writeBytes(late, rawLines(TestClock::at(2026, 12, 9, 0, 0, 0), 4, 500, "L"));
    writeBytes(other, rawLines(TestClock::at(2026, 12, 8, 23, 59, 59, 250), 4, 500, "O"));
    writeBytes(empty, "");
    // Two lines that are neither headers nor frames. They are the two malformed lines counted
    // after the full read.
    writeBytes(garbage, "nothing\r\nhere\r\n");

    const TestClock clock;
    // The open failure is an optional that is empty on success. When an open fails it holds the
    // path and an errno value, as the absent-file test checks.
    LogMerge merge({late, garbage, early, empty, other}, clock);
    ASSERT_FALSE(merge.open());
    ASSERT_TRUE(merge.span());
    // The span runs from the earliest frame, E0 at 58.000, to the latest, L3 at 01.500. The empty
    // and garbage files add nothing to it.
    EXPECT_EQ(merge.span()->firstMs, TestClock::at(2026, 12, 8, 23, 59, 58).seconds * 1000);
    EXPECT_EQ(merge.span()->lastMs, TestClock::at(2026, 12, 9, 0, 0, 1, 500).seconds * 1000 + 500);

    auto readAll = [&] {
        std::vector<std::string> texts;
        LoggedFrame frame;
        // Frames must come out in non-decreasing arrival order, across file boundaries as well.
        std::int64_t previous = INT64_MIN;
        while (merge.next(frame)) {
            EXPECT_GE(frame.arrivalMs(), previous) << frame.text;
            previous = frame.arrivalMs();
            texts.push_back(frame.text);
        }
        return texts;
    };
    // 23:59:58.000 E0, .500 E1, 59.000 E2, 59.250 O0, 59.500 E3, 59.750 O1,
    // 00:00:00.000 L0, .250 O2, .500 L1, .750 O3, 01.000 L2, 01.500 L3.
    const std::vector<std::string> all = {"E0", "E1", "E2", "O0", "E3", "O1", "L0", "O2", "L1", "O3", "L2", "L3"};
    EXPECT_EQ(readAll(), all);
    // Twelve frames: four from each of the three real files. The empty file adds none.
    EXPECT_EQ(merge.counts().frames, 12U);
    EXPECT_EQ(merge.counts().malformed, 2U);

    // From a time on: the first frame at or after it.
    merge.seekTime(TestClock::at(2026, 12, 9, 0, 0, 0, 300).seconds * 1000 + 300);
    EXPECT_EQ(readAll(), std::vector<std::string>(all.begin() + 8, all.end()));
    // Seeking to 0 goes before every frame, so the whole merged stream plays again.
    merge.seekTime(0);
    EXPECT_EQ(readAll(), all);
}

TEST(LogMerge, AFileThatCannotBeOpenedIsNamed)
{
    TempDir dir;
    const TestClock clock;
    LogMerge merge({dir.file("absent.csv")}, clock);
    // open() reports the first file that cannot be opened.
    const auto failure = merge.open();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->path, dir.file("absent.csv"));
    EXPECT_EQ(failure->error, ENOENT);
}

TEST(LogFileReader, SeeksATimeInALargeFile)
{
    // Far more than a chunk, so that the bisection has work to do.
    TempDir dir;
    const std::string path = dir.file("big.csv");
    const ClockReading start = TestClock::at(2026, 12, 8, 8, 0, 0);
    constexpr int kLines = 40000;
    writeBytes(path, rawLines(start, kLines, 100, "F"));
    const TestClock clock;
    LogFileReader file(path, clock);
    // This open() returns an int, and 0 means it succeeded.
    ASSERT_EQ(file.open(), 0);
    ASSERT_GT(file.size(), 4 * LogFileReader::kChunk);
    const auto span = file.span();
    ASSERT_TRUE(span);
    // From the first to the last of 40000 frames 100 ms apart is 39999 steps of 100 ms.
    EXPECT_EQ(span->lastMs - span->firstMs, (kLines - 1) * 100);
    LoggedFrame frame;
    for (const int index : {0, 1, 777, 20000, 39999}) {
        // Aiming 50 ms before frame `index` lands between it and the frame before, so the first
        // frame at or after that time is F<index>. For index 0 it lands before the first frame of
        // the file.
        file.seekTime(span->firstMs + index * 100 - 50);
        ASSERT_TRUE(file.next(frame));
        EXPECT_EQ(frame.text, "F" + std::to_string(index));
    }
    file.seekTime(span->lastMs + 1);
    // A time past the last frame leaves nothing to read.
    EXPECT_FALSE(file.next(frame));
    // A line's own offset reads from that line.
    file.seekTime(span->firstMs + 500 * 100);
    ASSERT_TRUE(file.next(frame));
    const std::uint64_t offset = frame.offset;
    // Seeking to a line's first byte reads that line again.
    file.seekOffset(offset);
    ASSERT_TRUE(file.next(frame));
    EXPECT_EQ(frame.text, "F500");
    // An offset inside a line skips the rest of that line and resumes at the next line's start.
    file.seekOffset(offset + 1);  // inside it: the next line
    ASSERT_TRUE(file.next(frame));
    EXPECT_EQ(frame.text, "F501");
}

}  // namespace
}  // namespace varno::log
