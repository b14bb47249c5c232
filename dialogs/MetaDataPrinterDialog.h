#ifndef DIALOGS_METADATAPRINTERDIALOG_H
#define DIALOGS_METADATAPRINTERDIALOG_H

#include "widgets/AdvancedDialog.h"

class Ui_MetaDataPrinterDialog;

// The options of a printed report: shows how many records it will hold
// and takes its title. Continue is always enabled; the caller reads the
// title after exec() returned 1.
class MetaDataPrinterDialog : public AdvancedDialog
{
    Q_OBJECT

public:
    explicit MetaDataPrinterDialog(QWidget *parent = nullptr);
    ~MetaDataPrinterDialog() override;

    // Shown as a plain decimal number, whatever its value (negative while
    // the view's count is not known).
    void setRowsCount(int count);
    // As typed; empty when nothing was typed.
    QString title() const;
    void setTitle(const QString &title);

protected:
    // The cursor stands in the title at every show.
    void showEvent(QShowEvent *event) override;

private:
    Ui_MetaDataPrinterDialog *m_ui;
};

#endif // DIALOGS_METADATAPRINTERDIALOG_H
