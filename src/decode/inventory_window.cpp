/*
 * Shows the tag inventory as a sortable, filterable table in a window of its own, and keeps that
 * table in step with the inventory by small, incremental updates. InventoryModel keeps m_rows, the
 * inventory indices in the order shown, and m_rowOf, which maps each index back to its row or to
 * -1. It also caches each tag's rate count and quiet flag from the last refresh, and data() and
 * before() read those caches. Each refresh takes the inventory's changed tags and adds the lately
 * heard ones. It recomputes their cached figures, appends new tags as rows, merges the rows whose
 * sort key may have moved back into place, and repaints one span of rows. InventoryWindow builds
 * the filter field, summary, table and buttons around the model, runs refresh on a timer while it
 * is shown, and hands double-clicks and button clicks to the owner's callbacks.
 */
#include "decode/inventory_window.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "decode/tag_filter_rules.h"
#include "log/inventory_csv.h"
#include "ui/qt_text.h"

namespace varno::decode {

namespace {

// Reads the low byte as red, the next as green and the third as blue, ignoring the top byte:
// 0x00FF8040 gives red 0x40, green 0x80, blue 0xFF.
QColor fromColorref(std::uint32_t c)
{
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// -1, 0 or 1.
template <class T>
int compare(const T& a, const T& b)
{
    // Needs only operator<, so it serves strings and numbers alike, at the cost of up to two
    // comparisons.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The sign is written apart because integer division drops it for values under one: -5 gives 0 and
// 5 on the magnitude, so "-0.5", and 37 gives "3.7".
QString tenthsText(std::int64_t tenths)
{
    const QString sign = tenths < 0 ? QStringLiteral("-") : QString();
    const std::int64_t magnitude = tenths < 0 ? -tenths : tenths;
    return sign + QString::number(magnitude / 10) + QLatin1Char('.') + QString::number(magnitude % 10);
}

struct ColumnText {
    const char* caption;
    const char* tip;
};

// Indexed by InventoryColumn, so the entries must stay in the enum's order; headerData reads
// captions and tips from here by section.
const ColumnText kColumns[kInventoryColumns] = {
    {"ID Tag", "Identifiant du tag, tel que reçu"},
    {"Lecteur", "Identifiant du lecteur de sa dernière trame"},
    {"Trames", "Trames reçues du tag"},
    {"Trames/s", "Trames par seconde sur les 10 dernières secondes"},
    {"P1", "P1 de sa dernière trame"},
    {"P1 min", "Plus petit P1 reçu"},
    {"P1 max", "Plus grand P1 reçu"},
    {"P1 moyen", "Moyenne des P1 reçus"},
    {"Première vue", "Arrivée de sa première trame"},
    {"Dernière vue", "Arrivée de sa dernière trame"},
};

// Draws a cell's text straight, on one line: the table repaints its rows up
// to four times a second while frames come, and the style's item painting
// (wrapping, elision, focus frames) costs several times more for the same
// numbers. The selection, the greying and the legend's swatch as the style
// would show them.
class PlainCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints in a fixed order, because each layer covers the one before it: first the selection
    // background, then the swatch when the model gives a DecorationRole colour, then the text.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        // The highlight colours follow whether the window has focus, as the style's own painting
        // would.
        const QPalette::ColorGroup group = (option.state & QStyle::State_Active) != 0 ? QPalette::Active
                                                                                       : QPalette::Inactive;
        if (selected)
            painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        QRect text = option.rect.adjusted(kMargin, 0, -kMargin, 0);
        if (const QVariant swatch = index.data(Qt::DecorationRole); swatch.canConvert<QColor>()) {
            // The square keeps at least two pixels free above and below: with a 16-pixel
            // decoration and an 18-pixel row, the side is 14.
            const int side = std::min(option.decorationSize.height(), option.rect.height() - 4);
            const QRect box(text.left(), option.rect.top() + (option.rect.height() - side) / 2, side, side);
            painter->fillRect(box, swatch.value<QColor>());
            text.setLeft(box.right() + 1 + kMargin);
        }
        QColor colour = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        // A quiet row's grey gives way to the highlighted-text colour when selected, so the
        // selected row stays readable.
        if (const QVariant grey = index.data(Qt::ForegroundRole); grey.canConvert<QColor>() && !selected)
            colour = grey.value<QColor>();
        painter->setPen(colour);
        const auto align = index.data(Qt::TextAlignmentRole).value<Qt::Alignment>();
        painter->drawText(text, static_cast<int>(align | Qt::TextSingleLine), index.data(Qt::DisplayRole).toString());
    }

private:
    static constexpr int kMargin = 4;
};

}  // namespace

// ---- InventoryModel ----

InventoryModel::InventoryModel(Inventory& inventory, const log::Clock& clock, QObject* parent)
    : QAbstractTableModel(parent), m_inventory(inventory), m_clock(clock), m_generation(inventory.generation())
{
}

// Keeps the pointers, not copies; refresh compares what they point at with its own copies to
// notice a change.
void InventoryModel::setLegend(const LegendIds* ids, const LegendColours* colours)
{
    m_legendIds = ids;
    m_legendColours = colours;
}

int InventoryModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int InventoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kInventoryColumns;
}

