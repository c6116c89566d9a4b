#pragma once
// A serial device as a source of frames: the port opening sequence on
// start(), the listener thread of the serial port family (serial_ex.h) while
// open, and on join() either the window's port shutdown sequence, with its
// pauses, or a prompt close.
//
// Threads: start(), join() and the destructor on the owner's thread; the
// listener calls the delivery's frames and `ended` on its own thread.
// requestStop() from any thread only marks the source: the listener is
// stopped and joined by join(), on the owner's thread, since the port object
// is the owner's.

#include <atomic>
#include <cstdint>
#include <string>

#include "link/serial_wnd.h"
#include "link/source.h"

namespace varno::link {

class SerialSource final : public Source {
public:
    struct Settings {
        std::string device;  // the path as the operator gave it
        std::uint32_t baudRate = 115200;
        // The window's port shutdown sequence (runPortShutdown) instead of a prompt close.
        bool shutdownSequence = false;
        CommSink comm;  // line event notices (message 1067), for a window
    };

    explicit SerialSource(Settings settings);
    ~SerialSource() override;

    // Opens the device on the calling thread (a device opens at once, or
    // not at all): `opened` or `ended` is called before it returns.
    void start(SourceDelivery delivery) override;
    void requestStop() override { m_stopRequested.store(true); }
    void join() override;
    bool finished() const override { return !m_port.ListenerRunning(); }
    std::string describe() const override { return m_settings.device; }
    std::int64_t lastInputMs() const override { return m_port.LastReadMs(); }

    const Settings& settings() const { return m_settings; }
    // The port itself, for what only a serial port has.
    CSerialMFC& port() { return m_port; }
    const CSerialMFC& port() const { return m_port; }

private:
    const Settings m_settings;
    std::atomic<bool> m_stopRequested{false};
    CSerialMFC m_port;
};

}  // namespace varno::link
