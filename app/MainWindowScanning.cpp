// The main window's bulk commands that fill and curate the catalogue: the
// folder scan (from the menu or from files dropped on the record table), the
// library rules file and its editor, the re-evaluation of libraries and the
// search and replace over the records of the current view.

#include "app/MainWindow.h"
#include "ui_MainWindow.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>

#include "app/MetaDataView.h"
#include "database/Database.h"
#include "dialogs/LibraryEvaluationRulesDialog.h"
#include "dialogs/OperationDialog.h"
#include "dialogs/SearchAndReplaceDialog.h"
#include "foundation/OperationReply.h"
#include "foundation/Settings.h"

namespace {

const char BuiltInLibraryEvaluationRules[] = ":/Resources/LibraryEvaluationRules.txt";

// The search and replacement texts are offered again at the next search and
// replace, for as long as the application runs; they are never saved.
QString &searchText()
{
    static QString text;
    return text;
}

QString &replacementText()
{
    static QString text;
    return text;
}

void showResultMessage(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Close);
    box.exec();
}

} // namespace

// ---------------------------------------------------------------------------
// Scanning

void MainWindow::on_scanFilesAction_triggered()
{
    Settings dialogSettings(QStringLiteral("ScanDialog"));
    QFileDialog dialog(nullptr, tr("Scan Media Files"),
                       dialogSettings.value(QStringLiteral("lookupDirectory"), QDir::homePath()).toString());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ReadOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;

    const QString path = dialog.selectedFiles().first();
    dialogSettings.setValue(QStringLiteral("lookupDirectory"), QFileInfo(path).path());
    scan(QStringList{path});
}

void MainWindow::scan(const QStringList &paths)
{
    // The scan dialog is modal, but a drop on the table still reaches here
    // while it runs: one scan at a time.
    if (scanInProgress)
        return;
    scanInProgress = true;

    Settings dialogSettings(QStringLiteral("ScanDialog"));
    OperationReply *reply = database->scan(ui->metaDataView->tableId(), paths, getLibraryEvaluationRules());

    OperationDialog dialog;
    dialog.setWindowTitle(tr("Scanning Media Files"));
    dialog.setPreparationCaption(tr("Listing files..."));
    dialog.setProgressCaptionTemplate(tr("Files scanned: %v of %m"));
    dialog.setOptionText(tr("Show only last scanned files after completion"));
    dialog.setOptionChecked(dialogSettings.value(QStringLiteral("showLastScannedOnly"), true).toBool());
    dialog.setCloseOnFinished(false);
    if (dialog.exec(reply) == 1) {
        // Remembered only once the scan has succeeded.
        dialogSettings.setValue(QStringLiteral("showLastScannedOnly"), dialog.isOptionChecked());
        if (dialog.isOptionChecked() && !ui->viewLastScannedButton->isChecked())
            ui->viewLastScannedButton->click();
        else
            ui->metaDataView->requery(false);
    }

    reply->deleteLater();
    scanInProgress = false;
}

// ---------------------------------------------------------------------------
// Library rules

QString MainWindow::getLibraryEvaluationRules() const
{
    QFile file(QFileInfo::exists(libraryEvaluationRulesFilePath) ? libraryEvaluationRulesFilePath
                                                                 : QString::fromLatin1(BuiltInLibraryEvaluationRules));
    if (!file.open(QIODevice::ReadOnly))
        return QString();

    QByteArray data = file.readAll();
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    const int end = data.indexOf('\0');
    if (end >= 0)
        data.truncate(end);
    return QString::fromUtf8(data);
}

bool MainWindow::setLibraryEvaluationRules(const QString &rules, QString *errorString)
{
    // Written whole or not at all: a failed write keeps the previous file.
    QSaveFile file(libraryEvaluationRulesFilePath);
    const QByteArray data = rules.toUtf8();
    const bool written = file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
    if (!written && errorString)
        *errorString = file.errorString();
    return written;
}