int InventoryModel::rowOf(std::string_view tagId) const
{
    const std::size_t index = m_inventory.find(tagId);
    // A tag added since the last refresh lies beyond m_rowOf, so it counts as not shown until a
    // refresh takes it in.
    return index == Inventory::npos || index >= m_rowOf.size() ? -1 : m_rowOf[index];
}

QString InventoryModel::timeText(log::ClockReading at) const
{
    return QString::fromStdString(log::formatLocalTime(m_clock, at.seconds, "%H:%M:%S"));
}

// Records are read live, but the rate and the greying come from the caches filled by the last
// refresh.
QVariant InventoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kInventoryColumns)
        return {};
    const std::size_t tag = tagIndex(index.row());
    const TagRecord& record = m_inventory[tag];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case kTagColumn: return ui::fromCp1252(record.tagId());
        case kReaderColumn: return ui::fromCp1252(record.readerId());
        case kFramesColumn: return QString::number(record.frames());
        // The cached count over the rate's ten seconds, read as tenths of a frame per second: 37
        // frames shows as 3.7.
        case kRateColumn: return tenthsText(static_cast<std::int64_t>(m_rateFrames[tag]));
        case kLastP1Column: return QString::number(record.lastP1());
        case kMinP1Column: return QString::number(record.minP1());
        case kMaxP1Column: return QString::number(record.maxP1());
        case kMeanP1Column: return tenthsText(record.meanP1Tenths());
        case kFirstSeenColumn: return timeText(record.firstSeen());
        case kLastSeenColumn: return timeText(record.lastSeen());
        default: return {};
        }
    case Qt::ToolTipRole:
        // The cells show only the time of day; the tooltip gives the full reading through
        // log::inventoryTime.
        if (column == kFirstSeenColumn || column == kLastSeenColumn) {
            const log::ClockReading at = column == kFirstSeenColumn ? record.firstSeen() : record.lastSeen();
            return QString::fromStdString(log::inventoryTime(m_clock, at));
        }
        return {};
    case Qt::DecorationRole:
        // The colour of a slot the chart's legend names; the last slot's
        // grey is every other tag's too, and tells nothing.
        if (column == kTagColumn && m_legendIds != nullptr && m_legendColours != nullptr) {
            const int slot = FindLegendSlot(*m_legendIds, record.tagId());
            // A negative slot means the identifier is not in the legend, so no swatch is drawn.
            if (slot >= 0 && slot < kNoSlotColourIndex)
                return fromColorref((*m_legendColours)[static_cast<std::size_t>(slot)]);
        }
        return {};
    case Qt::ForegroundRole:
        // The flag is the one cached at the last refresh, so a tag turns grey only when a refresh
        // reaches it.
        if (m_quiet[tag] != 0)
            return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
        return {};
    case Qt::TextAlignmentRole:
        if (column == kTagColumn || column == kReaderColumn)
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant InventoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and out-of-range sections fall back to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= kInventoryColumns)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(kColumns[section].caption);
    if (role == Qt::ToolTipRole)
        return QString::fromUtf8(kColumns[section].tip);
    return {};
}

