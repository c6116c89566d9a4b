#include "log/inventory_csv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "log/log_file.h"
#include "log/log_lines.h"
#include "sys/errno_text.h"

namespace varno::log {

namespace {

void appendNumber(std::string& out, std::int64_t value)
{
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void appendTenths(std::string& out, std::int64_t tenths)
{
    if (tenths < 0) {
        out.push_back('-');
        tenths = -tenths;
    }
    appendNumber(out, tenths / 10);
    out.push_back('.');
    out.push_back(static_cast<char>('0' + tenths % 10));
}

std::string failure(const std::string& path, const std::string& reason)
{
    std::string message(kInventoryFailedText);
    message.append("\n").append(path).append(" : ").append(reason);
    return message;
}

// The whole of `bytes` into `fd`; 0 or the errno.
int writeAll(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n == 0)
            return EIO;  // a write that takes nothing would loop for ever
        else if (errno != EINTR)
            return errno;
    }
    return 0;
}

// A name of the folder that nobody else uses: ".<name>.<pid>.<n>.tmp". Two
// writers of the same file (the window's export and a service) each have
// their own.
std::atomic<unsigned> g_temporaryCount{0};

}  // namespace

std::string inventoryTime(const Clock& clock, ClockReading at)
{
    std::string text = formatLocalTime(clock, at.seconds, "%d/%m/%Y %H:%M:%S");
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03u", static_cast<unsigned>(at.milliseconds % 1000));
    return text + millis;
}

std::string inventoryLine(const Clock& clock, const decode::TagRecord& tag)
{
    std::string line;
    line.reserve(96);
    appendStreamField(line, tag.tagId());
    line.push_back(';');
    appendStreamField(line, tag.readerId());
    line.push_back(';');
    appendNumber(line, static_cast<std::int64_t>(tag.frames()));
    for (const std::int32_t p1 : {tag.lastP1(), tag.minP1(), tag.maxP1()}) {
        line.push_back(';');
        appendNumber(line, p1);
    }
    line.push_back(';');
    appendTenths(line, tag.meanP1Tenths());
    line.append(";").append(inventoryTime(clock, tag.firstSeen()));
    line.append(";").append(inventoryTime(clock, tag.lastSeen()));
    line.append("\r\n");
    return line;
}

std::string inventoryCsv(const Clock& clock, const decode::Inventory& inventory)
{
    std::string csv(kInventoryHeader);
    csv.reserve(kInventoryHeader.size() + inventory.size() * 80);
    for (const std::size_t index : inventory.byTagId())
        csv += inventoryLine(clock, inventory[index]);
    return csv;
}

std::optional<std::string> writeFileAtomically(const std::string& path, std::string_view bytes)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return failure(path, sys::errnoText(EISDIR));

    // The name may be new; if it is taken, only by a regular file. A rename
    // over a device node or a FIFO would put a plain file in its place.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return failure(path, sys::errnoText(EISDIR));
        if (!S_ISREG(st.st_mode))
            return failure(path, failureReason(LogResult::NotRegular, 0));
    } else if (errno != ENOENT) {
        return failure(path, sys::errnoText(errno));
    }

    const std::string base = (folder == "/" ? std::string() : folder) + "/." + name + "." + std::to_string(::getpid()) + ".";
    std::string temporary;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        temporary = base + std::to_string(g_temporaryCount.fetch_add(1)) + ".tmp";
        // Created with the mode a new log file gets (0666 less the umask).
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR)
            break;
    }
    if (fd < 0)
        return failure(path, sys::errnoText(errno));

    int error = writeAll(fd, bytes);
    // On the disk before the name moves: after a power cut the file holds the
    // old inventory or the new one, never an empty file.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return failure(path, sys::errnoText(error));
    }
    // The rename itself reaches the disk with the folder. A folder that
    // cannot be synced (some network file systems) still holds the new file.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

}  // namespace varno::log
