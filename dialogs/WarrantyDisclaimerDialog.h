#ifndef DIALOGS_WARRANTYDISCLAIMERDIALOG_H
#define DIALOGS_WARRANTYDISCLAIMERDIALOG_H

#include "widgets/AdvancedDialog.h"

class Ui_WarrantyDisclaimerDialog;

// Shows the warranty disclaimer with the buttons "Accept" (exec() returns 1)
// and "Reject" (0, as do Esc and the window's close button). Storing the
// acceptance is the caller's business.
class WarrantyDisclaimerDialog : public AdvancedDialog
{
    Q_OBJECT

public:
    explicit WarrantyDisclaimerDialog(QWidget *parent = nullptr);
    ~WarrantyDisclaimerDialog() override;

private:
    Ui_WarrantyDisclaimerDialog *m_ui;
};

#endif // DIALOGS_WARRANTYDISCLAIMERDIALOG_H
