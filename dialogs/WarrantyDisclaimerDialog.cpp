/*
 * Sets up a fixed-size dialog that loads the disclaimer page from the program's resources and maps
 * its two buttons to accept() and reject().
 */
#include "dialogs/WarrantyDisclaimerDialog.h"
#include "ui_WarrantyDisclaimerDialog.h"

#include <QPushButton>

WarrantyDisclaimerDialog::WarrantyDisclaimerDialog(QWidget *parent)
    : AdvancedDialog(parent)
    , m_ui(new Ui_WarrantyDisclaimerDialog)
{
    m_ui->setupUi(this);
    setFixedSize(sizeHint());

    connect(m_ui->buttonBox, SIGNAL(accepted()), this, SLOT(accept()));
    connect(m_ui->buttonBox, SIGNAL(rejected()), this, SLOT(reject()));
    // Only the labels change; the buttons keep their roles, so accepted() and rejected() still
    // fire.
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Accept"));
    m_ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("Reject"));

    m_ui->disclaimerBrowser->document()->setDocumentMargin(9);
    m_ui->disclaimerBrowser->setSource(QUrl(QStringLiteral("qrc:/Resources/WarrantyDisclaimer.html")));
}

WarrantyDisclaimerDialog::~WarrantyDisclaimerDialog()
{
    delete m_ui;
}
