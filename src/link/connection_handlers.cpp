// The "Port Série" group: port and baud lists, and the "Ouvrir" button.

#include <netdb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/main_window.h"
#include "bus/mqtt_source.h"
#include "bus/config_mqtt.h"
#include "link/config_tcpip.h"
#include "link/failure_text.h"
#include "link/pause.h"
#include "link/port_combo.h"
#include "link/port_list.h"
#include "ui/alerts.h"
#include "ui/frames_waiting.h"
#include "ui/log_categories.h"
#include "ui/qt_text.h"

namespace varno::app {

namespace {

// A line event notice (message 1067). The window has no handler for it: our
// listener raises none.
class CommPosted final : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(link::WM_COMM_EVENT);

    CommPosted(std::uint32_t wParam, std::int32_t lParam) : QEvent(kType), wParam(wParam), lParam(lParam) {}

    const std::uint32_t wParam;
    const std::int32_t lParam;
};

// Line event notices, posted to `window` from the listener thread.
link::CommSink commPoster(QObject* window)
{
    return [window](std::uint32_t wParam, std::int32_t lParam) {
        auto* notice = new CommPosted(wParam, lParam);
        ui::releaseHandover(notice);
        QCoreApplication::postEvent(window, notice);
    };
}

// What a source tells while the window waits for it to open: its thread
// records and wakes the waiting window thread.
struct Opening {
    std::mutex mutex;
    bool opened = false;
    std::optional<link::SourceEnd> failed;
    link::ManualResetEvent decided;
};

// A message of ours (Windows-1252 first line) with its cause (UTF-8) below.
QString withCause(const QString& first, const std::string& cause)
{
    return QString::fromUtf8(link::withCause(first.toStdString(), cause));
}

QString deviceText(const QByteArray& device)
{
    return QFile::decodeName(device);
}

QString kReplayItem()
{
    return QString::fromUtf8(link::kReplayItem.data(), static_cast<qsizetype>(link::kReplayItem.size()));
}

}  // namespace

void CVARNODlg::FillPortList()
{
    // The text the box shows stays: the operator may have typed a path, and
    // the device the box names is the device "Ouvrir" opens.
    const QString shown = portCombo->currentText();
    const bool wasExchanging = m_exchanging;
    m_exchanging = true;
    portCombo->clear();
    // Device paths are file names: bytes in the locale's encoding.
    for (const std::string& item : link::portListItems(portRoots))
        portCombo->addItem(QFile::decodeName(QByteArray::fromStdString(item)));
    // Recorded logs, played as a link (replay/replay_handlers.cpp).
    portCombo->addItem(kReplayItem());
    if (!shown.isEmpty()) {
        const int index = portCombo->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            portCombo->setCurrentIndex(index);
        else
            portCombo->setEditText(shown);
    } else if (portCombo->count() > 0) {
        portCombo->setCurrentIndex(0);
    }
    m_exchanging = wasExchanging;
    OnPortTextChanged();
    portCombo->showTextStart();
}

void CVARNODlg::UpdateLinkControls()
{
    if (linkOpen == 1) {
        baudCombo->setEnabled(false);
        portCombo->setEnabled(false);
    } else {
        portCombo->setEnabled(true);
        baudCombo->setEnabled(!tcpSelected && !mqttSelected && !replaySelected);
    }
}

void CVARNODlg::OnPortTextChanged()
{
    // "TCP/IP" in the box means the TCP/IP link, whether chosen or typed.
    tcpSelected = ui::toCp1252(portCombo->currentText()) == link::kTcpIpItem;
    mqttSelected = ui::toCp1252(portCombo->currentText()) == link::kMqttItem;
    replaySelected = portCombo->currentText() == kReplayItem();
    UpdateLinkControls();
}

void CVARNODlg::OnPortSelected()
{
    if (ui::toCp1252(portCombo->currentText()) == link::kTcpIpItem) {
        // Cancelling keeps the address and port in use.
        link::CConfigTCPIP settings(this);
        settings.hostAddress = tcpHostAddress;
        settings.port = tcpPort;
        if (settings.exec() == QDialog::Accepted) {
            tcpHostAddress = settings.hostAddress;
            tcpPort = settings.port;
        }
    } else if (ui::toCp1252(portCombo->currentText()) == link::kMqttItem) {
        bus::CConfigMQTT settings(this);
        settings.broker = mqttBroker;
        settings.caFile = mqttCaFile;
        settings.username = qEnvironmentVariable("VARNO_MQTT_USERNAME").toStdString();
        settings.password = qEnvironmentVariable("VARNO_MQTT_PASSWORD").toStdString();
        if (settings.exec() == QDialog::Accepted)
            mqttBroker = settings.broker;
    } else if (portCombo->currentText() == kReplayItem()) {
        askReplayFiles();  // cancelling keeps the logs chosen before
    }
    OnPortTextChanged();
    portCombo->showTextStart();
}

