/*
 * Runs a modal dialog around one OperationReply and returns 1 for success or 0 for failure. exec()
 * connects the reply's signals, resets the controls and enters the dialog's loop; progress and
 * warnings then update the display until finalize() records the outcome. The one button goes
 * through reject(), which asks the reply to cancel during the run and closes the dialog
 * afterwards. m_reply is set only within exec(), and m_finished tells the two meanings of reject()
 * apart.
 */
#include "dialogs/OperationDialog.h"
#include "ui_OperationDialog.h"

#include "foundation/OperationReply.h"
#include "foundation/TextFormatting.h"

#include <QHideEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

namespace {

// The label shows whole seconds; four updates a second keep it close to the real time.
const int elapsedTimeInterval = 250; // ms

// Fills in the markers: "%v of %m" with 3 and 12 gives "3 of 12". "%sv" and "%sm" give sizes, the
// count times the unit: 3 with a unit of 1024 is 3072 bytes. The product is taken in 64 bits,
// since 3000000 units of 1024 exceed an int.
QString progressCaption(const QString &captionTemplate, int value, int total, qint64 unit)
{
    QString caption = captionTemplate;
    caption.replace(QLatin1String("%v"), QString::number(value));
    caption.replace(QLatin1String("%m"), QString::number(total));
    // A total of 0 leaves nothing to divide by; nothing is done of nothing.
    caption.replace(QLatin1String("%p"), QString::number(total > 0 ? value / total : 0));
    if (caption.contains(QLatin1String("%sv")))
        caption.replace(QLatin1String("%sv"), bytesToString(qint64(value) * unit, 1));
    if (caption.contains(QLatin1String("%sm")))
        caption.replace(QLatin1String("%sm"), bytesToString(qint64(total) * unit, 1));
    return caption;
}

} // namespace

OperationDialog::OperationDialog(QWidget *parent)
    : AdvancedDialog(parent)
    , m_ui(new Ui_OperationDialog)
    , m_preparationCaption(tr("Preparing..."))
    , m_elapsedTimer(new QTimer(this))
{
    m_ui->setupUi(this);
    m_ui->warningsConsole->hide();
    m_ui->optionCheckBox->hide();
    fixSize();

    // Sized for "Cancel", so that it does not shrink when it reads "Finish".
    m_cancelButton = m_ui->buttonBox->button(QDialogButtonBox::Cancel);
    m_cancelButton->setMinimumWidth(m_cancelButton->sizeHint().width());

    connect(m_ui->buttonBox, SIGNAL(rejected()), this, SLOT(reject()));

    m_elapsedTimer->setInterval(elapsedTimeInterval);
    m_elapsedTimer->setSingleShot(false);
    connect(m_elapsedTimer, SIGNAL(timeout()), this, SLOT(updateElapsedTime()));
}

OperationDialog::~OperationDialog()
{
    delete m_ui;
}

QString OperationDialog::preparationCaption() const
{
    return m_preparationCaption;
}

void OperationDialog::setPreparationCaption(const QString &caption)
{
    m_preparationCaption = caption;
}

QString OperationDialog::progressCaptionTemplate() const
{
    return m_progressCaptionTemplate;
}

void OperationDialog::setProgressCaptionTemplate(const QString &captionTemplate)
{
    m_progressCaptionTemplate = captionTemplate;
}

QString OperationDialog::completeCaption() const
{
    return m_completeCaption;
}

// If left empty, a successful run keeps its last progress caption.
void OperationDialog::setCompleteCaption(const QString &caption)
{
    m_completeCaption = caption;
}

QString OperationDialog::optionText() const
{
    return m_ui->optionCheckBox->text();
}

// An empty text hides the box. The fixed size is only taken again in showEvent(), so the text
// should be set before exec().
void OperationDialog::setOptionText(const QString &text)
{
    m_ui->optionCheckBox->setText(text);
    m_ui->optionCheckBox->setVisible(!text.isEmpty());
}

bool OperationDialog::isOptionChecked() const
{
    return m_ui->optionCheckBox->isChecked();
}

void OperationDialog::setOptionChecked(bool checked)
{
    m_ui->optionCheckBox->setChecked(checked);
}

bool OperationDialog::cancelEnabled() const
{
    return m_cancelEnabled;
}

void OperationDialog::setCancelEnabled(bool enabled)
{
    m_cancelEnabled = enabled;
    // After the end the button closes the dialog and stays enabled.
    if (!m_finished)
        m_cancelButton->setEnabled(enabled);
}

bool OperationDialog::progressIsHiddenOnCanceled() const
{
    return m_hideProgressOnCanceled;
}

void OperationDialog::setHideProgressOnCanceled(bool hidden)
{
    m_hideProgressOnCanceled = hidden;
}

bool OperationDialog::closeOnFinished() const
{
    return m_closeOnFinished;
}

void OperationDialog::setCloseOnFinished(bool close)
{
    m_closeOnFinished = close;
}

// The key under which a reply may publish the number of bytes in one progress step.
QString OperationDialog::progressUnitKey()
{
    return QStringLiteral("progressUnit");
}

