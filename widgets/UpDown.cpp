/*
 * TUpDown builds two auto-repeating arrow buttons that call Step with +1 or -1, as the Up and Down
 * keys do. Step stores the new position only when OnChangingEx allows it or no handler is set. The
 * focus events repaint so that paintEvent draws or clears the focus frame.
 */
#include "widgets/UpDown.h"

#include "widgets/ErrorReport.h"

#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace ferret {

TUpDown::TUpDown(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    // The arrows leave a pixel all round, where the focus mark is drawn.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    // +1 makes the up arrow on top and -1 the down arrow below. NoFocus keeps the focus, and with
    // it the Up and Down keys, on the control itself.
    for (int delta : {+1, -1}) {
        auto* arrow = new QToolButton(this);
        arrow->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->setAutoRepeat(true);
        arrow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        arrow->setObjectName(delta > 0 ? QStringLiteral("up") : QStringLiteral("down"));
        layout->addWidget(arrow);
        connect(arrow, &QToolButton::clicked, this,
                [this, delta] { Guarded([&] { Step(delta); }); });
    }
}

void TUpDown::Step(int delta)
{
    // The sum is narrowed to qint16, the type OnChangingEx takes; from 67 the up arrow proposes
    // 68.
    const auto proposed = static_cast<qint16>(position_ + delta);
    if (!OnChangingEx || OnChangingEx(proposed)) position_ = proposed;
}

void TUpDown::paintEvent(QPaintEvent*)
{
    if (!hasFocus()) return;
    QPainter p(this);
    p.setPen(palette().color(QPalette::Highlight));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TUpDown::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void TUpDown::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void TUpDown::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up)
        Step(+1);
    else if (event->key() == Qt::Key_Down)
        Step(-1);
    else
        QWidget::keyPressEvent(event);
}

} // namespace ferret
