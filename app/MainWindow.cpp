#include "app/MainWindow.h"

#include "ui_MainWindow.h"

#include "app/MetaDataView.h"
#include "audio/AudioPlayer.h"
#include "database/Database.h"
#include "dialogs/MetaDataDialog.h"
#include "dialogs/WarrantyDisclaimerDialog.h"
#include "foundation/Settings.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QMessageBox>
#include <QMetaObject>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace {

const QString databaseFileBaseName = QStringLiteral("KelvatroneDB.dat");

// Files SQLite keeps beside a catalogue while it is in use; they belong to
// that file and must never be applied to another one.
const char *const databaseCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

QString dataFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation);
}

// The by-name slots of the form's command actions. Until a command group
// brings its slot, its action (and the button that triggers it) stays
// disabled instead of doing nothing when chosen.
struct ByNameCommand
{
    QAction *Ui_MainWindow::*action;
    const char *slot;
};

const ByNameCommand byNameCommands[] = {
    {&Ui_MainWindow::scanFilesAction, "on_scanFilesAction_triggered()"},
    {&Ui_MainWindow::tableDisplayNamesAction, "on_tableDisplayNamesAction_triggered()"},
    {&Ui_MainWindow::deleteAllAction, "on_deleteAllAction_triggered()"},
    {&Ui_MainWindow::backupDatabaseAction, "on_backupDatabaseAction_triggered()"},
    {&Ui_MainWindow::restoreDatabaseAction, "on_restoreDatabaseAction_triggered()"},
    {&Ui_MainWindow::workFolderAction, "on_workFolderAction_triggered()"},
    {&Ui_MainWindow::printReportAction, "on_printReportAction_triggered()"},
    {&Ui_MainWindow::exportAction, "on_exportAction_triggered()"},
    {&Ui_MainWindow::searchAndReplaceAction, "on_searchAndReplaceAction_triggered()"},
    {&Ui_MainWindow::libraryEvaluationRulesAction, "on_libraryEvaluationRulesAction_triggered()"},
    {&Ui_MainWindow::rebuildDatabaseAction, "on_rebuildDatabaseAction_triggered()"},
    {&Ui_MainWindow::evaluateLibrariesAction, "on_evaluateLibrariesAction_triggered()"},
};

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : AdvancedWindow(parent, QStringLiteral("MainWindow"))
{
    ui = new Ui_MainWindow;
    ui->setupUi(this);

    setPreferedWindowSizeInFontHeights(QSizeF(65.0, 43.0));
    setPreferedWindowAlignment(Qt::AlignCenter);

    // Browsing: the open-table menu.
    openTableMenu = new QMenu(this);
    ui->openTableAction->setMenu(openTableMenu);

    // Scanning and work folder: their buttons trigger their actions.
    connect(ui->scanFilesButton, &QAbstractButton::clicked, ui->scanFilesAction, &QAction::trigger);
    connectWorkFolderButton();

    // Browsing: the About box.
    connect(ui->aboutAction, &QAction::triggered, this, &MainWindow::showAboutDialog);
    connect(ui->logoWidget, &LogoWidget::clicked, this, &MainWindow::showAboutDialog);

    // Ctrl+Q where the platform names no quit key of its own.
    QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (quitKeys.isEmpty())
        quitKeys << QKeySequence(Qt::CTRL | Qt::Key_Q);
    ui->quitAction->setShortcuts(quitKeys);
    connect(ui->quitAction, &QAction::triggered, qApp, &QCoreApplication::quit);

    // Browsing: the file-path lookup and the columns menu.
    connect(ui->filePathLookupAction, &QAction::toggled, ui->metaDataView, &MetaDataView::setFilePathLookupEnabled);
    ui->columnsAction->setMenu(ui->metaDataView->columnsMenu());

    // Hiding the menu itself would leave its title in the bar.
    ui->helpMenu->menuAction()->setVisible(false);

    // Records and work folder: the context menu, its buttons and menu places.
    createRecordContextMenu();

    ui->progressIconWidget->setPixmap(QPixmap(QStringLiteral(":/Resources/Preloader.png")), 20, 20, 24);
    ui->progressIconWidget->hidePixmap();

    // Playback: the player, its controls and the automatic-playback timer.
    createAudioPlayer();

    // Records: the record dialog.
    metaDataDialog = new MetaDataDialog(this);

    settings = new Settings(QStringLiteral("MainWindow"), this);

    saveStateTimer = new QTimer(this);
    saveStateTimer->setSingleShot(true);
    saveStateTimer->setInterval(1000);

    restoreWindowState();

    const QString dataFolder = dataFolderPath();
    QDir(dataFolder).mkpath(QStringLiteral("."));

    database = new Database(QDir(dataFolder).filePath(databaseFileBaseName));
    databaseThread = new QThread(this);
    database->moveToThread(databaseThread);
    databaseThread->start();

    if (!openDatabase())
        return;

    connect(database, &Database::tableDisplayNamesChanged, this, &MainWindow::updateWindowTitle);
    connect(database, &Database::tableDisplayNamesChanged, this, &MainWindow::updateOpenTableMenu);

    // Scanning: the scan state and the rules file.
    scanInProgress = false;
    libraryEvaluationRulesFilePath = QDir(dataFolder).filePath(QStringLiteral("LibraryEvaluationRules.txt"));

    MetaDataView *view = ui->metaDataView;
    view->setDatabase(database, view->tableId());

    // Records: the view's context menu policy.
    view->setContextMenuPolicy(Qt::CustomContextMenu);

    // Browsing: the lookup field.
    connect(ui->lookupEdit, &QLineEdit::textChanged, view, [view](const QString &text) { view->setLookup(text); });
    connect(ui->lookupEdit, &QLineEdit::returnPressed, this, &MainWindow::lookup);

    // Scanning: dropped files and folders.
    connect(view, &MetaDataView::scanRequested, this, &MainWindow::scan);

    connect(view, &MetaDataView::processingStarted, ui->progressIconWidget, &PixmapWidget::showPixmapDelayed);
    connect(view, &MetaDataView::processingFinished, ui->progressIconWidget, &PixmapWidget::hidePixmapDelayed);

    // Browsing: the row counters follow the count.
    connect(view, &MetaDataView::actualRowsCountChanged, this, &MainWindow::updateRowCountersLabel);

    // Records: double click, Return, "+" and "-".
    connectRecordCommandsToView();

    // Playback: Space.
    connect(view, &MetaDataView::spacePressed, this, &MainWindow::playCurrentMetaDataRow);

    // Browsing: the saved row and the title.
    connect(view, &MetaDataView::processingFinished, this, &MainWindow::restoreSavedRow);
    connect(view, &MetaDataView::tableChaged, this, &MainWindow::updateWindowTitle);

    // Playback: a table switch or a re-query stops the player.
    connect(view, &MetaDataView::tableChaged, this, &MainWindow::resetAudioPlayer);
    connect(view, &MetaDataView::requeried, this, &MainWindow::resetAudioPlayer);

    // Records: the context menu.
    connect(view, &QWidget::customContextMenuRequested, this, &MainWindow::showMetaDataContextMenu);

    // Browsing: the row counters follow the selection.
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MainWindow::updateRowCountersLabel);

    // Playback: automatic playback follows the current row.
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &MainWindow::handleCurrentRowChange);

    // Browsing: the re-query timer, the first title, menu and counters, the
    // All view.
    requeryTimer = new QTimer(this);
    requeryTimer->setSingleShot(true);
    requeryTimer->setInterval(20);
    connect(requeryTimer, &QTimer::timeout, this, [this] { requery(); });
    savedMetaDataId = -1;
    updateWindowTitle();
    updateOpenTableMenu();
    updateRowCountersLabel();
    ui->viewAllButton->click();

    // Restoring the state started the timer; that start saves nothing new.
    saveStateTimer->stop();
    connect(saveStateTimer, &QTimer::timeout, this, &MainWindow::saveWindowState);

    // The changes that are saved a moment later. Playback: the automatic
    // playback button and the volume.
    connect(ui->autoPlayButton, &QAbstractButton::toggled, saveStateTimer, qOverload<>(&QTimer::start));
    connect(audioPlayer, &AudioPlayer::volumeChanged, saveStateTimer, qOverload<>(&QTimer::start));
    connect(ui->filePathLookupAction, &QAction::toggled, saveStateTimer, qOverload<>(&QTimer::start));

    connect(this, &AdvancedWindow::showed, this, &MainWindow::showWarrantyDisclaimerDialog);

    disableUnwiredCommands();
}

