// The work folder: choosing it, and copying the selected records' files
// into it on the global thread pool, never overwriting a file.

#include "app/MainWindow.h"
#include "ui_MainWindow.h"

#include "database/MetaDataColumns.h"
#include "dialogs/OperationDialog.h"
#include "foundation/FileUtilities.h"
#include "foundation/OperationReply.h"
#include "foundation/Settings.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <QtConcurrent>

namespace {

const char WorkFolderDialogGroup[] = "WorkFolderDialog";
const char FilesCopyDialogGroup[] = "FilesCopyDialog";
const char LookupDirectoryKey[] = "lookupDirectory";
const char OpenFolderKey[] = "openFolderInSystemFileManager";

} // namespace

void MainWindow::connectWorkFolderButton()
{
    connect(ui->workFolderButton, &QAbstractButton::clicked, ui->workFolderAction, &QAction::trigger);
}

void MainWindow::createCopyToWorkFolderAction()
{
    copyToWorkFolderAction = contextMenu->addAction(tr("Copy To Work Folder"));
    copyToWorkFolderAction->setObjectName(QStringLiteral("copyToWorkFolderAction"));
    copyToWorkFolderAction->setShortcut(QKeySequence(Qt::SHIFT + Qt::Key_C));
    connect(copyToWorkFolderAction, &QAction::triggered, this, &MainWindow::copySelectedFilesToWorkFolder);
    connect(ui->copyToWorkFolderButton, &QAbstractButton::clicked, copyToWorkFolderAction, &QAction::trigger);
}

// Qt's connectSlotsByName() binds this slot to workFolderAction by its name, so renaming either
// one breaks the link without a compile error.
void MainWindow::on_workFolderAction_triggered()
{
    chooseWorkFolder();
}

// Leaves workFolderPath as it was when the dialog is dismissed; copySelectedFilesToWorkFolder()
// therefore tests the path again after calling this.
void MainWindow::chooseWorkFolder()
{
    Settings lookup(QString::fromLatin1(WorkFolderDialogGroup));
    QFileDialog dialog(nullptr, tr("Choose Work Folder"));
    dialog.setFileMode(QFileDialog::Directory);
    // A work folder already set wins over the remembered directory, and the home folder serves
    // when nothing has been remembered.
    dialog.setDirectory(workFolderPath.isEmpty()
                            ? lookup.value(QString::fromLatin1(LookupDirectoryKey), QDir::homePath()).toString()
                            : workFolderPath);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return;
    // path() of the chosen folder is its parent: choosing /media/work stores /media, so a later
    // dialog without a work folder opens where that folder and its neighbours are listed.
    lookup.setValue(QString::fromLatin1(LookupDirectoryKey), QFileInfo(chosen.first()).path());
    workFolderPath = chosen.first();
    saveStateTimer->start();
}

// Runs on the GUI thread and stays in the dialog while the worker copies. The reply links the
// three: the worker reports into it, the dialog shows it, and this method deletes it at the end.
void MainWindow::copySelectedFilesToWorkFolder()
{
    if (workFolderPath.isEmpty())
        chooseWorkFolder();
    // Taken now: gathering may run the event loop.
    const QString target = workFolderPath;
    if (target.isEmpty())
        return;
    const QList<QVariant> sources = gatherSelection(MetaDataColumns::FilePath);
    if (sources.isEmpty())
        return;
    // The reply may come back already failed, with no worker started; the dialog is given it all
    // the same.
    OperationReply *reply = copyFiles(sources, target);

    Settings options(QString::fromLatin1(FilesCopyDialogGroup));
    OperationDialog dialog;
    dialog.setWindowTitle(tr("Copying Media Files to Work Folder"));
    dialog.setProgressCaptionTemplate(tr("Files copied: %v of %m"));
    dialog.setOptionText(tr("Open work folder when finished"));
    dialog.setOptionChecked(options.value(QString::fromLatin1(OpenFolderKey), false).toBool());
    // The removal after a cancel counts down where the user can see it.
    dialog.setHideProgressOnCanceled(false);
    const int result = dialog.exec(reply);
    // The worker may still be leaving the reply it has just finished.
    filesCopy.waitForFinished();
    // Any other result leaves the stored option unchanged and the folder unopened.
    if (result == 1) {
        options.setValue(QString::fromLatin1(OpenFolderKey), dialog.isOptionChecked());
        if (dialog.isOptionChecked())
            openDirInSystemFileManager(target);
    }
    // Released only after the wait above, because the worker holds a plain pointer to the reply.
    reply->deleteLater();
}

