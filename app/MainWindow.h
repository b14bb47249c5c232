#ifndef APP_MAINWINDOW_H
#define APP_MAINWINDOW_H

#include "widgets/AdvancedWindow.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "database/MetaData.h"

class AudioPlayer;
class Database;
class MetaDataDialog;
class OperationReply;
class QModelIndex;
class QPoint;
class QAction;
class QCloseEvent;
class QMenu;
class QThread;
class QTimer;
class Settings;
class Ui_MainWindow;

// The application's only window. It owns the catalogue (a Database living in
// a thread of its own, opened while the window is built), the record view,
// the player and the window state kept in the settings group "MainWindow".
// Everything here runs in the GUI thread.
//
// The class is one header over several sources, one per command group:
// MainWindow.cpp (lifecycle), MainWindowBrowsing.cpp, MainWindowPlayback.cpp,
// MainWindowRecords.cpp, MainWindowWorkFolder.cpp, MainWindowScanning.cpp,
// MainWindowMaintenance.cpp and MainWindowExport.cpp. Each group keeps its
// members and slots in its own section below. Slots named
// on_<object>_<signal> are connected by name to the form when it is set up;
// an action of the form whose by-name slot does not exist yet stays disabled.
class MainWindow : public AdvancedWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The catalogue is open; main shows the window only then.
    bool isReady() const;

    int tableId() const;
    // Shows that table in the record view and saves the state a moment later.
    void setTableId(int id);

protected:
    void closeEvent(QCloseEvent *event) override;
    void updateControlsExplicitly() override;

    // ----- Lifecycle (MainWindow.cpp) -----------------------------------
private slots:
    void saveWindowState() const;
    void restoreWindowState();
    void showWarrantyDisclaimerDialog();

private:
    bool openDatabase();
    bool reinitializeDatabase();
    void stopDatabaseThread();
    void disableUnwiredCommands();

    // ----- Browsing (MainWindowBrowsing.cpp) ----------------------------
private slots:
    // Connected by name.
    void on_viewAllButton_clicked();
    void on_viewLastScannedButton_clicked();
    void on_viewPlaylistButton_clicked();

    void lookup();
    void updateWindowTitle();
    void updateOpenTableMenu();
    void handleOpenTableAction();
    void updateRowCountersLabel();
    void requery(bool saveSelection = false);
    void requeryLater();
    void restoreSavedRow();
    void finalizeRowLookup();
    void showAboutDialog();

private:
    int getSelectionSize() const;

    // ----- Playback (MainWindowPlayback.cpp) ----------------------------
private slots:
    // Connected by name.
    void on_playbackButton_clicked();
    void on_playbackSlider_sliderReleased();
    void on_playbackVolumeSlider_valueChanged(int value);

    // The controls follow the player.
    void updatePlaybackButtons();
    void updatePlaybackControls();
    void updatePlaybackSlider(qreal position);
    void updatePlaybackVolumeSlider();
    // Space, the play button with nothing loaded, and automatic playback.
    void playCurrentMetaDataRow();
    void handleCurrentRowChange();
    void resetAudioPlayer();

private:
    // The player, its connections and the automatic-playback timer.
    void createAudioPlayer();

    // ----- Records (MainWindowRecords.cpp) ------------------------------
private slots:
    // Connected by name.
    void on_deleteAllAction_triggered();

    void openCurrentMetaDataRow();
    void increaseCurrentMetaDataRating();
    void decreaseCurrentMetaDataRating();
    void addToPlaylist();
    void removeFromPlaylist();
    void revealCurrentFileInSystemFileManager();
    void deleteSelectedRecords();
    void showMetaDataContextMenu(const QPoint &pos);
    // The ends of the writes that are not awaited.
    void finalizeMetaDataWrite();
    void finalizeTableClear();
    void forgetWrittenMetaData();

