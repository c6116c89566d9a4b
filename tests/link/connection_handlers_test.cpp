// The "Port Série" group of the main window over a real pseudo-terminal, found
// through a fake port tree whose ttyUSB0 node leads to the pseudo-terminal.

#include <gtest/gtest.h>

#include <termios.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QAbstractItemView>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <chrono>
#include <functional>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "link/serial.h"
#include "support/loopback_server.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"

namespace varno::testing {
namespace {

namespace idc = app::idc;
using namespace std::chrono_literals;

// Each test gets a window whose port list comes from a fake port tree. The tree holds a single
// ttyUSB0 link to a fresh pseudo-terminal, so opening the listed entry reaches the device at
// pty.path.
class ConnectionControlTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // These asserts stop the test before any port work if the pseudo-terminal or the temporary
        // directory could not be made.
        ASSERT_TRUE(pty.ok());
        ASSERT_FALSE(dir.path().empty());
        // The link is added before useTree so that FillPortList finds it; without it the list
        // starts at "TCP/IP" and has three entries, not four.
        tree.addLinkTo("ttyUSB0", pty.path);
        useTree(tree);
    }

    // Points the window's port search at the tree's sysfs and dev roots, then refills the list;
    // tests call it again to swap in another tree.
    void useTree(const FakePortTree& t)
    {
        window->portRoots = {t.sysfs.string(), t.dev.string()};
        // The list keeps the text the box shows: start from an empty box.
        window->portCombo->setEditText(QString());
        // With the box emptied, the refill selects its first entry: the device, or "TCP/IP" when
        // the tree has none, as the tests below check.
        window->FillPortList();
    }
    // The operator types `text` into the port box.
    void typePort(const std::string& text)
    {
        QLineEdit* edit = window->portCombo->lineEdit();
        // Focus first so the key events reach the edit, and select all so the typed text replaces
        // what the box held instead of being appended to it.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(text));
    }
    // The descriptors of this process that lead to `path`.
    static int descriptorsTo(const std::string& path)
    {
        int n = 0;
        // With an error_code, read_symlink returns an empty path instead of throwing, so an entry
        // that cannot be read is simply not counted.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (std::filesystem::read_symlink(entry.path(), error) == path)
                ++n;
        }
        return n;
    }
    static int openDescriptors()
    {
        // Counts every open descriptor, including the one the directory iterator holds while
        // counting, so two counts taken this way match when nothing else changed.
        return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                              std::filesystem::directory_iterator()));
    }
    // The path the list shows is the dev-side link in the fake tree, not the pseudo-terminal's own
    // path, and the error texts name this one.
    std::string listedDevice() const { return (tree.dev / "ttyUSB0").string(); }
    // The message of a failed opening: the known first line, then the cause.
    static QString openFailure(const std::string& cause)
    {
        return QString::fromUtf8("Erreur ouverture du port série.\n") + QString::fromStdString(cause);
    }
    QAbstractButton* openButton() const { return window->button(idc::Open); }
    // The state every failed or ended opening must leave: no open link, the button unchecked but
    // usable, port and rate boxes editable, and no serial source with an open port.
    void expectClosed()
    {
        EXPECT_EQ(window->linkOpen, 0);
        EXPECT_FALSE(openButton()->isChecked());
        EXPECT_TRUE(openButton()->isEnabled());
        EXPECT_TRUE(window->portCombo->isEnabled());
        EXPECT_TRUE(window->baudCombo->isEnabled());
        EXPECT_FALSE((window->serialSource() != nullptr && window->serialSource()->port().IsOpen()));
    }
    // Another opener gets the device: nobody holds it any more.
    bool deviceIsFree() const
    {
        link::CSerial probe;
        // A second opener is refused while another holds the device, as
        // DeviceHeldByAnotherOpenerIsReported shows, so success here means the window let it go.
        return probe.Open(pty.path.c_str()) == link::kResultOk;
    }

    PtyPair pty;
    TempDir dir;
    // Members are built in declaration order, so dir exists before tree is built from its path.
    FakePortTree tree{dir.path()};
};

