// Looking back at a day, measured on a generated log: the log reader's
// throughput (target at least 100 MB/s), the replay source at full speed into
// the hand-over and the log's rules, and `varno --headless --replay` writing
// its log (target at least 500,000 frames/s), and `varno --overview` of the
// whole file (a 1 GB log, about 15 million frames:
// target under 10 s and under 300 MB). Not a Google Benchmark: one pass over
// a file too large to repeat, with its figures printed.
//
// Usage: bench_replay [MEGABYTES] [FOLDER]   (1024 MB in a temporary folder by
// default; the file is removed at the end)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "decode/frame_rules.h"
#include "link/frame_hand_over.h"
#include "link/manual_reset_event.h"
#include "log/frame_log.h"
#include "log/log_lines.h"
#include "log/log_reader.h"
#include "replay/replay_source.h"

namespace {

using namespace varno;
using Clock = std::chrono::steady_clock;

// Wall time from `start` to now in seconds, on the steady clock so a clock change during a long
// pass cannot skew the figures.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A day's log as a reader at 820 frames/s writes it: 40 tags, mostly reader
// frames, one debug frame in 50, a header at each of a few openings.
std::uint64_t generate(const std::string& path, std::uint64_t bytes)
{
    // The benchmark cannot go on without its file, so a failed open ends the process after
    // printing the reason.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    // A 1 MiB fully buffered stream, so each short line's fwrite is copied into memory rather than
    // reaching the file on its own.
    std::setvbuf(out, nullptr, _IOFBF, 1 << 20);
    const log::Clock& clock = log::systemClock();
    std::int64_t ms = 1796688000LL * 1000;  // a day in December 2026
    log::FrameTimes times;
    std::uint64_t written = 0, frames = 0;
    std::string dateTime;
    std::int64_t dateSecond = -1;
    std::uint32_t seed = 12345;
    // A linear congruential step; only the upper 24 bits are returned, because the low bits of
    // such a generator repeat with short periods.
    auto random = [&seed] {
        seed = seed * 1664525U + 1013904223U;
        return seed >> 8;
    };
    while (written < bytes) {
        // Frames 0, 5,000,000, 10,000,000 and so on get a header first, so a file of about 15
        // million frames holds three.
        if (frames % 5000000 == 0) {
            std::fwrite(log::kLogHeader.data(), 1, log::kLogHeader.size(), out);
            written += log::kLogHeader.size();
        }
        // random() % 2440 is 0 to 2439, and the integer division turns that into 0, 1 or 2, so
        // each frame lands 1 to 3 ms after the last; for example, 1500 gives 1 + 1 = 2 ms.
        ms += 1 + random() % 2440 / 1000;  // about 820 frames a second
        const std::int64_t second = ms / 1000;
        // The date and time text is formatted only when the second changes and is reused for every
        // frame within that second.
        if (second != dateSecond) {
            dateTime = log::formatLocalTime(clock, second, log::kDateTimeFormat);
            dateSecond = second;
        }
        const log::ClockReading at{second, static_cast<std::uint16_t>(ms % 1000)};
        const int tag = static_cast<int>(random() % 40);
        const int p1 = 120 + static_cast<int>(random() % 60);
        char frame[32], tagId[8];
        std::snprintf(tagId, sizeof tagId, "0A%04X", tag);
        std::string line;
        // Frames 49, 99, 149 and so on, one in 50, are written as debug frames; all others are
        // reader frames.
        if (frames % 50 == 49) {
            std::snprintf(frame, sizeof frame, "[%02X %02X +%02X %s]", p1, p1 - 5, 5, tagId);
            line = log::debugLine(frame, dateTime, at.milliseconds, tagId, times.step(at), p1, p1 - 5);
        } else {
            std::snprintf(frame, sizeof frame, "[%02X%sABCD]", p1, tagId);
            line = log::readerLine(frame, dateTime, at.milliseconds, "ABCD", tagId, times.step(at), p1);
        }
        std::fwrite(line.data(), 1, line.size(), out);
        written += line.size();
        ++frames;
    }
    std::fclose(out);
    return frames;
}

void readerThroughput(const std::string& path, std::uint64_t size)
{
    log::LogFileReader file(path);
    // A nonzero result means the log did not open, and then nothing is printed.
    if (file.open() != 0)
        return;
    log::LoggedFrame frame;
    std::uint64_t frames = 0;
    const auto start = Clock::now();
    // Only frames are counted here; headers and malformed lines come from the reader's own counts
    // in the figures below.
    while (file.next(frame))
        ++frames;
    const double s = secondsSince(start);
    std::printf("log reader: %.0f MB/s, %.2f M frames/s (%llu frames, %llu headers, %llu malformed in %.2f s; "
                "target >= 100 MB/s)\n",
                static_cast<double>(size) / 1e6 / s, static_cast<double>(frames) / 1e6 / s,
                static_cast<unsigned long long>(frames), static_cast<unsigned long long>(file.counts().headers),
                static_cast<unsigned long long>(file.counts().malformed), s);
}

// The replay source at full speed, into a hand-over taken on this thread by
// the log's rules as a headless run applies them (lines built, not written).
void replayAtFullSpeed(const std::string& path)
{
    link::ManualResetEvent wake;
    // The hand-over's callback sets `wake`, which releases the wait in the loop below whenever
    // frames are handed over.
    auto handOver = std::make_shared<link::FrameHandOver>([&wake] { wake.set(); }, link::FrameHandOver::kDefaultLimit,
                                                          &link::FrameHandOver::steadyMilliseconds, 100);
    std::atomic<bool> ended{false};
    replay::ReplaySource source({path}, replay::kMaxSpeed);
    link::SourceDelivery delivery;
    delivery.frames = link::handOverSink(handOver);
    delivery.handOver = handOver;
    // Setting `wake` as well as the flag lets the loop see the end at once instead of after its
    // 200 ms wait.
    delivery.ended = [&](const link::SourceEnd&) {
        ended.store(true);
        wake.set();
    };
    const log::Clock& clock = log::systemClock();
    log::FrameTimes times;
    log::DateTimeText dateTime;
    std::uint64_t frames = 0, bytes = 0;
    const auto start = Clock::now();
    source.start(std::move(delivery));
    for (;;) {
        // The wait is bounded, so `ended` is checked again even when no wake comes.
        wake.wait(200);
        // The event is cleared before draining, so a wake set while frames are being taken still
        // releases the next wait.
        wake.clear();
        handOver->woken();
        int kind = 0;
        std::unique_ptr<link::FrameEvent> event;
        while (handOver->take(kind, event)) {
            ++frames;
            // Each frame is bracketed and classified as the log does it. A frame that is neither a
            // debug frame nor a reader frame that cuts leaves the line empty: it is counted as a
            // frame but adds no bytes.
            const std::string bracketed = decode::bracketFrame(event->text);
            std::string line;
            if (decode::classifyFrame(bracketed) == decode::FrameClass::Debug) {
                line = log::debugFrameLine(dateTime.of(clock, event->arrivalTime.seconds), event->arrivalTime, times.step(event->arrivalTime), bracketed,
                                           decode::cutDebugFrame(bracketed));
            } else if (const auto fields = decode::cutReaderFrame(bracketed)) {
                line = log::readerFrameLine(dateTime.of(clock, event->arrivalTime.seconds), event->arrivalTime, times.step(event->arrivalTime), bracketed,
                                            *fields);
            }
            bytes += line.size();
        }
        // The loop leaves only once the source has ended and nothing is pending, so frames queued
        // just before the end are still taken.
        if (ended.load() && handOver->pending() == 0)
            break;
    }
    source.join();
    const double s = secondsSince(start);
    std::printf("replay at full speed, through the hand-over and the log's rules: %.0f frames/s (%llu frames, "
                "%.0f MB of lines, %.2f s; target >= 500,000)\n",
                static_cast<double>(frames) / s, static_cast<unsigned long long>(frames),
                static_cast<double>(bytes) / 1e6, s);
}

// `status` stays -1 when the child did not exit normally.
struct Child {
    double seconds = 0;
    double peakMb = 0;
    int status = -1;
};

// Runs `args` (the program first), standard error to /dev/null; its time and peak memory.
Child runChild(const std::vector<std::string>& args)
{
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // This runs in the child: its standard error is discarded, and its standard output is
        // shared with these figures.
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // execv returns only on failure; _exit leaves without flushing the stdio buffers copied
        // from the parent.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the child's resource use; Linux reports ru_maxrss in kilobytes, hence the
    // division by 1024 below.
    wait4(child, &status, 0, &usage);
    // The time includes the fork and exec as well as the run.
    return {secondsSince(start), static_cast<double>(usage.ru_maxrss) / 1024.0, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

void overviewOfTheFile(const std::string& path, const std::string& image)
{
    const Child run = runChild({VARNO_PATH, "--overview", path, "--image", image});
    std::printf("varno --overview: %.2f s, peak memory %.0f MB, exit %d (targets: < 10 s, < 300 MB for 1 GB)\n",
                run.seconds, run.peakMb, run.status);
}

void headlessReplay(const std::string& path, std::uint64_t frames, const std::string& folder)
{
    const Child run = runChild({VARNO_PATH, "--headless", "--replay", path, "--log-dir", folder});
    std::uint64_t written = 0;
    // The folder is emptied while its sizes are summed, since std::filesystem::remove deletes only
    // an empty directory.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        written += entry.file_size();
        std::filesystem::remove(entry.path());
    }
    // The rate uses the frame count from generate, not a count reported by the program.
    std::printf("varno --headless --replay (max): %.0f frames/s, %.2f s, peak memory %.0f MB, %.0f MB written, exit %d "
                "(target >= 500,000 frames/s)\n",
                static_cast<double>(frames) / run.seconds, run.seconds, run.peakMb, static_cast<double>(written) / 1e6,
                run.status);
}

}  // namespace

int main(int argc, char** argv)
{
    // strtoull gives 0 for text that is not a number, and generate then writes an empty file with
    // no frames.
    const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const std::string folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
    // The process id in each name keeps runs that share a folder apart.
    const std::string path = folder + "/varno-replay-bench-" + std::to_string(getpid()) + ".csv";
    const std::string image = folder + "/varno-replay-bench-" + std::to_string(getpid()) + ".png";

    auto start = Clock::now();
    // The target is in decimal megabytes (1024 gives 1,024,000,000 bytes), and the file ends with
    // the first line that reaches it, so it runs slightly over.
    const std::uint64_t frames = generate(path, megabytes * 1000 * 1000);
    const std::uint64_t size = std::filesystem::file_size(path);
    std::printf("generated: %.0f MB, %llu frames in %.1f s\n", static_cast<double>(size) / 1e6,
                static_cast<unsigned long long>(frames), secondsSince(start));
    std::fflush(stdout);

    readerThroughput(path, size);
    // Each figure is flushed before the next step, so it is printed ahead of any output from a
    // child that shares this standard output.
    std::fflush(stdout);
    overviewOfTheFile(path, image);
    std::fflush(stdout);
    replayAtFullSpeed(path);
    std::fflush(stdout);
    const std::string out = folder + "/varno-replay-bench-" + std::to_string(getpid());
    std::filesystem::create_directory(out);
    headlessReplay(path, frames, out);
    std::filesystem::remove(out);

    // The log and the overview's image are removed, leaving the folder as it was.
    std::filesystem::remove(path);
    std::filesystem::remove(image);
    return 0;
}
