#pragma once
// The port list (combo box 1001): its items are refreshed each time it drops
// down, so a device plugged in after start-up can be chosen, and the list is
// as wide as its longest device path even though the box itself is narrow.
// So narrow that "/dev/ttyUSB0" and "/dev/ttyUSB1" would both show as
// "/dev/ttyU": while it is not being edited, a path too long for the box
// shows its end after an ellipsis ("…ttyUSB0"), the part that tells devices
// apart. The text itself (what is opened, and what is edited once the box
// has the focus) stays whole, and is the box's tool-tip.
//
// GUI thread only.

#include <QComboBox>
#include <functional>

class QLabel;

namespace varno::link {

class PortComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit PortComboBox(QWidget* parent = nullptr);

    // Called just before the list drops down.
    std::function<void()> beforePopup;

    void showPopup() override;

    // Puts the edit's cursor at the start of the text, for when it is edited.
    void showTextStart();

    // What the box shows: the text, or its shortened end while it does not
    // fit and the box is not being edited.
    QString shownText() const;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Shows or hides the shortened text over the edit, after the text, the
    // size, the font or the focus changed.
    void shortenIfNeeded();

    // Drawn over the edit; clicks go through it to the edit.
    QLabel* m_shortened = nullptr;
};

}  // namespace varno::link