TEST_F(ConnectionControlTest, PortListShowsTheDevicesAndTcpIp)
{
    // One linked device, then the three fixed entries in this order.
    ASSERT_EQ(window->portCombo->count(), 4);
    EXPECT_EQ(window->portCombo->itemText(0), QString::fromStdString((tree.dev / "ttyUSB0").string()));
    EXPECT_EQ(window->portCombo->itemText(1), QStringLiteral("TCP/IP"));
    EXPECT_EQ(window->portCombo->itemText(2), QStringLiteral("MQTT"));
    EXPECT_EQ(window->portCombo->itemText(3), QString::fromUtf8("Fichier…"));
    EXPECT_EQ(window->portCombo->currentIndex(), 0);
    expectClosed();
}

TEST_F(ConnectionControlTest, OpenReceiveAndCloseThroughTheButton)
{
    // A rate chosen while closed only releases the button.
    window->baudCombo->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt emits only for a user's choice, so the
    // test emits it by hand.
    emit window->baudCombo->activated(2);
    expectClosed();

    clickOpen();
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(window->linkOpen, 1);
    EXPECT_TRUE(openButton()->isChecked());
    EXPECT_FALSE(window->portCombo->isEnabled());
    EXPECT_FALSE(window->baudCombo->isEnabled());
    ASSERT_TRUE((window->serialSource() != nullptr && window->serialSource()->port().IsOpen()));
    termios tio{};
    // Reading the settings from the slave side shows what the window applied: 38400 baud for index
    // 2, 8 data bits, no parity, one stop bit, no hardware or software flow control.
    ASSERT_EQ(::tcgetattr(pty.slave, &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B38400));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);

    // Logged, so that every frame the window handles shows, in its order.
    TempDir logDir;
    window->workingDirectory = logDir.path();
    window->button(idc::Log)->click();
    ASSERT_EQ(window->loggingOn, 1);

    // A junk line, then four frames in the spaced and bracketed forms; only the four frames should
    // reach the log.
    ASSERT_TRUE(pty.write("junk\r\n5A 3C +1E 0A1B2C\r\n[5A0D0E0F0102]\r\n5A 7F -25 0A1B2C\r\n[960A1B2CABCD]\r\n", 3, 200));
    // The last frame is awaited, so the three before it have been handled too.
    ASSERT_TRUE(waitUntil([&] { return fieldText(idc::Frame) == "[960A1B2CABCD]"; }));
    // The last frame's first byte is 0x96, which is 150 in decimal.
    EXPECT_EQ(fieldText(idc::P1), "150");
    EXPECT_EQ(fieldText(idc::P1Hex), "96");
    EXPECT_EQ(fieldText(idc::Id), "0A1B2C");
    std::vector<std::string> logged;
    const std::string log = readBytes(window->logFilePath);
    // Skips the first log line, then keeps each CRLF-ended line up to its first ';'. For example,
    // "[5A 3C +1E 0A1B2C];…" gives "[5A 3C +1E 0A1B2C]", so spaced frames are logged in brackets
    // and the junk line not at all.
    for (std::size_t start = log.find("\r\n") + 2, end; (end = log.find("\r\n", start)) != std::string::npos;
         start = end + 2)
        logged.push_back(log.substr(start, log.find(';', start) - start));
    EXPECT_EQ(logged, (std::vector<std::string>{"[5A 3C +1E 0A1B2C]", "[5A0D0E0F0102]", "[5A 7F -25 0A1B2C]",
                                                "[960A1B2CABCD]"}));

    clickOpen();
    expectClosed();
    EXPECT_FALSE((window->serialSource() != nullptr));
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(deviceIsFree());
}

