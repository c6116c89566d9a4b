#include "log/log_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/errno_text.h"

namespace varno::log {

namespace {

// The one place where errno becomes a result.
LogResult resultFromErrno(int error)
{
    switch (error) {
    case 0: return LogResult::Ok;
    case EWOULDBLOCK: return LogResult::Locked;
    case EACCES:
    case EPERM:
    case EROFS: return LogResult::NotAllowed;
    case ENOENT:
    case ENOTDIR: return LogResult::NotFound;
    case ELOOP:  // O_NOFOLLOW met a symbolic link
    case EISDIR:
    case ENXIO: return LogResult::NotRegular;  // ENXIO: a FIFO without a reader, a socket
    case ENOSPC:
    case EDQUOT: return LogResult::NoSpace;
    case EFBIG: return LogResult::TooLarge;
    case EBADF: return LogResult::NotOpen;
    default: return LogResult::IoError;
    }
}

// A writer killed in the middle of a line (kill -9, a power cut) leaves part
// of it at the end of the file, and the next header would be glued to it.
// Cuts the file back to just after its last CR LF, to nothing when it has
// none. Only the holder of the lock calls this. Returns 0 or the errno.
int cutBackToWholeLine(int fd, off_t size)
{
    if (size == 0)
        return 0;
    char tail[2] = {};
    const ssize_t n = ::pread(fd, tail, sizeof tail, size - static_cast<off_t>(std::min<off_t>(size, 2)));
    if (n < 0)
        return errno;
    if (size >= 2 && tail[0] == '\r' && tail[1] == '\n')
        return 0;
    // Backwards, a block at a time; a line is short, so one block nearly
    // always holds its start. A CR LF may straddle two blocks: each block
    // reads one byte past its end.
    constexpr off_t kBlock = 4096;
    char block[kBlock + 1];
    off_t end = size;
    while (end > 0) {
        const off_t from = std::max<off_t>(0, end - kBlock);
        const std::size_t wanted = static_cast<std::size_t>(std::min<off_t>(end + 1, size) - from);
        std::size_t got = 0;
        while (got < wanted) {
            const ssize_t r = ::pread(fd, block + got, wanted - got, from + static_cast<off_t>(got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return errno;
            if (r == 0)
                return EIO;  // shorter than fstat said: someone else is at it
            got += static_cast<std::size_t>(r);
        }
        for (std::size_t i = got - 1; i > 0; --i) {
            if (block[i - 1] == '\r' && block[i] == '\n')
                return ::ftruncate(fd, from + static_cast<off_t>(i) + 1) == 0 ? 0 : errno;
        }
        end = from;
    }
    return ::ftruncate(fd, 0) == 0 ? 0 : errno;
}

}  // namespace

LogFile::~LogFile()
{
    close();
}

LogResult LogFile::report(int error)
{
    m_lastErrno = error;
    m_lastResult = resultFromErrno(error);
    return m_lastResult;
}

LogResult LogFile::report(LogResult result)
{
    m_lastErrno = 0;
    m_lastResult = result;
    return result;
}

LogResult LogFile::open(const std::string& path)
{
    close();
    // O_NOFOLLOW: a symbolic link of the log's name (planted in a shared
    // folder, say) would append the frames to whatever file it points at.
    // O_NONBLOCK: a FIFO in the file's place must not hang the window. Both are
    // refused like any file that is not a regular one. Read as well as
    // written, to find a line a killed writer left unfinished; a file that
    // may only be written is appended to as it is.
    constexpr int kFlags = O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
    int fd;
    bool readable = true;
    do
        fd = ::open(path.c_str(), O_RDWR | kFlags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        do
            fd = ::open(path.c_str(), O_WRONLY | kFlags, 0666);
        while (fd < 0 && errno == EINTR);
    }
    if (fd < 0)
        return report(errno);

    struct stat st {};
    int error = 0;
    bool regular = true;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        regular = false;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno;
    else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        error = errno;
    else if (readable)
        error = cutBackToWholeLine(fd, st.st_size);
    if (error != 0 || !regular) {
        ::close(fd);
        return regular ? report(error) : report(LogResult::NotRegular);
    }
    m_fd = fd;
    return report(LogResult::Ok);
}

LogResult LogFile::append(std::string_view line)
{
    if (m_fd < 0)
        return report(EBADF);
    // The size before the line is where a failed line is cut back to.
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return report(errno);
    // Linux keeps writing into a deleted file, and the lines would go with it.
    if (st.st_nlink == 0)
        return report(LogResult::Removed);

    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing without an error would loop for ever.
        const int error = n < 0 ? errno : EIO;
        if (done > 0 && ::ftruncate(m_fd, st.st_size) != 0) {
            // Nothing more can be done for the file: the write's error is the one to report.
        }
        return report(error);
    }
    return report(LogResult::Ok);
}

void LogFile::close()
{
    if (m_fd >= 0) {
        // Every line already went to the kernel with its own write; closing
        // also drops the lock.
        ::close(m_fd);
        m_fd = -1;
    }
}

std::string failureReason(LogResult result, int error)
{
    switch (result) {
    case LogResult::Removed: return "le fichier a été supprimé";
    case LogResult::NotRegular:
        // A FIFO or a socket gives ENXIO, whose phrase speaks of devices.
        if (error == ELOOP || error == EISDIR)
            return sys::errnoText(error);
        return "ce n'est pas un fichier ordinaire";
    default: return sys::errnoText(error);
    }
}

std::string failureMessage(std::string_view what, std::string_view path, LogResult result, int error)
{
    std::string message(what);
    message += '\n';
    message += path;
    message += " : ";
    message += failureReason(result, error);
    return message;
}

}  // namespace varno::log
