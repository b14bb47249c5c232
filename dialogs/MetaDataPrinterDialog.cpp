#include "dialogs/MetaDataPrinterDialog.h"

#include <QPushButton>

#include "ui_MetaDataPrinterDialog.h"

MetaDataPrinterDialog::MetaDataPrinterDialog(QWidget *parent)
    : AdvancedDialog(parent)
    , m_ui(new Ui_MetaDataPrinterDialog)
{
    m_ui->setupUi(this);
    setFixedSize(sizeHint());
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Continue"));
}

MetaDataPrinterDialog::~MetaDataPrinterDialog()
{
    delete m_ui;
}

void MetaDataPrinterDialog::setRowsCount(int count)
{
    m_ui->rowsCountValueLabel->setText(QString::number(count));
}

QString MetaDataPrinterDialog::title() const
{
    return m_ui->titleEdit->text();
}

void MetaDataPrinterDialog::setTitle(const QString &title)
{
    m_ui->titleEdit->setText(title);
}

void MetaDataPrinterDialog::showEvent(QShowEvent *event)
{
    AdvancedDialog::showEvent(event);
    m_ui->titleEdit->setFocus(Qt::OtherFocusReason);
    // Once shown, QDialog hands its focus widget a focus-in "by tab",
    // which selects the whole title; the cursor is to stand in it instead.
    QMetaObject::invokeMethod(m_ui->titleEdit, &QLineEdit::deselect, Qt::QueuedConnection);
}
