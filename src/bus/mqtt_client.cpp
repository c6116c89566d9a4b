/*
 * Wraps one libmosquitto client speaking MQTT 5 so that the owner's thread drives all of its I/O.
 * The constructor creates the handle with this object as user data and installs the static
 * ClientCallbacks, which forward each library event to the matching ClientHandlers function.
 * connect first probes the broker with a non-blocking socket of its own, which a stop event can
 * cut short, then lets the library connect; pump then polls the library's socket together with a
 * wake event and runs reads, writes and housekeeping. cause and refusal turn library codes and
 * CONNACK reasons into French operator messages.
 */
#include "bus/mqtt_client.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "sys/errno_text.h"

namespace varno::bus {

// Static functions given to the library; the void* is the MqttClient passed to mosquitto_new, and
// each one calls its handler only when that handler is set.
struct ClientCallbacks {
    static void connect(mosquitto*, void* self, int rc, int, const mosquitto_property*)
    {
        auto* client = static_cast<MqttClient*>(self);
        if (client->m_handlers.connected)
            client->m_handlers.connected(rc);
    }
    static void publish(mosquitto*, void* self, int mid, int reason, const mosquitto_property*)
    {
        auto* client = static_cast<MqttClient*>(self);
        if (client->m_handlers.published)
            client->m_handlers.published(mid, reason);
    }
    static void message(mosquitto*, void* self, const mosquitto_message* message, const mosquitto_property*)
    {
        auto* client = static_cast<MqttClient*>(self);
        if (client->m_handlers.message && message != nullptr)
            client->m_handlers.message(*message);
    }
    static void subscribe(mosquitto*, void* self, int mid, int count, const int* granted, const mosquitto_property*)
    {
        auto* client = static_cast<MqttClient*>(self);
        // A SUBACK without any granted QoS is reported as 0x80, so the handler sees it as a
        // refusal.
        if (client->m_handlers.subscribed)
            client->m_handlers.subscribed(mid, count > 0 && granted != nullptr ? granted[0] : 0x80);
    }
};

namespace {

void initLibrary()
{
    // Shared by every client in the process; the library is never cleaned up.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

MqttClient::MqttClient(ClientSettings settings, ClientHandlers handlers)
    : m_settings(std::move(settings)), m_handlers(std::move(handlers))
{
    initLibrary();
    m_mosq = mosquitto_new(m_settings.clientId.empty() ? nullptr : m_settings.clientId.c_str(),
                           m_settings.cleanStart, this);
    // On failure m_mosq stays null; connect then reports it instead of calling the library.
    if (m_mosq == nullptr)
        return;
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // Only the v5 connect callback is meant to fire, so the flags callback is cleared.
    mosquitto_connect_with_flags_callback_set(m_mosq, nullptr);
    mosquitto_connect_v5_callback_set(m_mosq, &ClientCallbacks::connect);
    mosquitto_publish_v5_callback_set(m_mosq, &ClientCallbacks::publish);
    mosquitto_message_v5_callback_set(m_mosq, &ClientCallbacks::message);
    mosquitto_subscribe_v5_callback_set(m_mosq, &ClientCallbacks::subscribe);
    if (!m_settings.username.empty())
        mosquitto_username_pw_set(m_mosq, m_settings.username.c_str(),
                                  m_settings.password.empty() ? nullptr : m_settings.password.c_str());
    // Set before connecting: the broker publishes this retained payload at QoS 1 if the connection
    // is lost without a normal DISCONNECT.
    if (!m_settings.willTopic.empty())
        mosquitto_will_set_v5(m_mosq, m_settings.willTopic.c_str(), static_cast<int>(m_settings.willPayload.size()),
                              m_settings.willPayload.data(), 1, true, nullptr);
    if (m_settings.broker.tls) {
        const bool ownCa = !m_settings.caFile.empty();
        // With a CA file of our own only that file is trusted; otherwise the system's certificate
        // directory is used.
        mosquitto_tls_set(m_mosq, ownCa ? m_settings.caFile.c_str() : nullptr, ownCa ? nullptr : "/etc/ssl/certs",
                          nullptr, nullptr, nullptr);
    }
}

MqttClient::~MqttClient()
{
    if (m_mosq != nullptr)
        mosquitto_destroy(m_mosq);
}

std::string MqttClient::reach(const link::ManualResetEvent& stop)
{
    const std::string where = m_settings.broker.hostPort();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(m_settings.broker.port);
    if (const int code = ::getaddrinfo(m_settings.broker.host.c_str(), port.c_str(), &hints, &found); code != 0)
        return "nom d'hôte introuvable : " + where;
    // Starts as ECONNREFUSED so that an empty address list still reports "no broker listening".
    int lastError = ECONNREFUSED;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        // Non-blocking, so connect returns EINPROGRESS and the wait below can watch the stop event
        // at the same time.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int error = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                // Ends when the socket becomes writable, the stop event is set, or
                // connectTimeoutMs passes.
                const link::ManualResetEvent::Waited waited = stop.waitWith(fd, POLLOUT, m_settings.connectTimeoutMs);
                if (waited.set) {
                    ::close(fd);
                    ::freeaddrinfo(found);
                    m_stopped = true;
                    return {};
                }
                socklen_t length = sizeof error;
                // No event on the socket and no stop means the wait timed out.
                if (waited.revents == 0)
                    error = ETIMEDOUT;
                else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
            }
        }
        ::close(fd);
        // The probe socket is closed either way; success only proves a broker answers at this
        // address, and the library then opens its own connection.
        if (error == 0) {
            ::freeaddrinfo(found);
            return {};
        }
        lastError = error;
    }
    ::freeaddrinfo(found);
    switch (lastError) {
    case ECONNREFUSED: return "aucun courtier n'écoute sur " + where;
    case ETIMEDOUT:
        return "aucune réponse du courtier " + where + " en " +
               std::to_string((m_settings.connectTimeoutMs + 999) / 1000) + " s";
    default: return "courtier " + where + " : " + sys::errnoText(lastError);
    }
}

