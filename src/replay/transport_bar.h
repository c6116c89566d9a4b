#pragma once
// The controls of a replay, under the chart while logs are played: play and
// pause, the speed (1×, 10×, 100×, as fast as possible), the position among
// the recorded times (the slider, with the recorded date and time it stands
// at), and a jump to a typed time. It reads and steers the ReplaySource it is
// given; the source's own thread does the playing.
//
// Threads: the GUI thread only. It reads the source's atomics on a timer.

#include <QWidget>
#include <cstdint>

#include "log/clock.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;

namespace varno::replay {

class ReplaySource;

class TransportBar : public QWidget {
    Q_OBJECT
public:
    explicit TransportBar(QWidget* parent = nullptr);

    // The source it steers (nullptr: none, the bar is disabled); not owned,
    // and outlives the bar's use of it (set nullptr before it goes).
    void setSource(ReplaySource* source, const log::Clock* clock);
    ReplaySource* source() const { return m_source; }

    // Refreshes the position and the state from the source.
    void refresh();

    QPushButton* playButton() const { return m_play; }
    QComboBox* speedBox() const { return m_speed; }
    QSlider* positionSlider() const { return m_position; }
    QLabel* positionLabel() const { return m_positionText; }
    QLineEdit* timeEdit() const { return m_time; }
    QPushButton* goButton() const { return m_go; }

    // The slider's steps: one per second of the recorded span, at most this many.
    static constexpr int kMostSteps = 100000;

private:
    void togglePlay();
    void chooseSpeed(int index);
    void seekToSlider();
    void goToTypedTime();
    std::int64_t sliderToMs(int value) const;
    int msToSlider(std::int64_t ms) const;

    ReplaySource* m_source = nullptr;
    const log::Clock* m_clock = &log::systemClock();
    QPushButton* m_play;
    QComboBox* m_speed;
    QSlider* m_position;
    QLabel* m_positionText;
    QLineEdit* m_time;
    QPushButton* m_go;
    QTimer* m_refresh;
};

}  // namespace varno::replay