private:
    // One field of every selected row; empty after a cancel or an error.
    QList<QVariant> gatherSelection(const QString &field);
    void changeCurrentMetaDataRating(double delta);
    void setSelectedMetaDataPlaylist(int playlist);
    // The context menu with its actions, their buttons and menu places.
    void createRecordContextMenu();
    void connectRecordCommandsToView();
    static QString systemFileManagerName();
    // The record of a row with the writes not yet read back; null while
    // the row's page is not loaded.
    MetaData latestMetaData(const QModelIndex &index);
    void rememberWrittenMetaData(const MetaData &record);
    void rememberPlaylistMarks(const QList<QVariant> &ids, int playlist);
    void handleMetaDataWriteResult(const QStringList &warnings, const MetaData &record);

    // ----- Work folder (MainWindowWorkFolder.cpp) -----------------------
private slots:
    // Connected by name.
    void on_workFolderAction_triggered();

    void chooseWorkFolder();
    void copySelectedFilesToWorkFolder();

private:
    // Copies the files into the folder on the global thread pool. The reply
    // is a child of the window, running or already failed.
    OperationReply *copyFiles(const QList<QVariant> &sourceFilePaths, const QString &targetFolder);
    // The worker: never overwrites; on cancel removes this run's copies.
    static void copyFilesPrivately(const QList<QVariant> &sourceFilePaths, const QString &targetFolder,
                                   OperationReply *reply);
    void connectWorkFolderButton();
    void createCopyToWorkFolderAction();

    // ----- Scanning and library (MainWindowScanning.cpp) ----------------
private slots:
    // Connected by name.
    void on_scanFilesAction_triggered();
    void on_libraryEvaluationRulesAction_triggered();
    void on_evaluateLibrariesAction_triggered();
    void on_searchAndReplaceAction_triggered();

    // Scans the folders and files into the shown table; a request that
    // comes while a scan runs is dropped.
    void scan(const QStringList &paths);

private:
    // The rules file's text, or the built-in rules when there is no file.
    QString getLibraryEvaluationRules() const;
    // Writes the rules file whole or not at all; false, with the reason,
    // when it could not be written.
    bool setLibraryEvaluationRules(const QString &rules, QString *errorString = nullptr);

    // ----- Database maintenance (MainWindowMaintenance.cpp) -------------
private slots:
    // Connected by name.
    void on_rebuildDatabaseAction_triggered();
    void on_backupDatabaseAction_triggered();
    void on_restoreDatabaseAction_triggered();
    void on_tableDisplayNamesAction_triggered();

private:
    // Opens the catalogue after a backup or a restore; when it does not
    // open, tells the user and closes the window. False then.
    bool reopenDatabase();
    void closeWithoutDatabase();

    // ----- Export and report (MainWindowExport.cpp) ---------------------
private slots:
    // Connected by name.
    void on_exportAction_triggered();
    void on_printReportAction_triggered();

private:
    // Members, in the order of the groups that use them. The pointers of a
    // group whose code is not built stay null.
    Ui_MainWindow *ui = nullptr;
    Settings *settings = nullptr;
    Database *database = nullptr;
    QThread *databaseThread = nullptr;
    bool scanInProgress = false;
    QString workFolderPath;
    QString libraryEvaluationRulesFilePath;
    QTimer *requeryTimer = nullptr;
    int savedMetaDataId = -1;
    MetaDataDialog *metaDataDialog = nullptr;
    QMenu *openTableMenu = nullptr;
    QMenu *contextMenu = nullptr;
    QAction *showInfoAction = nullptr;
    QAction *revealInSystemFileManagerAction = nullptr;
    QAction *deleteSelectedAction = nullptr;
    QAction *copyToWorkFolderAction = nullptr;
    QAction *addToPlaylistAction = nullptr;
    QAction *removeFromPlaylistAction = nullptr;
    AudioPlayer *audioPlayer = nullptr;
    QTimer *playbackTimer = nullptr;
    QTimer *saveStateTimer = nullptr;

    // Records: the last record written, and the playlist marks set, per
    // record id, until the model's copy shows them.
    QHash<qint64, MetaData> writtenMetaData;
    QHash<qint64, int> playlistMarks;
    // The dialog's writes on their way, with the record each one sent.
    QHash<OperationReply *, MetaData> pendingMetaDataWrites;
    // Work folder: the running copy's worker.
    QFuture<void> filesCopy;
};

#endif // APP_MAINWINDOW_H