std::string MqttClient::connect(const link::ManualResetEvent& stop)
{
    // Reset on every call, so stopped() describes only the latest attempt.
    m_stopped = false;
    if (m_mosq == nullptr)
        return "la bibliothèque MQTT n'a pas pu créer de client";
    // A stop returns an empty failure with m_stopped set, which is how the caller tells "stopped"
    // from "connected".
    if (std::string failure = reach(stop); !failure.empty() || m_stopped)
        return failure;
    mosquitto_property* properties = nullptr;
    if (m_settings.sessionExpirySeconds > 0)
        mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL, m_settings.sessionExpirySeconds);
    const int rc = mosquitto_connect_bind_v5(m_mosq, m_settings.broker.host.c_str(), m_settings.broker.port,
                                             m_settings.keepAliveSeconds, nullptr, properties);
    mosquitto_property_free_all(&properties);
    if (rc != MOSQ_ERR_SUCCESS)
        return cause(rc);
    const int fd = mosquitto_socket(m_mosq);
    // The library's socket is made non-blocking so the reads in pump never stall the owner's
    // thread.
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return {};
}

std::string MqttClient::pump(const link::ManualResetEvent& wake, int timeoutMs)
{
    const int fd = mosquitto_socket(m_mosq);
    if (fd < 0)
        return cause(MOSQ_ERR_NO_CONN);
    // POLLOUT is asked only when the library has output queued; the second entry lets a set wake
    // event end the wait early.
    pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (mosquitto_want_write(m_mosq) ? POLLOUT : 0)), 0},
                     {wake.fd(), POLLIN, 0}};
    // An interrupted poll counts as nothing ready: revents stay 0 and only writes and housekeeping
    // run.
    if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR)
        return "poll : " + sys::errnoText(errno);
    int rc = MOSQ_ERR_SUCCESS;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        // One packet per call when nothing is in flight: read on while the
        // socket has more, a bounded number of times.
        for (int round = 0; round < 256 && rc == MOSQ_ERR_SUCCESS; ++round) {
            rc = mosquitto_loop_read(m_mosq, 1);
            pollfd more{fd, POLLIN, 0};
            // Stops reading on an error, when no more bytes are waiting, or when the library's
            // socket has changed, as after it closed the connection.
            if (rc != MOSQ_ERR_SUCCESS || ::poll(&more, 1, 0) <= 0 || mosquitto_socket(m_mosq) != fd)
                break;
        }
    }
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_want_write(m_mosq))
        rc = mosquitto_loop_write(m_mosq, 1);
    // The misc step does the keepalive timing, so it runs on every pump, even when no byte came
    // in.
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_loop_misc(m_mosq);
    if (rc != MOSQ_ERR_SUCCESS)
        return cause(rc);
    return {};
}

bool MqttClient::publish(const std::string& topic, const std::string& payload, bool retain, int* mid)
{
    // QoS 1, without properties; the acknowledgement arrives later through the published handler
    // during pump.
    return mosquitto_publish_v5(m_mosq, mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                                retain, nullptr) == MOSQ_ERR_SUCCESS;
}

bool MqttClient::subscribe(const std::string& topic, int* mid)
{
    // One topic at QoS 1 with no subscription options; the SUBACK comes back through the
    // subscribed handler in a later pump.
    return mosquitto_subscribe_v5(m_mosq, mid, topic.c_str(), 1, 0, nullptr) == MOSQ_ERR_SUCCESS;
}

void MqttClient::disconnect()
{
    // Flushed at once because the owner stops pumping after a disconnect.
    if (mosquitto_disconnect_v5(m_mosq, MQTT_RC_NORMAL_DISCONNECTION, nullptr) == MOSQ_ERR_SUCCESS)
        mosquitto_loop_write(m_mosq, 1);
}

std::string MqttClient::cause(int rc) const
{
    const std::string where = m_settings.broker.hostPort();
    switch (rc) {
    case MOSQ_ERR_CONN_LOST:
    case MOSQ_ERR_NO_CONN: return "le courtier " + where + " a fermé la connexion";
    case MOSQ_ERR_KEEPALIVE: return "le courtier " + where + " ne répond plus";
    // errno is read here, so cause must be called before any other call can change it.
    case MOSQ_ERR_ERRNO: return "courtier " + where + " : " + sys::errnoText(errno);
    case MOSQ_ERR_TLS: return "courtier " + where + " : la négociation TLS a échoué (certificat non reconnu ?)";
    case MOSQ_ERR_EAI: return "nom d'hôte introuvable : " + where;
    default: return "courtier " + where + " : " + mosquitto_strerror(rc);
    }
}

std::string MqttClient::refusal(int reason)
{
    switch (reason) {
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD: return "nom d'utilisateur ou mot de passe refusé";
    case MQTT_RC_NOT_AUTHORIZED: return "non autorisé";
    case MQTT_RC_CLIENTID_NOT_VALID: return "identifiant de client refusé";
    case MQTT_RC_SERVER_UNAVAILABLE: return "courtier indisponible";
    case MQTT_RC_SERVER_BUSY: return "courtier occupé";
    case MQTT_RC_BANNED: return "client banni";
    case MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION: return "version du protocole refusée";
    // Any other reason code falls back to the library's own text.
    default: return std::string("refus du courtier : ") + mosquitto_reason_string(reason);
    }
}

}  // namespace varno::bus
