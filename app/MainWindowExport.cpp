// Export and report: the records of the current view written to a
// tab-separated file or printed, with the options asked first and
// remembered, and the walk watched in the operation dialog.

#include "app/MainWindow.h"

#include "ui_MainWindow.h"

#include "app/MetaDataExporter.h"
#include "app/MetaDataPrinter.h"
#include "app/MetaDataView.h"
#include "dialogs/MetaDataExporterDialog.h"
#include "dialogs/MetaDataPrinterDialog.h"
#include "dialogs/OperationDialog.h"
#include "foundation/OperationReply.h"
#include "foundation/Settings.h"

#include <QMarginsF>
#include <QMessageBox>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>

namespace {

// Both keys go into the same settings group as the keys of saveWindowState(), so they must differ
// from those; renaming one drops the value a user has stored.
const QString FieldsToExportKey = QStringLiteral("fieldsToExport");
const QString LastReportTitleKey = QStringLiteral("lastReportTitle");

// Portrait, with room on the left for binding.
void setUpReportPrinter(QPrinter &printer)
{
    printer.setPageOrientation(QPageLayout::Portrait);
    // The margins run left, top, right, bottom: on an upright A4 sheet of 210 by 297 mm they leave
    // 180 by 277 mm.
    printer.setPageMargins(QMarginsF(20, 10, 10, 10), QPageLayout::Millimeter);
}

} // namespace

void MainWindow::on_exportAction_triggered()
{
    MetaDataExporterDialog optionsDialog(this);
    // With nothing stored yet, the default is the dialog's whole list of available fields.
    optionsDialog.setFieldsToExport(
        settings->value(FieldsToExportKey, optionsDialog.availableFieldsToExport()).toStringList());
    if (optionsDialog.exec() != QDialog::Accepted)
        return;
    const QStringList fields = optionsDialog.fieldsToExport();
    const QString fileName = optionsDialog.fileName();
    // Stored before the walk starts, so the choice is kept even when the export then fails or is
    // cancelled; the file name is not stored.
    settings->setValue(FieldsToExportKey, fields);

    MetaDataExporter exporter;
    exporter.initialize(ui->metaDataView);
    exporter.setFileName(fileName);
    exporter.setFields(fields);
    OperationReply *reply = exporter.start();

    OperationDialog operationDialog;
    operationDialog.setWindowTitle(tr("Exporting Meta Data Records"));
    operationDialog.setProgressCaptionTemplate(tr("Records exported: %v of %m"));
    // exec() returns only when the dialog closes, which keeps the local exporter alive meanwhile.
    // Results other than 1 skip the success message but still reach the release of the reply.
    if (operationDialog.exec(reply) == 1) {
        QMessageBox message(QMessageBox::Information, tr("Export Meta Data"), tr("Records successfully exported"),
                            QMessageBox::Close);
        message.exec();
    }
    reply->deleteLater();
}

void MainWindow::on_printReportAction_triggered()
{
    MetaDataPrinterDialog optionsDialog(this);
    optionsDialog.setRowsCount(ui->metaDataView->actualRowsCount());
    optionsDialog.setTitle(settings->value(LastReportTitleKey).toString());
    if (optionsDialog.exec() != QDialog::Accepted)
        return;
    const QString title = optionsDialog.title();
    // Kept from here on, even if the print dialog below is cancelled.
    settings->setValue(LastReportTitleKey, title);

    // Declared before the reporter, so that it outlives the walk.
    QPrinter printer(QPrinter::PrinterResolution);
    // Set before the print dialog opens and not again afterwards, so what the user changes there
    // stands.
    setUpReportPrinter(printer);
    QPrintDialog printDialog(&printer, this);
    if (printDialog.exec() != QDialog::Accepted)
        return;

    MetaDataPrinter reporter;
    reporter.initialize(ui->metaDataView);
    reporter.setTitle(title);
    OperationReply *reply = reporter.start(&printer);

    OperationDialog operationDialog;
    operationDialog.setWindowTitle(tr("Printing Meta Data Report"));
    operationDialog.setProgressCaptionTemplate(tr("Records printed: %v of %m"));
    // The result is not looked at: unlike the export, a finished report brings no message of its
    // own here.
    operationDialog.exec(reply);
    reply->deleteLater();
}
