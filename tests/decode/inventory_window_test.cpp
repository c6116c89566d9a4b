// The tag inventory in the real window, offscreen: fed by the frame handler,
// shown by its table, and acting back on the main window's filter.

#include <QAbstractButton>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <random>

#include "decode/inventory_window.h"
#include "log/inventory_csv.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"
#include "support/window_fixture.h"

namespace varno::testing {
namespace {

namespace idc = app::idc;
using decode::InventoryModel;
using decode::InventoryWindow;
using link::FRAME_KIND_DEBUG;
using link::FRAME_KIND_READER;

class InventoryWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        clock.set(2026, 12, 8, 10, 0, 0);
        window->clock = &clock;
    }

    // A frame handled as the hand-over hands it, arrived now by the test's clock.
    void frame(const std::string& text, int kind = FRAME_KIND_READER)
    {
        auto event = std::make_unique<link::FrameEvent>();
        event->text = text;
        event->arrivalTime = clock.nowMillis();
        window->OnFrameEvent(kind, std::move(event));
    }
    void advance(std::int64_t ms)
    {
        const std::int64_t now = decode::millisOf(clock.nowMillis()) + ms;
        const auto seconds = static_cast<std::time_t>(now / 1000);
        std::tm tm{};
        gmtime_r(&seconds, &tm);
        clock.set(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(now % 1000));
    }

    InventoryWindow* open()
    {
        QTest::keyClick(window.get(), Qt::Key_F2);
        processEvents();
        return window->inventoryWindow.get();
    }
    InventoryModel* model() const { return window->inventoryWindow->model(); }
    QString cell(int row, int column) const { return model()->index(row, column).data().toString(); }
    std::vector<std::string> tagColumn() const
    {
        std::vector<std::string> tags;
        for (int row = 0; row < model()->rowCount(); ++row)
            tags.push_back(model()->tagIdOn(row));
        return tags;
    }

    TestClock clock;
};

TEST_F(InventoryWindowTest, F2AndTheContextMenuOpenOneWindowOfItsOwn)
{
    EXPECT_EQ(window->inventoryWindow, nullptr);
    InventoryWindow* tags = open();
    ASSERT_NE(tags, nullptr);
    EXPECT_TRUE(tags->isVisible());
    EXPECT_TRUE(tags->isWindow());
    EXPECT_FALSE(tags->isModal());
    EXPECT_EQ(tags->windowTitle(), QStringLiteral("VARNO - Tags"));
    tags->close();
    EXPECT_FALSE(tags->isVisible());

    // The context menu's entry shows the same window again.
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* entry = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->text().startsWith(QString::fromUtf8("Tags…")))
                entry = a;
        }
        ASSERT_NE(entry, nullptr);
        entry->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), window->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(window.get(), &event);
    processEvents();
    EXPECT_EQ(window->inventoryWindow.get(), tags);
    EXPECT_TRUE(tags->isVisible());

    // Captions in French.
    EXPECT_EQ(tags->exportButton()->text(), QString::fromUtf8("Exporter…"));
    EXPECT_EQ(tags->resetButton()->text(), QString::fromUtf8("Réinitialiser"));
    QStringList captions;
    for (int c = 0; c < decode::kInventoryColumns; ++c)
        captions << model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(captions.join('|'), QString::fromUtf8("ID Tag|Lecteur|Trames|Trames/s|P1|P1 min|P1 max|P1 moyen|"
                                                    "Première vue|Dernière vue"));
    // Every column whole at the window's first size, its caption unclipped.
    QTableView* table = tags->table();
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
    for (int c = 0; c < decode::kInventoryColumns; ++c)
        EXPECT_GT(table->columnWidth(c), table->fontMetrics().horizontalAdvance(captions[c])) << c;
}

