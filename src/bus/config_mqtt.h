#pragma once
// "Configuration MQTT": the broker (address and port, TLS or not) and the
// reader to take from it. The readers the broker knows are listed from their
// retained status (name, online or offline, rate) for the operator to pick
// one; the list is read on a thread of its own, so a broker that does not
// answer never holds the dialog.

#include <QDialog>
#include <memory>
#include <thread>

#include "bus/reader_list.h"
#include "bus/url.h"
#include "link/manual_reset_event.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace varno::bus {

class CConfigMQTT : public QDialog {
    Q_OBJECT
public:
    explicit CConfigMQTT(QWidget* ownerWindow);
    ~CConfigMQTT() override;

    // Set before the dialog runs, read back after OK (broker.name: the reader).
    bus::BrokerUrl broker;
    // TLS authority and credentials for the list's connection.
    std::string caFile, username, password;

    QLineEdit* hostEdit = nullptr;
    QLineEdit* portEdit = nullptr;
    QCheckBox* tlsCheck = nullptr;
    QPushButton* listButton = nullptr;
    QTreeWidget* readerList = nullptr;
    QLabel* listState = nullptr;
    QLineEdit* nameEdit = nullptr;

    int exec() override;
    void OnInitDialog();
    // "Lecteurs": asks the broker for its readers.
    void OnListReaders();
    // OK: the broker's URL and the reader's name, checked; stays open when
    // they are not right.
    void OnOK();

    // The list as it came (for tests): its arrival shows it.
    void showReaders(const bus::ReaderList& list);

signals:
    void readersShown();

protected:
    bool event(QEvent* e) override;

private:
    // The URL the fields make, or the reason it is not one.
    bus::ParsedUrl urlFromFields(bool withName) const;

    std::thread m_lister;
    link::ManualResetEvent m_closing;  // set when the dialog goes: the list's wait ends
};

}  // namespace varno::bus
