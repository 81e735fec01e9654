// Small factories for the controls that the windows share, each named (its object name) as the
// windows' tables name it. Each control is owned by `parent`.
#pragma once

#include <QFrame>
#include <QRect>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace ferret {

// A panel: a frame of the given shape and shadow.
QFrame* Panel(QWidget* parent, const char* name, QFrame::Shape shape, QFrame::Shadow shadow);

// A speed button: a flat button that never takes the keyboard focus.
QToolButton* SpeedButton(QWidget* parent, const char* name, const QRect& geometry,
                         const QString& text = {});

// A label with a fixed text of the program's own.
QLabel* FixedLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry);

// Widens a label whose text is wider than its box, so that the text shows whole (labels size
// themselves to their text); the label keeps its place and height.
void FitText(QLabel* label);

// A read-only text of the program's own (a prompt, a help text): lines wrapped, a one-pixel
// margin, on the button-face colour of the dialog around it.
QPlainTextEdit* ReadOnlyText(QWidget* parent, const char* name, const QRect& geometry);

// A label for text from the disk or the user: always plain text, never read as markup.
QLabel* PlainLabel(QWidget* parent, const char* name);

// A tooltip showing `text` as it is, even when it looks like markup (tooltips that look like
// markup are drawn as rich text).
QString PlainToolTip(const QString& text);

} // namespace ferret