void MainWindow::on_libraryEvaluationRulesAction_triggered()
{
    LibraryEvaluationRulesDialog dialog;
    dialog.setRules(getLibraryEvaluationRules());
    if (dialog.exec() != QDialog::Accepted)
        return;

    QString errorString;
    if (!setLibraryEvaluationRules(dialog.rules(), &errorString)) {
        // The old rules stay in force: nothing is re-evaluated with them.
        QMessageBox box(QMessageBox::Critical, tr("Library Evaluation Rules"),
                        tr("Unable to save library evaluation rules"), QMessageBox::Close);
        box.setInformativeText(
            QStringLiteral("%1: %2").arg(errorString, QDir::toNativeSeparators(libraryEvaluationRulesFilePath)));
        box.exec();
        return;
    }
    if (dialog.evaluationRequested())
        ui->evaluateLibrariesAction->activate(QAction::Trigger);
}

void MainWindow::on_evaluateLibrariesAction_triggered()
{
    OperationReply *reply = database->evaluateLibraries(ui->metaDataView->tableId(), getLibraryEvaluationRules());

    OperationDialog dialog;
    dialog.setWindowTitle(tr("Evaluating Meta Data Libraries"));
    dialog.setPreparationCaption(tr("Preparing..."));
    dialog.setProgressCaptionTemplate(tr("Records handled: %v of %m"));
    if (dialog.exec(reply) == 1) {
        const int count = reply->result(QStringLiteral("replacementsCount")).toInt();
        QString text;
        if (count < 1)
            text = tr("Nothing new evaluated");
        else if (count == 1)
            text = tr("One new library (re)evaluated");
        else
            text = tr("%1 libraries (re)evaluated").arg(count);
        showResultMessage(tr("Libraries Evaluation"), text);
        ui->metaDataView->requery(true);
    }
    reply->deleteLater();
}

// ---------------------------------------------------------------------------
// Search and replace

void MainWindow::on_searchAndReplaceAction_triggered()
{
    SearchAndReplaceDialog dialog(this);
    dialog.setFields(
        settings->value(QStringLiteral("searchAndReplaceFields"), dialog.availableFields()).toStringList());
    dialog.setBefore(searchText());
    dialog.setAfter(replacementText());
    dialog.setCaseSensitivity(
        Qt::CaseSensitivity(settings->value(QStringLiteral("searchAndReplaceCaseSensitivity"), 0).toInt()));
    if (dialog.exec() != QDialog::Accepted)
        return;

    const QStringList fields = dialog.fields();
    searchText() = dialog.before();
    replacementText() = dialog.after();
    const Qt::CaseSensitivity caseSensitivity = dialog.caseSensitivity();
    settings->setValue(QStringLiteral("searchAndReplaceFields"), fields);
    settings->setValue(QStringLiteral("searchAndReplaceCaseSensitivity"), int(caseSensitivity));

    // Only the records of the current view, with its filters and lookup.
    OperationReply *reply = database->replace(ui->metaDataView->tableId(), fields, searchText(), replacementText(),
                                              caseSensitivity, ui->metaDataView->getViewParameters());

    OperationDialog operationDialog;
    operationDialog.setWindowTitle(tr("Searching and Replacing Meta Data"));
    operationDialog.setPreparationCaption(tr("Preparing..."));
    operationDialog.setProgressCaptionTemplate(tr("Records handled: %v of %m"));
    if (operationDialog.exec(reply) == 1) {
        const int count = reply->result(QStringLiteral("replacementsCount")).toInt();
        QString text;
        if (count < 1)
            text = tr("No occurences found");
        else if (count == 1)
            text = tr("One occurence replaced");
        else
            text = tr("%1 occurences replaced").arg(count);
        showResultMessage(tr("Search and Replace"), text);
        ui->metaDataView->requery(true);
    }
    reply->deleteLater();
}
