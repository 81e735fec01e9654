// Tests of editing file groups under the offscreen platform: the mask editor, the group names
// dialog with its name editor, and the mask buttons of the options dialog. Modal dialogs are
// answered through their next-answer hooks, error reports through the report hook.
#include "base/ControlBytes.h"
#include "filetypes/FileTypeDictionary.h"
#include "forms/Forms.h"
#include "forms/GroupNameEditor.h"
#include "forms/GroupNamesDialog.h"
#include "forms/MainFerret.h"
#include "forms/MaskEditor.h"
#include "forms/Options.h"
#include "tests/FailingFs.h"
#include "tests/FormsTest.h"
#include "tests/TestUtil.h"
#include "widgets/ErrorReport.h"
#include "widgets/IdleActions.h"
#include "widgets/RecordList.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <functional>
#include <optional>

using namespace ferret;
using ferret::test::Child;
using ferret::test::ReadFile;
using ferret::test::TempDir;
using ferret::test::WriteFile;

namespace {

// Two file types of the tests' own, so that the dictionary's descriptions are known.
void AddTestTypes()
{
    static const bool added = [] {
        auto one = std::make_unique<TFileExtInfo>();
        one->Info = "Ferret test type one";
        FileExtInfoList().Add(".fert1", std::move(one));
        auto two = std::make_unique<TFileExtInfo>();
        two->Info = "Ferret test type two";
        FileExtInfoList().Add(".fert2", std::move(two));
        return true;
    }();
    (void)added;
}

// The five windows over a store of the test's content, with error reports collected.
class GroupEdit : public ferret::test::FormsTest
{
protected:
    void SetUp() override
    {
        AddTestTypes();
        FormsTest::SetUp();
    }
    // The windows over the store, which first holds `store` if one is given.
    void Create(std::optional<std::string> store = std::nullopt)
    {
        if (store) WriteFile(storePath, *store);
        FormsTest::Create();
    }
    GroupStore Store() { return GroupStore(storePath, fs); }

    TFormFilter& Filter() { return forms->MaskEditor(); }
    TFormTemplateNames& Names() { return forms->GroupNames(); }
    TFormTemplateNameEditor& NameEditor() { return forms->GroupNameEditor(); }
    QComboBox* ComboBoxTemplates() { return Child<QComboBox>(Options(), "ComboBoxTemplates"); }
    QListView* MaskList() { return Child<QListView>(Options(), "ListBoxFiles"); }
    QToolButton* OptionsButton(const char* name) { return Child<QToolButton>(Options(), name); }
    QAction* OptionsAction(const char* name) { return Child<QAction>(Options(), name); }
    const TRecordList& MaskLines() { return *static_cast<const TRecordList*>(MaskList()->model()); }

    // The next mask editor answers `result` after the user typed these texts.
    void AnswerFilter(int result, const char* mask = "", const char* description = "")
    {
        TFormFilter& filter = Filter();
        filter.SetNextModalAnswer([=, &filter] {
            filter.EditFilter->setText(QString::fromUtf8(mask));
            filter.EditDescription->setText(QString::fromUtf8(description));
            return result;
        });
    }
    // The next name editor answers `result`; with `typed`, after the user typed it.
    void AnswerName(int result, const char* typed = nullptr)
    {
        TFormTemplateNameEditor& editor = NameEditor();
        editor.SetNextModalAnswer([=, &editor] {
            if (typed) editor.EditFilter->setText(QString::fromUtf8(typed));
            return result;
        });
    }
    // The next group names dialog runs `during`, then answers `result`.
    void AnswerNames(int result, std::function<void()> during = {})
    {
        Names().SetNextModalAnswer([=] {
            if (during) during();
            return result;
        });
    }

    // A user's selection; the idle hook then runs before the next click, as it would.
    void SelectMask(int row)
    {
        MaskList()->setCurrentIndex(MaskList()->model()->index(row, 0));
        RunIdleActions();
    }
    void SelectName(int row)
    {
        Names().ListBoxTemplates->setCurrentRow(row);
        RunIdleActions();
    }
    std::vector<std::string> NameLines()
    {
        std::vector<std::string> names;
        for (int i = 0; i < Names().ListBoxTemplates->count(); ++i)
            names.push_back(Names().NameAt(i));
        return names;
    }
    std::vector<std::string> ComboNames()
    {
        std::vector<std::string> names;
        for (int i = 0; i < ComboBoxTemplates()->count(); ++i)
            names.push_back(ComboBoxTemplates()->itemData(i).toByteArray().toStdString());
        return names;
    }
    // Each mask line as "mask|what it shows", and the shown group's masks as "mask|description".
    std::vector<std::string> ShownLines()
    {
        std::vector<std::string> lines;
        for (int i = 0; i < MaskLines().Count(); ++i)
            lines.push_back(MaskLines().Text(i) + "|" + MaskLines().Record(i).DisplayText());
        return lines;
    }
    std::vector<std::string> ShownMasks()
    {
        std::vector<std::string> masks;
        for (const GroupMask& m : Options().ShownGroup().Masks)
            masks.push_back(m.Mask + "|" + m.Description);
        return masks;
    }
    std::vector<std::string> StoredMasks(const std::string& group)
    {
        std::vector<std::string> masks;
        for (const GroupMask& m : Store().ReadGroup(group).Masks)
            masks.push_back(m.Mask + "|" + m.Description);
        return masks;
    }
};

using Lines = std::vector<std::string>;

const char kHelpText[] =
    "    Enter mask to enable files needed. This mask should specify the complete path to file.\r\n"
    "    You can use an asterisk (*) to represent one or more characters. Also you can use a "
    "question mark (?) as wildcard character to represent single character.\r\n"
    "    For example, mask *a??.txt will enable the file  c:\\Windows\\start.txt,  but will "
    "disable the file  c:\\Windows\\a.txt.";

} // namespace