// Strict ordering for the sorts and the merge. Sorting by frames descending, two tags at 5 frames
// are ordered by identifier, and the tie-break is flipped too, so "0B" comes before "0A". Only
// identical identifiers fall back to the inventory index, and that index tie-break is always
// ascending. With no sort column, the index order ignores m_sortOrder.
bool InventoryModel::before(std::size_t a, std::size_t b) const
{
    const TagRecord& x = m_inventory[a];
    const TagRecord& y = m_inventory[b];
    int order = 0;
    switch (m_sortColumn) {
    case kTagColumn: order = 0; break;  // the tie-break below
    case kReaderColumn: order = compare(x.readerId(), y.readerId()); break;
    case kFramesColumn: order = compare(x.frames(), y.frames()); break;
    case kRateColumn: order = compare(m_rateFrames[a], m_rateFrames[b]); break;
    case kLastP1Column: order = compare(x.lastP1(), y.lastP1()); break;
    case kMinP1Column: order = compare(x.minP1(), y.minP1()); break;
    case kMaxP1Column: order = compare(x.maxP1(), y.maxP1()); break;
    case kMeanP1Column: order = compare(x.meanP1Tenths(), y.meanP1Tenths()); break;
    // Compared to the millisecond, since the cells show whole seconds only.
    case kFirstSeenColumn: order = compare(millisOf(x.firstSeen()), millisOf(y.firstSeen())); break;
    case kLastSeenColumn: order = compare(millisOf(x.lastSeen()), millisOf(y.lastSeen())); break;
    default: return a < b;  // the order they were first heard in
    }
    // Equal keys by identifier: one order, whatever the rows' history.
    if (order == 0)
        order = compare(x.tagId(), y.tagId());
    if (m_sortOrder == Qt::DescendingOrder)
        order = -order;
    // Ordering two different tags never yields equality, so std::sort and std::lower_bound always
    // find the same place for a row.
    return order != 0 ? order < 0 : a < b;
}

bool InventoryModel::shown(std::size_t index) const
{
    if (m_idFilter.isEmpty())
        return true;
    // m_idFilter is upper-cased already in setIdFilter, so only the identifier needs converting
    // for a case-blind substring match.
    const std::string upper = toUpperAscii(m_inventory[index].tagId());
    return std::string_view(upper).find(std::string_view(m_idFilter.constData(), m_idFilter.size())) !=
           std::string_view::npos;
}

// Keeps m_rowOf at its size; refresh must have grown it to cover every index in m_rows.
void InventoryModel::rebuildRowOf()
{
    std::fill(m_rowOf.begin(), m_rowOf.end(), -1);
    for (std::size_t row = 0; row < m_rows.size(); ++row)
        m_rowOf[m_rows[row]] = static_cast<int>(row);
}

// Runs when the inventory's generation moves. The cached indices may then name other tags or none,
// so everything is dropped in one reset, and m_known = 0 lets the refresh take every tag as new.
void InventoryModel::startAgain()
{
    beginResetModel();
    m_generation = m_inventory.generation();
    m_known = 0;
    m_rows.clear();
    m_rowOf.clear();
    m_rateFrames.clear();
    m_quiet.clear();
    m_live.clear();
    m_mark.clear();
    m_active = 0;
    endResetModel();
}

void InventoryModel::sort(int column, Qt::SortOrder order)
{
    // Any column outside the table, such as the -1 a view sends when it clears its sort indicator,
    // means first-heard order.
    m_sortColumn = column >= 0 && column < kInventoryColumns ? column : -1;
    m_sortOrder = order;
    sortAll();
}

