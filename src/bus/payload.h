#pragma once
// What travels on a reader's topics, as JSON (docs/mqtt.md has the schema).
//
//   varno/NAME/frames  {"name":"quai-3","frames":[{"seq":41,"time":"2026-12-13T00:00:01.234+01:00",
//                        "kind":351,"text":"5A0A1B2CABCD","tag":"0A1B2C","reader":"ABCD","p1":90}, ...]}
//   varno/NAME/status  {"name":"quai-3","state":"online","source":"tcp 10.0.0.7:10001",
//                        "log":"/var/log/varno/VARNO_13122026_00h00.csv","rate":820,"time":"..."}
//
// A frame's `time` is its arrival at the publisher, in the publisher's local
// time with its offset, so that a subscriber anywhere gets the same instant
// back; `text` is the frame's bytes as received, Windows-1252 read into
// JSON's UTF-8, which the subscriber turns back into the same bytes.
//
// The publisher's spool keeps each frame's members after "seq" (frameMembers),
// so that a batch is put together by concatenation however often it is sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/clock.h"

namespace varno::bus {

// A frame's decoded fields, where the frame has them (as the log writes them).
struct FrameFields {
    std::string tag;     // as received, without the log's 'h'
    std::string reader;  // reader frames only
    std::optional<std::int32_t> p1, p2;
};

struct BusFrame {
    std::uint64_t seq = 0;
    log::ClockReading time;
    int kind = 0;
    std::string text;  // Windows-1252 bytes
    FrameFields fields;
};

struct Batch {
    std::string name;
    std::vector<BusFrame> frames;
};

// "2026-12-13T00:00:01.234+01:00": the local time of `at` by `clock`.
std::string isoTime(const log::Clock& clock, log::ClockReading at);
// The instant of such a time ('Z' is taken for +00:00); nothing when it is not one.
std::optional<log::ClockReading> parseIsoTime(std::string_view text);

// The members of a frame's object after "seq", without braces:
// "time":"…","kind":351,"text":"…"[,"tag":…,"reader":…,"p1":…,"p2":…]
std::string frameMembers(const log::Clock& clock, log::ClockReading at, int kind, std::string_view text,
                         const FrameFields* fields);

// Puts a frames message together: begin, one add per frame, finish.
class BatchWriter {
public:
    explicit BatchWriter(std::string_view name);
    void add(std::uint64_t seq, std::string_view members);
    int count() const { return m_count; }
    std::size_t size() const { return m_out.size(); }
    // The message; the writer is empty afterwards, for the same name.
    std::string finish();

private:
    std::string m_head;
    std::string m_out;
    int m_count = 0;
};

// A frames message read back; nothing, and `error` says why, when any part of
// it is not as the schema says.
std::optional<Batch> parseBatch(std::string_view payload, std::string* error = nullptr);

struct ReaderStatus {
    std::string name;
    bool online = false;
    std::string source;  // as the publisher names it: "tcp 127.0.0.1:10001", "serial /dev/ttyUSB0"
    std::string log;     // the log file's path
    double rate = 0;     // frames per second
    std::string time;    // when it was said (isoTime)
};

std::string statusPayload(const ReaderStatus& status);
std::optional<ReaderStatus> parseStatus(std::string_view payload);

}  // namespace varno::bus
