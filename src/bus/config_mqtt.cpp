/*
 * A dialog for choosing the MQTT broker and one of its readers: host, port, TLS and reader name
 * fields, with a list of the readers the broker knows. exec fills the fields from `broker` and,
 * when a host is already set, fetches the list at once. The "Lecteurs" button fetches the list on
 * a worker thread, which posts it back as a ReadersListed event; event() joins that thread and
 * showReaders fills the list. OK turns the fields into a reader URL, stores it in `broker` only
 * when it parses, and accepts.
 */
#include "bus/config_mqtt.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "ui/alerts.h"
#include "ui/frames_waiting.h"
#include "ui/dialog_units.h"
#include "ui/placement.h"

namespace varno::bus {

using ui::place;

namespace {

// The list, from the thread that read it to the dialog's.
class ReadersListed final : public QEvent {
public:
    // The type is registered on the first call only, through the function-local static, so every
    // ReadersListed carries the one type that event() compares against.
    static QEvent::Type type()
    {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    explicit ReadersListed(bus::ReaderList list) : QEvent(type()), list(std::move(list)) {}
    const bus::ReaderList list;
};

}  // namespace

CConfigMQTT::CConfigMQTT(QWidget* ownerWindow)
    : QDialog(ownerWindow, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Configuration MQTT"));
    setFixedSize(ui::dluToPixelsX(226), ui::dluToPixelsY(176));

    auto* hostLabel = new QLabel(QString::fromUtf8("Courtier:"), this);
    ui::placeLabel(hostLabel, 7, 10, 60, 8);
    hostEdit = new QLineEdit(this);
    hostEdit->setObjectName(QStringLiteral("mqtt_host"));
    place(hostEdit, 76, 7, 140, 14);

    auto* portLabel = new QLabel(QString::fromUtf8("Numéro de port:"), this);
    ui::placeLabel(portLabel, 7, 28, 60, 8);
    portEdit = new QLineEdit(this);
    portEdit->setObjectName(QStringLiteral("mqtt_port"));
    place(portEdit, 76, 25, 50, 14);
    tlsCheck = new QCheckBox(QStringLiteral("TLS"), this);
    tlsCheck->setObjectName(QStringLiteral("mqtt_tls"));
    place(tlsCheck, 134, 27, 40, 10);
    // The port follows TLS while it holds the other's default.
    connect(tlsCheck, &QCheckBox::toggled, this, [this](bool on) {
        const QString from = QString::number(on ? bus::kPlainPort : bus::kTlsPort);
        if (portEdit->text() == from)
            portEdit->setText(QString::number(on ? bus::kTlsPort : bus::kPlainPort));
    });

    listButton = new QPushButton(QStringLiteral("Lecteurs"), this);
    listButton->setObjectName(QStringLiteral("mqtt_list"));
    // Not auto-default, so Enter in a field triggers OK, the dialog's default button, even after
    // this button has had the focus.
    listButton->setAutoDefault(false);
    place(listButton, 166, 25, 50, 14);
    connect(listButton, &QPushButton::clicked, this, &CConfigMQTT::OnListReaders);

    readerList = new QTreeWidget(this);
    readerList->setObjectName(QStringLiteral("mqtt_readers"));
    readerList->setColumnCount(3);
    readerList->setHeaderLabels({QStringLiteral("Lecteur"), QString::fromUtf8("État"), QString::fromUtf8("Trames/s")});
    readerList->setRootIsDecorated(false);
    readerList->header()->setStretchLastSection(true);
    place(readerList, 7, 44, 209, 78);
    // The selected reader's name goes into the name field. showReaders' setCurrentItem also passes
    // through here.
    connect(readerList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item != nullptr)
            nameEdit->setText(item->text(0));
    });
    // A double-click accepts with the name the click has already put in the name field, through
    // the same checks as OK.
    connect(readerList, &QTreeWidget::itemDoubleClicked, this, [this] { OnOK(); });
    listState = new QLabel(this);
    listState->setObjectName(QStringLiteral("mqtt_list_state"));
    ui::placeLabel(listState, 7, 125, 209, 8);

