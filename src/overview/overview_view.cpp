/*
 * Draws an Overview into a QPainter, whether on the window, an image or an SVG file, and drives
 * the interactive window around it. OverviewLayout places the plot and legend for a given size and
 * maps values to rows and columns to x. paintOverview uses it to draw the heading, axes, each
 * key's strokes and the legend. OverviewWidget owns an OverviewSource and runs each open, build
 * and find on one job thread at a time. It hands each result back in a posted JobDone event, which
 * applies it on the window's thread. writeOverviewFile makes a single whole-span pass without a
 * window.
 */
#include "overview/overview_view.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "chart/scope_geometry.h"
#include "log/inventory_csv.h"
#include "log/log_lines.h"
#include "sys/errno_text.h"
#include "ui/frames_waiting.h"
#include "ui/qt_text.h"

namespace varno::overview {

namespace {

// What a job thread found, to be applied on the window's thread: an event of
// our own, so that the thread sanitizer sees the hand-over (the toolkit's
// queue is out of its sight).
class JobDone final : public QEvent {
public:
    static QEvent::Type type()
    {
        // The type is registered once, on the first call, so every JobDone shares the type that
        // event() checks for.
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    // apply runs on the window's thread when the event is delivered.
    explicit JobDone(std::function<void()> apply) : QEvent(type()), apply(std::move(apply)) {}
    const std::function<void()> apply;
};

// Pixel margins around the plot: on the left for value labels, at the top for the heading, and at
// the bottom for two rows of time labels. The legend column sits to the right when the widget is
// wide enough.
constexpr int kLeft = 44;
constexpr int kTop = 24;
constexpr int kBottom = 34;
constexpr int kRightGap = 10;
constexpr int kLegendWidth = 170;
constexpr int kLegendRow = 15;

QColor fromColorRef(std::uint32_t colour)
{
    return QColor::fromRgb(chart::colourrefToPixel(colour));
}

QString fromLocal(const log::Clock& clock, std::int64_t seconds, const char* format)
{
    return QString::fromStdString(log::formatLocalTime(clock, seconds, format));
}

QString spanText(const log::Clock& clock, std::int64_t firstMs, std::int64_t lastMs)
{
    return fromLocal(clock, firstMs / 1000, "%d/%m/%Y %H:%M:%S") + QString::fromUtf8(" → ")
           + fromLocal(clock, lastMs / 1000, "%d/%m/%Y %H:%M:%S");
}

QString grouped(std::uint64_t n)
{
    QString digits = QString::number(n);
    // Groups digits from the right: 1234567 becomes 1 234 567.
    for (int at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QChar(0x202F));  // the narrow no-break space French puts between thousands
    return digits;
}

// Seconds since 1970 of `seconds`' local calendar time read as UTC.
std::int64_t civilOf(const log::Clock& clock, std::int64_t seconds)
{
    std::tm tm{};
    // If the clock cannot give local time, the seconds come back unchanged.
    if (!clock.toLocal(seconds, tm))
        return seconds;
    return log::LocalTimes::civilSeconds(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                         tm.tm_sec);
}

// The time axis: ticks on round local times, at least `minGap` pixels apart.
void paintTimeAxis(QPainter& painter, const OverviewLayout& layout, const Overview& view, const log::Clock& clock)
{
    // Tick steps in seconds, from one second up to a week.
    static constexpr std::int64_t kSteps[] = {1,    2,    5,     10,    15,    30,    60,     120,    300,
                                              600,  900,  1800,  3600,  7200,  10800, 21600,  43200,  86400,
                                              172800, 604800};
    constexpr int kMinGap = 70;
    const std::int64_t spanMs = view.lastMs - view.firstMs + 1;
    const int width = std::max(layout.plot.width(), 1);
    // Uses the first step whose ticks fall at least kMinGap pixels apart, or the largest step if
    // none does. For a day (86400000 ms) on 1000 pixels, step 3600 gives 3.6e9, short of
    // 70*86400000 = 6.048e9. Step 7200 gives 7.2e9, which is enough, so ticks fall every two
    // hours.
    std::int64_t step = kSteps[std::size(kSteps) - 1];
    for (const std::int64_t s : kSteps) {
        if (s * 1000 * width >= static_cast<std::int64_t>(kMinGap) * spanMs) {
            step = s;
            break;
        }
    }
    // Seconds are shown only for steps under a minute.
    const char* format = step < 60 ? "%H:%M:%S" : "%H:%M";
    log::LocalTimes times(clock);
    const std::int64_t civilFirst = civilOf(clock, view.firstMs / 1000);
    const std::int64_t civilLast = civilOf(clock, view.lastMs / 1000);
    const QFontMetrics metrics = painter.fontMetrics();
    QString lastDate;
    // Ticks sit on round local calendar times. Civil seconds are rounded up to a multiple of the
    // step, and resolve turns each back into instants, of which the first is drawn. This way an
    // hour tick lands on the local hour, not the UTC one.
    for (std::int64_t civil = (civilFirst + step - 1) / step * step; civil <= civilLast; civil += step) {
        std::int64_t instants[2];
        times.resolve(civil, instants);
        const std::int64_t ms = instants[0] * 1000;
        // Ticks that resolve outside the view are skipped.
        if (ms < view.firstMs || ms > view.lastMs)
            continue;
        const int x = layout.plot.left() + static_cast<int>((ms - view.firstMs) * width / spanMs);
        painter.setPen(QColor(60, 60, 60));
        painter.drawLine(x, layout.plot.top(), x, layout.plot.bottom());
        painter.setPen(Qt::white);
        painter.drawLine(x, layout.plot.bottom() + 1, x, layout.plot.bottom() + 4);
        const QString label = fromLocal(clock, instants[0], format);
        painter.drawText(x - metrics.horizontalAdvance(label) / 2, layout.plot.bottom() + 5 + metrics.ascent(), label);
        const QString date = fromLocal(clock, instants[0], "%d/%m/%Y");
        // The date is written only under the first tick of each day.
        if (date != lastDate) {
            painter.drawText(x - metrics.horizontalAdvance(date) / 2,
                             layout.plot.bottom() + 5 + metrics.height() + metrics.ascent(), date);
            lastDate = date;
        }
    }
}

void paintValueAxis(QPainter& painter, const OverviewLayout& layout)
{
    const int range = layout.highest - layout.lowest;
    // The value grid is drawn every 10 for a range up to 60, every 20 up to 150, and every 50
    // beyond.
    const int step = range <= 60 ? 10 : range <= 150 ? 20 : 50;
    const QFontMetrics metrics = painter.fontMetrics();
    // The grid starts at the first multiple of the step at or above lowest: lowest 35 with step 10
    // gives 40.
    for (int v = (layout.lowest + step - 1) / step * step; v <= layout.highest; v += step) {
        const int y = layout.y(v);
        painter.setPen(QColor(60, 60, 60));
        painter.drawLine(layout.plot.left(), y, layout.plot.right(), y);
        painter.setPen(Qt::white);
        const QString label = QString::number(v);
        painter.drawText(layout.plot.left() - 6 - metrics.horizontalAdvance(label), y + metrics.ascent() / 2, label);
    }
    // The axis title is drawn turned a quarter turn and centred on the plot's height. save and
    // restore keep the rotation out of later painting.
    painter.save();
    painter.translate(10, layout.plot.center().y());
    painter.rotate(-90);
    painter.drawText(-metrics.horizontalAdvance(QStringLiteral("RSSI")) / 2, metrics.ascent() / 2,
                     QStringLiteral("RSSI"));
    painter.restore();
}

void paintLegend(QPainter& painter, const OverviewLayout& layout, const Overview& view)
{
    if (layout.legend.isEmpty())
        return;
    const QFontMetrics metrics = painter.fontMetrics();
    // With more keys than rows, the last row is kept for the "… et N autres" line. For example, 12
    // rows and 20 keys show 11 keys and "… et 9 autres".
    const int rows = std::max(layout.legend.height() / kLegendRow, 1);
    const std::size_t shown =
        view.tags.size() <= static_cast<std::size_t>(rows) ? view.tags.size() : static_cast<std::size_t>(rows - 1);
    int y = layout.legend.top();
    for (std::size_t i = 0; i < shown; ++i, y += kLegendRow) {
        const TagSeries& tag = view.tags[i];
        painter.fillRect(layout.legend.left(), y + 3, 9, 9, fromColorRef(tag.colour));
        painter.setPen(Qt::white);
        // Keys are cp1252 text and are converted for display.
        painter.drawText(layout.legend.left() + 14, y + metrics.ascent(), ui::fromCp1252(tag.key));
        const QString count = grouped(tag.values);
        painter.drawText(layout.legend.right() - metrics.horizontalAdvance(count), y + metrics.ascent(), count);
    }
    if (shown < view.tags.size()) {
        painter.setPen(Qt::white);
        painter.drawText(layout.legend.left(), y + metrics.ascent(),
                         QString::fromUtf8("… et %1 autres").arg(view.tags.size() - shown));
    }
}

}  // namespace

OverviewLayout OverviewLayout::of(QSize size, const Overview& view)
{
    OverviewLayout layout;
    // Below 480 pixels of width, the legend is dropped and the plot takes the room.
    const bool legend = size.width() >= 480;
    const int right = legend ? kLegendWidth + 2 * kRightGap : kRightGap;
    // Width and height are kept at least 1, so the column count that columnsFor gives is never
    // below one.
    layout.plot = QRect(kLeft, kTop, std::max(size.width() - kLeft - right, 1), std::max(size.height() - kTop - kBottom, 1));
    if (legend)
        layout.legend = QRect(layout.plot.right() + 1 + kRightGap, kTop, kLegendWidth, layout.plot.height());
    // Round tens around the values, so that a flat signal is not drawn on an edge.
    layout.lowest = std::max(0, (view.lowest - 5) / 10 * 10);
    layout.highest = std::min(260, (view.highest + 14) / 10 * 10);
    if (layout.highest <= layout.lowest)
        layout.highest = layout.lowest + 10;
    return layout;
}

int OverviewLayout::columnsFor(QSize size)
{
    // The plot width depends only on the size, so an empty Overview will do; there is one column
    // per plot pixel.
    return of(size, Overview{}).plot.width();
}

int OverviewLayout::y(int value) const
{
    const int h = plot.height() - 1;
    // highest maps to the plot's top row and lowest to its bottom row. On a 101-pixel plot from 30
    // to 100, value 65 lands (100-65)*100/70 = 50 rows below the top.
    return plot.top() + static_cast<int>(std::lround(static_cast<double>(highest - value) * h / (highest - lowest)));
}

void paintOverview(QPainter& painter, QSize size, const Overview& view, const log::Clock& clock, const QString& title)
{
    const OverviewLayout layout = OverviewLayout::of(size, view);
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::black);
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(Qt::white);
    QString heading = title;
    // The time span is shown only when the view covers more than one millisecond.
    if (view.lastMs > view.firstMs)
        heading += QStringLiteral("   ") + spanText(clock, view.firstMs, view.lastMs);
    heading += QStringLiteral("   ") + grouped(view.frames) + QStringLiteral(" trames");
    if (view.counts.malformed > 0)
        heading += QString::fromUtf8(", %1 lignes illisibles").arg(grouped(view.counts.malformed));
    painter.drawText(kLeft, 4 + painter.fontMetrics().ascent(), heading);