MainWindow::~MainWindow()
{
    // Closing the catalogue runs a local event loop; nothing queued for the
    // window may reach it while it goes.
    blockSignals(true);
    stopDatabaseThread();
    delete database;
    delete ui;
}

bool MainWindow::isReady() const
{
    return database && database->isOpen();
}

int MainWindow::tableId() const
{
    return ui->metaDataView->tableId();
}

void MainWindow::setTableId(int id)
{
    // A saved row belongs to the table it was saved in.
    savedMetaDataId = 0;
    ui->metaDataView->setTableId(id);
    saveStateTimer->start();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    saveWindowState();
    stopDatabaseThread();
    AdvancedWindow::closeEvent(event);
}

void MainWindow::updateControlsExplicitly()
{
    // The same width for "Play" and "Pause".
    const QFontMetrics metrics(ui->playbackButton->font());
    ui->playbackButton->setFixedWidth(metrics.horizontalAdvance(tr("WPauseW")));
}

void MainWindow::saveWindowState() const
{
    saveStateTimer->stop();
    settings->setValue(QStringLiteral("tableId"), tableId());
    settings->setValue(QStringLiteral("autoPlaybackEnabled"), ui->autoPlayButton->isChecked());
    settings->setValue(QStringLiteral("playbackVolume"), audioPlayer->volume());
    settings->setValue(QStringLiteral("metaDataViewHeaderState"), ui->metaDataView->saveHeaderState());
    settings->setValue(QStringLiteral("filePathLookupEnabled"), ui->filePathLookupAction->isChecked());
    settings->setValue(QStringLiteral("workFolderPath"), workFolderPath);
}

