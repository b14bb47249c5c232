#ifndef DIALOGS_METADATADIALOG_H
#define DIALOGS_METADATADIALOG_H

#include <QString>

#include "database/MetaData.h"
#include "widgets/AdvancedDialog.h"

class QLabel;
class QPushButton;
class QTimer;
class Ui_MetaDataDialog;

// Shows one record with all its fields and edits its library, description
// and rating. The dialog only edits its own copy of the record: the caller
// hands it a record with setMetaData(), runs exec() and, on 1, reads the
// edited copy back with metaData() and writes it itself. GUI thread only.
class MetaDataDialog : public AdvancedDialog
{
    Q_OBJECT

public:
    explicit MetaDataDialog(QWidget *parent = nullptr);
    ~MetaDataDialog() override;

    // The held record, with the edits of the last accept().
    MetaData metaData() const;
    // Replaces the held record; the controls are filled at the next show.
    void setMetaData(const MetaData &metaData);

    // Return in the description clicks Save.
    bool eventFilter(QObject *object, QEvent *event) override;

public slots:
    // Stores the edits in the held record and closes with 1; does nothing
    // while nothing has changed or the rating text is refused.
    void accept() override;

protected:
    // A show the program asked for refills the controls from the held
    // record; one the window system caused (a restore after minimising)
    // keeps the edits.
    void showEvent(QShowEvent *event) override;

private slots:
    void adjustSize();
    void unsetControls();
    void resetControls();
    void updateRatingValueSlider();
    void updateRatingValueEdit(int sliderValue = -1);
    void updateButtonBox();

private:
    void setLabelValue(QLabel *label, const QString &value);
    void unsetLabel(QLabel *label);
    QList<QLabel *> valueLabels() const;

    Ui_MetaDataDialog *m_ui;
    QPushButton *m_saveButton;
    QPushButton *m_resetButton;
    MetaData m_metaData;
    // The description as the editor holds it: the editor turns every line
    // break into a line feed, so an unedited CR LF text must not count as
    // changed.
    QString m_shownDescription;
    bool m_syncing;
    QTimer *m_changeTimer;
};

#endif // DIALOGS_METADATADIALOG_H