    if (!view.empty()) {
        paintValueAxis(painter, layout);
        paintTimeAxis(painter, layout, view, clock);
    } else {
        painter.drawText(layout.plot, Qt::AlignCenter, QStringLiteral("Aucune trame"));
    }
    painter.setPen(Qt::white);
    painter.drawRect(layout.plot.adjusted(-1, -1, 0, 0));

    // Each key's strokes; the first keys last, on top.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Capping at the plot width keeps c within both each tag's columns and the plot. A view built
    // for a larger size can be painted after a shrink, before its rebuild arrives.
    const int columns = std::min(view.columns, layout.plot.width());
    std::vector<QLine> strokes;
    for (auto tag = view.tags.rbegin(); tag != view.tags.rend(); ++tag) {
        strokes.clear();
        for (int c = 0; c < columns; ++c) {
            const Column& column = tag->columns[static_cast<std::size_t>(c)];
            if (column.empty())
                continue;
            const int x = layout.x(c);
            // One vertical line per non-empty column, from its high to its low value. All of a
            // key's lines go out in a single drawLines call.
            strokes.emplace_back(x, layout.y(column.high), x, layout.y(column.low));
        }
        if (strokes.empty())
            continue;
        painter.setPen(QPen(fromColorRef(tag->colour), 0));
        painter.drawLines(strokes.data(), static_cast<int>(strokes.size()));
    }
    paintLegend(painter, layout, view);
}

QImage overviewImage(const Overview& view, QSize size, const log::Clock& clock, const QString& title)
{
    // The black fill in paintOverview covers every pixel, so the image's uninitialised data never
    // shows.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    paintOverview(painter, size, view, clock, title);
    return image;
}

bool saveOverview(const Overview& view, const QString& path, QSize size, const log::Clock& clock,
                  const QString& title, QString* error)
{
    // The file's suffix chooses the path taken. A .svg name, in any letter case, is painted
    // through QSvgGenerator. Any other name is left to QImage::save, which picks the format from
    // the suffix.
    if (QFileInfo(path).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0) {
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(title);
        QPainter painter;
        if (!painter.begin(&svg)) {
            if (error != nullptr)
                *error = QStringLiteral("impossible d'écrire %1").arg(path);
            return false;
        }
        paintOverview(painter, size, view, clock, title);
        // end() reports whether the painting was finished without error.
        return painter.end();
    }
    if (!overviewImage(view, size, clock, title).save(path)) {
        if (error != nullptr)
            *error = QStringLiteral("impossible d'écrire %1 (un nom en .png ou .svg ?)").arg(path);
        return false;
    }
    return true;
}

QString overviewTitle(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return {};
    const QString first = QFileInfo(QFile::decodeName(QByteArray::fromStdString(paths.front()))).fileName();
    if (paths.size() == 1)
        return first;
    // For example, three paths give "first.csv et 2 autres".
    return QStringLiteral("%1 et %2 autres").arg(first).arg(paths.size() - 1);
}

// Returns an exit status: 1 after writing a message to `errors`, 0 once the image is saved. When
// no file holds a frame, an empty view is saved, drawn with "Aucune trame".
int writeOverviewFile(const std::vector<std::string>& paths, const QString& image, QSize size,
                      const log::Clock& clock, std::FILE* errors)
{
    OverviewSource source(paths, clock);
    if (const auto failure = source.open()) {
        std::fprintf(errors, "varno: %s : %s\n", failure->path.c_str(), sys::errnoText(failure->error).c_str());
        return 1;
    }
    Overview view;
    if (const auto span = source.span())
        view = source.build(span->firstMs, span->lastMs, OverviewLayout::columnsFor(size));
    QString error;
    if (!saveOverview(view, image, size, clock, overviewTitle(paths), &error)) {
        std::fprintf(errors, "varno: %s\n", error.toUtf8().constData());
        return 1;
    }
    return 0;
}

// ---- The interactive view ----

OverviewWidget::OverviewWidget(std::vector<std::string> paths, const log::Clock& clock, QWidget* parent)
    : QWidget(parent), m_clock(clock), m_title(overviewTitle(paths)),
      m_source(std::make_unique<OverviewSource>(std::move(paths), clock))
{
    setMinimumSize(400, 200);
    setMouseTracking(false);
    // paintOverview fills the whole widget, so Qt need not clear it before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

OverviewWidget::~OverviewWidget()
{
    // The job captures this, so it is told to stop and joined before the members it uses are
    // destroyed. A find in progress ignores the flag and is waited for.
    m_cancel.store(true);
    if (m_job.joinable())
        m_job.join();
}

void OverviewWidget::runJob(std::function<void()> work)
{
    // Only one job runs at a time: the previous one is cancelled and joined before the next
    // starts, so m_source is never used by two threads. Only build reads m_cancel, so a running
    // find is waited for to its end.
    m_cancel.store(true);
    if (m_job.joinable())
        m_job.join();
    // Both flags are reset only after the join, so the old job cannot set m_jobDone for the new
    // one.
    m_cancel.store(false);
    m_jobDone.store(false);
    m_job = std::thread([this, work = std::move(work)] {
        work();
        m_jobDone.store(true);
    });
}

void OverviewWidget::postToWindow(std::function<void()> apply)
{
    // The release here pairs with the acquire in event(), so what the job thread wrote is seen by
    // the window's thread. postEvent takes ownership of the event and deletes it after delivery.
    auto* done = new JobDone(std::move(apply));
    ui::releaseHandover(done);
    QCoreApplication::postEvent(this, done);
}

bool OverviewWidget::event(QEvent* e)
{
    ui::acquireHandover(e);  // before anything reads an event a job thread built
    if (e->type() == JobDone::type()) {
        static_cast<JobDone*>(e)->apply();
        return true;
    }
    return QWidget::event(e);
}

void OverviewWidget::rebuild()
{
    // What the job needs is copied here on the window's thread, so the job reads none of these
    // members while the window may change them. m_building marks m_view as stale until the result
    // is applied.
    const int columns = OverviewLayout::columnsFor(size());
    const std::optional<log::TimeSpan> range = m_range;
    const std::vector<std::string> order = m_order;
    const bool opened = m_opened;
    m_building = true;
    runJob([this, columns, range, order, opened] {
        std::optional<OverviewSource::Failure> failure;
        std::optional<log::TimeSpan> span;
        // The first build opens the files and shows their whole span. Later builds show m_range,
        // with the key order the first build recorded.
        if (!opened) {
            failure = m_source->open();
            span = m_source->span();
        }
        Overview view;
        QString failed;
        if (failure) {
            failed = QStringLiteral("%1 : %2").arg(QFile::decodeName(QByteArray::fromStdString(failure->path)),
                                                    QString::fromStdString(sys::errnoText(failure->error)));
        } else {
            const std::optional<log::TimeSpan> shown = opened ? range : span;
            if (shown)
                view = m_source->build(shown->firstMs, shown->lastMs, columns, order, &m_cancel);
        }
        // A cancelled build posts nothing. Cancellation comes only from a newer runJob, which
        // brings its own result, or from the destructor.
        if (view.cancelled)
            return;
        postToWindow([this, view = std::move(view), failed, span, opened]() mutable {
                // Only the first result records the span, as both the whole range and the shown
                // one. It also records the keys in order of first appearance, which later builds
                // pass on as order so the colours stay put.
                if (!opened) {
                    // A failed open leaves m_opened false, so the next rebuild tries to open the
                    // files again.
                    m_opened = failed.isEmpty();
                    m_span = span;
                    m_range = span;
                    for (const TagSeries& tag : view.tags)
                        m_order.push_back(tag.key);
                }
                m_failure = failed;
                m_view = std::move(view);
                m_building = false;
                update();
                // Resized while it was being built: again, for the size it has now.
                if (m_opened && m_view.columns != OverviewLayout::columnsFor(size()))
                    rebuild();
                if (!m_failure.isEmpty())
                    emit told(m_failure);
                emit viewChanged();
            });
    });
}

void OverviewWidget::zoomTo(std::int64_t firstMs, std::int64_t lastMs)
{
    // Clamps to the files' span and widens any range under a second to one second around its
    // middle. For example, 10000..10200 in a span of 0..60000 gives middle 10100, so the range
    // becomes 9600..10600.
    if (!m_span)
        return;
    firstMs = std::max(firstMs, m_span->firstMs);
    lastMs = std::min(lastMs, m_span->lastMs);
    if (lastMs - firstMs < 1000) {  // a second at the least
        const std::int64_t middle = (firstMs + lastMs) / 2;
        firstMs = std::max(m_span->firstMs, middle - 500);
        lastMs = std::min(m_span->lastMs, firstMs + 1000);
    }
    m_range = log::TimeSpan{firstMs, lastMs};
    rebuild();
}

void OverviewWidget::reset()
{
    if (!m_span)
        return;
    m_range = m_span;
    rebuild();
}

std::int64_t OverviewWidget::timeAtX(int x) const
{
    const OverviewLayout layout = OverviewLayout::of(size(), m_view);
    // x is clamped into the plot, so a point past either edge gives the view's first time or the
    // start of its last column.
    const int column = std::clamp(x - layout.plot.left(), 0, std::max(layout.plot.width() - 1, 0));
    const int columns = std::max(m_view.columns, 1);
    return columnStartMs(column, m_view.firstMs, m_view.lastMs, columns);
}

void OverviewWidget::pointAt(QPoint at)
{
    // Ignored while a build is on its way, since m_view then belongs to an older size or range.
    if (m_view.empty() || m_building)
        return;
    const OverviewLayout layout = OverviewLayout::of(size(), m_view);
    // The key whose strokes pass nearest the click, within three pixels.
    const TagSeries* nearest = nullptr;
    int nearestColumn = 0;
    int bestMiss = 4;
    // The miss is the horizontal distance plus the vertical distance outside the stroke, so a
    // click inside a stroke in its own column has miss 0. Starting bestMiss at 4 keeps only misses
    // of 3 or less, and on a tie the stroke found first stays.
    for (int dx = -3; dx <= 3; ++dx) {
        const int c = at.x() - layout.plot.left() + dx;
        // c is checked against the column count the view was built with, so it stays within each
        // tag's columns.
        if (c < 0 || c >= m_view.columns)
            continue;
        for (const TagSeries& tag : m_view.tags) {
            const Column& column = tag.columns[static_cast<std::size_t>(c)];
            if (column.empty())
                continue;
            const int top = layout.y(column.high), bottom = layout.y(column.low);
            const int miss = std::abs(dx) + (at.y() < top ? top - at.y() : at.y() > bottom ? at.y() - bottom : 0);
            if (miss < bestMiss) {
                bestMiss = miss;
                nearest = &tag;
                nearestColumn = c;
            }
        }
    }
    if (nearest == nullptr) {
        emit told(QStringLiteral("Aucune trame à cet endroit."));
        return;
    }
    const int columns = m_view.columns;
    // The chosen column covers [from, to]. With 1000 ms over 3 columns, column 1 covers 334..666.
    const std::int64_t from = columnStartMs(nearestColumn, m_view.firstMs, m_view.lastMs, columns);
    const std::int64_t to = columnStartMs(nearestColumn + 1, m_view.firstMs, m_view.lastMs, columns) - 1;
    const double h = std::max(layout.plot.height() - 1, 1);
    // Reverses y(): the top row reads highest and the bottom row lowest.
    const int value = static_cast<int>(
        std::lround(layout.highest - (at.y() - layout.plot.top()) * (layout.highest - layout.lowest) / h));
    const std::string key = nearest->key;
    // find runs on the job thread because it rereads the files; only the resulting text is posted
    // back to the window.
    runJob([this, key, from, to, value] {
        const auto found = m_source->find(key, from, to, value, (from + to) / 2);
        QString text = QStringLiteral("Aucune trame à cet endroit.");
        if (found) {
            text = QStringLiteral("[%1]   %2   tag %3   valeur %4   %5")
                       .arg(ui::fromCp1252(found->frame.text),
                            QString::fromStdString(log::inventoryTime(m_clock, found->frame.arrivalTime)),
                            ui::fromCp1252(found->key))
                       .arg(found->value)
                       .arg(QFileInfo(QFile::decodeName(QByteArray::fromStdString(found->path))).fileName());
        }
        postToWindow([this, text] { emit told(text); });
    });
}

void OverviewWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintOverview(painter, size(), m_view, m_clock, m_title);
    const OverviewLayout layout = OverviewLayout::of(size(), m_view);
    // A drag is shown as a translucent band over the plot's full height, between its two ends.
    if (m_dragFrom >= 0 && m_dragTo >= 0) {
        const int left = std::min(m_dragFrom, m_dragTo), right = std::max(m_dragFrom, m_dragTo);
        painter.fillRect(QRect(left, layout.plot.top(), right - left + 1, layout.plot.height()),
                         QColor(255, 255, 255, 50));
    }
    if (busy()) {
        painter.setPen(Qt::white);
        painter.drawText(layout.plot.adjusted(6, 4, -6, -4), Qt::AlignRight | Qt::AlignTop,
                         QString::fromUtf8("Lecture…"));
    }
}

void OverviewWidget::resizeEvent(QResizeEvent*)
{
    // Before the first result, a resize would cancel the open and start it again. The first result
    // checks the size itself and rebuilds if the size has changed.
    if (!m_opened && m_job.joinable())
        return;  // the first build is on its way
    rebuild();
}

void OverviewWidget::mousePressEvent(QMouseEvent* event)
{
    // A left press starts a drag at its x; m_dragFrom at -1 means no drag is in progress.
    if (event->button() == Qt::LeftButton)
        m_dragFrom = m_dragTo = event->position().toPoint().x();
}

void OverviewWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragFrom < 0)
        return;
    m_dragTo = event->position().toPoint().x();
    update();
}

void OverviewWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_dragFrom < 0)
        return;
    const int from = m_dragFrom;
    const int to = event->position().toPoint().x();
    m_dragFrom = m_dragTo = -1;
    update();
    // A move of more than three pixels counts as a drag and zooms from the left end's column up to
    // just before the column after the right end. A shorter move counts as a click on a point.
    if (std::abs(to - from) > 3)
        zoomTo(timeAtX(std::min(from, to)), timeAtX(std::max(from, to) + 1) - 1);
    else
        pointAt(event->position().toPoint());
}

void OverviewWidget::mouseDoubleClickEvent(QMouseEvent*)
{
    m_dragFrom = m_dragTo = -1;
    reset();
}

void OverviewWidget::wheelEvent(QWheelEvent* event)
{
    if (!m_range || event->angleDelta().y() == 0)
        return;
    // Around the time under the cursor: in by a third a notch, out by half.
    const double factor = event->angleDelta().y() > 0 ? 2.0 / 3.0 : 1.5;
    const std::int64_t at = timeAtX(event->position().toPoint().x());
    const auto shown = *m_range;
    const std::int64_t first = at - static_cast<std::int64_t>(std::llround((at - shown.firstMs) * factor));
    const std::int64_t last = at + static_cast<std::int64_t>(std::llround((shown.lastMs - at) * factor));
    zoomTo(first, last);
}

