// The base of Ferret's modal dialogs. A dialog ends with 1 (OK) or 2 (Cancel) and nothing
// else: Enter means OK, Escape and the window manager's close button mean Cancel.
#pragma once

#include <QDialog>

namespace ferret {

class ModalDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kOk = 1, kCancel = 2;
    using QDialog::QDialog;

    // Ends the dialog with kOk when OkEnabled(), else does nothing.
    void accept() override;
    // Ends the dialog with kCancel (Escape, the close button, Cancel).
    void reject() override;

protected:
    // Whether OK may end the dialog now; Enter does nothing while it is false.
    virtual bool OkEnabled() const { return true; }
    // Enter and Return mean OK, wherever the focus is; Escape means Cancel.
    void keyPressEvent(QKeyEvent* event) override;
    // Centres the dialog on its parent's window, frame included, every time it is shown.
    void CentreOnParent();
};

} // namespace ferret
