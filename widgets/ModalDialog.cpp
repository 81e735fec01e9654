/*
 * ShowModal drives every showing: Refresh, then either a one-shot test answer or Place and exec.
 * accept, reject and keyPressEvent route every ending into done with kOk or kCancel.
 * CentreOnParent works out the position, frame included, that the default Place uses.
 */
#include "widgets/ModalDialog.h"

#include <QKeyEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace ferret {

int ModalDialog::ShowModal()
{
    Refresh();
    // std::exchange clears nextAnswer_ before the answer runs, so it is used once, even if the
    // answer calls ShowModal again.
    if (std::function<int()> answer = std::exchange(nextAnswer_, nullptr)) return answer();
    Place();
    return exec();
}

void ModalDialog::SetNextModalResult(std::optional<int> result)
{
    if (result)
        nextAnswer_ = [answer = *result] { return answer; };
    else
        nextAnswer_ = nullptr;
}

void ModalDialog::accept()
{
    if (OkEnabled()) done(kOk);
}

void ModalDialog::reject()
{
    done(kCancel);
}

void ModalDialog::keyPressEvent(QKeyEvent* event)
{
    // Any other modifier, as in Ctrl+Enter or Alt+Escape, passes the key to QDialog unchanged;
    // Shift and keypad keys still count as plain Enter or Escape.
    if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
        accept();
        break;
    case Qt::Key_Escape:
        reject();
        break;
    default:
        QDialog::keyPressEvent(event);
    }
}

void ModalDialog::CentreOnParent()
{
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible()) return;
    // Before its first showing a dialog has no frame yet, so the owner's frame stands in for
    // its own: then the first showing lands where every later one does.
    QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (frame.isNull() && owner->windowHandle()) frame = owner->windowHandle()->frameMargins();
    const QSize outer = size().grownBy(frame);
    QRect target(QPoint(), outer);
    target.moveCenter(owner->frameGeometry().center());
    // Kept on the owner's screen.
    if (const QScreen* screen = owner->screen()) {
        const QRect room = screen->availableGeometry();
        // Clamps into the available area: with room from 0 to 1919 and an outer width of 400, the
        // left edge stays between 0 and 1520.
        target.moveLeft(
            std::max(room.left(), std::min(target.left(), room.right() - outer.width() + 1)));
        target.moveTop(
            std::max(room.top(), std::min(target.top(), room.bottom() - outer.height() + 1)));
    }
    move(target.topLeft());
}

} // namespace ferret
