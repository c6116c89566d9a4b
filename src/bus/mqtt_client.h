#pragma once
// One connection to a broker through libmosquitto, driven by the thread that
// owns it. libmosquitto can run a thread of its own, but ours must also wake
// for things the library knows nothing of (new frames in the spool, a stop):
// so the owner's thread waits on the connection's socket and its own event at
// once (pump), and the library only reads, writes and keeps the connection
// alive when told. Everything the library calls back runs inside connect()
// or pump(), on that thread.
//
// libmosquitto's own connect blocks in connect(2) for as long as the network
// takes. A broker that does not answer must not hold a stop for minutes, so
// the address is first reached with a connection of our own that the stop
// event cuts short; the library's connect that follows finds a broker that
// answers, and is over at once.
//
// Threads: one thread, the owner's, for every call. The library is set up
// once per process (mosquitto_lib_init), never torn down.

#include <cstdint>
#include <functional>
#include <string>

#include "bus/url.h"
#include "link/manual_reset_event.h"

struct mosquitto;
struct mosquitto_message;

namespace varno::bus {

struct ClientSettings {
    BrokerUrl broker;
    std::string clientId;
    bool cleanStart = true;
    // Seconds the broker keeps the session after a disconnection (with clean
    // start off); 0: it ends with the connection.
    std::uint32_t sessionExpirySeconds = 0;
    std::string caFile;  // TLS: "" for the system's authorities
    std::string username, password;  // "" for none
    int keepAliveSeconds = 30;
    // The last will, retained at QoS 1 ("" for none).
    std::string willTopic, willPayload;
    // How long the first reach of the broker may take.
    int connectTimeoutMs = 5000;
};

// What the library tells, on the owner's thread.
struct ClientHandlers {
    // CONNACK: 0 accepted, else the reason code (MQTT 5) or the refusal (3.1.1).
    std::function<void(int reason)> connected;
    // A QoS 1 publish was acknowledged (reason >= 0x80: refused by the broker).
    std::function<void(int mid, int reason)> published;
    std::function<void(const mosquitto_message& message)> message;
    // SUBACK: the granted QoS of the one topic (>= 0x80: refused).
    std::function<void(int mid, int granted)> subscribed;
};

class MqttClient {
public:
    MqttClient(ClientSettings settings, ClientHandlers handlers);
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // Reaches the broker and sends CONNECT; "" then, or the cause in the
    // operator's words. When `stop` is set meanwhile: "" and stopped().
    std::string connect(const link::ManualResetEvent& stop);
    bool stopped() const { return m_stopped; }

    // Waits at most `timeoutMs` for the socket or `wake`, then reads, writes
    // and keeps alive what is due. "" while the connection holds, else the
    // cause of its loss (the connection is then closed).
    std::string pump(const link::ManualResetEvent& wake, int timeoutMs);

    // QoS 1; false when the library refuses at once (the connection is lost).
    bool publish(const std::string& topic, const std::string& payload, bool retain, int* mid);
    bool subscribe(const std::string& topic, int* mid);
    // Sends DISCONNECT (normal: the broker forgets the will) and flushes it.
    void disconnect();

    // The cause of a libmosquitto result, in the operator's words.
    std::string cause(int rc) const;
    // The cause of a refused CONNECT.
    static std::string refusal(int reason);
    const ClientSettings& settings() const { return m_settings; }

private:
    friend struct ClientCallbacks;
    std::string reach(const link::ManualResetEvent& stop);

    const ClientSettings m_settings;
    const ClientHandlers m_handlers;
    mosquitto* m_mosq = nullptr;
    bool m_stopped = false;
};

}  // namespace varno::bus
