// The record commands: rating keys, playlist marks, the record dialog,
// reveal, deleting records and the record table's context menu.

#include "app/MainWindow.h"
#include "ui_MainWindow.h"

#include "app/MetaDataModel.h"
#include "app/MetaDataView.h"
#include "audio/AudioPlayer.h"
#include "database/Database.h"
#include "database/MetaDataColumns.h"
#include "dialogs/MetaDataDialog.h"
#include "dialogs/OperationDialog.h"
#include "foundation/FileUtilities.h"
#include "foundation/OperationReply.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

namespace {

// Replies over at most this many records are awaited directly; larger ones
// are watched in the operation dialog.
const int DirectWaitLimit = 500;

// Whether the model's copy already shows what was last written: the fields
// that the rating, the record dialog and the playlist marks change.
bool sameEditedFields(const MetaData &a, const MetaData &b)
{
    return a.library() == b.library() && a.description() == b.description() && a.rating() == b.rating()
           && a.playlist() == b.playlist();
}

MetaData withPlaylist(const MetaData &record, int playlist)
{
    QVariantMap fields = record;
    fields.insert(MetaDataColumns::Playlist, playlist);
    return MetaData(fields);
}

void showFailure(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Close);
    box.exec();
}

// Waits for a change of count records: directly up to the threshold, else in
// the modal progress dialog. A failure seen in the direct wait gets its box
// here; the dialog shows its own.
void awaitRecordsChange(OperationReply *reply, int count, const QString &title, const QString &caption)
{
    if (count <= DirectWaitLimit) {
        reply->waitForFinsihed();
        if (reply->hasError())
            showFailure(title, reply->errorString());
    } else {
        OperationDialog dialog;
        dialog.setWindowTitle(title);
        dialog.setProgressCaptionTemplate(caption);
        dialog.exec(reply);
    }
}

bool confirm(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No);
    box.setInformativeText(MainWindow::tr("You cannot undo this action"));
    return box.exec() == QMessageBox::Yes;
}

} // namespace

// --- construction -----------------------------------------------------------

void MainWindow::createRecordContextMenu()
{
    contextMenu = new QMenu(this);
    showInfoAction = contextMenu->addAction(tr("Show Info\u2026"));
    revealInSystemFileManagerAction = contextMenu->addAction(tr("Reveal In %1").arg(systemFileManagerName()));
    createCopyToWorkFolderAction();
    addToPlaylistAction = contextMenu->addAction(tr("Add to Playlist"));
    removeFromPlaylistAction = contextMenu->addAction(tr("Remove from Playlist"));
    contextMenu->addSeparator();
    deleteSelectedAction = contextMenu->addAction(tr("Delete Selected"));
    showInfoAction->setObjectName(QStringLiteral("showInfoAction"));
    revealInSystemFileManagerAction->setObjectName(QStringLiteral("revealInSystemFileManagerAction"));
    addToPlaylistAction->setObjectName(QStringLiteral("addToPlaylistAction"));
    removeFromPlaylistAction->setObjectName(QStringLiteral("removeFromPlaylistAction"));
    deleteSelectedAction->setObjectName(QStringLiteral("deleteSelectedAction"));

    connect(showInfoAction, &QAction::triggered, this, &MainWindow::openCurrentMetaDataRow);
    connect(revealInSystemFileManagerAction, &QAction::triggered, this, &MainWindow::revealCurrentFileInSystemFileManager);
    connect(addToPlaylistAction, &QAction::triggered, this, &MainWindow::addToPlaylist);
    connect(removeFromPlaylistAction, &QAction::triggered, this, &MainWindow::removeFromPlaylist);
    connect(deleteSelectedAction, &QAction::triggered, this, &MainWindow::deleteSelectedRecords);

    connect(ui->showInfoButton, &QAbstractButton::clicked, showInfoAction, &QAction::trigger);
    connect(ui->revealInSystemFileManager, &QAbstractButton::clicked, revealInSystemFileManagerAction, &QAction::trigger);
    connect(ui->addToPlaylistButton, &QAbstractButton::clicked, addToPlaylistAction, &QAction::trigger);
    connect(ui->removeFromPlaylistButton, &QAbstractButton::clicked, removeFromPlaylistAction, &QAction::trigger);
    ui->revealInSystemFileManager->setText(revealInSystemFileManagerAction->text());

    ui->editMenu->insertAction(ui->deleteAllAction, deleteSelectedAction);
    QAction *separator = ui->fileMenu->insertSeparator(ui->rebuildDatabaseAction);
    ui->fileMenu->insertAction(separator, revealInSystemFileManagerAction);
    ui->fileMenu->insertAction(separator, copyToWorkFolderAction);
}