void CVARNODlg::OnBaudSelected()
{
    // The new rate applies at the next opening.
    StopXSyncTimer();
    UpdateData(true);
    linkOpen = 0;
    UpdateData(false);
    if (link::SerialSource* serial = serialSource()) {
        serial->port().Close();
        source.reset();
    }
    link::pause(100);
    UpdateLinkControls();
    showLinkClosed();
}

void CVARNODlg::OnOpenButton()
{
    // The click has already toggled the button; `linkOpen` still tells what
    // the link was before it.
    if (linkOpen == 1) {
        StopXSyncTimer();
        UpdateData(true);
        linkOpen = 0;
        UpdateData(false);
        if (serialSource() != nullptr) {
            // The port shutdown sequence, here and now.
            button(idc::Open)->setEnabled(false);
            source->requestStop();
            source->join();
            source.reset();
            button(idc::Open)->setEnabled(true);
        } else if (source != nullptr) {
            // The source's thread wakes at once and ends by itself (a TCP
            // connection shuts itself down); nothing touches its descriptors
            // from here.
            const bool tcp = tcpSource() != nullptr;
            source->requestStop();
            closingSources.push_back(std::move(source));
            if (tcp)
                link::pause(250);
        }
        link::pause(100);
        showTransportBar(false);
        UpdateLinkControls();
        showLinkClosed();
        return;
    }

    // Exactly what the box shows: a listed device, a typed path, or "TCP/IP".
    const QString shown = portCombo->currentText();
    if (shown.isEmpty()) {
        ui::alert(this, QString::fromUtf8("Aucun port série sélectionné."));
        StopXSync();
        UpdateData(true);
        linkOpen = 0;
        UpdateData(false);
        UpdateLinkControls();
        return;
    }

    tcpSelected = ui::toCp1252(shown) == link::kTcpIpItem;
    if (tcpSelected) {
        OpenTcpLink();
        UpdateLinkControls();
        return;
    }
    mqttSelected = ui::toCp1252(shown) == link::kMqttItem;
    if (mqttSelected) {
        OpenMqttLink();
        UpdateLinkControls();
        return;
    }
    replaySelected = shown == kReplayItem();
    if (replaySelected) {
        OpenReplay();
        UpdateLinkControls();
        return;
    }

    const QByteArray device = QFile::encodeName(shown);
    UpdateData(true);
    const std::uint32_t baudRate = link::baudRateFromText(baudCombo->currentText().toStdString());
    link::SerialSource::Settings settings;
    settings.device = device.toStdString();
    settings.baudRate = baudRate;
    settings.shutdownSequence = true;
    settings.comm = commPoster(this);
    if (const auto failure = openSource(std::make_unique<link::SerialSource>(std::move(settings)))) {
        const int error = failure->code;
        qCInfo(ui::lcLink).noquote() << "serial port" << deviceText(device) << "not opened:" << ui::errnoText(error);
        ui::alert(this, withCause(QString::fromUtf8("Erreur ouverture du port série."), failure->cause));
        StopXSyncTimer();
        linkOpen = 0;
        UpdateData(false);
        UpdateLinkControls();
        return;
    }
    qCInfo(ui::lcLink).noquote() << "serial port" << deviceText(device) << "opened at" << baudRate << "baud";
    openSerialDevice = device.toStdString();
    linkOpen = 1;
    UpdateData(false);
    UpdateLinkControls();
    showSerialOpened(device.toStdString(), baudRate);
}

std::optional<link::SourceEnd> CVARNODlg::openSource(std::unique_ptr<link::Source> opening)
{
    // Sources that have ended since the last click are let go of here.
    std::erase_if(closingSources, [](const auto& closing) {
        if (!closing->finished())
            return false;
        closing->join();
        return true;
    });

    auto state = std::make_shared<Opening>();
    if (!state->decided.ok())
        return link::SourceEnd{link::SourceEnd::Kind::OpenFailed, ui::errnoText(state->decided.error()).toStdString(),
                               state->decided.error(), link::TcpOpenFailure::Socket, state->decided.error()};
    link::Source* const started = opening.get();
    link::SourceDelivery delivery;
    delivery.handOver = frameHandOver;
    delivery.clock = clock;
    delivery.opened = [state] {
        const std::lock_guard lock(state->mutex);
        state->opened = true;
        state->decided.set();
    };
    delivery.ended = [this, state, started](const link::SourceEnd& end) {
        {
            const std::lock_guard lock(state->mutex);
            if (!state->opened) {
                state->failed = end;
                state->decided.set();
                return;
            }
        }
        ui::postLinkLost(this, started, end.error, end.cause, end.kind == link::SourceEnd::Kind::Finished);
    };
    delivery.notice = [this, started](const std::string& text) { ui::postSourceNotice(this, started, text); };
    opening->start(std::move(delivery));
    // The window waits for the opening, as "Ouvrir" always has; the source
    // bounds how long (a TCP connection's timeout, say).
    state->decided.wait(-1);
    std::optional<link::SourceEnd> failed;
    {
        const std::lock_guard lock(state->mutex);
        failed = state->failed;
    }
    if (failed) {
        opening->requestStop();
        opening->join();
        return failed;
    }
    source = std::move(opening);
    return std::nullopt;
}