OverviewDialog::OverviewDialog(std::vector<std::string> paths, const log::Clock& clock, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Vue d'ensemble"));
    auto* layout = new QVBoxLayout(this);
    m_overview = new OverviewWidget(std::move(paths), clock, this);
    layout->addWidget(m_overview, 1);
    // Holds the help text until told replaces it.
    m_info = new QLabel(QString::fromUtf8("Glisser sur une plage pour l'agrandir, molette pour zoomer, double clic pour "
                                          "tout revoir, clic sur un point pour sa trame."),
                        this);
    m_info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_info);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* save = buttons->addButton(QString::fromUtf8("Enregistrer l'image…"), QDialogButtonBox::ActionRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Messages from told, whether failures or click results, replace the text in the label.
    connect(m_overview, &OverviewWidget::told, m_info, &QLabel::setText);
    // clock is captured by reference, so it must outlive the dialog. The save writes the view
    // currently shown, at the widget's size and under the dialog's title.
    connect(save, &QPushButton::clicked, this, [this, &clock] {
        const QString path = QFileDialog::getSaveFileName(this, QString::fromUtf8("Enregistrer la vue d'ensemble"),
                                                          QStringLiteral("vue_ensemble.png"),
                                                          QStringLiteral("Images (*.png *.svg)"));
        if (path.isEmpty())
            return;
        QString error;
        if (!saveOverview(m_overview->view(), path, m_overview->size(), clock, windowTitle(), &error))
            m_info->setText(error);
    });
    resize(1200, 560);
}

}  // namespace varno::overview
