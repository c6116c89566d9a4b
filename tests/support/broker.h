#pragma once
// A Mosquitto broker of the test's own: /usr/sbin/mosquitto run as a child
// on a free port of 127.0.0.1 (never another address), with its
// configuration, persistence and log in a folder of its own. It can be
// stopped (SIGTERM: it saves its sessions), killed, and started again on the
// same port; it can require a password file, speak TLS with a certificate
// authority the test makes, or bridge its varno/# topics to another broker.
// Never a system service.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace varno::testing {

struct BrokerOptions {
    // A password file (mosquitto_passwd's) and no anonymous clients.
    std::string passwordFile;
    // TLS on the listener: the authority's, the server's certificate and key.
    std::string caFile, certFile, keyFile;
    // Bridges varno/# out to the broker on 127.0.0.1:bridgePort (0: none).
    std::uint16_t bridgePort = 0;
};

// A port of 127.0.0.1 nobody listens on right now.
inline std::uint16_t freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Whether something accepts connections on 127.0.0.1:port.
inline bool acceptsOn(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Runs a command (no shell), waits for it; its exit status.
inline int runCommand(const std::vector<std::string>& args, const std::string& output = "/dev/null")
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Broker {
public:
    explicit Broker(BrokerOptions options = {}) : m_options(std::move(options)), m_port(freeLoopbackPort())
    {
        writeConfig();
        start();
    }
    ~Broker() { stop(); }
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    // Starts it (again) on its port; false when it does not listen within 10 s.
    bool start()
    {
        if (m_pid > 0)
            return true;
        const std::string log = m_dir.file("mosquitto.out");
        m_pid = ::fork();
        if (m_pid == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            ::execl("/usr/sbin/mosquitto", "mosquitto", "-c", m_config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (acceptsOn(m_port))
                return true;
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // SIGTERM: it saves its sessions and queues, and ends.
    void stop() { end(SIGTERM); }
    // SIGKILL: nothing saved since its last autosave.
    void kill() { end(SIGKILL); }
    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    std::uint16_t port() const { return m_port; }
    std::string url() const { return (m_options.caFile.empty() ? "mqtt://127.0.0.1:" : "mqtts://127.0.0.1:") +
                                     std::to_string(m_port); }
    const std::string& folder() const { return m_dir.path(); }
    std::string logText() const { return readBytes(m_dir.file("mosquitto.out")); }

private:
    void end(int signal)
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, signal);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

    void writeConfig()
    {
        m_config = m_dir.file("mosquitto.conf");
        std::string conf;
        conf += "listener " + std::to_string(m_port) + " 127.0.0.1\n";
        if (!m_options.caFile.empty()) {
            conf += "cafile " + m_options.caFile + "\n";
            conf += "certfile " + m_options.certFile + "\n";
            conf += "keyfile " + m_options.keyFile + "\n";
        }
        if (m_options.passwordFile.empty()) {
            conf += "allow_anonymous true\n";
        } else {
            conf += "allow_anonymous false\n";
            conf += "password_file " + m_options.passwordFile + "\n";
        }
        // Run as root (a test under a container's root), it would switch to
        // the mosquitto account, which cannot read the test's folder.
        if (::geteuid() == 0)
            conf += "user root\n";
        conf += "persistence true\n";
        conf += "persistence_location " + m_dir.path() + "/\n";
        conf += "log_dest stdout\n";
        conf += "log_type error\nlog_type warning\nlog_type notice\n";
        // A persistent collector away for a while: its queue holds more than
        // the default thousand messages.
        conf += "max_queued_messages 100000\n";
        if (m_options.bridgePort != 0) {
            conf += "connection edge-to-central\n";
            conf += "address 127.0.0.1:" + std::to_string(m_options.bridgePort) + "\n";
            conf += "topic varno/# out 1\n";
            conf += "cleansession false\n";
            conf += "restart_timeout 1\n";
        }
        writeBytes(m_config, conf);
    }

    TempDir m_dir;
    BrokerOptions m_options;
    std::uint16_t m_port;
    std::string m_config;
    pid_t m_pid = -1;
};

// A certificate authority and a server certificate for 127.0.0.1 and
// localhost, made with openssl in `folder`: ca.crt, server.crt, server.key.
inline bool makeTestAuthority(const std::string& folder)
{
    const std::string log = folder + "/openssl.out";
    const std::string ext = folder + "/san.ext";
    writeBytes(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    return runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                       "/CN=VARNO test authority", "-keyout", folder + "/ca.key", "-out", folder + "/ca.crt"},
                      log) == 0 &&
           runCommand({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                       folder + "/server.key", "-out", folder + "/server.csr"},
                      log) == 0 &&
           runCommand({"openssl", "x509", "-req", "-in", folder + "/server.csr", "-CA", folder + "/ca.crt", "-CAkey",
                       folder + "/ca.key", "-CAcreateserial", "-days", "2", "-extfile", ext, "-out",
                       folder + "/server.crt"},
                      log) == 0;
}

// A password file for mosquitto with one user.
inline bool makePasswordFile(const std::string& path, const std::string& user, const std::string& password)
{
    return runCommand({"mosquitto_passwd", "-b", "-c", path, user, password}) == 0;
}

}  // namespace varno::testing
