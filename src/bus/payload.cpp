/*
 * Turns frames and reader status into the JSON payloads of a reader's topics, and reads them back.
 * Frame text and decoded fields are converted from Windows-1252 to UTF-8 on the way out
 * (frameMembers) and back on the way in (parseBatch). Times go out as local ISO 8601 with an
 * offset (isoTime) and come back as an instant (parseIsoTime). BatchWriter joins member strings
 * that are already built under a shared head, so a batch is pure concatenation, while parseBatch
 * rejects a whole message at its first bad frame. Status payloads are written in full and parsed
 * leniently, needing only name and state.
 */
#include "bus/payload.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "bus/json.h"
#include "decode/cp1252.h"

namespace varno::bus {

namespace {

// Reads exactly `count` decimal digits starting at `at` into `out`. It fails on a short text or on
// any non-digit, with no sign or space allowed: "2026" gives 2026 and "20a6" fails.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out)
{
    if (at + count > text.size())
        return false;
    out = 0;
    for (std::size_t k = at; k < at + count; ++k) {
        if (text[k] < '0' || text[k] > '9')
            return false;
        out = out * 10 + (text[k] - '0');
    }
    return true;
}

// 24 characters hold any int64 (at most 20 with the sign), so the to_chars error code is not
// looked at.
void appendInteger(std::string& out, std::int64_t value)
{
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    out.append(buffer, end);
}

// A missing member, or one that is not a string, gives false and leaves `out` as it was, which is
// why optional members stay empty.
bool readString(const Json& object, std::string_view key, std::string& out)
{
    const Json* value = object.find(key);
    if (value == nullptr || value->type != Json::Type::String)
        return false;
    out = value->string;
    return true;
}

}  // namespace

std::string isoTime(const log::Clock& clock, log::ClockReading at)
{
    // One conversion, written out by hand: hundreds of frames a second go
    // through here. The offset is the one strftime's %z gives, with ISO
    // 8601's colon: +0100 becomes +01:00.
    std::tm tm{};
    if (!clock.toLocal(at.seconds, tm))
        return {};
    // tm_gmtoff is in seconds east of UTC. Its sign is written apart and its size is split into
    // hours and minutes, so -3600 gives -01:00 and 19800 gives +05:30.
    const long offset = tm.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char text[96];
    // Milliseconds are taken modulo 1000 so the field always stays three digits.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03u%c%02ld:%02ld", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<unsigned>(at.milliseconds % 1000), offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

std::optional<log::ClockReading> parseIsoTime(std::string_view text)
{
    // 2026-12-13T00:00:01.234+01:00
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    // Fixed positions: 23 characters run up to the milliseconds and at least one more is needed
    // for the zone, hence the 24 minimum.
    if (text.size() < 24 || !digits(text, 0, 4, year) || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) ||
        text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second) ||
        text[19] != '.' || !digits(text, 20, 3, millis))
        return std::nullopt;
    // Only ranges are checked. A second of 60 is let through, and a day is checked against 31
    // only, whatever the month.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    int offsetMinutes = 0;
    // Everything after the milliseconds is the zone: either 'Z' alone or exactly six characters
    // such as +01:00.
    const std::string_view zone = text.substr(23);
    if (zone == "Z") {
        offsetMinutes = 0;
    } else {
        int oh = 0, om = 0;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !digits(zone, 1, 2, oh) || zone[3] != ':' ||
            !digits(zone, 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // Signed minutes east of UTC: "-05:30" gives -330.
        offsetMinutes = (oh * 60 + om) * (zone[0] == '-' ? -1 : 1);
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC, so subtracting the offset gives the instant. For example,
    // 00:00:01+01:00 becomes 3600 seconds less, which is 23:00:01 UTC on the day before.
    const std::int64_t local = static_cast<std::int64_t>(timegm(&tm));
    return log::ClockReading{local - offsetMinutes * 60, static_cast<std::uint16_t>(millis)};
}

// Keys are written in the order parseBatch reads them. Tag and reader are left out when empty, and
// p1/p2 when unset, so a frame without fields carries only time, kind and text.
std::string frameMembers(const log::Clock& clock, log::ClockReading at, int kind, std::string_view text,
                         const FrameFields* fields)
{
    std::string out;
    // The 96 covers the fixed keys and the time; the text can grow further, because bytes above
    // 0x7F become two or three bytes of UTF-8.
    out.reserve(96 + text.size());
    out.append("\"time\":\"").append(isoTime(clock, at)).append("\",\"kind\":");
    appendInteger(out, kind);
    out.append(",\"text\":");
    appendJsonString(out, decode::cp1252ToUtf8(text));
    if (fields != nullptr) {
        if (!fields->tag.empty()) {
            out.append(",\"tag\":");
            appendJsonString(out, decode::cp1252ToUtf8(fields->tag));
        }
        if (!fields->reader.empty()) {
            out.append(",\"reader\":");
            appendJsonString(out, decode::cp1252ToUtf8(fields->reader));
        }
        if (fields->p1) {
            out.append(",\"p1\":");
            appendInteger(out, *fields->p1);
        }
        if (fields->p2) {
            out.append(",\"p2\":");
            appendInteger(out, *fields->p2);
        }
    }
    return out;
}

// m_head is kept so that finish can reset m_out to the opening without rebuilding it.
BatchWriter::BatchWriter(std::string_view name)
{
    m_head = "{\"name\":";
    appendJsonString(m_head, name);
    m_head.append(",\"frames\":[");
    m_out = m_head;
}

// Members are appended as they are, so they must be JSON members without braces, as frameMembers
// gives. A comma goes before every object except the first.
void BatchWriter::add(std::uint64_t seq, std::string_view members)
{
    if (m_count > 0)
        m_out.push_back(',');
    m_out.append("{\"seq\":");
    appendInteger(m_out, static_cast<std::int64_t>(seq));
    m_out.push_back(',');
    m_out.append(members);
    m_out.push_back('}');
    ++m_count;
}

// With no add, this gives {"name":…,"frames":[]}. Afterwards m_out restarts from m_head and the
// count from zero, ready for the next batch.
std::string BatchWriter::finish()
{
    m_out.append("]}");
    std::string done = std::move(m_out);
    m_out = m_head;
    m_count = 0;
    return done;
}

std::optional<Batch> parseBatch(std::string_view payload, std::string* error)
{
    // Every failure goes through here, so `error`, when given, names the first problem found.
    const auto fail = [&](const std::string& why) -> std::optional<Batch> {
        if (error != nullptr)
            *error = why;
        return std::nullopt;
    };
    std::string jsonError;
    const std::optional<Json> root = parseJson(payload, &jsonError);
    if (!root)
        return fail("not JSON: " + jsonError);
    if (root->type != Json::Type::Object)
        return fail("not an object");
    Batch batch;
    if (!readString(*root, "name", batch.name))
        return fail("no \"name\"");
    const Json* frames = root->find("frames");
    if (frames == nullptr || frames->type != Json::Type::Array)
        return fail("no \"frames\" array");
    batch.frames.reserve(frames->items.size());
    for (const Json& item : frames->items) {
        // Frames are named by their index in the message, counted from 0.
        const std::string at = "frame " + std::to_string(batch.frames.size());
        if (item.type != Json::Type::Object)
            return fail(at + " is not an object");
        BusFrame frame;
        const Json* seq = item.find("seq");
        // seq must be an Integer of at least 1, so 0 is never a frame's seq and stays free to mean
        // none.
        if (seq == nullptr || seq->type != Json::Type::Integer || seq->integer < 1)
            return fail(at + ": no positive integer \"seq\"");
        frame.seq = static_cast<std::uint64_t>(seq->integer);
        std::string time;
        if (!readString(item, "time", time))
            return fail(at + ": no \"time\"");
        const auto instant = parseIsoTime(time);
        if (!instant)
            return fail(at + ": \"time\" is not an ISO 8601 time with milliseconds and offset");
        frame.time = *instant;
        const Json* kind = item.find("kind");
        if (kind == nullptr || kind->type != Json::Type::Integer || (kind->integer != 351 && kind->integer != 352))
            return fail(at + ": \"kind\" is not 351 or 352");
        frame.kind = static_cast<int>(kind->integer);
        std::string text;
        if (!readString(item, "text", text))
            return fail(at + ": no \"text\"");
        frame.text = decode::utf8ToCp1252(text);
        std::string field;
        // tag and reader are optional: a member that is absent or not a string leaves the field
        // empty instead of failing the batch.
        if (readString(item, "tag", field))
            frame.fields.tag = decode::utf8ToCp1252(field);
        if (readString(item, "reader", field))
            frame.fields.reader = decode::utf8ToCp1252(field);
        // p1 and p2 are left unset when they are missing, not integers, or outside the int32
        // range; unlike the required members, this never fails the batch.
        for (const auto& [key, slot] : {std::pair{"p1", &frame.fields.p1}, std::pair{"p2", &frame.fields.p2}}) {
            const Json* value = item.find(key);
            if (value != nullptr && value->type == Json::Type::Integer && value->integer >= INT32_MIN &&
                value->integer <= INT32_MAX)
                *slot = static_cast<std::int32_t>(value->integer);
        }
        batch.frames.push_back(std::move(frame));
    }
    return batch;
}

// source, log and time are left out when empty. rate is always written with one decimal, so 820
// becomes 820.0.
std::string statusPayload(const ReaderStatus& status)
{
    std::string out = "{\"name\":";
    appendJsonString(out, status.name);
    out.append(",\"state\":").append(status.online ? "\"online\"" : "\"offline\"");
    if (!status.source.empty()) {
        out.append(",\"source\":");
        appendJsonString(out, status.source);
    }
    if (!status.log.empty()) {
        out.append(",\"log\":");
        appendJsonString(out, status.log);
    }
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", status.rate);
    out.append(",\"rate\":").append(rate);
    if (!status.time.empty()) {
        out.append(",\"time\":");
        appendJsonString(out, status.time);
    }
    out.push_back('}');
    return out;
}

// Gives nothing only when the payload is not an object, when name or state is missing, or when
// state is neither "online" nor "offline". Every other member is optional.
std::optional<ReaderStatus> parseStatus(std::string_view payload)
{
    const std::optional<Json> root = parseJson(payload);
    if (!root || root->type != Json::Type::Object)
        return std::nullopt;
    ReaderStatus status;
    std::string state;
    if (!readString(*root, "name", status.name) || !readString(*root, "state", state) ||
        (state != "online" && state != "offline"))
        return std::nullopt;
    status.online = state == "online";
    readString(*root, "source", status.source);
    readString(*root, "log", status.log);
    readString(*root, "time", status.time);
    // An integer rate is accepted as well as a fractional one; any other type leaves rate at 0.
    if (const Json* rate = root->find("rate");
        rate != nullptr && (rate->type == Json::Type::Number || rate->type == Json::Type::Integer))
        status.rate = rate->number;
    return status;
}

}  // namespace varno::bus