// The reply stays the caller's; nothing here deletes it. Its finished() must come after these
// connections, because the dialog does not ask whether the operation has already ended.
int OperationDialog::exec(OperationReply *reply)
{
    Q_ASSERT(reply);
    m_reply = reply;
    connect(reply, SIGNAL(progress(int,int)), this, SLOT(setProgress(int,int)));
    connect(reply, SIGNAL(warnings(QStringList)), this, SLOT(addWarnings(QStringList)));
    connect(reply, SIGNAL(finished()), this, SLOT(finalize()));

    resetControls();
    m_finished = false;
    // Stays 0 until finalize() runs, so a dialog closed before that reports failure.
    m_result = 0;
    m_cancelButton->setText(tr("Cancel"));
    m_cancelButton->setEnabled(m_cancelEnabled);

    AdvancedDialog::exec();

    // Without this, a second exec() with the same reply would receive each signal twice. The null
    // pointer then makes setProgress() and finalize() ignore late calls.
    disconnect(reply, nullptr, this, nullptr);
    m_reply = nullptr;
    return m_result;
}

void OperationDialog::reject()
{
    // Outside a run there is nothing to cancel.
    if (m_finished || !m_reply) {
        done(m_result);
        return;
    }
    // Escape and the window's close button also lead here, so a disabled Cancel has to block them
    // too.
    if (!m_cancelButton->isEnabled())
        return;
    // Only a request: the dialog stays open until the reply's finished() brings finalize(), which
    // calls reject() again to close it.
    m_reply->cancel();
    m_ui->progressLabel->setText(tr("Canceling..."));
    if (m_hideProgressOnCanceled)
        m_ui->progressBar->setMaximum(0);
}

void OperationDialog::showEvent(QShowEvent *event)
{
    AdvancedDialog::showEvent(event);
    fixSize();
    m_elapsedTimer->start();
}

void OperationDialog::hideEvent(QHideEvent *event)
{
    // A spontaneous hide is the window system minimising the dialog: the
    // operation goes on, and its warnings must still be there on restore.
    if (!event->spontaneous()) {
        m_ui->warningsConsole->clear();
        m_ui->warningsConsole->hide();
    }
    AdvancedDialog::hideEvent(event);
    m_elapsedTimer->stop();
}

void OperationDialog::setProgress(int value, int total)
{
    if (!m_reply)
        return;
    const bool canceled = m_reply->isCanceled();
    // Keeps the busy indicator that reject() has set; a new maximum would bring the progress back.
    if (canceled && m_hideProgressOnCanceled)
        return;
    // A negative total means the amount of work is not known yet; a maximum of 0 makes the bar a
    // busy indicator.
    if (total < 0) {
        m_ui->progressLabel->setText(m_preparationCaption);
        m_ui->progressBar->setMaximum(0);
        return;
    }
    // After a cancel the bar still moves, but the label keeps "Canceling...".
    if (!canceled) {
        // A missing unit counts as 1, and so does one that is zero, negative or not a number.
        const qint64 unit = qMax<qint64>(1, m_reply->result(progressUnitKey(), 1).toLongLong());
        QString caption = progressCaption(m_progressCaptionTemplate, value, total, unit);
        const int warningsCount = m_reply->warningsCount();
        if (warningsCount > 0)
            caption += tr(" (warnings: %1)").arg(warningsCount);
        m_ui->progressLabel->setText(caption);
    }
    // The maximum goes first because QProgressBar drops a value beyond its range: when the total
    // grows from 10 to 20, a value of 15 would otherwise be lost.
    m_ui->progressBar->setMaximum(total);
    m_ui->progressBar->setValue(value);
}

void OperationDialog::addWarnings(const QStringList &values)
{
    // isHidden() looks at the console's own state, not at whether the dialog is on screen, so the
    // size is fixed again only when the console first appears.
    if (m_ui->warningsConsole->isHidden()) {
        m_ui->warningsConsole->show();
        fixSize();
    }
    m_ui->warningsConsole->appendPlainText(values.join(QLatin1Char('\n')));
}

void OperationDialog::updateElapsedTime()
{
    const qint64 elapsed = m_reply ? m_reply->elapsed() : 0;
    // 3725000 ms reads "01:02:05"; without a reply the label shows "00:00:00".
    m_elapsedTime = QTime(0, 0).addMSecs(int(elapsed));
    m_ui->timerLabel->setText(tr("Elapsed Time: %1").arg(m_elapsedTime.toString(QStringLiteral("hh:mm:ss"))));
}

void OperationDialog::finalize()
{
    if (!m_reply)
        return;
    m_elapsedTimer->stop();
    // The last tick may be 250 ms old, so the final time is written once more.
    updateElapsedTime();

    m_cancelButton->setText(tr("Finish"));
    m_cancelButton->setEnabled(true);

    const bool hasError = m_reply->hasError();
    const bool canceled = m_reply->isCanceled();
    m_result = hasError ? 0 : 1;
    // Must be set, together with m_result, before the calls to reject() below, which would
    // otherwise cancel again and not close.
    m_finished = true;

    m_ui->progressBar->setMaximum(1);
    m_ui->progressBar->setValue(1);

    if (hasError) {
        // An error after a cancel is expected, so the dialog closes without showing it as a
        // failure.
        if (canceled) {
            reject();
            return;
        }
        m_ui->progressLabel->setText(tr("Operation failed"));
        addWarnings(QStringList{m_reply->errorString()});
    } else if (!m_completeCaption.isEmpty()) {
        m_ui->progressLabel->setText(m_completeCaption);
    }

    // With closing on finish enabled, an error or a warning still keeps the dialog open so that it
    // can be read; a cancelled run closes in either case.
    if (canceled || (m_closeOnFinished && !hasError && !m_reply->hasWarnings()))
        reject();
}

void OperationDialog::resetControls()
{
    updateElapsedTime();
    m_ui->progressLabel->clear();
    m_ui->progressBar->setMaximum(0);
    m_ui->warningsConsole->clear();
}

void OperationDialog::fixSize()
{
    setFixedSize(sizeHint());
}