template <typename Change>
void InventoryModel::reorderRows(Change&& change)
{
    // Each persistent index's tag is recorded before the change, and m_rowOf gives its new row
    // after. The change keeps the same set of rows, so every recorded tag still has a row.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList persistent = persistentIndexList();
    std::vector<std::size_t> tags;
    tags.reserve(static_cast<std::size_t>(persistent.size()));
    for (const QModelIndex& i : persistent)
        tags.push_back(tagIndex(i.row()));
    change();
    rebuildRowOf();
    QModelIndexList now;
    now.reserve(persistent.size());
    for (qsizetype i = 0; i < persistent.size(); ++i)
        now.push_back(index(m_rowOf[tags[static_cast<std::size_t>(i)]], persistent[i].column()));
    changePersistentIndexList(persistent, now);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void InventoryModel::sortAll()
{
    // A full sort, used only when the sort column or order changes; refresh uses mergeBack.
    reorderRows([this] {
        std::sort(m_rows.begin(), m_rows.end(), [this](std::size_t a, std::size_t b) { return before(a, b); });
    });
}

void InventoryModel::mergeBack(std::vector<std::size_t>& moved)
{
    // Assumes the rows other than `moved` are already in before() order. Moved rows are marked,
    // erased in one pass and unmarked again, because refresh expects every mark to be zero. For
    // example, rows [A,C,E] with moved [D,B] become [B,D], then [A,B,C,D,E].
    reorderRows([this, &moved] {
        for (const std::size_t tag : moved)
            m_mark[tag] = 1;
        std::erase_if(m_rows, [this](std::size_t tag) { return m_mark[tag] != 0; });
        for (const std::size_t tag : moved)
            m_mark[tag] = 0;
        // Each moved row's place among the others by a binary search, then one
        // copy: a few comparisons per moved row, none for the rows that stay
        // (each comparison reads two tags' records, far apart in memory).
        const auto less = [this](std::size_t a, std::size_t b) { return before(a, b); };
        std::sort(moved.begin(), moved.end(), less);
        std::vector<std::size_t> merged;
        merged.reserve(m_rows.size() + moved.size());
        auto from = m_rows.begin();
        for (const std::size_t tag : moved) {
            // The search starts at the previous place, since the moved rows are sorted: each
            // search covers only what is left.
            const auto place = std::lower_bound(from, m_rows.end(), tag, less);
            merged.insert(merged.end(), from, place);
            merged.push_back(tag);
            from = place;
        }
        merged.insert(merged.end(), from, m_rows.end());
        m_rows.swap(merged);
    });
}

void InventoryModel::setIdFilter(const QString& text)
{
    // Converted the way identifiers are stored, then upper-cased, so shown() compares bytes with
    // bytes.
    const QByteArray filter = QByteArray::fromStdString(toUpperAscii(ui::toCp1252(text)));
    // An unchanged filter, such as a case change only, skips the reset, so the view keeps its
    // selection and scroll position.
    if (filter == m_idFilter)
        return;
    beginResetModel();
    m_idFilter = filter;
    m_rows.clear();
    // Only tags a refresh has already taken in; the rest arrive at the next refresh as new rows,
    // where m_rowOf has room for them.
    for (std::size_t tag = 0; tag < m_known; ++tag) {
        if (shown(tag))
            m_rows.push_back(tag);
    }
    std::sort(m_rows.begin(), m_rows.end(), [this](std::size_t a, std::size_t b) { return before(a, b); });
    rebuildRowOf();
    endResetModel();
}

void InventoryModel::refresh()
{
    // Checked first, so nothing below reads indices from a cleared inventory.
    if (m_inventory.generation() != m_generation)
        startAgain();
    const log::ClockReading now = m_clock.nowMillis();
    m_inventory.takeChanged(m_changed);
    const std::size_t size = m_inventory.size();
    // The per-index vectors only grow here, filled with "not shown", zero and unmarked; only
    // startAgain empties them.
    if (m_rowOf.size() < size) {
        m_rowOf.resize(size, -1);
        m_rateFrames.resize(size, 0);
        m_quiet.resize(size, 0);
        m_mark.resize(size, 0);
    }

    // What changed, and what was heard lately: its rate and greying move
    // with time alone. Nothing else needs a look.
    std::vector<std::size_t>& touched = m_changed;
    const std::size_t changed = touched.size();  // the first ones of `touched`
    // Marks keep a live tag that also changed from being added to `touched` twice; each mark is
    // cleared again in the loop below.
    for (const std::size_t tag : touched)
        m_mark[tag] = 1;
    for (const std::size_t tag : m_live) {
        if (m_mark[tag] == 0)
            touched.push_back(tag);
    }
    m_lastTouched = touched.size();
    m_live.clear();
    m_active = 0;  // a tag left out is quiet: it was, and nothing came since
    for (const std::size_t tag : touched) {
        m_mark[tag] = 0;
        const TagRecord& record = m_inventory[tag];
        m_rateFrames[tag] = static_cast<std::uint32_t>(record.framesForRate(now));
        m_quiet[tag] = record.quiet(now) ? 1 : 0;
        m_active += m_quiet[tag] == 0 ? 1 : 0;
        // A tag stays live until it is quiet and its rate count is zero; after that it is looked
        // at again only when it changes.
        if (m_quiet[tag] == 0 || m_rateFrames[tag] > 0)
            m_live.push_back(tag);
    }

    // New tags: rows at the end, merged into their places below.
    std::vector<std::size_t> moved;
    // Rows from this index on are the ones appended by this refresh.
    std::size_t firstNew = m_rows.size();
    std::vector<std::size_t> fresh;
    // Filtered-out new tags still count as known, so a later setIdFilter, which scans up to
    // m_known, finds them.
    for (std::size_t tag = m_known; tag < size; ++tag) {
        if (shown(tag))
            fresh.push_back(tag);
    }
    m_known = size;
    if (!fresh.empty()) {
        // New rows go at the end first; with no sort column, that is their place for good.
        beginInsertRows({}, static_cast<int>(firstNew), static_cast<int>(firstNew + fresh.size() - 1));
        for (const std::size_t tag : fresh) {
            m_rowOf[tag] = static_cast<int>(m_rows.size());
            m_rows.push_back(tag);
        }
        endInsertRows();
    }

    if (m_sortColumn >= 0) {
        // A row moves when its key may have changed: a changed tag, or any
        // tag heard lately when the rows go by rate. The identifier never
        // changes: only new rows move then.
        const std::size_t mayMove = m_sortColumn == kRateColumn ? touched.size() : changed;
        for (std::size_t i = 0; i < mayMove; ++i) {
            const std::size_t tag = touched[i];
            // Rows filtered out (-1) never move.
            const bool isNew = m_rowOf[tag] >= static_cast<int>(firstNew);
            if (m_rowOf[tag] >= 0 && (isNew || m_sortColumn != kTagColumn))
                moved.push_back(tag);
        }
        if (!moved.empty())
            mergeBack(moved);
    }

    // The rows whose figures changed, in one span.
    int first = -1;
    int last = -1;
    for (const std::size_t tag : touched) {
        const int row = m_rowOf[tag];
        if (row < 0)
            continue;
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    if (first >= 0)
        emit dataChanged(index(first, 0), index(last, kInventoryColumns - 1));

    // The legend's colours beside the identifiers.
    if (m_legendIds != nullptr && m_legendColours != nullptr &&
        (*m_legendIds != m_legendSeen || *m_legendColours != m_coloursSeen)) {
        m_legendSeen = *m_legendIds;
        m_coloursSeen = *m_legendColours;
        if (!m_rows.empty())
            emit dataChanged(index(0, kTagColumn), index(rowCount() - 1, kTagColumn), {Qt::DecorationRole});
    }
}

// ---- InventoryWindow ----

InventoryWindow::InventoryWindow(Inventory& inventory, const log::Clock& clock, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("VARNO - Tags"));
    // Parented to the window, which deletes it.
    m_model = new InventoryModel(inventory, clock, this);

    auto* filterLabel = new QLabel(QStringLiteral("Identifiant :"), this);
    m_filter = new QLineEdit(this);
    m_filter->setPlaceholderText(QString::fromUtf8("contient…"));
    m_filter->setClearButtonEnabled(true);
    filterLabel->setBuddy(m_filter);
    m_summary = new QLabel(this);

    m_table = new QTableView(this);
    m_table->setModel(m_model);
    m_table->setItemDelegate(new PlainCellDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed height of text plus four pixels, which the delegate's swatch, capped at the row
    // height minus four, fits inside.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Widths for the widest usual contents, set once: measuring the rows
    // would read all of them.
    const QFontMetrics metrics = m_table->fontMetrics();
    // The leading square takes the room of the swatch drawn before the identifier.
    const char* const widest[kInventoryColumns] = {"\u25A0 0A1B2C", "ABCD",  "9999999", "999.9",    "255",
                                                   "255",           "255",   "255.0",   "00:00:00", "00:00:00"};
    for (int c = 0; c < kInventoryColumns; ++c) {
        const int text = metrics.horizontalAdvance(QString::fromUtf8(widest[c]));
        const int caption = metrics.horizontalAdvance(QString::fromUtf8(kColumns[c].caption)) + 24;  // the sort arrow
        // The wider of the contents plus 16 pixels and the caption plus 24: text 50 and caption 40
        // give max(66, 64) = 66.
        m_table->setColumnWidth(c, std::max(text + 16, caption));
    }
    m_table->setSortingEnabled(true);
    // Calls the model's sort, so the rows start in identifier order.
    m_table->sortByColumn(kTagColumn, Qt::AscendingOrder);

    m_export = new QPushButton(QString::fromUtf8("Exporter…"), this);
    m_export->setToolTip(QString::fromUtf8("Enregistrer l'inventaire dans un fichier CSV"));
    m_reset = new QPushButton(QString::fromUtf8("Réinitialiser"), this);
    m_reset->setToolTip(QString::fromUtf8("Vider l'inventaire"));
    for (QPushButton* b : {m_export, m_reset})
        b->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(filterLabel);
    top->addWidget(m_filter, 1);
    top->addSpacing(12);
    top->addWidget(m_summary);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_export);
    bottom->addWidget(m_reset);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_table, 1);
    layout->addLayout(bottom);

    int width = 0;
    for (int c = 0; c < kInventoryColumns; ++c)
        width += m_table->columnWidth(c);
    // Wide enough for every column, the vertical scroll bar and the margins, with a height of 420.
    resize(width + m_table->verticalScrollBar()->sizeHint().width() + 48, 420);

    // The filter rebuilds the rows at once, and the refresh brings the summary's shown count up to
    // date.
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model->setIdFilter(text);
        refresh();
    });
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // The owner gets the identifier as received; in the main window, that sets the filter's
        // bounds.
        if (index.isValid() && tagChosen)
            tagChosen(m_model->tagIdOn(index.row()));
    });
    connect(m_export, &QPushButton::clicked, this, [this] {
        if (exportAsked)
            exportAsked();
    });
    connect(m_reset, &QPushButton::clicked, this, [this] {
        if (resetAsked)
            resetAsked();
    });
    // Fills the rows before the first show.
    refresh();
}

