// The port list from a fake sysfs tree.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/port_list.h"
#include "support/pty_pair.h"

namespace varno::link {
namespace {

using testing::FakePortTree;
using testing::TempDir;

// Builds a fake tree with several kinds of entry and checks which ones become list items and in
// what order. The serial devices are sorted by character and not by number, so ttyS10 comes before
// ttyUSB0 and after ttyS0. TCP/IP and MQTT follow them, in that order.
TEST(PortList, RealSerialDevicesAndTcpIpInTheListOrder)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    FakePortTree tree(dir.path());
    tree.addPlain("ttyUSB0");                  // USB adapter
    tree.addPlain("ttyACM0");                  // USB modem class device
    tree.addPlain("rfcomm0");
    tree.addUart("ttyAMA0", "83");
    tree.addUart("ttyS0", "4");                // a 16550A found
    tree.addUart("ttyS10", "4");
    // Both ttyS1 (value "0") and ttyS2 (third argument false) are missing from the expected list,
    // so each of these two conditions excludes a UART entry on its own.
    tree.addUart("ttyS1", "0");                // placeholder: no UART there
    tree.addUart("ttyS2", "4", false);         // no hardware behind it
    // An entry with no node in the dev root is dropped, even though its name passes.
    tree.addWithoutNode("ttyUSB1");            // gone from /dev
    // These names are added like a valid UART, yet none of them appear in the result. The
    // exclusion therefore depends on the name and not on the UART check.
    for (const char* other : {"tty0", "tty1", "console", "ptmx", "ttyprintk", "ttyS"})
        tree.addUart(other, "4");

    const std::string dev = tree.dev.string();
    const std::vector<std::string> expected = {
        dev + "/rfcomm0", dev + "/ttyACM0", dev + "/ttyAMA0", dev + "/ttyS0",
        dev + "/ttyS10",  dev + "/ttyUSB0", "TCP/IP", "MQTT",
    };
    // Every expected path is built from the dev root that is passed in, so the items use that root
    // and not the real /dev.
    EXPECT_EQ(portListItems({tree.sysfs.string(), dev}), expected);
}

TEST(PortList, NoPortAtAllLeavesOnlyTcpIpAndMqtt)
{
    TempDir dir;
    FakePortTree tree(dir.path());
    const std::vector<std::string> networkOnly = {"TCP/IP", "MQTT"};
    // Roots that do not exist give the same two network items as empty roots do, with nothing
    // thrown.
    EXPECT_EQ(portListItems({tree.sysfs.string(), tree.dev.string()}), networkOnly);
    // Not even a sysfs.
    EXPECT_EQ(portListItems({(std::filesystem::path(dir.path()) / "none").string(), (std::filesystem::path(dir.path()) / "none").string()}),
              networkOnly);
}

TEST(PortList, OrderIgnoresCase)
{
    // Each pair must satisfy first < second and never second < first, so the order is strict. '/'
    // sorts before letters, and "COM10" < "COM9" because '1' < '9'. "TCP/IP" < "tcp/ip" shows a
    // case-sensitive tie-break once the names are equal ignoring case, with upper case first.
    const std::pair<const char*, const char*> ordered[] = {
        {"apple", "Banana"},        {"/dev/ttyUSB0", "TCP/IP"}, {"COM1", "com2"},
        {"COM10", "COM9"},          {"ttyacm0", "ttyAMA0"},     {"TCP/IP", "tcp/ip"},
    };
    for (const auto& [first, second] : ordered) {
        EXPECT_TRUE(portListLess(first, second)) << first << " < " << second;
        EXPECT_FALSE(portListLess(second, first)) << second << " < " << first;
    }
    // Equal names are not less than each other, as a strict weak ordering for sorting requires.
    EXPECT_FALSE(portListLess("same", "same"));
}

}  // namespace
}  // namespace varno::link