TEST_F(InventoryWindowTest, TheTableShowsEveryTagOfTheStreamAfterTheFilter)
{
    open();
    // 300 tags, three frames each, from two readers; debug frames and a
    // frame of another length count for nothing.
    char text[16];
    for (int round = 0; round < 3; ++round) {
        for (int tag = 0; tag < 300; ++tag) {
            std::snprintf(text, sizeof text, "%02X%06X%s", 0x80 + round * 16, tag, round == 2 ? "BEEF" : "ABCD");
            frame(text);
            advance(1);
        }
    }
    frame("5A 3C +1E 000001", FRAME_KIND_DEBUG);
    frame("5A000001ABC");
    // Nothing shown before the refresh: the table follows its timer, not the frames.
    EXPECT_EQ(model()->rowCount(), 0);
    window->inventoryWindow->refresh();
    ASSERT_EQ(model()->rowCount(), 300);
    const int row = model()->rowOf("00012B");
    ASSERT_GE(row, 0);
    QStringList shown;
    for (int c = 0; c < decode::kInventoryColumns; ++c)
        shown << cell(row, c);
    // The last tag of each round: at 10:00:00.299, .599 and .899.
    EXPECT_EQ(shown.join('|'), QStringLiteral("00012B|BEEF|3|0.0|160|128|160|144.0|10:00:00|10:00:00"));
    EXPECT_EQ(model()->index(row, decode::kFirstSeenColumn).data(Qt::ToolTipRole).toString(),
              QStringLiteral("08/12/2026 10:00:00.299"));
    EXPECT_EQ(model()->index(row, decode::kLastSeenColumn).data(Qt::ToolTipRole).toString(),
              QStringLiteral("08/12/2026 10:00:00.899"));

    // The filter on: only the tags within its bounds are counted.
    window->filterLow = 0x10;
    window->filterHigh = 0x1F;
    window->button(idc::FilterOn)->setChecked(true);
    frame("FF000010ABCD");
    frame("FF000020ABCD");
    window->inventoryWindow->refresh();
    EXPECT_EQ(cell(model()->rowOf("000010"), decode::kFramesColumn), QStringLiteral("4"));
    EXPECT_EQ(cell(model()->rowOf("000020"), decode::kFramesColumn), QStringLiteral("3"));

    // Raw text mode decodes nothing on screen; the inventory still counts.
    window->rawTextButton->setChecked(true);
    frame("FF000011ABCD");
    frame("FF000021ABCD");
    window->inventoryWindow->refresh();
    EXPECT_EQ(cell(model()->rowOf("000011"), decode::kFramesColumn), QStringLiteral("4"));
    EXPECT_EQ(cell(model()->rowOf("000021"), decode::kFramesColumn), QStringLiteral("3"));

    // The summary at a glance.
    EXPECT_TRUE(window->inventoryWindow->summary()->text().startsWith(QStringLiteral("300 tags")))
        << window->inventoryWindow->summary()->text().toStdString();
}

TEST_F(InventoryWindowTest, RowsStayInTheOrderOfTheSortedColumnWhileFramesCome)
{
    open();
    QTableView* table = window->inventoryWindow->table();
    std::mt19937 random(7);
    char text[16];
    // The order a full sort gives, by the model's own figures.
    auto expected = [&](int column, Qt::SortOrder order) {
        std::vector<std::string> tags = tagColumn();
        const auto key = [&](const std::string& tag) {
            const int row = model()->rowOf(tag);
            const QVariant v = model()->index(row, column).data();
            if (column == decode::kTagColumn || column == decode::kReaderColumn)
                return QVariant(v.toString());
            if (column == decode::kFirstSeenColumn || column == decode::kLastSeenColumn) {
                const decode::TagRecord& r = window->inventory[window->inventory.find(tag)];
                return QVariant(static_cast<qlonglong>(
                    decode::millisOf(column == decode::kFirstSeenColumn ? r.firstSeen() : r.lastSeen())));
            }
            return QVariant(v.toDouble());
        };
        std::sort(tags.begin(), tags.end(), [&](const std::string& a, const std::string& b) {
            const int c = QVariant::compare(key(a), key(b)) == QPartialOrdering::Less      ? -1
                          : QVariant::compare(key(a), key(b)) == QPartialOrdering::Greater ? 1
                                                                                          : 0;
            const int k = c != 0 ? c : (a < b ? -1 : (b < a ? 1 : 0));
            return order == Qt::AscendingOrder ? k < 0 : k > 0;
        });
        return tags;
    };
    for (int column = 0; column < decode::kInventoryColumns; ++column) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            SCOPED_TRACE(::testing::Message() << "column " << column << (order == Qt::AscendingOrder ? " up" : " down"));
            table->sortByColumn(column, order);
            for (int refresh = 0; refresh < 6; ++refresh) {
                // New tags, known tags with new figures, and time going by:
                // some rates climb, others fall silent.
                for (int i = 0; i < 60; ++i) {
                    const unsigned tag = random() % (40 + 30 * static_cast<unsigned>(refresh));
                    std::snprintf(text, sizeof text, "%02X%06X%02X", 0x70 + static_cast<unsigned>(random() % 80), tag,
                                  static_cast<unsigned>(random() % 4));
                    frame(text);
                    advance(static_cast<std::int64_t>(random() % 150));
                }
                advance(static_cast<std::int64_t>(random() % 4000));
                window->inventoryWindow->refresh();
                ASSERT_EQ(tagColumn(), expected(column, order)) << "after refresh " << refresh;
            }
        }
    }
}