TEST_F(ConnectionControlTest, NoPortAtAllLeavesTcpIpWhichMeansTheTcpLinkAtOnce)
{
    TempDir emptyDir;
    FakePortTree empty(emptyDir.path());
    useTree(empty);
    ASSERT_EQ(window->portCombo->count(), 3);  // "TCP/IP", "MQTT" and "Fichier…"
    EXPECT_EQ(window->portCombo->currentText(), QStringLiteral("TCP/IP"));
    EXPECT_TRUE(window->tcpSelected) << "no dialog needed for the default address";
    EXPECT_FALSE(window->baudCombo->isEnabled());

    // The server is destroyed at the end of the block, so its port was just listening and is now
    // closed, and a connection to it is refused.
    int closedPort = 0;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    // Set directly, as no dialog is shown for the default address.
    window->tcpPort = static_cast<std::uint32_t>(closedPort);
    clickOpen();
    // The TCP/IP link was tried, never a device named "TCP/IP".
    const QString expected = QString::fromUtf8("L'hôte ne répond pas. Vérifier son adresse: 127.0.0.1.\n"
                                               "aucun serveur n'écoute sur 127.0.0.1:%1")
                                 .arg(closedPort);
    EXPECT_EQ(alerts.texts(), QStringList{expected});
    EXPECT_FALSE((window->serialSource() != nullptr && window->serialSource()->port().IsOpen()));
    EXPECT_EQ(window->linkOpen, 0);
}

TEST_F(ConnectionControlTest, AnEmptyBoxIsReported)
{
    // Clearing both the selection and the edit text leaves neither a list entry nor a typed path
    // to open.
    window->portCombo->setCurrentIndex(-1);
    window->portCombo->setEditText(QString());
    clickOpen();
    EXPECT_EQ(alerts.texts(), QStringList{QString::fromUtf8("Aucun port série sélectionné.")});
    expectClosed();
}

TEST_F(ConnectionControlTest, DeviceHeldByAnotherOpenerIsReported)
{
    link::CSerial holder;
    // The holder keeps the pseudo-terminal open until the test ends, so the window's opening is
    // refused with the listed path in the message.
    ASSERT_EQ(holder.Open(pty.path.c_str()), link::kResultOk);
    clickOpen();
    EXPECT_EQ(alerts.texts(), QStringList{openFailure(listedDevice() + " est utilisé par un autre programme")});
    expectClosed();
}

TEST_F(ConnectionControlTest, ATypedPathOpensExactlyThatDevice)
{
    PtyPair other;
    ASSERT_TRUE(other.ok());
    // Counts are taken before, so later checks stay relative to the descriptors the pairs
    // themselves hold.
    const int before = descriptorsTo(other.path);
    const int listedBefore = descriptorsTo(pty.path);
    typePort(other.path);
    EXPECT_EQ(window->portCombo->currentText().toStdString(), other.path);
    // A typed path counts as a serial device, so the rate box is usable.
    EXPECT_TRUE(window->baudCombo->isEnabled());

    clickOpen();
    ASSERT_TRUE(alerts.shown.empty()) << alerts.texts().join('\n').toStdString();
    ASSERT_EQ(window->linkOpen, 1);
    EXPECT_EQ(descriptorsTo(other.path), before + 1) << "the typed device is the one opened";
    EXPECT_EQ(descriptorsTo(pty.path), listedBefore) << "the listed device is left alone";
    ASSERT_TRUE(other.write("[960A1B2CABCD]\r\n"));
    EXPECT_TRUE(waitUntil([&] { return fieldText(idc::Frame) == "[960A1B2CABCD]"; }));

    clickOpen();
    expectClosed();
    // Closing gives back the one descriptor the opening took.
    EXPECT_EQ(descriptorsTo(other.path), before);
}

TEST_F(ConnectionControlTest, ATypedPathThatIsNoSerialDeviceSaysWhy)
{
    const std::string file = dir.file("notes.txt");
    writeBytes(file, "not a device\n");
    const struct {
        std::string path;
        std::string cause;
    } cases[] = {
        {file, file + " n'est pas un port série"},
        {dir.path(), dir.path() + " n'est pas un port série"},
        {dir.file("ttyUSB7"), dir.file("ttyUSB7") + " introuvable"},
        {"TCP/IP ", "TCP/IP  introuvable"},  // only "TCP/IP" itself means the TCP/IP link
    };
    // The alerts are cleared for each case so each check sees only its own alert, and expectClosed
    // confirms that no failure leaves anything open.
    for (const auto& c : cases) {
        alerts.shown.clear();
        typePort(c.path);
        clickOpen();
        EXPECT_EQ(alerts.texts(), QStringList{openFailure(c.cause)}) << c.path;
        expectClosed();
    }
}