link::SerialSource* CVARNODlg::serialSource() const
{
    return dynamic_cast<link::SerialSource*>(source.get());
}

link::TcpSource* CVARNODlg::tcpSource() const
{
    return dynamic_cast<link::TcpSource*>(source.get());
}

void CVARNODlg::OpenTcpLink()
{
    const std::string host = link::FormatHostAddress(tcpHostAddress);
    link::TcpSource::Settings settings;
    settings.host = host;
    settings.port = static_cast<std::uint16_t>(tcpPort);
    settings.connectTimeoutMs = tcpConnectTimeoutMs;
    settings.shutdownPauses = true;
    // The receiving thread's messages: its first after a loss says why (the
    // window returns to the closed state as the loss is told).
    settings.messages = [this](const std::string& message, const std::string& lossCause) {
        QString text = ui::fromCp1252(message);
        if (!lossCause.empty())
            text = withCause(text, lossCause);
        qCInfo(ui::lcLink).noquote() << "connection:" << text;
        ui::alert(this, text);
    };

    std::optional<link::SourceEnd> failure;
    // 0.0.0.0 names no host (some systems would quietly take it for this
    // one), and a port beyond 65535 names no service.
    const link::TcpOpenFailure refused = tcpHostAddress == 0 ? link::TcpOpenFailure{link::TcpOpenFailure::Connect, EADDRNOTAVAIL}
                                         : tcpPort > 65535   ? link::TcpOpenFailure{link::TcpOpenFailure::Resolve, EAI_SERVICE}
                                                             : link::TcpOpenFailure{};
    if (refused.step != link::TcpOpenFailure::None) {
        failure = link::SourceEnd{link::SourceEnd::Kind::OpenFailed,
                                  link::tcpOpenCause(tcpHostAddress, tcpPort, refused, tcpConnectTimeoutMs),
                                  refused.code, refused.step, refused.code};
    } else {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        failure = openSource(std::make_unique<link::TcpSource>(std::move(settings)));
        QApplication::restoreOverrideCursor();
    }

    if (failure) {
        qCInfo(ui::lcLink).noquote() << "no connection to" << QString::fromStdString(host) << "port" << tcpPort
                                     << "at step" << failure->step << "code" << failure->code;
        switch (failure->step) {
        case link::TcpOpenFailure::Resolve:
            ui::alert(this, withCause(QString::fromUtf8("Erreur sur l'adresse IP du hôte (getaddrinfo: %1).").arg(failure->code),
                                      failure->cause));
            break;
        case link::TcpOpenFailure::Socket:
            ui::alert(this, withCause(QString::fromUtf8("Erreur lors de la création du socket: %1\n").arg(failure->code),
                                      failure->cause));
            break;
        default:
            tcpSocket = -1;
            ui::alert(this, withCause(QString::fromUtf8("L'hôte ne répond pas. Vérifier son adresse: %1.")
                                          .arg(QString::fromStdString(host)),
                                      failure->cause));
            break;
        }
        UpdateData(true);
        linkOpen = 0;
        UpdateData(false);
        return;
    }

    qCInfo(ui::lcLink).noquote() << "connected to" << QString::fromStdString(host) << "port" << tcpPort;
    tcpSocket = tcpSource()->socketDescriptor();
    linkOpen = 1;  // the click has pressed the button already
    showTcpConnected();
    link::pause(250);
}