    auto* nameLabel = new QLabel(QStringLiteral("Lecteur:"), this);
    ui::placeLabel(nameLabel, 7, 141, 60, 8);
    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName(QStringLiteral("mqtt_name"));
    place(nameEdit, 76, 138, 140, 14);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    place(ok, 112, 157, 50, 14);
    // The label is taken from Qt's own translation, with its mnemonic '&' removed.
    auto* cancel = new QPushButton(QCoreApplication::translate("QPlatformTheme", "Cancel").remove(QLatin1Char('&')), this);
    cancel->setAutoDefault(false);
    place(cancel, 166, 157, 50, 14);
    connect(ok, &QPushButton::clicked, this, &CConfigMQTT::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CConfigMQTT::~CConfigMQTT()
{
    // The list's thread ends at once; its answer then goes nowhere.
    m_closing.set();
    if (m_lister.joinable())
        m_lister.join();
}

int CConfigMQTT::exec()
{
    // The fields are reset from `broker` on every exec, so the caller sets broker, caFile and the
    // credentials beforehand.
    OnInitDialog();
    return QDialog::exec();
}

void CConfigMQTT::OnInitDialog()
{
    hostEdit->setText(QString::fromStdString(broker.host));
    portEdit->setText(QString::number(broker.port));
    tlsCheck->setChecked(broker.tls);
    nameEdit->setText(QString::fromStdString(broker.name));
    if (!broker.host.empty())
        OnListReaders();
}

bus::ParsedUrl CConfigMQTT::urlFromFields(bool withName) const
{
    QString host = hostEdit->text().trimmed();
    // An IPv6 literal is bracketed so that the port's ':' is not read as part of it: "::1" becomes
    // "[::1]", while "[::1]" is left unchanged.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    QString text = (tlsCheck->isChecked() ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://")) + host +
                   QLatin1Char(':') + portEdit->text().trimmed();
    if (!withName)
        return bus::parseBrokerUrl(text.toStdString());
    return bus::parseReaderUrl((text + QLatin1Char('/') + nameEdit->text().trimmed()).toStdString());
}

void CConfigMQTT::OnListReaders()
{
    // Only one fetch runs at a time. The thread stays joinable until event() joins it on its
    // answer.
    if (m_lister.joinable())
        return;  // a list is on its way
    const bus::ParsedUrl url = urlFromFields(false);
    if (!url.value) {
        listState->setText(QString::fromStdString(url.error));
        return;
    }
    bus::ClientSettings settings;
    settings.broker = *url.value;
    settings.caFile = caFile;
    settings.username = username;
    settings.password = password;
    // The button stays disabled until showReaders enables it again, so a second click cannot start
    // a second thread.
    listButton->setEnabled(false);
    readerList->clear();
    listState->setText(QString::fromUtf8("Lecture des lecteurs de %1…").arg(QString::fromStdString(url.value->hostPort())));
    // The dialog joins this thread before it goes, and its pending events go with it.
    m_lister = std::thread([this, settings] {
        auto* listed = new ReadersListed(bus::fetchReaders(settings, 2000, &m_closing));
        // This is paired with acquireHandover in event(), which runs before the list is read on
        // the dialog's thread.
        ui::releaseHandover(listed);
        QCoreApplication::postEvent(this, listed);
    });
}

bool CConfigMQTT::event(QEvent* e)
{
    // Every event passes through the acquire, not only ReadersListed, to match the release the
    // thread makes before posting.
    ui::acquireHandover(e);
    if (e->type() == ReadersListed::type()) {
        // Joining here makes the thread no longer joinable, so the next OnListReaders can start a
        // new one.
        if (m_lister.joinable())
            m_lister.join();
        showReaders(static_cast<ReadersListed*>(e)->list);
        return true;
    }
    return QDialog::event(e);
}

void CConfigMQTT::showReaders(const bus::ReaderList& list)
{
    listButton->setEnabled(true);
    readerList->clear();
    for (const bus::ReaderStatus& reader : list.readers) {
        auto* item = new QTreeWidgetItem(readerList);
        item->setText(0, QString::fromStdString(reader.name));
        item->setText(1, reader.online ? QStringLiteral("en ligne") : QStringLiteral("hors ligne"));
        item->setText(2, reader.online ? QString::number(reader.rate, 'f', 0) : QString());
        // The reader already named in the field is selected again in the new list.
        if (reader.name == nameEdit->text().toStdString())
            readerList->setCurrentItem(item);
    }
    // An error is shown even when some readers came back and were listed. An empty list gets its
    // own message.
    if (!list.error.empty())
        listState->setText(QString::fromStdString(list.error));
    else if (list.readers.empty())
        listState->setText(QString::fromUtf8("Ce courtier ne connaît aucun lecteur."));
    else
        listState->setText(QString::fromUtf8("%1 lecteur(s) connu(s) du courtier.").arg(list.readers.size()));
    emit readersShown();
}

void CConfigMQTT::OnOK()
{
    // An empty host is rejected before parsing, with a message of its own.
    if (hostEdit->text().trimmed().isEmpty()) {
        ui::alert(this, QStringLiteral("Entrez l'adresse du courtier."));
        hostEdit->setFocus();
        return;
    }
    const bus::ParsedUrl url = urlFromFields(true);
    if (!url.value) {
        // The checks' reasons are English (the command line's); the operator's
        // own words say what to fix.
        const bool nameWrong = urlFromFields(false).value.has_value();
        ui::alert(this, nameWrong ? QString::fromUtf8("Choisissez un lecteur : un nom fait de lettres, de chiffres, "
                                                      "de « - » et de « _ ».")
                                  : QString::fromUtf8("Entrez l'adresse du courtier et un port compris entre 1 et 65535."));
        (nameWrong ? nameEdit : hostEdit)->setFocus();
        return;
    }
    // `broker` changes only on a URL that parses. Cancel, or a failed check, leaves it as it was.
    broker = *url.value;
    accept();
}

}  // namespace varno::bus
