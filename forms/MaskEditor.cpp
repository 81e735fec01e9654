#include "forms/MaskEditor.h"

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

std::function<int()>& NextModalAnswer()
{
    static std::function<int()> next;
    return next;
}

// Three paragraphs, each indented by four blanks; 372 characters.
const char16_t kHelpText[] =
    u"    Enter mask to enable files needed. This mask should specify the complete path to "
    u"file.\r\n"
    u"    You can use an asterisk (*) to represent one or more characters. Also you can use a "
    u"question mark (?) as wildcard character to represent single character.\r\n"
    u"    For example, mask *a??.txt will enable the file  c:\\Windows\\start.txt,  but will "
    u"disable the file  c:\\Windows\\a.txt.";

const QRect kMemoPlace(7, 56, 333, 117);
const int kProblemHeight = 28; // two lines of the dialog's font

} // namespace

TFormFilter::TFormFilter(QWidget* parent) : ModalDialog(parent)
{
    setObjectName(QStringLiteral("FormFilter"));
    // The title bar stays blank. An empty title would not do: Qt hands the window system the
    // application's name in its place.
    setWindowTitle(QStringLiteral(" "));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(346, 216);
    setFont(FormFont());

    Label1 = FixedLabel(this, "Label1", QStringLiteral("File mask"), QRect(8, 12, 65, 13));
    FitText(Label1);
    EditFilter = new QLineEdit(this);
    EditFilter->setObjectName(QStringLiteral("EditFilter"));
    EditFilter->setGeometry(72, 8, 269, 21);
    Label2 = FixedLabel(this, "Label2", QStringLiteral("Description"), QRect(8, 36, 53, 13));
    FitText(Label2);
    EditDescription = new QLineEdit(this);
    EditDescription->setObjectName(QStringLiteral("EditDescription"));
    EditDescription->setGeometry(72, 32, 269, 21);

    Memo1 = ReadOnlyText(this, "Memo1", kMemoPlace);
    // Tab stops at the help text between the mask and the description; what is typed there
    // belongs to the description.
    HelpTextStop(Memo1, EditDescription);
    // While shown, the help text gives up its lowest lines to the reason.
    LabelMaskProblem = PlainLabel(this, "LabelMaskProblem");
    LabelMaskProblem->setGeometry(kMemoPlace.left(), kMemoPlace.bottom() - kProblemHeight + 2,
                                  kMemoPlace.width(), kProblemHeight);
    LabelMaskProblem->setWordWrap(true);
    QPalette warning = LabelMaskProblem->palette();
    warning.setColor(QPalette::WindowText, Qt::darkRed);
    LabelMaskProblem->setPalette(warning);
    LabelMaskProblem->hide();
    BlankControlCharacters(EditDescription);
    connect(EditFilter, &QLineEdit::textChanged, this, [this] { ShowMaskProblem(); });

    ActBtnOK = new QAction(QStringLiteral("OK"), this);
    ActBtnOK->setObjectName(QStringLiteral("ActBtnOK"));
    SpdBtnOK = SpeedButton(this, "SpdBtnOK", QRect(60, 184, 76, 22));
    SpdBtnOK->setDefaultAction(ActBtnOK);
    SpdBtnCancel =
        SpeedButton(this, "SpdBtnCancel", QRect(216, 184, 76, 22), QStringLiteral("Cancel"));

    // The help text comes between the mask and the description.
    setTabOrder(EditFilter, Memo1);
    setTabOrder(Memo1, EditDescription);

    connect(ActBtnOK, &QAction::triggered, this, [this] { accept(); });
    connect(SpdBtnCancel, &QToolButton::clicked, this, [this] { done(kCancel); });
    OnIdle(this, [this] { ActionBtnOKUpdate(); });

    // FormCreate
    Memo1->setPlainText(QString::fromUtf16(kHelpText));
    ActionBtnOKUpdate();
}

bool TFormFilter::OkEnabled() const
{
    return !EditFilter->text().isEmpty() && MaskProblem(EditFilter->text()).isEmpty();
}

void TFormFilter::ShowMaskProblem()
{
    const QString problem = MaskProblem(EditFilter->text());
    LabelMaskProblem->setText(problem);
    LabelMaskProblem->setVisible(!problem.isEmpty());
    Memo1->setGeometry(problem.isEmpty() ? kMemoPlace
                                         : kMemoPlace.adjusted(0, 0, 0, -kProblemHeight));
    ActionBtnOKUpdate();
}

void TFormFilter::ActionBtnOKUpdate()
{
    ActBtnOK->setEnabled(OkEnabled());
}

int TFormFilter::ShowModal()
{
    if (std::function<int()> answer = std::exchange(NextModalAnswer(), nullptr)) return answer();
    move(225, 203);
    EditFilter->setFocus();
    return exec();
}

void TFormFilter::SetNextModalAnswer(std::function<int()> answer)
{
    NextModalAnswer() = std::move(answer);
}

} // namespace ferret
