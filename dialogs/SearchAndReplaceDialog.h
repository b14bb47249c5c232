#ifndef DIALOGS_SEARCHANDREPLACEDIALOG_H
#define DIALOGS_SEARCHANDREPLACEDIALOG_H

#include <QList>
#include <QString>
#include <QStringList>

#include "widgets/AdvancedDialog.h"

class QCheckBox;
class QPushButton;
class Ui_SearchAndReplaceDialog;

// The options of a search and replace: the record fields to search, the
// text to find, its replacement and whether case matters. It only collects
// them; the caller pre-fills it, runs exec() and, on 1, reads them back.
// GUI thread only.
class SearchAndReplaceDialog : public AdvancedDialog
{
    Q_OBJECT

public:
    explicit SearchAndReplaceDialog(QWidget *parent = nullptr);
    ~SearchAndReplaceDialog() override;

    // The field names of the checked boxes, in registration order.
    QStringList fields() const;
    // The field names of every box: filePath, library, description.
    QStringList availableFields() const;
    // Checks exactly the boxes whose field names are listed.
    void setFields(const QStringList &fields);

    // The search and replacement texts as typed, blanks included.
    QString before() const;
    void setBefore(const QString &before);
    QString after() const;
    void setAfter(const QString &after);

    Qt::CaseSensitivity caseSensitivity() const;
    void setCaseSensitivity(Qt::CaseSensitivity caseSensitivity);

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    // Continue needs a field to search and a replacement that differs from
    // the search text.
    void updateControls();

private:
    void registerField(const QString &field, QCheckBox *checkBox);

    Ui_SearchAndReplaceDialog *m_ui;
    QList<QCheckBox *> m_fieldCheckBoxes;
    QPushButton *m_continueButton;
};

#endif // DIALOGS_SEARCHANDREPLACEDIALOG_H
