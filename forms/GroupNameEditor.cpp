/*
 * Builds a fixed-size dialog with one line edit for a group name, a read-only help text and OK and
 * Cancel buttons. The OK action is enabled only while the field holds text; this is checked once
 * at construction and again on every idle pass. ShowModal either runs a queued test answer or
 * centres the dialog, focuses the field and runs it.
 */
#include "forms/GroupNameEditor.h"

#include "forms/Fields.h"
#include "widgets/Controls.h"
#include "widgets/Glyphs.h"
#include "widgets/IdleActions.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

namespace ferret {

namespace {

// Local to this file, so the editor's queued answer is kept apart from the same-named slot of the
// group names dialog.
std::function<int()>& NextModalAnswer()
{
    static std::function<int()> next;
    return next;
}

} // namespace

TFormTemplateNameEditor::TFormTemplateNameEditor(QWidget* parent) : ModalDialog(parent)
{
    setObjectName(QStringLiteral("FormTemplateNameEditor"));
    setWindowTitle(QStringLiteral("Group Name Editor"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(357, 138);
    setFont(FormFont());

    Label1 = FixedLabel(this, "Label1", QStringLiteral("Group Name"), QRect(12, 12, 60, 13));
    FitText(Label1);
    EditFilter = new QLineEdit(this);
    EditFilter->setObjectName(QStringLiteral("EditFilter"));
    EditFilter->setGeometry(76, 8, 269, 21);
    BlankControlCharacters(EditFilter);

    Memo1 = ReadOnlyText(this, "Memo1", QRect(12, 36, 333, 61));
    HelpTextStop(Memo1, EditFilter);

    ActBtnOK = new QAction(QStringLiteral("OK"), this);
    ActBtnOK->setObjectName(QStringLiteral("ActBtnOK"));
    SpdBtnOK = SpeedButton(this, "SpdBtnOK", QRect(80, 108, 76, 22));
    SpdBtnOK->setDefaultAction(ActBtnOK);
    SpdBtnCancel =
        SpeedButton(this, "SpdBtnCancel", QRect(192, 108, 76, 22), QStringLiteral("Cancel"));

    setTabOrder(EditFilter, Memo1);

    // OK goes through the action, so a disabled action cannot accept an empty name.
    connect(ActBtnOK, &QAction::triggered, this, [this] { accept(); });
    connect(SpdBtnCancel, &QToolButton::clicked, this, [this] { done(kCancel); });
    OnIdle(this, [this] { ActionBtnOKUpdate(); });

    // FormCreate
    Memo1->setPlainText(QStringLiteral("Enter Group name. It should be short and expressive."));
    // Sets the state before the first idle pass, so OK starts disabled while the field is empty.
    ActionBtnOKUpdate();
}

bool TFormTemplateNameEditor::OkEnabled() const
{
    return !EditFilter->text().isEmpty();
}

void TFormTemplateNameEditor::ActionBtnOKUpdate()
{
    ActBtnOK->setEnabled(OkEnabled());
}

int TFormTemplateNameEditor::ShowModal()
{
    // The slot is cleared before the answer runs, so each answer is used once, and an answer that
    // queues another keeps it for the next call.
    if (std::function<int()> answer = std::exchange(NextModalAnswer(), nullptr)) return answer();
    CentreOnParent();
    EditFilter->setFocus();
    return exec();
}

void TFormTemplateNameEditor::SetNextModalAnswer(std::function<int()> answer)
{
    NextModalAnswer() = std::move(answer);
}

} // namespace ferret
