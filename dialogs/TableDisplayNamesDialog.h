#ifndef DIALOGS_TABLEDISPLAYNAMESDIALOG_H
#define DIALOGS_TABLEDISPLAYNAMESDIALOG_H

#include <QVector>

#include "widgets/AdvancedDialog.h"

class Database;
class QLineEdit;
class QPushButton;
class Ui_TableDisplayNamesDialog;

// The display names of the fifteen catalogue tables. Each run loads the
// names the database holds; Save stores the edited names through the
// database, which reloads them and announces the change. The dialog runs in
// the GUI thread; the database stores the names in its own thread.
class TableDisplayNamesDialog : public AdvancedDialog
{
    Q_OBJECT

public:
    // The database is not owned and may be null: the edits then start
    // empty and Save stores nothing.
    explicit TableDisplayNamesDialog(QWidget *parent = nullptr, Database *database = nullptr);
    ~TableDisplayNamesDialog() override;

    Database *database() const;
    void setDatabase(Database *database);

public slots:
    // Loads the stored names, then runs the dialog modally.
    int exec() override;
    // Stores the names, trimmed, and closes with 1 without waiting for the
    // store.
    void accept() override;

protected:
    // The base show handling gives the focus to the dialog itself; the
    // edit of table 1 takes it back, so that typing names it.
    void showEvent(QShowEvent *event) override;

private slots:
    void resetControls();

private:
    Ui_TableDisplayNamesDialog *m_ui;
    QVector<QLineEdit *> m_displayNameEdits;
    QPushButton *m_resetButton;
    Database *m_database;
};

#endif // DIALOGS_TABLEDISPLAYNAMESDIALOG_H
