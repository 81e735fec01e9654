// The base of Ferret's modal dialogs. A dialog ends with 1 (OK) or 2 (Cancel) and nothing
// else: Enter means OK, Escape and the window manager's close button mean Cancel.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>

namespace ferret {

class ModalDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kOk = 1, kCancel = 2;
    using QDialog::QDialog;

    // Renews what the dialog shows (Refresh), places it (Place) and shows it modally: kOk after
    // OK, kCancel after Cancel. With a next answer set, that answer is called after Refresh in
    // place of showing the dialog, and its result returned; it is used once.
    int ShowModal();
    // Tests: the next ShowModal of this dialog calls `answer` (which may fill the fields or run
    // the dialog's actions first); an empty function shows the dialog again.
    void SetNextModalAnswer(std::function<int()> answer) { nextAnswer_ = std::move(answer); }
    // Tests: the next ShowModal of this dialog answers `result` at once; nullopt shows it again.
    void SetNextModalResult(std::optional<int> result);

    // Ends the dialog with kOk when OkEnabled(), else does nothing.
    void accept() override;
    // Ends the dialog with kCancel (Escape, the close button, Cancel).
    void reject() override;

protected:
    // Whether OK may end the dialog now; Enter does nothing while it is false.
    virtual bool OkEnabled() const { return true; }
    // Renews the dialog's texts before every showing, answered ones included. Nothing here.
    virtual void Refresh() {}
    // Moves the dialog and its focus where it shows; here it is centred on its parent's window.
    virtual void Place() { CentreOnParent(); }
    // Enter and Return mean OK, wherever the focus is; Escape means Cancel.
    void keyPressEvent(QKeyEvent* event) override;
    // Centres the dialog on its parent's window, frame included, every time it is shown.
    void CentreOnParent();

private:
    std::function<int()> nextAnswer_;
};

} // namespace ferret
