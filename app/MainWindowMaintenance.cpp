// The main window's commands on the catalogue file as a whole: rebuild
// (compaction), backup, restore and the display names of the tables.
//
// The catalogue is the user's years of work, so none of these may destroy it
// or its only copy: a backup never reads from or writes onto the catalogue
// itself and replaces an older backup only once the new copy is complete; a
// restore sets the catalogue aside under another name (checked) and puts it
// back whenever the restored file does not copy or open.

#include "app/MainWindow.h"
#include "ui_MainWindow.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/MetaDataView.h"
#include "database/Database.h"
#include "dialogs/OperationDialog.h"
#include "dialogs/TableDisplayNamesDialog.h"
#include "foundation/FileUtilities.h"
#include "foundation/OperationReply.h"
#include "foundation/Settings.h"

namespace {

const char BackupDialogGroup[] = "BackupDatabaseDialog";
const char LookupDirectoryKey[] = "lookupDirectory";
const char DatabaseSuffix[] = "dat";

QString databaseFileFilter()
{
    return MainWindow::tr("Kelvatrone Database Files (*.dat)");
}

QString backupTitle()
{
    return MainWindow::tr("Database Backup");
}

QString restoreTitle()
{
    return MainWindow::tr("Database Restore");
}

void showMessage(QMessageBox::Icon icon, const QString &title, const QString &text,
                 const QString &informativeText = QString())
{
    QMessageBox box(icon, title, text, QMessageBox::Close);
    if (!informativeText.isEmpty())
        box.setInformativeText(informativeText);
    box.exec();
}

// The same file, also when one of the names reaches it through a symbolic
// link. A file that does not exist is no other one.
bool isSameFile(const QString &first, const QString &second)
{
    const QString canonicalFirst = QFileInfo(first).canonicalFilePath();
    return !canonicalFirst.isEmpty() && canonicalFirst == QFileInfo(second).canonicalFilePath();
}

// A file name beside path that nothing has yet.
QString unusedNameBeside(const QString &path, const QString &suffix)
{
    QString name = QStringLiteral("%1.%2").arg(path, suffix);
    for (int i = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++i)
        name = QStringLiteral("%1.%2%3").arg(path, suffix).arg(i);
    return name;
}

// One rename of the file system: it either happens whole or not at all (a
// file already at target is replaced in the same step), never a copy and
// remove in its place. Answers the system's error text, empty on success.
QString renameFile(const QString &source, const QString &target)
{
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return QString();
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// ---------------------------------------------------------------------------
// Rebuild

void MainWindow::on_rebuildDatabaseAction_triggered()
{
    QMessageBox question(QMessageBox::Warning, tr("Rebuild Database"),
                         tr("Are you sure you want to rebuild the entire database?"),
                         QMessageBox::Yes | QMessageBox::No);
    question.setInformativeText(tr("This operation can take a lot of time and cannot be canceled"));
    if (question.exec() != QMessageBox::Yes)
        return;

    OperationReply *reply = database->rebuild();
    OperationDialog dialog;
    dialog.setWindowTitle(tr("Rebuilding Database"));
    dialog.setPreparationCaption(tr("Please wait, this may take a few minutes..."));
    dialog.setCompleteCaption(tr("Database rebuild complete"));
    dialog.setCloseOnFinished(false);
    dialog.setCancelEnabled(false);
    dialog.exec(reply);
    reply->deleteLater();
}

// ---------------------------------------------------------------------------
// Backup

void MainWindow::on_backupDatabaseAction_triggered()
{
    Settings dialogSettings(QString::fromLatin1(BackupDialogGroup));
    QString target = QFileDialog::getSaveFileName(
        this, tr("Backup Database File"),
        dialogSettings.value(QString::fromLatin1(LookupDirectoryKey), QDir::homePath()).toString(),
        databaseFileFilter());
    if (target.isEmpty())
        return;
    // The restore dialog lists only files of this suffix. The file dialog
    // asked about replacing the name as typed, not about the suffixed one.
    if (QFileInfo(target).suffix().compare(QLatin1String(DatabaseSuffix), Qt::CaseInsensitive) != 0) {
        target += QLatin1Char('.') + QLatin1String(DatabaseSuffix);
        if (QFileInfo::exists(target)) {
            QMessageBox question(QMessageBox::Warning, backupTitle(),
                                 tr("%1 already exists.\nDo you want to replace it?")
                                     .arg(QDir::toNativeSeparators(target)),
                                 QMessageBox::Yes | QMessageBox::No);
            if (question.exec() != QMessageBox::Yes)
                return;
        }
    }
    dialogSettings.setValue(QString::fromLatin1(LookupDirectoryKey), QFileInfo(target).path());

    const QString catalogue = database->fileName();
    if (isSameFile(target, catalogue)) {
        showMessage(QMessageBox::Critical, backupTitle(), tr("Unable to backup the database onto itself"),
                    tr("Choose another file than the open database file %1").arg(QDir::toNativeSeparators(catalogue)));
        return;
    }

    database->close();

    // The copy goes to a file of its own beside the target and replaces the
    // target only when complete, so that a failed or cancelled copy leaves an
    // older backup of that name as it was.
    const QString partialTarget = unusedNameBeside(target, QStringLiteral("part"));
    OperationReply *reply = copyFile(catalogue, partialTarget);
    OperationDialog dialog;
    dialog.setWindowTitle(tr("Copying Database File"));
    dialog.setProgressCaptionTemplate(tr("Bytes copied: %sv of %sm"));
    if (dialog.exec(reply) == 1) {
        const QString failure = renameFile(partialTarget, target);
        if (failure.isEmpty()) {
            showMessage(QMessageBox::Information, backupTitle(), tr("Database backup created successfully"));
        } else {
            QFile::remove(partialTarget);
            showMessage(QMessageBox::Critical, backupTitle(), tr("Database backup failed"),
                        QStringLiteral("%1: %2").arg(failure, QDir::toNativeSeparators(target)));
        }
    }
    reply->deleteLater();

    reopenDatabase();
}

// ---------------------------------------------------------------------------
// Restore

void MainWindow::on_restoreDatabaseAction_triggered()
{
    Settings dialogSettings(QString::fromLatin1(BackupDialogGroup));
    const QString source = QFileDialog::getOpenFileName(
        this, tr("Restore Database File"),
        dialogSettings.value(QString::fromLatin1(LookupDirectoryKey), QDir::homePath()).toString(),
        databaseFileFilter());
    if (source.isEmpty())
        return;
    dialogSettings.setValue(QString::fromLatin1(LookupDirectoryKey), QFileInfo(source).path());

    const QString catalogue = database->fileName();
    const QString setAside =
        QStringLiteral("%1.%2.backup")
            .arg(catalogue, QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd.hh.mm.ss.zzz")));

    database->close();

    // The set-aside file is the only copy of the catalogue until the restored
    // one opens: a rename that would replace some other file, or that fails,
    // stops the restore before anything is removed.
    const QString setAsideFailure =
        QFileInfo::exists(setAside) ? QStringLiteral("File exists") : renameFile(catalogue, setAside);
    if (!setAsideFailure.isEmpty()) {
        showMessage(QMessageBox::Critical, restoreTitle(), tr("Database restore failed"),
                    tr("Unable to set the current database file aside: %1").arg(setAsideFailure));
        reopenDatabase();
        return;
    }

    OperationReply *reply = copyFile(source, catalogue);
    OperationDialog dialog;
    dialog.setWindowTitle(tr("Copying Database File"));
    dialog.setProgressCaptionTemplate(tr("Bytes copied: %sv of %sm"));
    const bool copied = dialog.exec(reply) == 1;
    reply->deleteLater();

    if (copied && database->open()) {
        QFile::remove(setAside);
        setTableId(1);
        showMessage(QMessageBox::Information, restoreTitle(), tr("Database restored successfully"));
        return;
    }

    // The open's error, before the catalogue's own open replaces it.
    const QString openFailure = database->errorString();
    // One step puts the catalogue back over whatever the copy left.
    const QString putBackFailure = renameFile(setAside, catalogue);
    if (!putBackFailure.isEmpty()) {
        // Never open the empty catalogue an open would create here: the
        // user's catalogue is the set-aside file.
        showMessage(QMessageBox::Critical, restoreTitle(), tr("Database restore failed"),
                    tr("Unable to put the previous database file back: %1\nIt is kept as %2")
                        .arg(putBackFailure, QDir::toNativeSeparators(setAside)));
        closeWithoutDatabase();
        return;
    }
    if (copied)
        showMessage(QMessageBox::Critical, restoreTitle(), tr("Database restore failed"), openFailure);
    reopenDatabase();
}

// ---------------------------------------------------------------------------
// Table display names

void MainWindow::on_tableDisplayNamesAction_triggered()
{
    TableDisplayNamesDialog dialog(this, database);
    dialog.exec();
}

// ---------------------------------------------------------------------------
// Reopening after a backup or a restore

bool MainWindow::reopenDatabase()
{
    if (database->open())
        return true;
    showMessage(QMessageBox::Critical, tr("Database Error"), tr("Unable to open the database file again"),
                QStringLiteral("%1\n%2").arg(database->errorString(), QDir::toNativeSeparators(database->fileName())));
    closeWithoutDatabase();
    return false;
}

void MainWindow::closeWithoutDatabase()
{
    // Every command needs the catalogue: without it the window closes rather
    // than show records it can no longer reach.
    ui->metaDataView->setEnabled(false);
    QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
}
