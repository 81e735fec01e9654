/*
 * Builds a modal dialog on the stack, asks whether to open an address of the given scheme, and
 * reports the answer. The dialog holds a plain-text question, a read-only field with the whole
 * address, and Open and Cancel buttons wired to accept and reject. Returns true only when exec
 * ends accepted.
 */
#include "widgets/ConfirmOpen.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ferret {

bool ConfirmOpen(QWidget* parent, const QString& scheme, const QString& address)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ConfirmOpen"));
    dialog.setWindowTitle(QApplication::applicationName());
    auto* layout = new QVBoxLayout(&dialog);
    auto* question = new QLabel(
        QStringLiteral("This address is not a web page. Open it with the application that "
                       "handles \"%1\"?")
            .arg(scheme),
        &dialog);
    // Plain text, so a scheme that looks like markup shows as typed.
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    layout->addWidget(question);
    // A field, not a label: an address of any length shows whole, wrapped at any character.
    auto* shown = new QPlainTextEdit(address, &dialog);
    shown->setObjectName(QStringLiteral("Address"));
    shown->setReadOnly(true);
    shown->setWordWrapMode(QTextOption::WrapAnywhere);
    // Tab leaves the field, so the keyboard can reach the buttons.
    shown->setTabChangesFocus(true);
    layout->addWidget(shown);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* open = buttons->addButton(QStringLiteral("&Open"), QDialogButtonBox::AcceptRole);
    open->setObjectName(QStringLiteral("Open"));
    // With Open never the default and Cancel the default, Enter declines.
    open->setAutoDefault(false);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("Cancel"));
    cancel->setDefault(true);
    cancel->setFocus();
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(440, 200);
    // Blocks until a button or Escape closes the dialog; Escape rejects.
    return dialog.exec() == QDialog::Accepted;
}

} // namespace ferret