// Returns a reply in every case, with the error already set when the arguments are unusable, so
// the caller needs no null test.
OperationReply *MainWindow::copyFiles(const QList<QVariant> &sourceFilePaths, const QString &targetFolder)
{
    auto *reply = new OperationReply(this);
    if (sourceFilePaths.isEmpty()) {
        reply->setErrorString(QStringLiteral("Source file paths list is empty"));
        return reply;
    }
    const QFileInfo target(targetFolder);
    // Checked once up front, so that a bad target gives one error and not a warning for each file.
    if (!target.exists() || !target.isDir() || !target.isWritable()) {
        reply->setErrorString(QStringLiteral("Target directory is not valid: %1").arg(targetFolder));
        return reply;
    }
    // Set before the worker starts; afterwards this zero could overwrite progress the worker has
    // already reported.
    reply->setProgress(0, sourceFilePaths.size());
    // run() keeps its own copies of the list and the folder name, so the caller's may go away
    // while the worker runs.
    filesCopy = QtConcurrent::run(&MainWindow::copyFilesPrivately, sourceFilePaths, targetFolder, reply);
    return reply;
}

// Runs on a pool thread and touches no window state, only its arguments. A file that cannot be
// copied becomes a warning and the loop goes on; a cancel is what turns the whole run into an
// error.
void MainWindow::copyFilesPrivately(const QList<QVariant> &sourceFilePaths, const QString &targetFolder,
                                    OperationReply *reply)
{
    const int total = sourceFilePaths.size();
    const QDir target(targetFolder);
    QStringList copies;
    for (const QVariant &value : sourceFilePaths) {
        // Looked at between files, so a copy under way is completed first and then removed with
        // the others.
        if (reply->isCanceled())
            break;
        const QString source = value.toString();
        const QFileInfo sourceInfo(source);
        if (!sourceInfo.exists() || !sourceInfo.isReadable()) {
            reply->addWarning(tr("Invalid source file: %1").arg(source));
            continue;
        }
        // Only the file name is kept: /a/clip.mov and /b/clip.mov share one destination, so the
        // second is skipped with a warning.
        const QString destination = target.filePath(sourceInfo.fileName());
        // QFile::copy never replaces a file; the check gives the warning.
        if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
            // A dangling symbolic link ends up here too: exists() follows the link and says no,
            // isSymLink() says yes.
            reply->addWarning(tr("Target file with the same name exists: %1").arg(destination));
            continue;
        }
        if (!QFile::copy(source, destination)) {
            reply->addWarning(tr("Unable to copy file: %1").arg(source));
            continue;
        }
        // Recorded only after success, since this list decides what a cancel deletes.
        copies.append(destination);
        // Counts copies, not files visited: with 10 sources and 2 skipped, the last value is 8 of
        // 10.
        reply->setProgress(copies.size(), total);
    }

    // Asked again after the loop, so a cancel during the last file still undoes the whole run.
    if (!reply->isCanceled()) {
        reply->finish();
        return;
    }
    // Only what this run made is removed; files that were there before
    // were never touched.
    int removed = 0;
    for (const QString &copy : qAsConst(copies)) {
        if (QFile::remove(copy)) {
            ++removed;
            // After 5 copies of 20 the count goes 4, 3, 2, 1, 0 of 20; it stops above zero if a
            // removal fails.
            reply->setProgress(copies.size() - removed, total);
        } else {
            reply->addWarning(tr("Unable to remove copied file: %1").arg(copy));
        }
    }
    // Comes last, so that the removal's warnings and progress are in the reply before its error is
    // set.
    reply->setErrorString(QStringLiteral("Canceled"));
}
