// The spin control: two arrows whose position runs from 67 to 90 (the codes of C to Z). Each
// arrow press, or the Up and Down keys while it has the focus, proposes the position moved by
// one to OnChangingEx, which allows or refuses the change.
#pragma once

#include <QWidget>

#include <functional>

namespace ferret {

class TUpDown : public QWidget
{
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent = nullptr);
    int Position() const { return position_; }
    void SetPosition(int position) { position_ = position; }
    static constexpr int kMin = 67, kMax = 90;
    // Asked before every change; the position moves only when it answers true. An exception it
    // throws goes to the error report and leaves the position as it was.
    std::function<bool(qint16)> OnChangingEx;
    // What an arrow press does: propose the position moved by `delta`.
    void Step(int delta);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A frame in the highlight colour while the control has the focus.
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int position_ = kMin;
};

} // namespace ferret