// The tag count includes filtered-out tags, and the shown count is added only when it differs.
// With 120 tags, 7 heard and 3 shown, this gives "120 tags, 7 entendus depuis 10 s, 3 affichés";
// counts of 0 or 1 take the singular.
void InventoryWindow::refresh()
{
    m_model->refresh();
    const std::size_t all = m_model->knownTags();
    const std::size_t active = m_model->activeTags();
    QString text = QStringLiteral("%1 %2, %3 %4 depuis 10 s")
                       .arg(all)
                       .arg(all > 1 ? QStringLiteral("tags") : QStringLiteral("tag"))
                       .arg(active)
                       .arg(active > 1 ? QStringLiteral("entendus") : QStringLiteral("entendu"));
    if (static_cast<std::size_t>(m_model->rowCount()) != all)
        text += QString::fromUtf8(", %1 affiché%2").arg(m_model->rowCount()).arg(m_model->rowCount() > 1 ? "s" : "");
    m_summary->setText(text);
}

void InventoryWindow::showEvent(QShowEvent* e)
{
    // Brings the rows up to date at once, rather than leaving them stale until the first tick;
    // start also restarts a timer that is already running.
    refresh();
    m_timer.start(kRefreshIntervalMs, Qt::PreciseTimer, this);
    QWidget::showEvent(e);
}

void InventoryWindow::hideEvent(QHideEvent* e)
{
    // Closed, it costs the frames nothing.
    m_timer.stop();
    QWidget::hideEvent(e);
}

void InventoryWindow::timerEvent(QTimerEvent* e)
{
    // Only this window's timer refreshes; any other timer goes to the base class.
    if (e->timerId() == m_timer.timerId())
        refresh();
    else
        QWidget::timerEvent(e);
}

}  // namespace varno::decode