TEST_F(InventoryWindowTest, TheSelectedTagKeepsItsSelectionWhenItsRowMoves)
{
    open();
    QTableView* table = window->inventoryWindow->table();
    for (const char* text : {"80000001AB", "80000002AB", "80000003AB"})
        frame(text);
    table->sortByColumn(decode::kFramesColumn, Qt::DescendingOrder);
    window->inventoryWindow->refresh();
    table->selectRow(model()->rowOf("000003"));
    frame("80000003AB");
    window->inventoryWindow->refresh();
    EXPECT_EQ(model()->rowOf("000003"), 0);
    const QModelIndexList selected = table->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(model()->tagIdOn(selected[0].row()), "000003");
}

TEST_F(InventoryWindowTest, QuietTagsAreGreyedAndTheirRateFalls)
{
    open();
    // Tag 1 five times a second for 12 s; tag 2 once, 2 s in.
    for (int i = 0; i < 60; ++i) {
        frame("80000001AB");
        if (i == 10)
            frame("80000002AB");
        advance(200);
    }
    window->inventoryWindow->refresh();  // at 10:00:12.000
    const auto grey = [&](const char* tag) {
        return model()->index(model()->rowOf(tag), 0).data(Qt::ForegroundRole).isValid();
    };
    EXPECT_FALSE(grey("000001"));
    EXPECT_TRUE(grey("000002"));  // heard at 10:00:02.000, 10 s ago
    EXPECT_EQ(cell(model()->rowOf("000001"), decode::kRateColumn), QStringLiteral("5.0"));
    EXPECT_EQ(cell(model()->rowOf("000002"), decode::kRateColumn), QStringLiteral("0.1"));
    EXPECT_TRUE(window->inventoryWindow->summary()->text().contains(QStringLiteral("2 tags, 1 entendu depuis 10 s")));

    advance(9799);  // 10:00:21.799: 10 s less 1 ms after tag 1's last frame
    window->inventoryWindow->refresh();
    EXPECT_FALSE(grey("000001"));
    EXPECT_EQ(cell(model()->rowOf("000001"), decode::kRateColumn), QStringLiteral("0.5"));  // 11 s to 20 s
    advance(1);
    window->inventoryWindow->refresh();
    EXPECT_TRUE(grey("000001"));
    advance(10000);
    window->inventoryWindow->refresh();
    EXPECT_EQ(cell(model()->rowOf("000001"), decode::kRateColumn), QStringLiteral("0.0"));
    EXPECT_EQ(cell(model()->rowOf("000002"), decode::kRateColumn), QStringLiteral("0.0"));
    // Nothing left that time alone changes: a refresh looks at no tag.
    window->inventoryWindow->refresh();
    EXPECT_EQ(model()->lastRefreshTouched(), 0u);

    // Heard again: no longer grey.
    frame("80000002AB");
    window->inventoryWindow->refresh();
    EXPECT_FALSE(grey("000002"));
}

