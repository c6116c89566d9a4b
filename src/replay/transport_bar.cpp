/*
 * Polls a ReplaySource on a timer and steers it from the widgets. The play button toggles the
 * pause, the speed box sets the speed from its item data, and both the slider and the typed time
 * call seek(). The slider has one step per recorded second, and sliderToMs and msToSlider map
 * between steps and recorded milliseconds. Moves the bar makes itself are done under a signal
 * blocker, so only the operator's moves reach seek().
 */
#include "replay/transport_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <algorithm>

#include "replay/replay_source.h"
#include "replay/typed_time.h"

namespace varno::replay {

namespace {

// Five polls a second of the source's atomics while a source is set.
constexpr int kRefreshMs = 200;

QString recordedText(const log::Clock& clock, std::int64_t ms)
{
    // A negative time is the -1 the source reports before its first frame; it is shown as a
    // placeholder of the same shape.
    if (ms < 0)
        return QStringLiteral("--/--/---- --:--:--");
    return QString::fromStdString(log::formatLocalTime(clock, ms / 1000, "%d/%m/%Y %H:%M:%S"));
}

}  // namespace

TransportBar::TransportBar(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_play = new QPushButton(QStringLiteral("Pause"), this);
    m_speed = new QComboBox(this);
    for (const int speed : kSpeeds)
        m_speed->addItem(speed == kMaxSpeed ? QStringLiteral("max") : QString::fromUtf8("%1×").arg(speed), speed);
    m_position = new QSlider(Qt::Horizontal, this);
    // Without tracking, valueChanged (and so seekToSlider) fires only when the operator releases
    // the slider; while dragging, sliderMoved updates just the label.
    m_position->setTracking(false);
    m_positionText = new QLabel(recordedText(*m_clock, -1), this);
    m_time = new QLineEdit(this);
    m_time->setPlaceholderText(QStringLiteral("hh:mm:ss"));
    m_time->setMaximumWidth(140);
    m_go = new QPushButton(QStringLiteral("Aller"), this);
    row->addWidget(m_play);
    row->addWidget(m_speed);
    row->addWidget(m_position, 1);
    row->addWidget(m_positionText);
    row->addWidget(m_time);
    row->addWidget(m_go);

    m_refresh = new QTimer(this);
    m_refresh->setInterval(kRefreshMs);
    connect(m_refresh, &QTimer::timeout, this, &TransportBar::refresh);
    connect(m_play, &QPushButton::clicked, this, &TransportBar::togglePlay);
    connect(m_speed, &QComboBox::activated, this, &TransportBar::chooseSpeed);
    connect(m_position, &QSlider::valueChanged, this, &TransportBar::seekToSlider);
    connect(m_position, &QSlider::sliderMoved, this,
            [this](int value) { m_positionText->setText(recordedText(*m_clock, sliderToMs(value))); });
    connect(m_go, &QPushButton::clicked, this, &TransportBar::goToTypedTime);
    connect(m_time, &QLineEdit::returnPressed, this, &TransportBar::goToTypedTime);
    setSource(nullptr, m_clock);
}

void TransportBar::setSource(ReplaySource* source, const log::Clock* clock)
{
    m_source = source;
    m_clock = clock != nullptr ? clock : &log::systemClock();
    setEnabled(source != nullptr);
    if (source == nullptr) {
        m_refresh->stop();
        return;
    }
    // findData gives -1 when the source's speed is not one of kSpeeds, and the box then shows its
    // first entry.
    m_speed->setCurrentIndex(std::max(0, m_speed->findData(source->speed())));
    m_refresh->start();
    refresh();
}

std::int64_t TransportBar::sliderToMs(int value) const
{
    if (m_source == nullptr || m_source->firstMs() < 0)
        return -1;
    const std::int64_t first = m_source->firstMs(), last = m_source->lastMs();
    const int steps = std::max(m_position->maximum(), 1);
    // Linear mapping: with first 1000000, last 1060000 and 60 steps, value 30 gives 1000000 +
    // 60000 * 30 / 60 = 1030000. The maximum is floored at 1 so the division is never by zero.
    return first + (last - first) * value / steps;
}

int TransportBar::msToSlider(std::int64_t ms) const
{
    if (m_source == nullptr || m_source->firstMs() < 0 || ms < 0)
        return 0;
    const std::int64_t first = m_source->firstMs(), last = m_source->lastMs();
    // A span where last is not after first maps every time to step 0 and avoids dividing by zero.
    if (last <= first)
        return 0;
    // Times outside the span are clamped to its ends before scaling, so the result stays between 0
    // and the maximum.
    return static_cast<int>((std::clamp(ms, first, last) - first) * m_position->maximum() / (last - first));
}

void TransportBar::refresh()
{
    if (m_source == nullptr)
        return;
    m_play->setText(m_source->paused() ? QStringLiteral("Lecture") : QStringLiteral("Pause"));
    if (m_source->firstMs() >= 0) {
        const std::int64_t seconds = (m_source->lastMs() - m_source->firstMs()) / 1000;
        // One step per recorded second, kept between 1 and kMostSteps: a 45 s span gives 45 steps,
        // and a span under a second still gives 1.
        const int steps = static_cast<int>(std::clamp<std::int64_t>(seconds, 1, kMostSteps));
        if (m_position->maximum() != steps)
            m_position->setRange(0, steps);
    }
    if (m_position->isSliderDown())
        return;  // the operator is choosing
    const std::int64_t at = m_source->positionMs() >= 0 ? m_source->positionMs() : m_source->firstMs();
    m_positionText->setText(recordedText(*m_clock, at));
    const QSignalBlocker quiet(m_position);  // a move of ours is no seek
    m_position->setValue(msToSlider(at));
}

void TransportBar::togglePlay()
{
    if (m_source == nullptr)
        return;
    m_source->setPaused(!m_source->paused());
    refresh();
}

void TransportBar::chooseSpeed(int index)
{
    if (m_source != nullptr)
        m_source->setSpeed(m_speed->itemData(index).toInt());
}

void TransportBar::seekToSlider()
{
    if (m_source == nullptr)
        return;
    const std::int64_t ms = sliderToMs(m_position->value());
    // sliderToMs gives -1 while the source has no span yet, and no seek is made then.
    if (ms >= 0) {
        m_source->seek(ms);
        m_positionText->setText(recordedText(*m_clock, ms));
    }
}

void TransportBar::goToTypedTime()
{
    if (m_source == nullptr)
        return;
    // An undated time is taken on the day of the current position, or of the first frame before
    // any delivery; the max with 0 turns -1 into the epoch.
    const std::int64_t reference = m_source->positionMs() >= 0 ? m_source->positionMs() : m_source->firstMs();
    const auto ms = parseTypedTime(m_time->text().toStdString(), *m_clock, std::max<std::int64_t>(reference, 0));
    if (!ms) {
        // A text that is not a time turns red and leaves the source where it is; the next valid
        // entry clears the style.
        m_time->setStyleSheet(QStringLiteral("color: red"));
        return;
    }
    m_time->setStyleSheet({});
    m_source->seek(*ms);
    m_positionText->setText(recordedText(*m_clock, *ms));
    const QSignalBlocker quiet(m_position);
    m_position->setValue(msToSlider(*ms));
}

}  // namespace varno::replay