TEST_F(GroupEdit, MaskEditorLayoutAndTabOrder)
{
    Create();
    TFormFilter& f = Filter();
    EXPECT_EQ(f.size(), QSize(346, 216));
    EXPECT_EQ(f.Label1->text(), "File mask");
    EXPECT_EQ(f.Label2->text(), "Description");
    // Each label shows its whole text, whatever the font's widths.
    for (QLabel* label : {f.Label1, f.Label2, NameEditor().Label1})
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    EXPECT_EQ(f.SpdBtnOK->text(), "OK");
    EXPECT_EQ(f.SpdBtnCancel->text(), "Cancel");
    EXPECT_EQ(f.EditFilter->geometry(), QRect(72, 8, 269, 21));
    EXPECT_EQ(f.EditDescription->geometry(), QRect(72, 32, 269, 21));
    EXPECT_EQ(f.Memo1->geometry(), QRect(7, 56, 333, 117));
    EXPECT_TRUE(f.Memo1->isReadOnly());
    EXPECT_EQ(std::string(kHelpText).size(), 372u);
    // The text edit keeps paragraphs, not their CR LF: three paragraphs of the help text.
    EXPECT_EQ(f.Memo1->toPlainText(),
              QString::fromLatin1(kHelpText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    EXPECT_EQ(f.Memo1->document()->blockCount(), 3);
    for (QToolButton* b : {f.SpdBtnOK, f.SpdBtnCancel}) EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);

    // Tab runs from the mask to the help text and only then to the description.
    f.show();
    QApplication::setActiveWindow(&f);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    f.EditFilter->setFocus();
    const QWidget* expected[] = {f.Memo1, f.EditDescription, f.EditFilter};
    for (const QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next)
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->objectName().toStdString()
                    : "none");
    }
    f.hide();
}

// OK of both editors: enabled exactly while their first field is not empty, blanks counting,
// whatever else they hold; Enter is OK only then, Escape is always Cancel.
TEST_F(GroupEdit, EditorsEnableOkOnlyWithText)
{
    Create();
    struct Editor
    {
        const char* what;
        ModalDialog* dialog;
        QLineEdit* field;
        QAction* ok;
        QToolButton* button;
        QLineEdit* other; // filled in every case, or nullptr
    };
    const Editor editors[] = {
        {"mask editor", &Filter(), Filter().EditFilter, Filter().ActBtnOK, Filter().SpdBtnOK,
         Filter().EditDescription},
        {"name editor", &NameEditor(), NameEditor().EditFilter, NameEditor().ActBtnOK,
         NameEditor().SpdBtnOK, nullptr},
    };
    struct Case
    {
        const char* text;
        bool enabled;
    };
    const Case cases[] = {{"", false}, {" ", true}, {"   ", true}, {"*.txt", true}, {"", false}};
    for (const Editor& e : editors) {
        SCOPED_TRACE(e.what);
        if (e.other) e.other->setText(QStringLiteral("a description"));
        for (const Case& c : cases) {
            e.field->setText(QString::fromLatin1(c.text));
            RunIdleActions();
            EXPECT_EQ(e.ok->isEnabled(), c.enabled) << '"' << c.text << '"';
            EXPECT_EQ(e.button->isEnabled(), c.enabled) << '"' << c.text << '"';
        }
        EXPECT_EQ(NameEditor().Memo1->toPlainText(),
                  "Enter Group name. It should be short and expressive.");

        // In the running dialog, the idle hook follows each keystroke: no polling timer, the
        // event loop about to wait for input runs the rule. The steps are timers, so that the
        // loop waits between them.
        std::vector<bool> seen;
        e.field->clear();
        QTimer::singleShot(0, e.dialog, [&] {
            seen.push_back(e.ok->isEnabled());
            QTest::keyClick(e.field, Qt::Key_Return); // refused: no text
            QTest::keyClick(e.field, Qt::Key_Space);
            QTimer::singleShot(20, e.dialog, [&] {
                seen.push_back(e.ok->isEnabled());
                QTest::keyClick(e.field, Qt::Key_Backspace);
                QTimer::singleShot(20, e.dialog, [&] {
                    seen.push_back(e.ok->isEnabled());
                    e.button->click(); // disabled: nothing happens
                    QTest::keyClick(e.field, Qt::Key_A);
                    QTimer::singleShot(20, e.dialog, [&] {
                        seen.push_back(e.ok->isEnabled());
                        e.button->click();
                    });
                });
            });
        });
        QTimer::singleShot(3000, e.dialog, [&] { e.dialog->done(99); });
        EXPECT_EQ(e.dialog->exec(), ModalDialog::kOk);
        EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true}));
        EXPECT_EQ(e.field->text(), "a");

        // Escape is Cancel, whatever was typed.
        QTimer::singleShot(0, e.dialog, [&] { QTest::keyClick(e.field, Qt::Key_Escape); });
        QTimer::singleShot(3000, e.dialog, [&] { e.dialog->done(99); });
        EXPECT_EQ(e.dialog->exec(), ModalDialog::kCancel);
    }
}

