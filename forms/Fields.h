// Rules shared by the fields of the group dialogs. The text of a group name, a mask or a
// description becomes one line of the group store, so such fields never pass on a line break.
// A read-only help text that the Tab key stops at shows that it holds the focus.
#pragma once

#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace ferret {

// Whether `text` holds a control character (U+0000 to U+001F, or U+007F): a line break, a tab
// or any other character that is not meant to be typed into a one-line field.
bool HoldsControlCharacter(const QString& text);

// Makes each control character that the user types or pastes into `field` a blank at once,
// before the handlers connected after this call see the edit. Text that the program sets is
// left as it is, so that a name read from the store keeps its bytes. The field is not owned.
void BlankControlCharacters(QLineEdit* field);

// Why `mask` cannot be stored so that it reads back as written, in a sentence for the user, or
// an empty text when it can: a control character, or a first character (after blanks) "[" or
// ";", which the store would read as a group header or a comment.
QString MaskProblem(const QString& mask);

// Makes the read-only help text `help` a Tab stop that shows itself: with the focus it shows a
// caret that the arrow keys move and a frame in the highlight colour. A character typed there
// is not lost: with `typedInto`, the focus moves to that field and the character goes there;
// without, nothing is typed. Neither widget is owned.
void HelpTextStop(QPlainTextEdit* help, QWidget* typedInto = nullptr);

} // namespace ferret
