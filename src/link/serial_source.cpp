/*
 * Opens the configured device through openPort in start(), which reports the outcome through the
 * delivery's opened or ended callback before it returns. join(), also run by the destructor,
 * closes the port. The notify target turns the listener's own end into a Lost SourceEnd naming the
 * device.
 */
#include "link/serial_source.h"

#include "link/failure_text.h"

namespace varno::link {

SerialSource::SerialSource(Settings settings) : m_settings(std::move(settings)) {}

SerialSource::~SerialSource()
{
    join();
}

void SerialSource::start(SourceDelivery delivery)
{
    NotifyTarget target;
    target.frames = delivery.frames;
    target.comm = m_settings.comm;
    target.handOver = delivery.handOver;
    target.clock = delivery.clock;
    target.ended = [ended = delivery.ended, device = m_settings.device](int error) {
        if (ended)
            ended({SourceEnd::Kind::Lost, serialLostCause(device, error), error, 0, 0});
    };
    const std::int32_t error = openPort(m_port, m_settings.device.c_str(), std::move(target), m_settings.baudRate);
    if (error != kResultOk) {
        if (delivery.ended)
            delivery.ended({SourceEnd::Kind::OpenFailed, serialOpenCause(m_settings.device, error), error, 0, error});
        return;
    }
    if (delivery.opened)
        delivery.opened();
}

void SerialSource::join()
{
    if (!m_port.IsOpen())
        return;
    // The shutdown sequence runs only while the listener still runs; a listener that ended by
    // itself gets a plain close.
    if (m_settings.shutdownSequence && m_port.ListenerRunning())
        runPortShutdown(m_port);
    else
        m_port.Close();
}

}  // namespace varno::link