TEST_F(GroupEdit, GroupNamesDialogLayout)
{
    Create("[All Files]\r\nMode=0\r\n*=0\r\n[Web]\r\nMode=0\r\n*.htm*=0\r\n");
    TFormTemplateNames& d = Names();
    EXPECT_EQ(d.windowTitle(), "File Groups");
    EXPECT_EQ(d.size(), QSize(197, 308));
    EXPECT_EQ(d.ListBoxTemplates->geometry(), QRect(8, 12, 141, 237));
    EXPECT_EQ(d.ListBoxTemplates->parentWidget(), d.Panel1);
    EXPECT_EQ(d.SpdBtnAdd->toolTip(), "Add Group name");
    EXPECT_EQ(d.SpdBtnDel->toolTip(), "Remove Group name");
    EXPECT_EQ(d.SpdBtnEdit->toolTip(), "Edit selected name");
    EXPECT_EQ(d.SpdBtnOK->text(), "OK");
    EXPECT_EQ(d.SpdBtnCancel->text(), "Cancel");
    EXPECT_EQ(NameLines(), (Lines{"All Files", "Web"}));
    EXPECT_EQ(NameEditor().windowTitle(), "Group Name Editor");
    EXPECT_EQ(NameEditor().size(), QSize(357, 138));
    EXPECT_EQ(NameEditor().Label1->text(), "Group Name");
    EXPECT_EQ(NameEditor().SpdBtnOK->text(), "OK");

    // Filled once: a group written later is not listed.
    Store().CreateGroup("Later");
    AnswerNames(ModalDialog::kCancel);
    EXPECT_EQ(d.ShowModal(), ModalDialog::kCancel);
    EXPECT_EQ(NameLines(), (Lines{"All Files", "Web"}));
}