TEST_F(InventoryWindowTest, ATagWithALegendSlotShowsItsColour)
{
    open();
    frame("96000001AB");  // within the limits: the first slot, yellow
    frame("FF000002AB");  // above Pmax: not plotted, no slot
    window->inventoryWindow->refresh();
    const auto swatch = [&](const char* tag) { return model()->index(model()->rowOf(tag), 0).data(Qt::DecorationRole); };
    EXPECT_EQ(swatch("000001").value<QColor>(), QColor(255, 255, 0));
    EXPECT_FALSE(swatch("000002").isValid());

    window->ResetLegend();
    window->inventoryWindow->refresh();
    EXPECT_FALSE(swatch("000001").isValid());
}

TEST_F(InventoryWindowTest, TheTextBoxNarrowsTheRowsByIdentifier)
{
    InventoryWindow* tags = open();
    for (const char* text : {"800A1B2CAB", "80001B00AB", "80FFFFFFAB", "800a1bAB"})
        frame(text);
    tags->refresh();
    const struct {
        const char* typed;
        std::vector<std::string> rows;
    } cases[] = {
        {"1b", {"001B00", "0A1B2C", "0a1b"}},  // either case
        {"0A1B", {"0A1B2C", "0a1b"}},
        {"FFF", {"FFFFFF"}},
        {"xyz", {}},
        {"", {"001B00", "0A1B2C", "0a1b", "FFFFFF"}},  // byte order
    };
    for (const auto& c : cases) {
        QTest::keySequence(tags->idFilter(), QKeySequence::SelectAll);
        tags->idFilter()->clear();
        QTest::keyClicks(tags->idFilter(), QString::fromLatin1(c.typed));
        EXPECT_EQ(tagColumn(), c.rows) << c.typed;
    }
    // A tag heard while narrowed shows up only if it matches.
    QTest::keyClicks(tags->idFilter(), QStringLiteral("1B"));
    frame("80001B01AB");
    frame("80002222AB");
    tags->refresh();
    EXPECT_EQ(tagColumn(), (std::vector<std::string>{"001B00", "001B01", "0A1B2C", "0a1b"}));
    EXPECT_TRUE(tags->summary()->text().contains(QString::fromUtf8("4 affichés"))) << tags->summary()->text().toStdString();
}