void MainWindow::restoreWindowState()
{
    int id = settings->value(QStringLiteral("tableId"), 1).toInt();
    if (id < 1 || id > Database::TablesCount)
        id = 1;
    setTableId(id);
    ui->autoPlayButton->setChecked(settings->value(QStringLiteral("autoPlaybackEnabled"), false).toBool());
    // Moves the volume slider through volumeChanged().
    audioPlayer->setVolume(settings->value(QStringLiteral("playbackVolume"), 1.0).toDouble());
    ui->metaDataView->restoreHeaderState(settings->value(QStringLiteral("metaDataViewHeaderState")).toByteArray());
    ui->filePathLookupAction->setChecked(settings->value(QStringLiteral("filePathLookupEnabled"), false).toBool());
    workFolderPath = settings->value(QStringLiteral("workFolderPath")).toString();
}

void MainWindow::showWarrantyDisclaimerDialog()
{
    Settings disclaimerSettings(QStringLiteral("WarrantyDisclaimer"));
    if (disclaimerSettings.value(QStringLiteral("accepted"), false).toBool())
        return;

    WarrantyDisclaimerDialog dialog(this);
    if (dialog.exec() == 1)
        disclaimerSettings.setValue(QStringLiteral("accepted"), true);
    else
        QCoreApplication::quit();
}

// Opens the catalogue; when it cannot be opened the user may have it moved
// aside and a new one made, as often as it takes. False when declined.
bool MainWindow::openDatabase()
{
    while (!database->open()) {
        QMessageBox box(QMessageBox::Critical, tr("Database Error"),
                        tr("Unable to open existing database file.\nDo you want to re-initialize database?"),
                        QMessageBox::Yes | QMessageBox::No);
        box.setInformativeText(
            tr("This operation will create new empty database file and all your previously entered information "
               "will be erased.\n\nIf you have created a backup of your database please restore it after completing "
               "this operation, otherwise you will have to re-scan your files."));
        if (box.exec() != QMessageBox::Yes)
            return false;
        reinitializeDatabase();
    }
    return true;
}

// Moves the unusable catalogue with its companion files into a new folder
// "Backup/<time>" of the data folder, so that the next open makes a new one.
// A failed move is not reported: the next open fails and asks again.
bool MainWindow::reinitializeDatabase()
{
    const QDir dataFolder(dataFolderPath());
    const QString backupFolder =
        dataFolder.filePath(QStringLiteral("Backup/%1")
                                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss-zzz"))));
    if (!QDir().mkpath(backupFolder))
        return false;

    const QString filePath = database->fileName();
    const QString target = QDir(backupFolder).filePath(databaseFileBaseName);
    if (!QFile::rename(filePath, target))
        return false;
    for (const char *suffix : databaseCompanionSuffixes) {
        const QString companion = filePath + QLatin1String(suffix);
        if (QFile::exists(companion))
            QFile::rename(companion, target + QLatin1String(suffix));
    }
    return true;
}

// Closes the catalogue in its thread and joins the thread. close() returns
// without a word when the catalogue is not open, so the thread is told to
// quit here in every case instead of waiting for closed().
void MainWindow::stopDatabaseThread()
{
    if (!databaseThread)
        return;
    connect(database, &Database::closed, databaseThread, &QThread::quit, Qt::UniqueConnection);
    database->close();
    databaseThread->quit();
    databaseThread->wait();
}

void MainWindow::disableUnwiredCommands()
{
    for (const ByNameCommand &command : byNameCommands) {
        if (metaObject()->indexOfSlot(command.slot) < 0)
            (ui->*command.action)->setEnabled(false);
    }
    ui->scanFilesButton->setEnabled(ui->scanFilesAction->isEnabled());
    ui->workFolderButton->setEnabled(ui->workFolderAction->isEnabled());
}
