#ifndef DIALOGS_OPERATIONDIALOG_H
#define DIALOGS_OPERATIONDIALOG_H

#include "widgets/AdvancedDialog.h"

#include <QTime>

class OperationReply;
class QPushButton;
class QTimer;
class Ui_OperationDialog;

// The modal dialog that watches one long operation to its end: a caption,
// a progress bar, the elapsed time and a console of the operation's
// warnings, with one button that cancels while the operation runs and
// closes the dialog once it has finished. exec(reply) returns 1 when the
// reply ended without an error, else 0. One dialog may run several replies
// one after another; its properties keep their values between runs.
//
// GUI thread only; the reply must belong to the GUI thread too, so that its
// notifications arrive inside the modal loop.
class OperationDialog : public AdvancedDialog
{
    Q_OBJECT
    Q_PROPERTY(QString preparationCaption READ preparationCaption WRITE setPreparationCaption)
    Q_PROPERTY(QString progressCaptionTemplate READ progressCaptionTemplate WRITE setProgressCaptionTemplate)
    Q_PROPERTY(QString completeCaption READ completeCaption WRITE setCompleteCaption)
    Q_PROPERTY(QString optionText READ optionText WRITE setOptionText)
    Q_PROPERTY(bool optionChecked READ isOptionChecked WRITE setOptionChecked)
    Q_PROPERTY(bool cancelEnabled READ cancelEnabled WRITE setCancelEnabled)
    Q_PROPERTY(bool hideProgressOnCanceled READ progressIsHiddenOnCanceled WRITE setHideProgressOnCanceled)
    Q_PROPERTY(bool closeOnFinished READ closeOnFinished WRITE setCloseOnFinished)

public:
    explicit OperationDialog(QWidget *parent = nullptr);
    ~OperationDialog() override;

    // Shown while the progress total is negative (not yet known).
    QString preparationCaption() const;
    void setPreparationCaption(const QString &caption);

    // The caption while the total is known. Placeholders, each replaced
    // wherever it occurs: "%v" value, "%m" total, "%p" value divided by
    // total (whole number; 0 while the total is 0), "%sv" and "%sm" value
    // and total as byte sizes.
    QString progressCaptionTemplate() const;
    void setProgressCaptionTemplate(const QString &captionTemplate);

    // Shown after a finish without error, when not empty.
    QString completeCaption() const;
    void setCompleteCaption(const QString &caption);

    // The option check box is shown exactly when its text is not empty; the
    // user may change it while the dialog runs.
    QString optionText() const;
    void setOptionText(const QString &text);
    bool isOptionChecked() const;
    void setOptionChecked(bool checked);

    // False makes the operation uncancellable: Cancel, Esc and the window's
    // close button do nothing until it has finished.
    bool cancelEnabled() const;
    void setCancelEnabled(bool enabled);

    // After a cancel, further progress is ignored and the bar turns busy.
    bool progressIsHiddenOnCanceled() const;
    void setHideProgressOnCanceled(bool hidden);

    // The dialog closes itself after a finish without error and warnings.
    bool closeOnFinished() const;
    void setCloseOnFinished(bool close);

    // The name of the reply result that gives the bytes one progress step
    // stands for (an integer, 1 when absent): a copy of a large file counts
    // its progress in KiB or MiB so that it fits an int.
    static QString progressUnitKey();

public slots:
    // Watches the reply until it has finished and the dialog is closed.
    // The reply stays the caller's; it is not deleted.
    int exec(OperationReply *reply);
    // Cancel, Esc and the window's close button: cancels a running
    // operation (if it may be cancelled) or closes a finished one.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void setProgress(int value, int total);
    void addWarnings(const QStringList &values);
    void updateElapsedTime();
    void finalize();

private:
    void resetControls();
    void fixSize();

    Ui_OperationDialog *m_ui;
    QPushButton *m_cancelButton;
    QString m_preparationCaption;
    QString m_progressCaptionTemplate;
    QString m_completeCaption;
    bool m_cancelEnabled = true;
    bool m_hideProgressOnCanceled = true;
    bool m_closeOnFinished = true;
    OperationReply *m_reply = nullptr;
    QTime m_elapsedTime;
    QTimer *m_elapsedTimer;
    bool m_finished = false;
    int m_result = 0;
};

#endif // DIALOGS_OPERATIONDIALOG_H
