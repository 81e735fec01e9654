#include "forms/Fields.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include <algorithm>

namespace ferret {

namespace {

bool IsControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

// Sends what is typed into a help text on to the field it names, with the focus.
class TypedCharactersGoOn : public QObject
{
public:
    TypedCharactersGoOn(QObject* owner, QWidget* field) : QObject(owner), field_(field) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<const QKeyEvent*>(event);
        const bool typed =
            !key->text().isEmpty() && key->text().front().isPrint() &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (!typed) return false;
        if (field_) {
            field_->setFocus(Qt::OtherFocusReason);
            QKeyEvent again(QEvent::KeyPress, key->key(), key->modifiers(), key->text(),
                            key->isAutoRepeat(), static_cast<ushort>(key->count()));
            QCoreApplication::sendEvent(field_, &again);
        }
        return true;
    }

private:
    QPointer<QWidget> field_;
};

} // namespace

bool HoldsControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(), IsControl);
}

void BlankControlCharacters(QLineEdit* field)
{
    // textEdited comes for typing and pasting only, never for setText.
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
        if (!HoldsControlCharacter(text)) return;
        QString blanked = text;
        std::replace_if(blanked.begin(), blanked.end(), IsControl, QChar(u' '));
        const int cursor = field->cursorPosition();
        field->setText(blanked);
        field->setCursorPosition(cursor);
    });
}

QString MaskProblem(const QString& mask)
{
    if (HoldsControlCharacter(mask))
        return QStringLiteral("A mask cannot hold a line break, a tab or another control "
                              "character.");
    // The store drops the blanks before a key, so the first other character decides.
    const auto first = std::find_if(mask.begin(), mask.end(), [](QChar c) { return c != u' '; });
    if (first != mask.end() && (*first == u'[' || *first == u';'))
        return QStringLiteral("A mask cannot begin with \"[\" or \";\": the group file would "
                              "not read it back.");
    return {};
}

void HelpTextStop(QPlainTextEdit* help, QWidget* typedInto)
{
    help->setFocusPolicy(Qt::StrongFocus);
    help->setTabChangesFocus(true);
    // A caret that the keyboard moves: the reader sees where the focus is and can page through
    // the text or copy from it.
    help->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    help->setStyleSheet(
        QStringLiteral("QPlainTextEdit:focus { border: 1px solid palette(highlight); }"));
    help->installEventFilter(new TypedCharactersGoOn(help, typedInto));
}

} // namespace ferret
