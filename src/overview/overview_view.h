#pragma once
// The overview drawn: each tag's columns of lowest-to-highest values as
// vertical strokes in its colour on the chart's black, a value axis, a time
// axis in local hours, and a legend of the tags with their frame counts. The
// same painting goes to a window, a PNG or an SVG file. The interactive view
// (drag a range, wheel, double click back to everything, a click on a point
// names its frame) builds its views on a thread of its own, so that reading a
// large log never freezes the window.
//
// Threads: OverviewWidget lives on the GUI thread; its builder thread alone
// touches the OverviewSource while a job runs, and hands the result back by a
// queued call. A new job, or the widget's end, cancels the running one and
// joins its thread.

#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "log/clock.h"
#include "overview/overview.h"

class QLabel;

namespace varno::overview {

// Where things go in a picture of `size`.
struct OverviewLayout {
    QRect plot;     // the strokes: one column per pixel
    QRect legend;   // the tags and counts (empty when too narrow)
    int lowest = 0;   // the value at the plot's bottom row
    int highest = 0;  // and at its top row

    static OverviewLayout of(QSize size, const Overview& view);
    // The columns a view must have for a picture of `size`.
    static int columnsFor(QSize size);
    int y(int value) const;
    int x(int column) const { return plot.left() + column; }
};

// Paints `view` over the whole of `size`; `title` on its top line.
void paintOverview(QPainter& painter, QSize size, const Overview& view, const log::Clock& clock,
                   const QString& title);
QImage overviewImage(const Overview& view, QSize size, const log::Clock& clock, const QString& title);
// Writes a .png or a .svg (after the path's suffix); false with the reason in `error`.
bool saveOverview(const Overview& view, const QString& path, QSize size, const log::Clock& clock,
                  const QString& title, QString* error);

// The title of a set of logs: the file's name, or the first and a count.
QString overviewTitle(const std::vector<std::string>& paths);

// `varno --overview FILE... --image OUT`: reads the files once and writes the
// picture; 0, or 1 with the reason on `errors` (UTF-8 lines).
int writeOverviewFile(const std::vector<std::string>& paths, const QString& image, QSize size,
                      const log::Clock& clock, std::FILE* errors);

class OverviewWidget : public QWidget {
    Q_OBJECT
public:
    OverviewWidget(std::vector<std::string> paths, const log::Clock& clock, QWidget* parent = nullptr);
    ~OverviewWidget() override;

    const Overview& view() const { return m_view; }
    bool busy() const { return m_job.joinable() && !m_jobDone.load(); }
    // The time range shown, ms since 1970.
    std::optional<log::TimeSpan> range() const { return m_range; }
    // Shows [firstMs, lastMs]; the whole span again with reset().
    void zoomTo(std::int64_t firstMs, std::int64_t lastMs);
    void reset();
    // What a click at `at` points at, told through pointed().
    void pointAt(QPoint at);
    QSize sizeHint() const override { return {1200, 500}; }

signals:
    // A new view is shown.
    void viewChanged();
    // The text of a clicked frame (or of no frame there), or a failure.
    void told(const QString& text);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Runs `work` on the builder thread after cancelling and joining the last job.
    void runJob(std::function<void()> work);
    // Runs `apply` on the window's thread, from a job thread.
    void postToWindow(std::function<void()> apply);
    void rebuild();
    std::int64_t timeAtX(int x) const;

    const log::Clock& m_clock;
    const QString m_title;
    std::unique_ptr<OverviewSource> m_source;  // the builder thread's while a job runs
    bool m_opened = false;
    std::optional<log::TimeSpan> m_span;   // everything
    std::optional<log::TimeSpan> m_range;  // shown, or being built
    std::vector<std::string> m_order;      // the whole span's keys, for their colours
    Overview m_view;
    QString m_failure;
    std::thread m_job;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_jobDone{true};
    // A view is being built and not shown yet (GUI thread): a click then
    // would name a frame of the view about to go. A click while the last
    // click's frame is still being looked for is fine: runJob waits for it.
    bool m_building = false;
    int m_dragFrom = -1;
    int m_dragTo = -1;
};

// "Vue d'ensemble": the view, a line for what a click found, and a button
// that saves the picture.
class OverviewDialog : public QDialog {
    Q_OBJECT
public:
    OverviewDialog(std::vector<std::string> paths, const log::Clock& clock, QWidget* parent = nullptr);
    OverviewWidget* overview() const { return m_overview; }

private:
    OverviewWidget* m_overview;
    QLabel* m_info;
};

}  // namespace varno::overview