TEST_F(InventoryWindowTest, ADoubleClickFiltersOnThatTagAsTheOperatorWould)
{
    InventoryWindow* tags = open();
    for (const char* text : {"800A1BAB", "80000005AB", "80G00001AB"})
        frame(text);
    tags->refresh();
    // "Lo" above the chosen tag: set together, neither bound is refused.
    window->edit(idc::FilterLow)->setText(QStringLiteral("FFFFF0"));
    window->OnLowLeft();
    ASSERT_EQ(window->filterLow, 0xFFFFF0u);

    const auto doubleClick = [&](const char* tag) {
        const QRect cell = tags->table()->visualRect(model()->index(model()->rowOf(tag), 2));
        // What a double click brings: a click, then the second press as a
        // double click, and its release.
        QTest::mouseClick(tags->table()->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(tags->table()->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseRelease(tags->table()->viewport(), Qt::LeftButton, {}, cell.center());
        processEvents();
    };
    doubleClick("0A1B");
    EXPECT_EQ(window->edit(idc::FilterLow)->text(), QStringLiteral("000A1B"));
    EXPECT_EQ(window->edit(idc::FilterHigh)->text(), QStringLiteral("000A1B"));
    EXPECT_EQ(window->filterLow, 0xA1Bu);
    EXPECT_EQ(window->filterHigh, 0xA1Bu);
    EXPECT_TRUE(window->button(idc::FilterOn)->isChecked());
    EXPECT_TRUE(alerts.shown.empty());

    // Applied from the next frame on, like every filter.
    frame("90000005AB");
    EXPECT_NE(fieldText(idc::Id), "000005");
    frame("910A1BAB");
    EXPECT_EQ(fieldText(idc::Id), "0A1B");
    EXPECT_EQ(window->inventory[window->inventory.find("000005")].frames(), 1u);

    // An identifier no filter can name is refused with the filter's own message.
    doubleClick("G00001");
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_TRUE(alerts.shown[0].text.startsWith(QStringLiteral("Valeur de l'identifiant interdite.")));
    EXPECT_EQ(window->filterLow, 0xA1Bu);
}

TEST_F(InventoryWindowTest, ExportWritesTheInventoryFileAndResetEmptiesIt)
{
    InventoryWindow* tags = open();
    for (const char* text : {"960A1B2CABCD", "780A1B2CABCD", "5A000001AB"}) {
        frame(text);
        advance(1500);
    }
    TempDir dir;
    const std::string path = dir.file("tags.csv");
    ASSERT_TRUE(window->ExportInventory(QString::fromStdString(path)));
    EXPECT_EQ(readBytes(path), std::string(log::kInventoryHeader) +
                                   "000001;AB;1;90;90;90;90.0;08/12/2026 10:00:03.000;08/12/2026 10:00:03.000\r\n"
                                   "0A1B2C;ABCD;2;120;120;150;135.0;08/12/2026 10:00:00.000;08/12/2026 10:00:01.500\r\n");

    // A folder that is not there: said, and nothing written.
    EXPECT_FALSE(window->ExportInventory(QString::fromStdString(dir.file("missing/tags.csv"))));
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_TRUE(alerts.shown[0].text.startsWith(QString::fromUtf8("Impossible d'écrire l'inventaire\n")));

    // "Exporter…" asks where, starting in the log folder; accepted, it writes there.
    window->workingDirectory = dir.path();
    const std::string offered = dir.path() + "/VARNO_tags_08122026_10h00m04.csv";
    QString asked;
    QTimer::singleShot(50, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        asked = dialog->selectedFiles().value(0);
        static_cast<QDialog*>(dialog)->accept();
    });
    tags->exportButton()->click();
    processEvents();
    EXPECT_EQ(asked.toStdString(), offered);
    EXPECT_EQ(readBytes(offered), readBytes(path));

    tags->resetButton()->click();
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_TRUE(window->inventory.empty());
    frame("5A000001AB");
    tags->refresh();
    EXPECT_EQ(model()->rowCount(), 1);
    EXPECT_EQ(cell(0, decode::kFramesColumn), QStringLiteral("1"));
}

TEST_F(InventoryWindowTest, TheTableIsRefreshedAtMostFourTimesASecondWhateverTheFrameRate)
{
    InventoryWindow* tags = open();
    // Every refresh that finds new frames tells the rows' figures once.
    int refreshes = 0;
    QObject::connect(model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                         if (roles.isEmpty())
                             ++refreshes;
                     });
    // Frames as fast as they can be handled, for a second and a half of real time.
    QElapsedTimer elapsed;
    elapsed.start();
    int sent = 0;
    char text[16];
    while (elapsed.elapsed() < 1500) {
        std::snprintf(text, sizeof text, "80%06XAB", sent++ % 40);
        frame(text);
        processEvents();
    }
    const double seconds = static_cast<double>(elapsed.elapsed()) / 1000.0;
    EXPECT_GT(sent, 1000);
    EXPECT_GE(refreshes, 2);
    // Four a second, and a tolerance for the timer's first tick and a late one.
    EXPECT_LE(refreshes, static_cast<int>(4 * seconds) + 2) << refreshes << " in " << seconds << " s";
    // Closed, it is not refreshed at all.
    tags->close();
    const int before = refreshes;
    elapsed.restart();
    while (elapsed.elapsed() < 600) {
        frame("80000001AB");
        processEvents();
    }
    EXPECT_EQ(refreshes, before);
}

}  // namespace
}  // namespace varno::testing
