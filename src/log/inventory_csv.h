#pragma once
// The inventory as a file the operator opens in a spreadsheet, or a service
// rewrites every minute while something else may read it: semicolon-separated
// like the log, in Windows-1252 with CR LF, one line per tag sorted by tag
// identifier. A reader of the file must never see half of it, nor an old and
// a new one mixed: the bytes go into a temporary file of the same folder,
// reach the disk, and only then take the file's name in one rename.
//
// Threads: any; nothing here is shared.

#include <optional>
#include <string>
#include <string_view>

#include "decode/inventory.h"
#include "log/clock.h"

namespace varno::log {

// The header: Windows-1252 ("é" 0xE9, "è" 0xE8), like the log's.
inline constexpr std::string_view kInventoryHeader =
    "ID Tag (hexa);ID Lecteur (hexa);Trames;P1 dernier (d\xE9"
    "c);P1 min (d\xE9"
    "c);P1 max (d\xE9"
    "c);P1 moyen (d\xE9"
    "c);Premi\xE8"
    "re vue;Derni\xE8"
    "re vue\r\n";

// "dd/mm/yyyy HH:MM:SS.mmm" of `at` in the clock's local time.
std::string inventoryTime(const Clock& clock, ClockReading at);

// One tag's line, CR LF included: tag;reader;frames;last;min;max;mean;first;last.
// The identifiers are written as the log writes them, without its "h"; the
// mean has one decimal after a point.
std::string inventoryLine(const Clock& clock, const decode::TagRecord& tag);

// The whole file: the header, then every tag by identifier.
std::string inventoryCsv(const Clock& clock, const decode::Inventory& inventory);

// The first line of the operator's message when the file cannot be written.
inline constexpr std::string_view kInventoryFailedText = "Impossible d'écrire l'inventaire";

// Writes `bytes` as the whole of `path`, which then holds either its old
// contents or all the new ones. Only a regular file of that name is replaced:
// a symbolic link, a device or a folder in its place is refused. The failure
// message (kInventoryFailedText, the path and why) when it fails.
std::optional<std::string> writeFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace varno::log
