#pragma once
// What goes into the CSV log: the file's name, its header, the three kinds of
// line and the t and dt columns. Pure functions over bytes; frame texts are
// copied as they are, never read as a format, except that a CR or LF received
// in a frame is written as a space (one line of the file is one frame), and
// that a field holding ';' or '"' is quoted (one column is one field).

#include <cstdint>
#include <string>
#include <string_view>

#include "log/clock.h"

namespace varno::log {

// The header every opening appends: 94 bytes, Windows-1252 ("ç" 0xE7, "é" 0xE9).
inline constexpr std::string_view kLogHeader =
    "Trame re\xE7ue;Date;Heure;msec;ID Lecteur (hexa);ID Tag (hexa);t(sec);dt(sec);P1 (d\xE9"
    "c);P2 (d\xE9"
    "c)\r\n";
static_assert(kLogHeader.size() == 94);

// strftime formats of the file name's stamp, of the day the renewal compares,
// and of the date and time columns (one field of the line, two columns).
inline constexpr const char* kFileStampFormat = "%d%m%Y_%Hh%M";
inline constexpr const char* kDayFormat = "%d%m%Y";
inline constexpr const char* kDateTimeFormat = "%d/%m/%Y;%H:%M:%S";

// "VARNO_ddmmyyyy_HHhMM.csv" after the local time of `seconds`; with the
// operator's `name` "VARNO_NAME_ddmmyyyy_HHhMM.csv"; a `sequence` from 2 on
// adds "_2", "_3" ... before ".csv" (log/minute_file.h says when).
std::string logFileName(const Clock& clock, std::int64_t seconds, std::string_view name = {}, int sequence = 1);

// Time between two readings of the millisecond clock, printed "%d.%03d".
struct Elapsed {
    std::int32_t seconds = 0;
    std::int32_t milliseconds = 0;  // 0-999
};

struct TimeColumns {
    Elapsed t;   // since the first recorded frame
    Elapsed dt;  // since the previous recorded frame
};

// The true time from `from` to `to`: their monotonic readings' difference when
// both have one, so that a step of the wall clock (an NTP correction) between
// them changes nothing; otherwise the wall clock's difference, never below
// zero (frames recorded elsewhere carry no monotonic reading).
Elapsed elapsedBetween(ClockReading from, ClockReading to);

// The three lines, each ended by CR LF and holding no other CR or LF: the
// CR and LF of the frame, the reader identifier and the tag identifier are
// written as spaces. Those three fields, when they hold ';' or '"', are
// written between double quotes with their quotes doubled
// ("[5A0A;""2CABCD]"); the suffix 'h' of the identifiers goes inside. `dateTime` is kDateTimeFormat of the frame's second,
// `millis` its millisecond. P1 and P2 are printed as their low byte, unsigned.
// A field of bytes from the stream followed by `suffix` (a log line's "h"), as
// the lines write it: CR and LF become spaces, and a field holding ';' or '"'
// goes between double quotes with its quotes doubled.
void appendStreamField(std::string& out, std::string_view bytes, std::string_view suffix = {});

std::string readerLine(std::string_view frame, std::string_view dateTime, std::uint16_t millis,
                       std::string_view readerId, std::string_view tagId, const TimeColumns& times,
                       std::int32_t p1);
std::string debugLine(std::string_view frame, std::string_view dateTime, std::uint16_t millis,
                      std::string_view tagId, const TimeColumns& times, std::int32_t p1, std::int32_t p2);
std::string rawLine(std::string_view frame, std::string_view dateTime, std::uint16_t millis);

}  // namespace varno::log
