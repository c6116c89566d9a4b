// The port box of the real window, offscreen: a device path too long for it
// shows its end while it is not being edited; the text itself stays whole.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "link/port_combo.h"
#include "support/window_fixture.h"

namespace varno::testing {
namespace {

// The one-character ellipsis that starts a shortened path.
const QChar kEllipsis(0x2026);

class PortBoxTest : public WindowTest {
protected:
    // Gives the window's box its own type so tests can read shownText.
    link::PortComboBox& box() { return *window->portCombo; }
};

TEST_F(PortBoxTest, APathTooLongShowsItsEndAndTheWholePathInTheToolTip)
{
    const QFontMetrics metrics = box().lineEdit()->fontMetrics();
    // Precondition: the box, offscreen, is narrower than "/dev/ttyUSB0" in the edit's font, or
    // there is nothing to shorten.
    ASSERT_GT(metrics.horizontalAdvance(QStringLiteral("/dev/ttyUSB0")), box().lineEdit()->width())
        << "the box is wide enough for the whole path: nothing to shorten";
    QStringList shown;
    for (const QString& device : {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB1")}) {
        box().setEditText(device);
        // Events are processed so the box can update the text it shows after setEditText.
        QApplication::processEvents();
        const QString text = box().shownText();
        EXPECT_TRUE(text.startsWith(kEllipsis)) << text.toStdString();
        // Keeping the end, for example at least "SB0" and "SB1", makes ttyUSB0 and ttyUSB1 look
        // different.
        EXPECT_TRUE(text.endsWith(device.right(3))) << text.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(text), box().lineEdit()->width());
        EXPECT_EQ(box().toolTip(), device);
        EXPECT_EQ(box().currentText(), device) << "the path opened is the whole one";
        shown << text;
    }
    EXPECT_NE(shown[0], shown[1]) << "two devices never look alike";

    // A word of the list that does not fit shows its start.
    box().setEditText(QString::fromUtf8("Fichier\u2026"));
    QApplication::processEvents();
    // Checked only when "Fichier…" does not fit: a list word keeps its start, unlike a path.
    if (metrics.horizontalAdvance(box().currentText()) > box().lineEdit()->width()) {
        EXPECT_TRUE(box().shownText().startsWith(QStringLiteral("Fic"))) << box().shownText().toStdString();
    }

    // What fits is shown as it is.
    box().setEditText(QStringLiteral("TCP/IP"));
    EXPECT_EQ(box().shownText(), QStringLiteral("TCP/IP"));
    EXPECT_EQ(box().toolTip(), QStringLiteral("TCP/IP"));
}

TEST_F(PortBoxTest, TheWholePathIsEditedAndShortenedAgainWhenTheBoxIsLeft)
{
    window->activateWindow();
    box().setEditText(QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0"));
    QApplication::processEvents();
    EXPECT_TRUE(box().shownText().startsWith(kEllipsis));
    EXPECT_TRUE(box().shownText().endsWith(QStringLiteral("port0")));

    box().setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box().hasFocus(); }, 2000)) << "no focus offscreen";
    // With focus, the whole path is shown so that it can be edited.
    EXPECT_EQ(box().shownText(), box().currentText());
    QTest::keyClick(box().lineEdit(), Qt::Key_End);
    QTest::keyClick(box().lineEdit(), Qt::Key_Backspace);
    // End, Backspace and "1" turn port0 into port1 in the full text, not in a shortened one.
    QTest::keyClicks(box().lineEdit(), QStringLiteral("1"));
    EXPECT_EQ(box().currentText(), QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port1"));

    // Moving focus to another field shortens the path again, now showing its new end.
    window->edit(app::idc::Pmin)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !box().hasFocus(); }, 2000));
    EXPECT_TRUE(box().shownText().startsWith(kEllipsis));
    EXPECT_TRUE(box().shownText().endsWith(QStringLiteral("port1")));
}

}  // namespace
}  // namespace varno::testing