TEST_F(ConnectionControlTest, AListDroppedDownShowsDevicesAddedSinceAndKeepsTheText)
{
    PtyPair added;
    ASSERT_TRUE(added.ok());
    typePort("/dev/typed-by-hand");
    // Added after the list was filled, so the next check finds it missing until the list is
    // dropped down.
    tree.addLinkTo("ttyACM0", added.path);
    const QString addedPath = QString::fromStdString((tree.dev / "ttyACM0").string());
    ASSERT_EQ(window->portCombo->findText(addedPath), -1);

    // Dropping the list down refills it but keeps the hand-typed text in the box.
    window->portCombo->showPopup();
    EXPECT_GE(window->portCombo->findText(addedPath), 0);
    EXPECT_EQ(window->portCombo->currentText(), QStringLiteral("/dev/typed-by-hand"));
    // Wide enough for the whole of every path.
    const QFontMetrics metrics(window->portCombo->view()->font());
    // The popup is measured in its own font, since that is the one it draws the paths with.
    EXPECT_GT(window->portCombo->view()->width(), metrics.horizontalAdvance(addedPath));
    window->portCombo->hidePopup();

    // The new device opens once chosen.
    window->portCombo->setCurrentIndex(window->portCombo->findText(addedPath));
    clickOpen();
    ASSERT_EQ(window->linkOpen, 1);
    // A bracketed frame with no line ending still reaches the Frame field.
    ASSERT_TRUE(added.write("[5A0A1B2CABCD]"));
    EXPECT_TRUE(waitUntil([&] { return fieldText(idc::Frame) == "[5A0A1B2CABCD]"; }));
    // The link is closed while `added` still exists, before the pair is destroyed at the end of
    // the test.
    clickOpen();
}

TEST_F(ConnectionControlTest, AVanishedDeviceIsReportedAndLeavesTheLinkClosed)
{
    clickOpen();
    ASSERT_EQ(window->linkOpen, 1);
    ASSERT_TRUE(pty.write("[960A1B2CABCD]"));
    ASSERT_TRUE(waitUntil([&] { return fieldText(idc::Frame) == "[960A1B2CABCD]"; }));

    // Closing the master hangs up the device. The window then alerts with a header line, the
    // listed path and the cause, and closes the link by itself.
    pty.closeMaster();
    ASSERT_TRUE(waitUntil([&] { return !alerts.shown.empty(); }));
    EXPECT_EQ(alerts.texts(),
              QStringList{QString::fromUtf8("Le port série ne répond plus.\n") + QString::fromStdString(listedDevice()) +
                          QString::fromUtf8(" ne répond plus : périphérique débranché ou ligne raccrochée")});
    expectClosed();
    EXPECT_FALSE((window->serialSource() != nullptr));
}

TEST_F(ConnectionControlTest, ClosingTheWindowShutsAnOpenPortDown)
{
    clickOpen();
    ASSERT_TRUE((window->serialSource() != nullptr && window->serialSource()->port().IsOpen()));
    ASSERT_TRUE(pty.write("[960A1B2CABCD][5A0A1B2CAB]"));
    // The window is destroyed with the port open and frames unread; processEvents lets the queued
    // shutdown work run before the device is probed.
    window.reset();
    processEvents();
    EXPECT_TRUE(deviceIsFree());
}

TEST_F(ConnectionControlTest, ClosingHidesTheWindowFirstAndShutsThePortDownAfterwards)
{
    // Counted before opening, so the equality at the end shows every descriptor the opening made
    // is closed again.
    const int descriptors = openDescriptors();
    clickOpen();
    ASSERT_TRUE((window->serialSource() != nullptr && window->serialSource()->port().IsOpen()));

    // close hides the window at once, but the port stays open until events are processed; the
    // dialog ends as Rejected.
    window->close();
    EXPECT_TRUE(window->isHidden()) << "off the screen before any pause";
    EXPECT_TRUE((window->serialSource() != nullptr && window->serialSource()->port().IsOpen())) << "the shutdown comes afterwards";
    processEvents();
    EXPECT_FALSE((window->serialSource() != nullptr && window->serialSource()->port().IsOpen()));
    EXPECT_EQ(window->result(), QDialog::Rejected);
    EXPECT_TRUE(deviceIsFree());
    EXPECT_EQ(openDescriptors(), descriptors) << "nothing of the port is left open";
}

}  // namespace
}  // namespace varno::testing