QString MainWindow::systemFileManagerName()
{
#if defined(Q_OS_MACOS)
    return tr("Finder");
#else
    return tr("File Manager");
#endif
}

void MainWindow::connectRecordCommandsToView()
{
    MetaDataView *view = ui->metaDataView;
    connect(view, &MetaDataView::doubleClicked, this, &MainWindow::openCurrentMetaDataRow);
    connect(view, &MetaDataView::returnPressed, this, &MainWindow::openCurrentMetaDataRow);
    connect(view, &MetaDataView::plusPressed, this, &MainWindow::increaseCurrentMetaDataRating);
    connect(view, &MetaDataView::minusPressed, this, &MainWindow::decreaseCurrentMetaDataRating);
    // Record ids belong to one table.
    connect(view, &MetaDataView::tableChaged, this, &MainWindow::forgetWrittenMetaData);
}

// --- latest values ------------------------------------------------------------

// The record of a row as the catalogue holds it by now. The model's copy
// lags behind a write until the pages read after it arrive; until it shows
// the written values, the record last written (or marked) stands in for
// it, so that a write that follows starts from the values of the one
// before. A row whose page is not loaded gives a null record.
MetaData MainWindow::latestMetaData(const QModelIndex &index)
{
    if (!index.isValid())
        return MetaData();
    MetaData record(index.data(MetaDataModel::MetaDataObjectRole));
    if (record.isNull())
        return record;
    const qint64 id = record.id();
    const auto written = writtenMetaData.find(id);
    if (written != writtenMetaData.end()) {
        if (sameEditedFields(*written, record))
            writtenMetaData.erase(written);
        else
            record = *written;
    }
    const auto mark = playlistMarks.find(id);
    if (mark != playlistMarks.end()) {
        if (record.playlist() == *mark)
            playlistMarks.erase(mark);
        else
            record = withPlaylist(record, *mark);
    }
    return record;
}

void MainWindow::rememberWrittenMetaData(const MetaData &record)
{
    writtenMetaData.insert(record.id(), record);
    playlistMarks.remove(record.id());
}

void MainWindow::rememberPlaylistMarks(const QVariantList &ids, int playlist)
{
    for (const QVariant &value : ids) {
        const qint64 id = value.toLongLong();
        const auto written = writtenMetaData.find(id);
        if (written != writtenMetaData.end())
            *written = withPlaylist(*written, playlist);
        else
            playlistMarks.insert(id, playlist);
    }
}

void MainWindow::forgetWrittenMetaData()
{
    writtenMetaData.clear();
    playlistMarks.clear();
}

// A write that failed stored nothing: the catalogue keeps the values from
// before, and so must the next write. Shows the store's text.
void MainWindow::handleMetaDataWriteResult(const QStringList &warnings, const MetaData &record)
{
    if (warnings.isEmpty())
        return;
    const auto written = writtenMetaData.find(record.id());
    if (written != writtenMetaData.end() && *written == record)
        writtenMetaData.erase(written);
    showFailure(tr("Unable to Save Meta Data Record"), warnings.join(QLatin1Char('\n')));
}

// --- commands -------------------------------------------------------------------

void MainWindow::showMetaDataContextMenu(const QPoint &pos)
{
    contextMenu->popup(ui->metaDataView->viewport()->mapToGlobal(pos));
}

QList<QVariant> MainWindow::gatherSelection(const QString &field)
{
    const QModelIndexList rows = ui->metaDataView->selectionModel()->selectedRows(0);
    OperationReply *reply = ui->metaDataView->collectFields(rows, field);
    if (rows.size() <= DirectWaitLimit) {
        reply->waitForFinsihed();
    } else {
        OperationDialog dialog;
        dialog.setWindowTitle(tr("Gathering Selected Items"));
        dialog.setProgressCaptionTemplate(tr("Items gathered: %v of %m"));
        dialog.exec(reply);
    }
    const QList<QVariant> items = reply->result(QStringLiteral("items")).toList();
    reply->deleteLater();
    return items;
}

void MainWindow::increaseCurrentMetaDataRating()
{
    changeCurrentMetaDataRating(1.0);
}

void MainWindow::decreaseCurrentMetaDataRating()
{
    changeCurrentMetaDataRating(-1.0);
}

