#include "link/port_combo.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>

namespace varno::link {

namespace {

// The room a line edit leaves on each side of its text (Qt's own margin).
constexpr int kEditTextMargin = 2;

}  // namespace

PortComboBox::PortComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // No completion: a typed path stays exactly as typed, never completed
    // into a listed device the operator did not mean.
    setCompleter(nullptr);

    m_shortened = new QLabel(lineEdit());
    m_shortened->setObjectName(QStringLiteral("shortenedPort"));
    m_shortened->setTextFormat(Qt::PlainText);
    m_shortened->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_shortened->setAutoFillBackground(true);
    m_shortened->setBackgroundRole(QPalette::Base);
    m_shortened->setForegroundRole(QPalette::Text);
    m_shortened->setContentsMargins(kEditTextMargin, 0, kEditTextMargin, 0);
    m_shortened->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_shortened->hide();

    connect(this, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        setToolTip(text);
        shortenIfNeeded();
    });
}

void PortComboBox::showPopup()
{
    if (beforePopup)
        beforePopup();
    // Wide enough for every item whole, never narrower than the box.
    const QFontMetrics metrics(view()->font());
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    const int margins = 4 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 12;
    view()->setMinimumWidth(std::max(width(), widest + margins + view()->verticalScrollBar()->sizeHint().width()));
    QComboBox::showPopup();
}

void PortComboBox::showTextStart()
{
    if (QLineEdit* edit = lineEdit(); edit != nullptr && !edit->hasFocus())
        edit->setCursorPosition(0);
}

QString PortComboBox::shownText() const
{
    return m_shortened->isVisibleTo(lineEdit()) ? m_shortened->text() : currentText();
}

void PortComboBox::shortenIfNeeded()
{
    QLineEdit* edit = lineEdit();
    if (edit == nullptr)
        return;
    const QRect area = edit->contentsRect().marginsRemoved(edit->textMargins());
    const int room = area.width() - 2 * kEditTextMargin;
    const QString text = currentText();
    const QFontMetrics metrics = edit->fontMetrics();
    // The edit's own drawing while it is edited, or when the whole text fits.
    if (hasFocus() || edit->hasFocus() || room <= 0 || metrics.horizontalAdvance(text) <= room) {
        m_shortened->hide();
        return;
    }
    m_shortened->setFont(edit->font());
    // A device path tells itself apart by its end (ttyUSB0, ttyUSB1); a word
    // of the list ("Fichier…") by its start.
    const Qt::TextElideMode mode = text.contains(QLatin1Char('/')) ? Qt::ElideLeft : Qt::ElideRight;
    m_shortened->setText(metrics.elidedText(text, mode, room));
    m_shortened->setGeometry(area);
    m_shortened->show();
    m_shortened->raise();
}

void PortComboBox::focusInEvent(QFocusEvent* event)
{
    QComboBox::focusInEvent(event);
    shortenIfNeeded();
}

void PortComboBox::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    showTextStart();
    shortenIfNeeded();
}

void PortComboBox::resizeEvent(QResizeEvent* event)
{
    QComboBox::resizeEvent(event);
    shortenIfNeeded();
}

void PortComboBox::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        shortenIfNeeded();
}

}  // namespace varno::link
