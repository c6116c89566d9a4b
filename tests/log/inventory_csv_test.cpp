// The inventory file: its bytes for a known stream, and how it replaces the
// file of its name on a real file system.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "log/inventory_csv.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace varno::log {
namespace {

using testing::readBytes;
using testing::TempDir;
using testing::TestClock;
using testing::writeBytes;

// Sorted, so the comparisons do not depend on the order in which the directory lists its entries.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(InventoryCsv, OneLinePerTagByIdentifierAfterTheHeader)
{
    TestClock clock;
    decode::Inventory inventory;
    const auto at = [](int second, int ms) { return TestClock::at(2026, 12, 8, 23, 59, second, ms); };
    // The frames are timed on 08/12/2026 from 23:59:58, and the last one exactly at midnight on
    // the next day.
    inventory.addFrame("[960A1B2CABCD]", at(58, 7), false, 0, 0);
    inventory.addFrame("[97000001AB]", at(58, 999), false, 0, 0);
    inventory.addFrame("[780A1B2CABCE]", at(59, 500), false, 0, 0);
    inventory.addFrame("[5A0A;B\"CAB]", at(59, 501), false, 0, 0);  // quoted as in the log
    inventory.addFrame("[5A 3C +1E 0A1B2C]", at(59, 502), false, 0, 0);  // a debug frame: not counted
    inventory.addFrame("[FF0A1BAB]", TestClock::at(2026, 12, 9, 0, 0, 0, 0), false, 0, 0);

    // The header is single-byte Latin-1 (\xE9 is é, \xE8 is è), not UTF-8.
    EXPECT_EQ(kInventoryHeader,
              "ID Tag (hexa);ID Lecteur (hexa);Trames;P1 dernier (d\xE9" "c);P1 min (d\xE9" "c);P1 max (d\xE9"
              "c);P1 moyen (d\xE9" "c);Premi\xE8" "re vue;Derni\xE8" "re vue\r\n");
    // Rows are sorted by raw tag id, and '1' < ';' puts 0A1B2C before 0A;B"C. Tag 0A1B2C has P1
    // 150 then 120, giving last 120, min 120, max 150 and mean 135.0, with the last frame's reader
    // ABCE. The id containing ';' and '"' is quoted, with the quote doubled.
    EXPECT_EQ(inventoryCsv(clock, inventory),
              std::string(kInventoryHeader) +
                  "000001;AB;1;151;151;151;151.0;08/12/2026 23:59:58.999;08/12/2026 23:59:58.999\r\n"
                  "0A1B;AB;1;255;255;255;255.0;09/12/2026 00:00:00.000;09/12/2026 00:00:00.000\r\n"
                  "0A1B2C;ABCE;2;120;120;150;135.0;08/12/2026 23:59:58.007;08/12/2026 23:59:59.500\r\n"
                  "\"0A;B\"\"C\";AB;1;90;90;90;90.0;08/12/2026 23:59:59.501;08/12/2026 23:59:59.501\r\n");

    decode::Inventory none;
    // An empty inventory gives the header alone.
    EXPECT_EQ(inventoryCsv(clock, none), kInventoryHeader);
}

TEST(InventoryCsv, TheFileIsReplacedWholeAndNoTemporaryIsLeft)
{
    TempDir dir;
    const std::string path = dir.file("inventaire.csv");
    // nullopt means success.
    EXPECT_EQ(writeFileAtomically(path, "first\r\n"), std::nullopt);
    EXPECT_EQ(readBytes(path), "first\r\n");
    // A reader that opened the old file keeps reading the old contents whole.
    FILE* reader = std::fopen(path.c_str(), "rb");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(writeFileAtomically(path, "second, longer\r\n"), std::nullopt);
    char old[32] = {};
    // The open reader still gets the old 7 bytes, so the file is replaced by a new one rather than
    // rewritten in place.
    EXPECT_EQ(std::fread(old, 1, sizeof old, reader), 7u);
    std::fclose(reader);
    EXPECT_STREQ(old, "first\r\n");
    EXPECT_EQ(readBytes(path), "second, longer\r\n");
    // Only the target name remains, so no temporary file is left in the folder.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"inventaire.csv"});

    // A file of a relative name goes into the working folder.
    const auto previous = std::filesystem::current_path();
    // The working folder is changed and then restored before the check, so other tests keep their
    // own folder.
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(writeFileAtomically("relative.csv", "x"), std::nullopt);
    std::filesystem::current_path(previous);
    EXPECT_EQ(readBytes(dir.file("relative.csv")), "x");
}

TEST(InventoryCsv, OnlyARegularFileOfTheNameIsReplaced)
{
    TempDir dir;
    const std::string target = dir.file("target.csv");
    // The target, a symlink to it, a FIFO and a folder each take a name that must be refused.
    writeBytes(target, "someone else's\r\n");
    const std::string link = dir.file("link.csv");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string fifo = dir.file("fifo.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("folder.csv");
    std::filesystem::create_directory(folder);

    const struct {
        std::string path;
        const char* why;
    } refused[] = {
        {link, "ce n'est pas un fichier ordinaire"},
        {fifo, "ce n'est pas un fichier ordinaire"},
        {folder, nullptr},
        {dir.file("missing/inventaire.csv"), nullptr},
        {dir.path() + "/", nullptr},
    };
    for (const auto& r : refused) {
        // Every refusal must start with kInventoryFailedText, a newline, the path and " : ". Only
        // the symlink and the FIFO have their reason checked.
        const auto failure = writeFileAtomically(r.path, "new\r\n");
        ASSERT_TRUE(failure.has_value()) << r.path;
        EXPECT_EQ(failure->rfind(std::string(kInventoryFailedText) + "\n" + r.path + " : ", 0), 0u) << *failure;
        if (r.why != nullptr) {
            EXPECT_NE(failure->find(r.why), std::string::npos) << *failure;
        }
    }
    // The symlink's target keeps its bytes, and the link stays a link.
    EXPECT_EQ(readBytes(target), "someone else's\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Only the four entries made above remain, so no refused write leaves a temporary file.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"fifo.csv", "folder.csv", "link.csv", "target.csv"}));
}

}  // namespace
}  // namespace varno::log
