// The JSON on the wire: strict reading of what comes from the network, and
// frames that come back from a batch exactly as they went in (every byte of
// the text, the arrival time in any time zone).

#include <gtest/gtest.h>

#include "bus/json.h"
#include "bus/payload.h"
#include "support/test_clock.h"

namespace varno::bus {
namespace {

using testing::TestClock;

// A clock whose local time is UTC+01:00 (or any fixed offset).
class OffsetClock final : public log::Clock {
public:
    explicit OffsetClock(int offsetSeconds) : m_offset(offsetSeconds) {}
    // Only `toLocal` is used by these tests; the times to format are passed in explicitly, so the
    // current-time methods just return zero values.
    std::int64_t nowSeconds() const override { return 0; }
    log::ClockReading nowMillis() const override { return {}; }
    bool toLocal(std::int64_t seconds, std::tm& out) const override
    {
        // Shifting the instant by the offset and then reading it as UTC gives the wall time in
        // that fixed zone. For example, 23:00:01 UTC with offset 3600 gives 00:00:01 on the next
        // day. `tm_gmtoff` carries the offset so the formatter can write "+01:00".
        const auto t = static_cast<std::time_t>(seconds + m_offset);
        if (gmtime_r(&t, &out) == nullptr)
            return false;
        out.tm_gmtoff = m_offset;
        return true;
    }

private:
    int m_offset;
};

TEST(Json, StrictReading)
{
    // These include nested containers, a surrogate-pair escape, a negative fraction and INT64_MAX,
    // which must be accepted as an exact integer.
    const char* good[] = {
        "{}", "[]", " {\"a\" : [1, -2, 3.5e2, true, false, null, \"x\"]} ", "\"\\u00e9\\ud83d\\ude00\"", "0", "-0.5",
        "9223372036854775807",
    };
    for (const char* text : good)
        EXPECT_TRUE(parseJson(text)) << text;
    // These include trailing commas, unquoted keys, leading zeros, incomplete numbers, invalid or
    // lone-surrogate escapes, a raw control character, malformed UTF-8 bytes, data after the
    // value, an unterminated string and an exponent too large for a double.
    const char* bad[] = {
        "", "{", "{\"a\":1,}", "[1,]", "[1 2]", "{a:1}", "'x'", "01", "1.", ".5", "1e", "+1", "nul", "\"\\x\"",
        "\"\\ud800\"", "\"\\udc00\"", "\"a\x01\"", "\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "{} {}", "[1]x",
        "\"unterminated", "1e999",
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(parseJson(text, &error)) << text;
        // Every refusal must come with a non-empty message, not just a false result.
        EXPECT_FALSE(error.empty()) << text;
    }
    // Nesting of exactly `kDeepestJson` levels is accepted, and one more level is refused, so the
    // depth limit is exact.
    std::string deep(kDeepestJson, '[');
    deep += std::string(kDeepestJson, ']');
    EXPECT_TRUE(parseJson(deep));
    EXPECT_FALSE(parseJson("[" + deep + "]"));

    const auto value = parseJson("{\"n\":9223372036854775807,\"s\":\"a\\\"b\\\\c\\n\\u0001\",\"f\":2.5}");
    ASSERT_TRUE(value);
    // The largest int64 is read back exactly in `integer`, with no rounding through a double.
    EXPECT_EQ(value->find("n")->integer, INT64_MAX);
    EXPECT_EQ(value->find("s")->string, std::string("a\"b\\c\n\x01"));
    EXPECT_EQ(value->find("f")->type, Json::Type::Number);
    EXPECT_EQ(value->find("missing"), nullptr);
}

TEST(Json, WrittenStringsReadBack)
{
    // All ASCII code points from 1 to 127, control characters included, then multibyte characters.
    // The writer must escape whatever needs escaping so that the parser returns the identical
    // bytes.
    std::string text;
    for (int c = 1; c < 128; ++c)
        text.push_back(static_cast<char>(c));
    text += "é€😀";
    std::string out;
    appendJsonString(out, text);
    const auto back = parseJson(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->string, text);
}

TEST(Payload, IsoTimesCarryTheOffsetAndReadBackToTheSameInstant)
{
    // The instant is 2026-12-12 23:00:01.234 UTC. Each case formats it in a different fixed zone.
    const log::ClockReading at = TestClock::at(2026, 12, 12, 23, 0, 1, 234);
    struct Case {
        int offset;
        const char* text;
    };
    // For example, offset −4 × 3600 − 1800 = −16200 s gives 18:30:01.234 with the suffix "-04:30".
    // All three texts name one instant.
    for (const Case c : {Case{3600, "2026-12-13T00:00:01.234+01:00"}, Case{0, "2026-12-12T23:00:01.234+00:00"},
                         Case{-4 * 3600 - 1800, "2026-12-12T18:30:01.234-04:30"}}) {
        const OffsetClock clock(c.offset);
        EXPECT_EQ(isoTime(clock, at), c.text);
        const auto back = parseIsoTime(c.text);
        ASSERT_TRUE(back) << c.text;
        // Parsing applies the written offset, so every zone's text gives back the same seconds and
        // milliseconds.
        EXPECT_EQ(back->seconds, at.seconds);
        EXPECT_EQ(back->milliseconds, at.milliseconds);
    }
    EXPECT_EQ(parseIsoTime("2026-12-12T23:00:01.234Z")->seconds, at.seconds);
    // The refused forms are: no milliseconds, a space instead of "T", month 13, an offset without
    // a colon, no offset at all, hour 24, and four fractional digits.
    for (const char* bad : {"2026-12-13T00:00:01+01:00", "2026-12-13 00:00:01.234+01:00", "2026-13-13T00:00:01.234Z",
                            "2026-12-13T00:00:01.234+0100", "2026-12-13T00:00:01.234", "2026-12-13T24:00:01.234Z",
                            "2026-12-13T00:00:01.2345Z"})
        EXPECT_FALSE(parseIsoTime(bad)) << bad;
}

TEST(Payload, EveryByteOfAFrameComesBackFromABatch)
{
    const OffsetClock clock(3600);
    std::string allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes.push_back(static_cast<char>(b));
    // The first frame has no `p2`. The second has an empty reader, a negative `p1` and `p2` at
    // 255, the top of a byte.
    FrameFields reader{"0A1B2C", "ABCD", 90, std::nullopt};
    FrameFields debug{"00A1B2", "", -12, 255};
    const log::ClockReading t1 = TestClock::at(2026, 12, 13, 10, 0, 0, 5);
    const log::ClockReading t2 = TestClock::at(2026, 12, 13, 10, 0, 0, 999);

    BatchWriter writer("quai-3");
    writer.add(41, frameMembers(clock, t1, 351, "5A0A1B2CABCD", &reader));
    // Frame 2 carries all 256 byte values, including NUL and invalid UTF-8, to test that the text
    // round-trips.
    writer.add(42, frameMembers(clock, t2, 352, allBytes, &debug));
    writer.add(43, frameMembers(clock, t2, 351, "\x80\x81\x9f\xe9", nullptr));
    EXPECT_EQ(writer.count(), 3);
    const std::string message = writer.finish();
    // The message stays valid UTF-8 even though frames 2 and 3 carry bytes that are not UTF-8.
    EXPECT_TRUE(isUtf8(message));
    EXPECT_NE(message.find("\"text\":\"5A0A1B2CABCD\",\"tag\":\"0A1B2C\",\"reader\":\"ABCD\",\"p1\":90"),
              std::string::npos)
        << message;
    // Frame 3's high bytes appear in the JSON as multibyte characters rather than raw bytes, and
    // `parseBatch` must map them back.
    EXPECT_NE(message.find("\"text\":\"\xe2\x82\xac\xc2\x81\xc5\xb8\xc3\xa9\""), std::string::npos) << message;

    std::string error;
    const auto batch = parseBatch(message, &error);
    ASSERT_TRUE(batch) << error;
    EXPECT_EQ(batch->name, "quai-3");
    ASSERT_EQ(batch->frames.size(), 3u);
    const BusFrame& first = batch->frames[0];
    EXPECT_EQ(first.seq, 41u);
    EXPECT_EQ(first.kind, 351);
    EXPECT_EQ(first.time.seconds, t1.seconds);
    EXPECT_EQ(first.time.milliseconds, 5);
    EXPECT_EQ(first.text, "5A0A1B2CABCD");
    EXPECT_EQ(first.fields.tag, "0A1B2C");
    EXPECT_EQ(first.fields.reader, "ABCD");
    EXPECT_EQ(first.fields.p1, 90);
    EXPECT_FALSE(first.fields.p2);
    // The text comes back byte for byte, so the mapping is lossless over all 256 values.
    EXPECT_EQ(batch->frames[1].text, allBytes);
    EXPECT_EQ(batch->frames[1].fields.p2, 255);
    EXPECT_EQ(batch->frames[1].time.milliseconds, 999);
    EXPECT_EQ(batch->frames[2].text, "\x80\x81\x9f\xe9");

    // The writer starts again empty for the same name.
    writer.add(44, frameMembers(clock, t1, 351, "x", nullptr));
    // Only seq 44 is present, so `finish` also cleared frames 41 to 43.
    EXPECT_EQ(parseBatch(writer.finish())->frames.at(0).seq, 44u);
}

TEST(Payload, BatchesNotAsTheSchemaSaysAreRefused)
{
    // A valid frame's members without `seq`. The last check adds seq 1 to it.
    const std::string frame = R"("time":"2026-12-13T00:00:01.234+01:00","kind":351,"text":"x")";
    // Each entry breaks one rule: not an object, missing name, missing or non-array frames, a
    // non-object frame, missing, zero or fractional seq, an unreadable time, kind 350, missing
    // text, or a trailing comma.
    const char* bad[] = {
        "[]",
        R"({"frames":[]})",
        R"({"name":"q"})",
        R"({"name":"q","frames":{}})",
        R"({"name":"q","frames":[1]})",
        R"({"name":"q","frames":[{"time":"2026-12-13T00:00:01.234+01:00","kind":351,"text":"x"}]})",
        R"({"name":"q","frames":[{"seq":0,"time":"2026-12-13T00:00:01.234+01:00","kind":351,"text":"x"}]})",
        R"({"name":"q","frames":[{"seq":1.5,"time":"2026-12-13T00:00:01.234+01:00","kind":351,"text":"x"}]})",
        R"({"name":"q","frames":[{"seq":1,"time":"yesterday","kind":351,"text":"x"}]})",
        R"({"name":"q","frames":[{"seq":1,"time":"2026-12-13T00:00:01.234+01:00","kind":350,"text":"x"}]})",
        R"({"name":"q","frames":[{"seq":1,"time":"2026-12-13T00:00:01.234+01:00","kind":351}]})",
        R"({"name":"q","frames":[{"seq":1,"time":"2026-12-13T00:00:01.234+01:00","kind":351,"text":"x"},]})",
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(parseBatch(text, &error)) << text;
        EXPECT_FALSE(error.empty());
    }
    // The same frame with seq 1 is accepted, so each refusal above comes from its single change.
    EXPECT_TRUE(parseBatch(std::string(R"({"name":"q","frames":[{"seq":1,)") + frame + "}]}"));
}

TEST(Payload, GarbageFromTheNetworkIsRefusedNeverMisread)
{
    // A valid batch, damaged byte by byte and cut at every length: the reader
    // takes it whole or refuses it, and what it takes is well-formed.
    const OffsetClock clock(3600);
    BatchWriter writer("quai-3");
    const FrameFields fields{"0A1B2C", "ABCD", 90, std::nullopt};
    for (std::uint64_t seq = 1; seq <= 3; ++seq)
        writer.add(seq, frameMembers(clock, TestClock::at(2026, 12, 13, 10, 0, 0, 5), 351, "5A0A1B2C\xe9", &fields));
    const std::string good = writer.finish();
    // A fixed seed gives the same damage on every run. The shift drops the low bits, whose period
    // in a linear congruential generator is short.
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    // Every proper prefix, from empty up to one byte short, must be refused.
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(parseBatch(good.substr(0, cut))) << cut;
    for (int round = 0; round < 20000; ++round) {
        std::string damaged = good;
        // Each round overwrites 1 to 4 bytes at random positions with random values.
        for (int k = 0, n = 1 + static_cast<int>(next() % 4); k < n; ++k)
            damaged[next() % damaged.size()] = static_cast<char>(next() & 0xFF);
        const auto batch = parseBatch(damaged);
        if (!batch)
            continue;
        // Whatever damaged input is accepted must still satisfy the schema: seq at least 1, kind
        // 351 or 352, milliseconds below 1000.
        for (const BusFrame& frame : batch->frames) {
            EXPECT_GE(frame.seq, 1u);
            EXPECT_TRUE(frame.kind == 351 || frame.kind == 352);
            EXPECT_LT(frame.time.milliseconds, 1000);
        }
    }
}

TEST(Payload, StatusReadsBack)
{
    // The fields are, in order: name, online, source, log path, rate, and time.
    ReaderStatus status{"quai-3", true, "tcp 127.0.0.1:10001", "/var/log/VARNO_13122026_00h00.csv", 820.4,
                        "2026-12-13T00:00:01.234+01:00"};
    const auto back = parseStatus(statusPayload(status));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "quai-3");
    EXPECT_TRUE(back->online);
    EXPECT_EQ(back->source, status.source);
    EXPECT_EQ(back->log, status.log);
    EXPECT_DOUBLE_EQ(back->rate, 820.4);
    status.online = false;
    EXPECT_FALSE(parseStatus(statusPayload(status))->online);
    // A state that is not one of the known values is refused, and so is text that is not JSON.
    EXPECT_FALSE(parseStatus(R"({"name":"q","state":"maybe"})"));
    EXPECT_FALSE(parseStatus("offline"));
}

}  // namespace
}  // namespace varno::bus
