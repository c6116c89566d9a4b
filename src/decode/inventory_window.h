#pragma once
// The tag inventory on the operator's screen: a window of its own beside the
// main one, one row per tag, sortable by every column, narrowed by a piece of
// identifier. Frames come by the hundred every second and a warehouse holds
// tens of thousands of tags, while nobody reads a table faster than a few
// times a second: the rows are brought up to the inventory by a timer, at most
// four times a second and only while the window is shown, and each refresh
// touches only the tags that changed since the last one (and those heard
// within ten seconds, whose rate and greying move with time alone). The order
// is kept by merging the moved rows back, never by sorting all of them again.
//
// Threads: the GUI thread only.

#include <QAbstractTableModel>
#include <QBasicTimer>
#include <QColor>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decode/inventory.h"
#include "decode/legend.h"
#include "log/clock.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace varno::decode {

enum InventoryColumn {
    kTagColumn,
    kReaderColumn,
    kFramesColumn,
    kRateColumn,
    kLastP1Column,
    kMinP1Column,
    kMaxP1Column,
    kMeanP1Column,
    kFirstSeenColumn,
    kLastSeenColumn,
    kInventoryColumns
};

class InventoryModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    // Reads `inventory` and takes its changes, and reads the clock (for the
    // rate and the greying); neither is owned, and both outlive the model.
    InventoryModel(Inventory& inventory, const log::Clock& clock, QObject* parent = nullptr);

    // The legend whose colours the identifiers show (not owned; nullptr for none).
    void setLegend(const LegendIds* ids, const LegendColours* colours);

    // Brings the rows up to the inventory and to the clock's time.
    void refresh();
    // Only the tags whose identifier holds `text` (any case); all for "".
    void setIdFilter(const QString& text);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    // The inventory's index of the tag on `row`.
    std::size_t tagIndex(int row) const { return m_rows[static_cast<std::size_t>(row)]; }
    // The row of a tag, or -1 when it is not shown.
    int rowOf(std::string_view tagId) const;
    // Whether the tag on `row` was quiet at the last refresh.
    bool quietRow(int row) const { return m_quiet[tagIndex(row)] != 0; }
    // How many tags the last refresh looked at (changed, or heard within ten
    // seconds): the refresh's cost, whatever the number of rows.
    std::size_t lastRefreshTouched() const { return m_lastTouched; }
    // The identifier of the tag on `row`, as received.
    const std::string& tagIdOn(int row) const { return m_inventory[tagIndex(row)].tagId(); }
    // Tags looked at so far, shown or not, and those not quiet at the last refresh.
    std::size_t knownTags() const { return m_known; }
    std::size_t activeTags() const { return m_active; }

private:
    bool before(std::size_t a, std::size_t b) const;
    bool shown(std::size_t index) const;
    // Puts the rows in `m_order` of `m_sortColumn` again, all of them.
    void sortAll();
    // Takes `moved` (inventory indices) out of the rows and merges them back
    // in their places; the persistent indices follow their tags.
    void mergeBack(std::vector<std::size_t>& moved);
    // Runs `change`, which puts the same rows in another order, as one
    // layout change: the views' persistent indices follow their tags.
    template <typename Change>
    void reorderRows(Change&& change);
    void rebuildRowOf();
    void startAgain();
    QString timeText(log::ClockReading at) const;

    Inventory& m_inventory;
    const log::Clock& m_clock;
    std::uint64_t m_generation = 0;
    std::size_t m_known = 0;              // tags of the inventory already looked at
    std::vector<std::size_t> m_rows;      // inventory indices, in the order shown
    std::vector<int> m_rowOf;             // row of each inventory index, -1 when not shown
    std::vector<std::uint32_t> m_rateFrames;  // framesForRate at the last refresh
    std::vector<std::uint8_t> m_quiet;    // quiet at the last refresh
    std::vector<std::size_t> m_live;      // heard within the rate's reach: they change with time
    std::vector<std::size_t> m_changed;   // scratch
    std::vector<std::uint8_t> m_mark;     // scratch, per inventory index
    std::size_t m_lastTouched = 0;
    std::size_t m_active = 0;
    int m_sortColumn = -1;  // -1: the order the tags were first heard in
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QByteArray m_idFilter;  // upper case
    const LegendIds* m_legendIds = nullptr;
    const LegendColours* m_legendColours = nullptr;
    LegendIds m_legendSeen;
    LegendColours m_coloursSeen{};
};

class InventoryWindow final : public QWidget {
    Q_OBJECT

public:
    // At most this often the rows are brought up to date.
    static constexpr int kRefreshIntervalMs = 250;

    InventoryWindow(Inventory& inventory, const log::Clock& clock, QWidget* parent = nullptr);

    InventoryModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    QLineEdit* idFilter() const { return m_filter; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* resetButton() const { return m_reset; }
    QLabel* summary() const { return m_summary; }

    // Set by the owner: a row double-clicked (its tag's identifier, as
    // received), "Exporter…" and "Réinitialiser" clicked.
    std::function<void(const std::string& tagId)> tagChosen;
    std::function<void()> exportAsked;
    std::function<void()> resetAsked;

    // Brings the table up to date now (the timer's work).
    void refresh();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    InventoryModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QLineEdit* m_filter = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_reset = nullptr;
    QLabel* m_summary = nullptr;
    QBasicTimer m_timer;  // runs while the window is shown
};

}  // namespace varno::decode
