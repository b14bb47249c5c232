#ifndef DIALOGS_METADATAEXPORTERDIALOG_H
#define DIALOGS_METADATAEXPORTERDIALOG_H

#include <QList>
#include <QStringList>

#include "widgets/AdvancedDialog.h"

class QCheckBox;
class QPushButton;
class Ui_MetaDataExporterDialog;

// The options of an export: which record fields go into the file, and the
// file's name, typed or chosen in a save-file dialog that remembers its
// folder. It only collects them; the caller reads them after exec()
// returned 1 (Continue). Continue needs a file name and a field.
class MetaDataExporterDialog : public AdvancedDialog
{
    Q_OBJECT

public:
    explicit MetaDataExporterDialog(QWidget *parent = nullptr);
    ~MetaDataExporterDialog() override;

    // Every field offered, in the order of the boxes (column by column).
    QStringList availableFieldsToExport() const;
    // The checked fields, in that same order.
    QStringList fieldsToExport() const;
    // Checks exactly the boxes of the given fields; unknown names are ignored.
    void setFieldsToExport(const QStringList &fields);
    // As typed.
    QString fileName() const;

protected:
    // Every show starts with an empty file name.
    void showEvent(QShowEvent *event) override;

private slots:
    void setAllFieldCheckBoxesChecked(bool value);
    void updateControls();

    // Connected by name.
    void on_allFieldsCheckBox_clicked(bool checked);
    void on_chooseFileNameButton_clicked();

private:
    void registerFieldCheckBox(QCheckBox *checkBox, const QString &field);

    Ui_MetaDataExporterDialog *m_ui;
    QList<QCheckBox *> m_fieldCheckBoxes;
    QPushButton *m_continueButton = nullptr;
};

#endif // DIALOGS_METADATAEXPORTERDIALOG_H