void MainWindow::changeCurrentMetaDataRating(double delta)
{
    const int tableId = this->tableId();
    MetaData record = latestMetaData(ui->metaDataView->currentIndex());
    // An unloaded row is no record: writing it would insert an empty one.
    if (record.isNull())
        return;
    const double rating = qBound(0.0, record.rating() + delta, 100.0);
    if (rating == record.rating())
        return;
    record.setRating(rating);
    // Remembered before the wait: a key pressed meanwhile builds on it.
    rememberWrittenMetaData(record);
    OperationReply *reply = database->pushMetaData(tableId, record);
    reply->waitForFinsihed();
    const QStringList warnings = reply->warnings();
    reply->deleteLater();
    savedMetaDataId = int(record.id());
    requeryTimer->start();
    handleMetaDataWriteResult(warnings, record);
}

void MainWindow::addToPlaylist()
{
    setSelectedMetaDataPlaylist(1);
}

void MainWindow::removeFromPlaylist()
{
    setSelectedMetaDataPlaylist(0);
}

void MainWindow::setSelectedMetaDataPlaylist(int playlist)
{
    // Taken first: gathering may run the event loop, and a table switch
    // meanwhile must not mark these rows' ids in another table.
    const int tableId = this->tableId();
    const QList<QVariant> ids = gatherSelection(MetaDataColumns::Id);
    if (ids.isEmpty())
        return;
    const QString title = playlist == 1 ? tr("Adding Mata Data records to Playlist")
                                        : tr("Removing Mata Data records from Playlist");
    OperationReply *reply = database->setMetaDataPlaylist(tableId, ids, playlist);
    awaitRecordsChange(reply, ids.size(), title, tr("Records updated: %v of %m"));
    if (!reply->hasError()) {
        // Record ids name other records in another table.
        if (tableId == this->tableId())
            rememberPlaylistMarks(ids, playlist);
        ui->metaDataView->requery(true);
    }
    reply->deleteLater();
}

void MainWindow::openCurrentMetaDataRow()
{
    const int tableId = this->tableId();
    const QModelIndex index = ui->metaDataView->currentIndex();
    if (!index.isValid())
        return;
    playbackTimer->stop();
    audioPlayer->reset();
    const MetaData record = latestMetaData(index);
    if (record.isNull())
        return;
    metaDataDialog->setMetaData(record);
    if (metaDataDialog->exec() != QDialog::Accepted)
        return;
    const MetaData edited = metaDataDialog->metaData();
    rememberWrittenMetaData(edited);
    OperationReply *reply = database->pushMetaData(tableId, edited);
    pendingMetaDataWrites.insert(reply, edited);
    connect(reply, &OperationReply::finished, this, &MainWindow::finalizeMetaDataWrite);
    savedMetaDataId = int(edited.id());
}

void MainWindow::finalizeMetaDataWrite()
{
    auto *reply = qobject_cast<OperationReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    const MetaData record = pendingMetaDataWrites.take(reply);
    requery();
    handleMetaDataWriteResult(reply->warnings(), record);
}

void MainWindow::revealCurrentFileInSystemFileManager()
{
    const QModelIndex index = ui->metaDataView->currentIndex();
    if (!index.isValid())
        return;
    const MetaData record(index.data(MetaDataModel::MetaDataObjectRole));
    if (record.isNull())
        return;
    revealInSystemFileManager(record.filePath());
}

void MainWindow::deleteSelectedRecords()
{
    const int tableId = this->tableId();
    const bool one = getSelectionSize() == 1;
    if (!confirm(one ? tr("Delete Meta Data Record") : tr("Delete Meta Data Records"),
                 one ? tr("Are you sure you want to delete this Meta Data record from database?")
                     : tr("Are you sure you want to delete these Meta Data records from database?")))
        return;
    // The ids are gathered from the table shown now (the collection keeps
    // it), and deleted there even if another table is shown meanwhile.
    const QList<QVariant> ids = gatherSelection(MetaDataColumns::Id);
    if (ids.isEmpty())
        return;
    const QString title = tr("Deleting Mata Data Records");
    OperationReply *reply = database->deleteMetaData(tableId, ids);
    awaitRecordsChange(reply, ids.size(), title, tr("Records deleted: %v of %m"));
    if (!reply->hasError())
        ui->metaDataView->requery(false);
    reply->deleteLater();
}

void MainWindow::on_deleteAllAction_triggered()
{
    const int tableId = this->tableId();
    if (!confirm(tr("Delete All MetaData Records"),
                 tr("Are you sure you want to delete all Meta Data records from the current database table?")))
        return;
    OperationReply *reply = database->clearTable(tableId);
    connect(reply, &OperationReply::finished, this, &MainWindow::finalizeTableClear);
}

void MainWindow::finalizeTableClear()
{
    auto *reply = qobject_cast<OperationReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    requery();
    if (reply->hasError())
        showFailure(tr("Delete All MetaData Records"), reply->errorString());
}