void CVARNODlg::OpenMqttLink()
{
    std::optional<link::SourceEnd> failure;
    if (mqttBroker.host.empty() || mqttBroker.name.empty()) {
        failure = link::SourceEnd{link::SourceEnd::Kind::OpenFailed,
                                  "aucun courtier ni lecteur choisi : choisissez « MQTT » dans la liste des ports"};
    } else {
        bus::MqttSourceSettings settings;
        settings.client.broker = mqttBroker;
        settings.client.caFile = mqttCaFile;
        settings.client.username = qEnvironmentVariable("VARNO_MQTT_USERNAME").toStdString();
        settings.client.password = qEnvironmentVariable("VARNO_MQTT_PASSWORD").toStdString();
        // A session of the window's own, gone with it: a window shows what
        // comes while it is open.
        settings.persistent = false;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        failure = openSource(std::make_unique<bus::MqttSource>(std::move(settings)));
        QApplication::restoreOverrideCursor();
    }
    if (failure) {
        qCInfo(ui::lcLink).noquote() << "not subscribed to" << QString::fromStdString(mqttBroker.text()) << ":"
                                     << QString::fromStdString(failure->cause);
        ui::alert(this, withCause(QString::fromUtf8("Erreur de connexion au courtier MQTT."), failure->cause));
        StopXSyncTimer();
        UpdateData(true);
        linkOpen = 0;
        UpdateData(false);
        return;
    }
    qCInfo(ui::lcLink).noquote() << "subscribed to" << QString::fromStdString(mqttBroker.text());
    linkOpen = 1;  // the click has pressed the button already
    UpdateData(false);
    showMqttSubscribed();
}

void CVARNODlg::OnSourceNotice(const void* notifying, const std::string& text)
{
    if (source == nullptr || notifying != source.get())
        return;
    qCInfo(ui::lcLink).noquote() << QString::fromStdString(text);
    sourceNotice = text;
    sourceNoticeUntilMs = statusNowMs() + kNoticeShownMs;
    refreshStatusLine();
}

void CVARNODlg::preselectSerial(const QString& device)
{
    portCombo->setEditText(device);
    OnPortTextChanged();
}

void CVARNODlg::preselectTcp(std::uint32_t hostAddress, std::uint32_t port)
{
    tcpHostAddress = hostAddress;
    tcpPort = port;
    portCombo->setCurrentIndex(portCombo->findText(QString::fromLatin1(link::kTcpIpItem.data(),
                                                                       static_cast<int>(link::kTcpIpItem.size()))));
    OnPortTextChanged();
}

void CVARNODlg::preselectMqtt(const bus::BrokerUrl& broker)
{
    mqttBroker = broker;
    portCombo->setCurrentIndex(portCombo->findText(QString::fromLatin1(link::kMqttItem.data(),
                                                                       static_cast<int>(link::kMqttItem.size()))));
    OnPortTextChanged();
}

void CVARNODlg::OnLinkLost(const void* link, int error, const std::string& cause, bool finished)
{
    if (source == nullptr || link != source.get())
        return;  // a link closed since, or another one
    link::SerialSource* const serial = serialSource();
    const bool tcp = tcpSource() != nullptr;
    if (serial != nullptr) {
        // A serial listener that has ended by itself; one running again
        // belongs to a port opened since.
        if (!serial->port().IsOpen() || !serial->port().ListenerRecorded() || serial->port().ListenerRunning())
            return;
        qCInfo(ui::lcLink).noquote() << "serial port" << QString::fromStdString(openSerialDevice)
                                     << "ended by itself:" << ui::errnoText(error);
        // The device is gone: nothing to purge or wait for.
        serial->port().Close();
        source.reset();
    } else {
        // Its thread is already ending (a TCP connection shuts itself down).
        closingSources.push_back(std::move(source));
    }
    showTransportBar(false);
    StopXSyncTimer();
    UpdateData(true);
    linkOpen = 0;
    UpdateData(false);
    UpdateLinkControls();
    if (finished)
        showLinkClosed();  // recorded logs played to their end: nothing was lost
    else
        showLinkLost();
    // The TCP link's thread showed its message; the others have none of their own.
    if (serial != nullptr)
        ui::alert(this, withCause(QString::fromUtf8("Le port série ne répond plus."),
                                  link::serialLostCause(openSerialDevice, error)));
    else if (!tcp && !finished && !cause.empty())
        ui::alert(this, QString::fromStdString(cause));
}

void CVARNODlg::StopSources()
{
    showTransportBar(false);
    if (source != nullptr) {
        source->requestStop();
        if (serialSource() != nullptr) {
            source->join();  // the port shutdown sequence
            source.reset();
        } else {
            closingSources.push_back(std::move(source));
        }
    }
    for (const auto& closing : closingSources)
        closing->requestStop();
    // A thread may be waiting for one of its messages to be dismissed: keep
    // serving events until every thread has ended.
    for (const auto& closing : closingSources) {
        while (!closing->finished()) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        closing->join();
    }
    closingSources.clear();
}

}  // namespace varno::app
