/*
 * Factories that each create a child of `parent`, set its object name from `name` read as Latin-1,
 * and apply the look the windows share. Qt's object tree gives `parent` ownership. FitText and
 * PlainToolTip adjust a label or a text that already exists.
 */
#include "widgets/Controls.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>

#include <algorithm>

namespace ferret {

QFrame* Panel(QWidget* parent, const char* name, QFrame::Shape shape, QFrame::Shadow shadow)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setFrameShape(shape);
    f->setFrameShadow(shadow);
    return f;
}

QToolButton* SpeedButton(QWidget* parent, const char* name, const QRect& geometry,
                         const QString& text)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    b->setText(text);
    // Clicking leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QLabel* FixedLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    return l;
}

void FitText(QLabel* label)
{
    // Only grows: a width of 40 with a hint of 55 becomes 55, while 80 stays 80.
    label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
}

QPlainTextEdit* ReadOnlyText(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* t = new QPlainTextEdit(parent);
    t->setObjectName(QLatin1String(name));
    t->setGeometry(geometry);
    t->setReadOnly(true);
    t->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    t->document()->setDocumentMargin(1);
    QPalette pal = t->palette();
    // The edit paints its background with Base, so copying Button matches the dialog face.
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    t->setPalette(pal);
    return t;
}

QLabel* PlainLabel(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

QString PlainToolTip(const QString& text)
{
    // An empty text stays empty rather than becoming an empty paragraph.
    if (text.isEmpty()) return text;
    // Escaping keeps "<b>" literal, and the paragraph wrapper makes the tooltip rich text so the
    // escapes are decoded, with spaces and line breaks kept by pre.
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

} // namespace ferret
