/*
 * Starts an executable as a child process with its standard output and error piped back, and reads
 * both with deadlines. The constructor spawns the child. readLine and readAll take from a stdout
 * buffer that fill tops up. waitForError searches the stderr text gathered so far, and each match
 * is used up once. wait reaps the child and then drains stderr for up to a second. The destructor
 * kills a child that was never reaped. Free helpers connect to a loopback port and read a
 * descriptor with a timeout.
 */
#include "sim_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

extern char** environ;

namespace varno::sim::testing {

namespace {

// Clamped to zero, because a negative timeout to poll would wait forever.
int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

#ifdef VARNO_SIM_PATH
SimProcess::SimProcess(const std::vector<std::string>& args) : SimProcess(VARNO_SIM_PATH, args) {}
#endif

SimProcess::SimProcess(const std::string& executable, const std::vector<std::string>& args)
{
    int out[2], err[2];
    // Close-on-exec keeps the pipe ends out of the child. dup2 onto 1 and 2 makes copies without
    // that flag, so the child keeps only those.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv;
    // posix_spawn takes char* arguments, so the path and the arguments are copied into strings
    // whose buffers can be handed over.
    std::string path = executable;
    argv.push_back(path.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // With m_pid at -1, signal, wait and the destructor leave the child alone.
    if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // The write ends were closed just above. Once the child exits, read returns 0 and fill stops
    // instead of waiting out its deadline.
    m_out = out[0];
    m_err = err[0];
}

void SimProcess::closeErrors()
{
    if (m_err >= 0)
        ::close(m_err);
    m_err = -1;
}

// SIGKILL then waitpid reaps the child. This is skipped once wait() has collected it and set m_pid
// to -1.
SimProcess::~SimProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    closeOutput();
    if (m_err >= 0)
        ::close(m_err);
}

// One read of up to 4096 bytes per call. It returns false on a closed descriptor, a deadline
// reached, a read error or end of file, and callers loop until then.
bool SimProcess::fill(int fd, std::string& into, std::chrono::steady_clock::time_point deadline)
{
    pollfd p{fd, POLLIN, 0};
    if (fd < 0 || ::poll(&p, 1, remainingMs(deadline)) <= 0)
        return false;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}

std::string SimProcess::readLine(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t eol;
    // Text after the newline stays in m_outText for the next call. Timeout or end of output
    // returns an empty string.
    while ((eol = m_outText.find('\n')) == std::string::npos)
        if (!fill(m_out, m_outText, deadline))
            return {};
    std::string line = m_outText.substr(0, eol);
    m_outText.erase(0, eol + 1);
    return line;
}

bool SimProcess::waitForError(const std::string& text, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto at = m_errText.find(text, m_errSeen); at != std::string::npos) {
            // Later calls search only past this match. With stderr "ready ready", the first call
            // matches at 0 and the second at 6.
            m_errSeen = at + text.size();  // found once only
            return true;
        }
        if (!fill(m_err, m_errText, deadline))
            return false;
    }
}

std::string SimProcess::readAll(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Keeps reading until the deadline or end of output. It then returns all buffered text,
    // including any partial line, and empties the buffer.
    while (fill(m_out, m_outText, deadline)) {
    }
    return std::exchange(m_outText, {});
}

void SimProcess::closeOutput()
{
    if (m_out >= 0)
        ::close(m_out);
    m_out = -1;
}

void SimProcess::signal(int number)
{
    if (m_pid > 0)
        ::kill(m_pid, number);
}

int SimProcess::wait(std::chrono::milliseconds timeout)
{
    if (m_pid <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        // Polled with WNOHANG every 5 ms so the timeout can be kept.
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid)
            break;
        if (r < 0 || std::chrono::steady_clock::now() >= deadline)
            return -1;  // the destructor kills it
        std::this_thread::sleep_for(5ms);
    }
    // Cleared once reaped, so the destructor does not signal a process id that is no longer this
    // child.
    m_pid = -1;
    // Collect what it said on its way out.
    const auto soon = std::chrono::steady_clock::now() + 1s;
    while (fill(m_err, m_errText, soon)) {
    }
    // The exit code, or -1 if the child died from a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Returns the connected descriptor, or -1 if nothing accepts on the port.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string readSome(int fd, std::chrono::milliseconds timeout)
{
    pollfd p{fd, POLLIN, 0};
    // A single read: empty on timeout, end of data or error.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return {};
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);  // EIO from a pty whose master closed: the end
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string readUntilEnd(int fd, std::chrono::milliseconds timeout)
{
    // The check never holds, so the content never stops the read.
    return readUntil(fd, [](const std::string&) { return false; }, timeout);
}

}  // namespace varno::sim::testing
