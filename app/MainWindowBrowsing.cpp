// Browsing: the views, the keyword lookup, the open-table and columns menus,
// the window title, the row counters, re-queries that return to a record,
// and the About box.

#include "app/MainWindow.h"

#include "ui_MainWindow.h"

#include "app/MetaDataView.h"
#include "database/Database.h"
#include "dialogs/AboutDialog.h"
#include "foundation/OperationReply.h"

#include <QItemSelectionModel>
#include <QMenu>
#include <QTimer>

namespace {

// A button and the action behind it are enabled together; a button whose
// action is not built yet has nothing to do and stays disabled.
void enableCommand(QWidget *button, QAction *action, bool enabled)
{
    button->setEnabled(enabled && action);
    if (action)
        action->setEnabled(enabled);
}

// "&" in a table's name is a letter, not a mnemonic.
QString menuText(const QString &text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

const char *const rowLookupTableIdProperty = "tableId";

} // namespace

void MainWindow::on_viewAllButton_clicked()
{
    ui->metaDataView->setFilters(false, false);
}

void MainWindow::on_viewLastScannedButton_clicked()
{
    ui->metaDataView->setFilters(true, false);
}

void MainWindow::on_viewPlaylistButton_clicked()
{
    ui->metaDataView->setFilters(false, true);
}

void MainWindow::lookup()
{
    ui->metaDataView->setLookup(ui->lookupEdit->text(), true);
}

void MainWindow::updateWindowTitle()
{
    setWindowTitle(tr("Kelvatrone - %1").arg(database->tableDisplayName(tableId())));
}

void MainWindow::updateOpenTableMenu()
{
    openTableMenu->clear();
    for (int id = 1; id <= Database::TablesCount; ++id) {
        QAction *action = openTableMenu->addAction(menuText(database->tableDisplayName(id)));
        connect(action, &QAction::triggered, this, &MainWindow::handleOpenTableAction);
        action->setProperty("tableId", id);
    }
}

void MainWindow::handleOpenTableAction()
{
    if (QAction *action = qobject_cast<QAction *>(sender()))
        setTableId(action->property("tableId").toInt());
}

int MainWindow::getSelectionSize() const
{
    int size = 0;
    const QItemSelection selection = ui->metaDataView->selectionModel()->selection();
    for (const QItemSelectionRange &range : selection)
        size += range.bottom() - range.top() + 1;
    return size;
}

void MainWindow::updateRowCountersLabel()
{
    const int count = ui->metaDataView->actualRowsCount();
    const QString countText = count < 0 ? QString() : QString::number(count);
    QString text = tr("Found Records: %1").arg(countText);

    const int selected = getSelectionSize();
    if (selected > 0)
        text += tr(" (%1 selected)").arg(selected == count ? tr("all") : QString::number(selected));
    ui->rowCountersLabel->setText(text);

    enableCommand(ui->showInfoButton, showInfoAction, selected == 1);
    enableCommand(ui->revealInSystemFileManager, revealInSystemFileManagerAction, selected == 1);
    enableCommand(ui->copyToWorkFolderButton, copyToWorkFolderAction, selected > 0);
    enableCommand(ui->addToPlaylistButton, addToPlaylistAction, selected > 0);
    enableCommand(ui->removeFromPlaylistButton, removeFromPlaylistAction, selected > 0);
}

void MainWindow::requery(bool saveSelection)
{
    ui->metaDataView->requery(saveSelection);
}

void MainWindow::requeryLater()
{
    requeryTimer->start();
}

void MainWindow::restoreSavedRow()
{
    if (savedMetaDataId <= 0)
        return;
    OperationReply *reply = ui->metaDataView->lookupMetaDataRow(savedMetaDataId);
    // The row answers for the table it was asked in.
    reply->setProperty(rowLookupTableIdProperty, tableId());
    connect(reply, &OperationReply::finished, this, &MainWindow::finalizeRowLookup);
    savedMetaDataId = 0;
}

void MainWindow::finalizeRowLookup()
{
    OperationReply *reply = qobject_cast<OperationReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    if (reply->hasError() || reply->property(rowLookupTableIdProperty).toInt() != tableId())
        return;

    MetaDataView *view = ui->metaDataView;
    const int row = reply->result(QStringLiteral("row")).toInt();
    const int column = view->indexAt(QPoint(0, 0)).column();
    const QModelIndex index = view->model()->index(row, column);
    if (!view->visualRect(index).intersects(view->viewport()->rect()))
        view->scrollTo(index, QAbstractItemView::EnsureVisible);
    view->setCurrentIndex(index);

    // A row made current here is not played automatically.
    if (playbackTimer)
        playbackTimer->stop();
}

void MainWindow::showAboutDialog()
{
    AboutDialog dialog(this);
    dialog.exec();
}