// The actions of the group names dialog, step by step over one store.
TEST_F(GroupEdit, GroupNamesActions)
{
    Create(
        "[All Files]\r\nMode=0\r\n*=0\r\n[Web]\r\nMode=1\r\n*.htm*=Pages\r\n[Docs]\r\n*.txt=0\r\n");
    struct Step
    {
        const char* what;
        const char* typed; // into the name editor, which then answers `result`
        int result;
        Lines list;
        Lines stored;   // ListGroups afterwards
        bool untouched; // the store's bytes stay as they were
    };
    const Step steps[] = {
        {"add, name editor cancelled",
         "New",
         2,
         {"All Files", "Web", "Docs"},
         {"All Files", "Web", "Docs"},
         true},
        {"add a group that exists, in other letter case",
         "WEB",
         1,
         {"All Files", "Web", "Docs"},
         {"All Files", "Web", "Docs"},
         true},
        {"add a new group",
         "New",
         1,
         {"All Files", "Web", "Docs", "New"},
         {"All Files", "Web", "Docs", "New"},
         false},
        {"add a name of blanks only",
         "  ",
         1,
         {"All Files", "Web", "Docs", "New", "  "},
         {"All Files", "Web", "Docs", "New", "  "},
         false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const std::string before = ReadFile(storePath);
        AnswerName(s.result, s.typed);
        Names().SpdBtnAdd->click();
        EXPECT_EQ(NameLines(), s.list);
        EXPECT_EQ(Store().ListGroups(), s.stored);
        if (s.untouched) {
            EXPECT_EQ(ReadFile(storePath), before);
        }
    }
    EXPECT_TRUE(Store().GroupExists("  "));
    EXPECT_EQ(Store().ReadGroup("New").Mode, GroupMode::Include);
    EXPECT_EQ(NameEditor().EditFilter->text(), "  ") << "the editor keeps its last text";

    // Edit, cancelled: nothing written.
    std::string now = ReadFile(storePath);
    SelectName(1);
    AnswerName(2, "Renamed");
    Names().SpdBtnEdit->click();
    EXPECT_EQ(ReadFile(storePath), now);
    EXPECT_EQ(NameLines()[1], "Web");

    // Edit with the name unchanged: the editor shows it, and the group moves to the end.
    AnswerName(1);
    Names().SpdBtnEdit->click();
    EXPECT_EQ(NameEditor().EditFilter->text(), "Web");
    EXPECT_EQ(Store().ListGroups(), (Lines{"All Files", "Docs", "New", "  ", "Web"}));
    EXPECT_EQ(NameLines(), (Lines{"All Files", "Web", "Docs", "New", "  "}));
    EXPECT_EQ(Names().SelectedRow(), 1) << "the edited line stays selected";

    // Edit onto the name of another group: merged in the store, the line says that name.
    AnswerName(1, "docs");
    Names().SpdBtnEdit->click();
    EXPECT_EQ(NameLines(), (Lines{"All Files", "docs", "Docs", "New", "  "}));
    EXPECT_EQ(Store().ListGroups(), (Lines{"All Files", "Docs", "New", "  "}));
    EXPECT_EQ(StoredMasks("Docs"), (Lines{"*.txt|", "*.htm*|Pages"}));
    EXPECT_EQ(Store().ReadGroup("Docs").Mode, GroupMode::Exclude);

    // Remove asks nothing; then no line is selected; Cancel afterwards undoes nothing.
    AnswerNames(ModalDialog::kCancel, [this] {
        SelectName(3);
        Names().SpdBtnDel->click();
    });
    EXPECT_EQ(Names().ShowModal(), ModalDialog::kCancel);
    EXPECT_EQ(NameLines(), (Lines{"All Files", "docs", "Docs", "  "}));
    EXPECT_EQ(Store().ListGroups(), (Lines{"All Files", "Docs", "  "}));
    EXPECT_EQ(Names().SelectedRow(), -1);
    EXPECT_TRUE(errors.empty());
}

// Remove and Edit need a selected line; Add never waits for one.
TEST_F(GroupEdit, GroupNamesEnablingRule)
{
    struct Case
    {
        const char* what;
        const char* store;
        int select; // -1: none
        bool enabled;
    };
    const Case cases[] = {
        {"empty list", "", -1, false},
        {"no line selected", "[A]\r\nMode=0\r\n[B]\r\nMode=0\r\n", -1, false},
        {"first line selected", "[A]\r\nMode=0\r\n[B]\r\nMode=0\r\n", 0, true},
        {"last line selected", "[A]\r\nMode=0\r\n[B]\r\nMode=0\r\n", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Create(c.store);
        if (c.select >= 0) SelectName(c.select);
        RunIdleActions();
        for (QToolButton* b : {Names().SpdBtnDel, Names().SpdBtnEdit})
            EXPECT_EQ(b->isEnabled(), c.enabled) << b->objectName().toStdString();
        EXPECT_TRUE(Names().SpdBtnAdd->isEnabled());
        if (c.select >= 0) {
            // After a removal no line is selected.
            Names().SpdBtnDel->click();
            RunIdleActions();
            EXPECT_FALSE(Names().SpdBtnDel->isEnabled());
            EXPECT_FALSE(Names().SpdBtnEdit->isEnabled());
        }
        forms.reset();
    }
}

// A name that is not UTF-8 is renamed and removed by its own bytes.
TEST_F(GroupEdit, GroupNameBytesSurviveTheList)
{
    const std::string latin1 = "Caf\xe9";
    Create("[All Files]\r\nMode=0\r\n*=0\r\n[" + latin1 +
           "]\r\nMode=0\r\n*.txt=0\r\n[Web]\r\n*=0\r\n");
    ASSERT_EQ(NameLines(), (Lines{"All Files", latin1, "Web"}));
    // Unchanged in the editor: the same bytes, moved to the end.
    SelectName(1);
    AnswerName(1);
    Names().SpdBtnEdit->click();
    EXPECT_EQ(Store().ListGroups(), (Lines{"All Files", "Web", latin1}));
    EXPECT_EQ(NameLines(), (Lines{"All Files", latin1, "Web"}));
    EXPECT_EQ(StoredMasks(latin1), (Lines{"*.txt|"}));
    // Renamed to a typed name, and back to a line that is then removed.
    AnswerName(1, "Caf\xc3\xa9 au lait");
    Names().SpdBtnEdit->click();
    EXPECT_EQ(Store().ListGroups(), (Lines{"All Files", "Web", "Caf\xc3\xa9 au lait"}));
    WriteFile(storePath, ReadFile(storePath) + "[" + latin1 + "]\r\nMode=0\r\n");
    forms.reset();
    Create();
    ASSERT_EQ(NameLines().back(), latin1);
    SelectName(3);
    Names().SpdBtnDel->click();
    EXPECT_EQ(Store().ListGroups(), (Lines{"All Files", "Web", "Caf\xc3\xa9 au lait"}));
    EXPECT_TRUE(errors.empty());
}

// A failed store write is reported and leaves the list as it was.
TEST_F(GroupEdit, GroupNamesStoreFailureLeavesTheList)
{
    Create("[A]\r\nMode=0\r\n[B]\r\nMode=0\r\n");
    const std::string before = ReadFile(storePath);
    fs.failRename = true;
    AnswerName(1, "C");
    Names().SpdBtnAdd->click();
    SelectName(0);
    AnswerName(1, "D");
    Names().SpdBtnEdit->click();
    Names().SpdBtnDel->click();
    fs.failRename = false;
    EXPECT_EQ(errors.size(), 3u);
    for (const QString& e : errors)
        EXPECT_EQ(e.toStdString(), "Unable to write to " + storePath + ".");
    EXPECT_EQ(NameLines(), (Lines{"A", "B"}));
    EXPECT_EQ(ReadFile(storePath), before);
}

TEST_F(GroupEdit, OptionsEnablingRule)
{
    struct Case
    {
        const char* what;
        const char* store;
        int select;
        bool enabled;
    };
    const Case cases[] = {
        {"empty mask list", "[Bare]\r\nMode=0\r\n", -1, false},
        {"no line selected", "[Web]\r\nMode=0\r\n*.htm=0\r\n*.txt=0\r\n", -1, false},
        {"a line selected", "[Web]\r\nMode=0\r\n*.htm=0\r\n*.txt=0\r\n", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Create(c.store);
        if (c.select >= 0) SelectMask(c.select);
        RunIdleActions();
        for (const char* name : {"SpdBtnDel", "SpdBtnEdit"})
            EXPECT_EQ(OptionsButton(name)->isEnabled(), c.enabled) << name;
        for (const char* name : {"ActDel", "ActEdit"})
            EXPECT_EQ(OptionsAction(name)->isEnabled(), c.enabled) << name;
        EXPECT_TRUE(OptionsButton("SpdBtnAdd")->isEnabled());
        EXPECT_EQ(OptionsButton("SpdBtnAdd")->toolTip(), "Add item");
        EXPECT_EQ(OptionsButton("SpdBtnDel")->toolTip(), "Delete item");
        EXPECT_EQ(OptionsButton("SpdBtnEdit")->toolTip(), "Edit item");
        forms.reset();
    }
}

// Add, Edit and Delete of masks: the screen, the shown group (and so the accept test) and the
// store after each step.
TEST_F(GroupEdit, OptionsMaskActions)
{
    Create("[Web]\r\nMode=0\r\n*.htm=Pages\r\n*.fert1=0\r\n");
    ASSERT_EQ(ShownLines(), (Lines{"*.htm|Pages", "*.fert1|Ferret test type one"}));
    struct Step
    {
        const char* what;
        int select;         // selected first, or -1
        const char* button; // clicked
        std::function<void()> answer;
        Lines shown;  // the lines: mask|what the line shows
        Lines stored; // the store's masks of Web: mask|description
    };
    const Step steps[] = {
        {"add cancelled",
         -1,
         "SpdBtnAdd",
         [this] { AnswerFilter(2, "*.txt", "Text"); },
         {"*.htm|Pages", "*.fert1|Ferret test type one"},
         {"*.htm|Pages", "*.fert1|"}},
        {"add",
         -1,
         "SpdBtnAdd",
         [this] { AnswerFilter(1, "*.txt", "Text"); },
         {"*.htm|Pages", "*.fert1|Ferret test type one", "*.txt|Text"},
         {"*.htm|Pages", "*.fert1|", "*.txt|Text"}},
        {"add a mask the group holds: shown twice, stored once",
         -1,
         "SpdBtnAdd",
         [this] { AnswerFilter(1, "*.HTM", "Mine"); },
         {"*.htm|Pages", "*.fert1|Ferret test type one", "*.txt|Text", "*.HTM|Mine"},
         {"*.htm|Mine", "*.fert1|", "*.txt|Text"}},
        {"edit cancelled",
         1,
         "SpdBtnEdit",
         [this] { AnswerFilter(2, "*.zip", "Zip"); },
         {"*.htm|Pages", "*.fert1|Ferret test type one", "*.txt|Text", "*.HTM|Mine"},
         {"*.htm|Mine", "*.fert1|", "*.txt|Text"}},
        {"edit the type: the new type's description at once, in place; last in the store",
         1,
         "SpdBtnEdit",
         [this] { AnswerFilter(1, "*.fert2", ""); },
         {"*.htm|Pages", "*.fert2|Ferret test type two", "*.txt|Text", "*.HTM|Mine"},
         {"*.htm|Mine", "*.txt|Text", "*.fert2|"}},
        {"delete",
         2,
         "SpdBtnDel",
         {},
         {"*.htm|Pages", "*.fert2|Ferret test type two", "*.HTM|Mine"},
         {"*.htm|Mine", "*.fert2|"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.select >= 0) SelectMask(s.select);
        if (s.answer) s.answer();
        OptionsButton(s.button)->click();
        EXPECT_EQ(ShownLines(), s.shown);
        Lines shownMasks;
        for (std::size_t i = 0; i < s.shown.size(); ++i)
            shownMasks.push_back(MaskLines().Text(static_cast<int>(i)) + "|" +
                                 MaskLines().Record(static_cast<int>(i)).Description);
        EXPECT_EQ(ShownMasks(), shownMasks) << "the shown group mirrors the lines";
        EXPECT_EQ(StoredMasks("Web"), s.stored);
    }
    // The editor was filled from the line it edits: its mask, and its description.
    SelectMask(2);
    AnswerFilter(2);
    Filter().SetNextModalAnswer([this] {
        EXPECT_EQ(Filter().EditFilter->text(), "*.HTM");
        EXPECT_EQ(Filter().EditDescription->text(), "Mine");
        return 2;
    });
    OptionsButton("SpdBtnEdit")->click();
    // The accept test answers from the edited masks.
    EXPECT_TRUE(Options().IsFileAccepted("/x/a.FERT2"));
    EXPECT_FALSE(Options().IsFileAccepted("/x/a.fert1"));
    EXPECT_FALSE(Options().IsFileAccepted("/x/a.txt"));
    EXPECT_TRUE(errors.empty());
}

// A mask added under a typed name creates that group with the mask, and the add writes no mode.
TEST_F(GroupEdit, AddingAMaskUnderATypedGroupName)
{
    Create("[All Files]\r\nMode=0\r\n*=0\r\n");
    ComboBoxTemplates()->lineEdit()->selectAll();
    QTest::keyClicks(ComboBoxTemplates()->lineEdit(), QStringLiteral("Mine"));
    ASSERT_TRUE(MaskLines().Count() == 0);
    const std::string before = ReadFile(storePath);
    ASSERT_EQ(before, "[All Files]\r\nMode=0\r\n*=0\r\n") << "Include was shown: no mode write";
    AnswerFilter(1, "*.txt", "");
    OptionsButton("SpdBtnAdd")->click();
    EXPECT_EQ(Store().ListGroups(), (Lines{"All Files", "Mine"}));
    EXPECT_EQ(StoredMasks("Mine"), (Lines{"*.txt|"}));
    const std::string after = ReadFile(storePath);
    EXPECT_EQ(after.find("Mode", before.size()), std::string::npos) << after;
    EXPECT_TRUE(Options().IsFileAccepted("/a/b.txt"));
    EXPECT_FALSE(Options().IsFileAccepted("/a/b.htm"));
}

// The button to the group names dialog: the drop-down list is renewed only after its OK.
TEST_F(GroupEdit, GroupNamesFromTheOptionsDialog)
{
    Create("[All Files]\r\nMode=0\r\n*=0\r\n[Web]\r\nMode=1\r\n*.htm=0\r\n");
    QToolButton* editNames = OptionsButton("SpdBtnEditTemplate");
    EXPECT_EQ(editNames->toolTip(), "Edit Group Names");

    // Cancel: the list stays although the dialog added and removed groups.
    AnswerNames(ModalDialog::kCancel, [this] {
        AnswerName(1, "Added");
        Names().SpdBtnAdd->click();
        SelectName(1);
        Names().SpdBtnDel->click();
    });
    editNames->click();
    EXPECT_EQ(ComboNames(), (Lines{"All Files", "Web"}));
    EXPECT_EQ(Store().ListGroups(), (Lines{"All Files", "Added"}));

    // OK: renewed; the shown group, still listed, is loaded again.
    AnswerNames(ModalDialog::kOk);
    editNames->click();
    EXPECT_EQ(ComboNames(), (Lines{"All Files", "Added"}));
    EXPECT_EQ(ComboBoxTemplates()->currentText(), "All Files");
    EXPECT_EQ(ShownMasks(), (Lines{"*|"}));

    // A rename of the shown group: the box keeps the old name and the masks stay; a mask added
    // then recreates the group under the old name.
    AnswerNames(ModalDialog::kOk, [this] {
        SelectName(0);
        AnswerName(1, "Everything");
        Names().SpdBtnEdit->click();
    });
    editNames->click();
    EXPECT_EQ(ComboNames(), (Lines{"Added", "Everything"}));
    EXPECT_EQ(ComboBoxTemplates()->currentText(), "All Files");
    EXPECT_EQ(ShownMasks(), (Lines{"*|"}));
    AnswerFilter(1, "*.txt");
    OptionsButton("SpdBtnAdd")->click();
    EXPECT_EQ(Store().ListGroups(), (Lines{"Added", "Everything", "All Files"}));
    EXPECT_EQ(StoredMasks("All Files"), (Lines{"*.txt|"}));
    EXPECT_TRUE(errors.empty());
}

// A scan started right after an edit reads by the edited masks.
TEST_F(GroupEdit, ScanAfterAnEditUsesTheEditedMasks)
{
    const std::string root = dir.file("tree");
    for (const char* name : {"a.txt", "b.fert1", "c.htm"})
        WriteFile(root + "/" + name, "see http://example.org/ here\n");
    Create("[Mine]\r\nMode=0\r\n*.txt=0\r\n*.htm=0\r\n");
    SelectMask(0);
    AnswerFilter(1, "*.fert1");
    OptionsButton("SpdBtnEdit")->click();
    TFormZOdeDorura& window = forms->Main();
    Child<QLineEdit>(window, "EditDisk")->setText(QString::fromStdString(root));
    Options().SetNextModalResult(1);
    window.SpdBtnStartClick();
    std::vector<std::string> listed;
    for (int i = 0; i < window.Results().Count(); ++i) listed.push_back(window.Results().Text(i));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (Lines{root + "/b.fert1", root + "/c.htm"}));
}

// What stays on screen after a failed write: an added line stays listed; an edited line keeps
// its mask (and the scan with it); a deleted line goes although the store could not be written.
TEST_F(GroupEdit, OptionsStoreFailures)
{
    Create("[Web]\r\nMode=0\r\n*.htm=0\r\n");
    const std::string before = ReadFile(storePath);
    fs.failRename = true;
    AnswerFilter(1, "*.txt", "Text");
    OptionsButton("SpdBtnAdd")->click();
    EXPECT_EQ(ShownLines(), (Lines{"*.htm|", "*.txt|Text"}));
    SelectMask(0);
    AnswerFilter(1, "*.zip", "Zip");
    OptionsButton("SpdBtnEdit")->click();
    EXPECT_EQ(ShownLines(), (Lines{"*.htm|Zip", "*.txt|Text"}));
    EXPECT_TRUE(Options().IsFileAccepted("/a.htm"));
    EXPECT_FALSE(Options().IsFileAccepted("/a.zip"));
    SelectMask(1);
    OptionsButton("SpdBtnDel")->click();
    EXPECT_EQ(ShownLines(), (Lines{"*.htm|Zip"}));
    fs.failRename = false;
    EXPECT_EQ(errors.size(), 2u) << "a failed delete is silent";
    EXPECT_EQ(ReadFile(storePath), before);
}

// A mask that is not UTF-8, edited only in its description, keeps its bytes in the store and
// in the scan.
TEST_F(GroupEdit, MaskBytesSurviveAnEdit)
{
    const std::string mask = "*caf\xe9*";
    Create("[Web]\r\nMode=0\r\n" + mask + "=0\r\n*.txt=0\r\n");
    SelectMask(0);
    AnswerFilter(1);
    Filter().SetNextModalAnswer([this] {
        Filter().EditDescription->setText(QStringLiteral("Old menus"));
        return 1;
    });
    OptionsButton("SpdBtnEdit")->click();
    EXPECT_EQ(StoredMasks("Web"), (Lines{"*.txt|", mask + "|Old menus"}));
    EXPECT_EQ(MaskLines().Text(0), mask);
    EXPECT_TRUE(Options().IsFileAccepted("/menus/caf\xe9.htm"));
    // Deleted by its bytes too.
    SelectMask(0);
    OptionsButton("SpdBtnDel")->click();
    EXPECT_EQ(StoredMasks("Web"), (Lines{"*.txt|"}));
    EXPECT_TRUE(errors.empty());
}

// Delete removes the one mask selected and leaves no line selected, so that Delete is off and a
// second click removes nothing; in the running dialog, with the mouse.
TEST_F(GroupEdit, DeleteRemovesOneMaskAndSelectsNone)
{
    Create("[Web]\r\nMode=0\r\n*.htm=Pages\r\n*.txt=0\r\n*.pdf=0\r\n");
    QToolButton* del = OptionsButton("SpdBtnDel");
    std::vector<bool> enabled;
    std::vector<int> selected;
    const auto look = [&] {
        enabled.push_back(del->isEnabled());
        selected.push_back(Options().SelectedRow());
    };
    QTimer::singleShot(0, &Options(), [&] {
        const QRect first = MaskList()->visualRect(MaskList()->model()->index(0, 0));
        QTest::mouseClick(MaskList()->viewport(), Qt::LeftButton, {}, first.center());
        QTimer::singleShot(20, &Options(), [&] {
            look();
            QTest::mouseClick(del, Qt::LeftButton);
            QTimer::singleShot(20, &Options(), [&] {
                look();
                QTest::mouseClick(del, Qt::LeftButton); // off: nothing happens
                QTest::keyClick(MaskList(), Qt::Key_Space);
                QTimer::singleShot(20, &Options(), [&] {
                    look();
                    Options().done(ModalDialog::kCancel);
                });
            });
        });
    });
    QTimer::singleShot(3000, &Options(), [&] { Options().done(99); });
    EXPECT_EQ(Options().exec(), ModalDialog::kCancel);
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(selected, (std::vector<int>{0, -1, -1}));
    EXPECT_EQ(ShownLines(), (Lines{"*.txt|", "*.pdf|"}));
    EXPECT_EQ(ReadFile(storePath), "[Web]\r\nMode=0\r\n*.txt=0\r\n*.pdf=0\r\n");
    EXPECT_TRUE(errors.empty());
}

namespace {

// Puts `text` on the clipboard and pastes it into `field` with Ctrl+V, as a user would.
void Paste(QLineEdit* field, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

} // namespace

// What is pasted into a field of the group dialogs never splits a line of the store: a group
// name and a description take a blank for each control character; the mask editor refuses a
// mask that holds one, or that begins with "[" or ";", says why and keeps OK off. Each row runs
// the real dialog and checks the store's bytes afterwards.
TEST_F(GroupEdit, PastedLineBreaksNeverReachTheStore)
{
    const std::string before = "[Ex]\r\nMode=1\r\n*.htm=0\r\n";
    struct Bad
    {
        QString text;
        QString blanked;
    };
    const Bad bads[] = {
        {QStringLiteral("Web\npages"), QStringLiteral("Web pages")},
        {QStringLiteral("Web\r\npages"), QStringLiteral("Web  pages")},
        {QStringLiteral("Web\rpages"), QStringLiteral("Web pages")},
        {QStringLiteral("Web\t\x01pages"), QStringLiteral("Web  pages")},
        {QStringLiteral("Web\x7fpages"), QStringLiteral("Web pages")},
    };
    for (const Bad& bad : bads) {
        const std::string blanked = bad.blanked.toStdString();
        const std::string trace = EscapeControlBytes(bad.text.toStdString());

        // Group name, in the name editor of Add.
        forms.reset();
        Create(before);
        AnswerNames(ModalDialog::kOk, [&] {
            QTimer::singleShot(0, &NameEditor(), [&] {
                Paste(NameEditor().EditFilter, bad.text);
                // OK follows the text when the loop next waits.
                QTimer::singleShot(20, &NameEditor(), [&] { NameEditor().SpdBtnOK->click(); });
            });
            QTimer::singleShot(3000, &NameEditor(), [&] { NameEditor().done(99); });
            Names().ActAddExecute();
        });
        OptionsButton("SpdBtnEditTemplate")->click();
        EXPECT_EQ(ReadFile(storePath), before + "[" + blanked + "]\r\nMode=0\r\n")
            << "name editor: " << trace;
        EXPECT_EQ(NameLines(), (Lines{"Ex", blanked})) << trace;

        // Group name, typed into the group box of the options dialog: Include is shown and
        // written under the name.
        forms.reset();
        Create(before);
        ComboBoxTemplates()->clearEditText();
        Paste(ComboBoxTemplates()->lineEdit(), bad.text);
        EXPECT_EQ(ReadFile(storePath), before + "[" + blanked + "]\r\nMode=0\r\n")
            << "group box: " << trace;

        // Description, in the mask editor of Add.
        forms.reset();
        Create(before);
        QTimer::singleShot(0, &Filter(), [&] {
            QTest::keyClicks(Filter().EditFilter, QStringLiteral("*.txt"));
            Paste(Filter().EditDescription, bad.text);
            QTimer::singleShot(20, &Filter(), [&] { Filter().SpdBtnOK->click(); });
        });
        QTimer::singleShot(3000, &Filter(), [&] { Filter().done(99); });
        OptionsButton("SpdBtnAdd")->click();
        EXPECT_EQ(ReadFile(storePath), "[Ex]\r\nMode=1\r\n*.htm=0\r\n*.txt=" + blanked + "\r\n")
            << "description: " << trace;

        // Mask, in the mask editor of Add and of Edit: refused, so only Cancel ends the dialog.
        forms.reset();
        Create(before);
        for (const char* button : {"SpdBtnAdd", "SpdBtnEdit"}) {
            SelectMask(0);
            bool okOn = true, saysWhy = false;
            QTimer::singleShot(0, &Filter(), [&] {
                Filter().EditFilter->clear();
                Paste(Filter().EditFilter, bad.text);
                QTimer::singleShot(20, &Filter(), [&] {
                    okOn = Filter().SpdBtnOK->isEnabled();
                    saysWhy = Filter().LabelMaskProblem->isVisible() &&
                              Filter().LabelMaskProblem->text().contains(
                                  QStringLiteral("control character"));
                    Filter().SpdBtnOK->click();
                    QTest::keyClick(Filter().EditFilter, Qt::Key_Return);
                    QTimer::singleShot(20, &Filter(), [&] { Filter().done(ModalDialog::kCancel); });
                });
            });
            QTimer::singleShot(3000, &Filter(), [&] { Filter().done(99); });
            OptionsButton(button)->click();
            EXPECT_FALSE(okOn) << button << " " << trace;
            EXPECT_TRUE(saysWhy) << button << " " << trace;
            EXPECT_EQ(ReadFile(storePath), before) << button << " " << trace;
        }
        EXPECT_TRUE(errors.empty()) << trace;
        forms.reset();
    }
}

// A mask whose first character, after blanks, is "[" or ";" would read back as a group header
// or a comment: the mask editor says so and keeps OK off until the mask is changed.
TEST_F(GroupEdit, MaskEditorRefusesMasksTheStoreCannotReadBack)
{
    Create();
    TFormFilter& f = Filter();
    struct Case
    {
        const char* mask;
        bool ok;
    };
    const Case cases[] = {
        {"*.txt", true}, {"[Web]", false}, {"[x", false},    {"  [x]y", false}, {";*.txt", false},
        {" ;", false},   {"a[b];c", true}, {"*.txt;", true}, {"", false},       {"  ", true},
    };
    for (const Case& c : cases) {
        f.EditFilter->setText(QString::fromLatin1(c.mask));
        RunIdleActions();
        EXPECT_EQ(f.SpdBtnOK->isEnabled(), c.ok) << '"' << c.mask << '"';
        const bool says = !c.ok && *c.mask;
        EXPECT_EQ(f.LabelMaskProblem->isVisibleTo(&f), says) << '"' << c.mask << '"';
        if (says) {
            EXPECT_TRUE(f.LabelMaskProblem->text().contains(QStringLiteral("begin with")))
                << c.mask;
            // The reason takes the lowest lines of the help text, which gets them back after.
            EXPECT_FALSE(f.LabelMaskProblem->geometry().intersects(f.Memo1->geometry())) << c.mask;
        }
        EXPECT_EQ(f.Memo1->geometry().height() == 117, !says) << c.mask;
    }
}

// The title that each dialog hands the window system: an empty one would be replaced by the
// application's name, so the mask editor's title, which must look empty, is a blank.
TEST_F(GroupEdit, WindowSystemGetsEachDialogsTitle)
{
    Create();
    struct Case
    {
        QWidget* dialog;
        const char* shown;
    };
    const Case cases[] = {
        {&Filter(), ""},
        {&NameEditor(), "Group Name Editor"},
        {&Names(), "File Groups"},
        {&Options(), "Options"},
    };
    for (const Case& c : cases) {
        c.dialog->show();
        ASSERT_NE(c.dialog->windowHandle(), nullptr) << c.shown;
        const QString given = c.dialog->windowHandle()->title();
        EXPECT_FALSE(given.isEmpty()) << c.shown << ": the window system would show \""
                                      << QApplication::applicationName().toStdString() << '"';
        EXPECT_EQ(given.trimmed(), QString::fromLatin1(c.shown));
        c.dialog->hide();
    }
}

// Every stop of each dialog's Tab chain is a visible, enabled control that shows it holds the
// focus (its picture changes with the focus); a character typed at the mask editor's help text
// goes on to the description, not lost.
TEST_F(GroupEdit, EveryTabStopShowsItself)
{
    Create("[Web]\r\nMode=0\r\n*.htm=Pages\r\n");
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0); // a caret that does not blink between two pictures
    struct Case
    {
        ModalDialog* dialog;
        QWidget* first;
        std::vector<const char*> chain; // the stops, from `first` on
    };
    const Case cases[] = {
        {&Filter(), Filter().EditFilter, {"EditFilter", "Memo1", "EditDescription"}},
        {&NameEditor(), NameEditor().EditFilter, {"EditFilter", "Memo1"}},
        {&Names(), Names().ListBoxTemplates, {"ListBoxTemplates"}},
        {&Options(),
         ComboBoxTemplates(),
         {"ComboBoxTemplates", "Memo1", "CheckBoxDeep", "CheckBoxHidden", "RadioBtnInclude",
          "ListBoxFiles"}},
    };
    for (const Case& c : cases) {
        const std::string name = c.dialog->objectName().toStdString();
        c.dialog->show();
        QApplication::setActiveWindow(c.dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(c.dialog)) << name;
        // Each stop is looked at as Tab reached it: styles draw some focus marks only then.
        c.first->setFocus(Qt::TabFocusReason);
        std::vector<std::string> chain{c.chain.front()};
        for (std::size_t i = 0; i < c.chain.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* stop = QApplication::focusWidget();
            ASSERT_NE(stop, nullptr) << name;
            // A combo box's stop is its line edit.
            QWidget* control =
                qobject_cast<QComboBox*>(stop->parentWidget()) ? stop->parentWidget() : stop;
            chain.push_back(control->objectName().toStdString());
            EXPECT_TRUE(stop->isVisible() && stop->isEnabled()) << name << ": " << chain.back();
            const QImage focused = control->grab().toImage();
            stop->clearFocus();
            EXPECT_NE(control->grab().toImage(), focused)
                << name << ": " << chain.back() << " shows no focus";
            stop->setFocus(Qt::TabFocusReason);
        }
        std::vector<std::string> expected(c.chain.begin(), c.chain.end());
        expected.push_back(c.chain.front()); // and round to the first again
        EXPECT_EQ(chain, expected) << name;
        c.dialog->hide();
    }
    QApplication::setCursorFlashTime(flash);

    // Typed at the help text: the character goes on, with the focus, to the description.
    TFormFilter& f = Filter();
    f.EditDescription->setText(QStringLiteral("Web "));
    f.show();
    QApplication::setActiveWindow(&f);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    f.Memo1->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pages"));
    EXPECT_EQ(QApplication::focusWidget(), f.EditDescription);
    EXPECT_EQ(f.EditDescription->text(), "Web pages");
    EXPECT_EQ(f.Memo1->toPlainText().size(), 370) << "the help text is as it was";
    f.hide();
}

// The idle hook runs its handlers when the event loop is about to wait, and drops a handler
// with its owner.
TEST(IdleActions, RunWhenTheLoopWaitsWhileTheOwnerLives)
{
    int runs = 0;
    auto owner = std::make_unique<QObject>();
    OnIdle(owner.get(), [&runs] { ++runs; });
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_GE(runs, 1) << "the waiting loop ran the handler";
    owner.reset();
    const int before = runs;
    RunIdleActions();
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(runs, before) << "a destroyed owner's handler never runs";
}
