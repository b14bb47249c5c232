/*
 * Fills a form from a held record and, on Save, turns the user's edits back into that record.
 * resetControls() copies the record into the widgets and accept() copies back what differs. In
 * between, each edit restarts a short timer, after which updateButtonBox() compares widgets and
 * record to enable Save and Reset. The rating has two views that follow each other, a text edit
 * and a slider in tenths, and m_syncing stops the echo between them. Description and rating are
 * compared in the form the widgets show, since that form can differ from the stored value without
 * any edit.
 */
#include "dialogs/MetaDataDialog.h"
#include "ui_MetaDataDialog.h"

#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QTimer>
#include <QValidator>

#include "foundation/TextFormatting.h"

namespace {

const int ChangeDetectionDelay = 100;
const int AdjustSizeDelay = 100;
const QChar ZeroWidthSpace(0x200B);

// The rating as the edit shows it: one decimal, never localised.
QString ratingText(double rating)
{
    // The marker is %1 and not %L1, which keeps the "." in every locale. The text is rounded:
    // 72.46 gives "72.5", so reading it back need not return the stored number.
    return QStringLiteral("%1").arg(rating, 0, 'f', 1);
}

// The rating text read back; empty or unreadable text counts as 0.
double ratingValue(const QString &text)
{
    return QLocale::c().toDouble(text);
}

// Ratings from 0.0 to 100.0 with at most one decimal, written with digits and
// a "." whatever the user's locale, so that the saved number is the number
// typed. The empty text stands for 0.
class RatingValidator : public QValidator
{
public:
    using QValidator::QValidator;

    // For example, "72.5" and ".5" are Acceptable, "100.1" fits the shape but is Invalid for its
    // value, and "1000" or "7,5" already fail the shape. A QLineEdit refuses a keystroke that
    // makes the text Invalid, so "." must be Intermediate or ".5" could not be typed.
    State validate(QString &input, int &) const override
    {
        if (input.isEmpty())
            return Acceptable;
        static const QRegularExpression shape(QStringLiteral("^[0-9]{0,3}(\\.[0-9]?)?$"));
        if (!shape.match(input).hasMatch())
            return Invalid;
        bool ok = false;
        const double value = QLocale::c().toDouble(input, &ok);
        if (!ok) // a lone "."
            return Intermediate;
        return value <= 100.0 ? Acceptable : Invalid;
    }
};

} // namespace

MetaDataDialog::MetaDataDialog(QWidget *parent)
    : AdvancedDialog(parent)
    , m_ui(new Ui_MetaDataDialog)
    , m_syncing(false)
    , m_changeTimer(new QTimer(this))
{
    m_ui->setupUi(this);
    m_saveButton = m_ui->buttonBox->button(QDialogButtonBox::Save);
    m_resetButton = m_ui->buttonBox->button(QDialogButtonBox::Reset);

    m_ui->descriptionValueEdit->setTabChangesFocus(true);
    m_ui->descriptionValueEdit->installEventFilter(this);
    m_ui->ratingValueEdit->setValidator(new RatingValidator(m_ui->ratingValueEdit));

    connect(m_ui->ratingValueEdit, &QLineEdit::textChanged, this, &MetaDataDialog::updateRatingValueSlider);
    connect(m_ui->ratingValueSlider, &QSlider::valueChanged, this, &MetaDataDialog::updateRatingValueEdit);
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &MetaDataDialog::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &MetaDataDialog::reject);
    connect(m_resetButton, &QPushButton::clicked, this, &MetaDataDialog::resetControls);

    m_changeTimer->setInterval(ChangeDetectionDelay);
    m_changeTimer->setSingleShot(true);
    connect(m_changeTimer, &QTimer::timeout, this, &MetaDataDialog::updateButtonBox);
    // Each edit starts the 100 ms afresh, so the comparison, which copies the whole description,
    // runs once typing pauses and not on every key.
    const auto restartChangeTimer = [this] { m_changeTimer->start(); };
    connect(m_ui->libraryValueEdit, &QLineEdit::textChanged, m_changeTimer, restartChangeTimer);
    connect(m_ui->descriptionValueEdit, &QPlainTextEdit::textChanged, m_changeTimer, restartChangeTimer);
    connect(m_ui->ratingValueEdit, &QLineEdit::textChanged, m_changeTimer, restartChangeTimer);

    // Comes last because it writes to the widgets, whose signals reach the timer, and because
    // updateButtonBox() uses the two buttons fetched above.
    resetControls();
}

MetaDataDialog::~MetaDataDialog()
{
    // Frees only the struct of pointers; the widgets are children of the dialog and go with it.
    delete m_ui;
}

MetaData MetaDataDialog::metaData() const
{
    return m_metaData;
}

// Meant for a hidden dialog: the controls and m_shownDescription still belong to the earlier
// record until resetControls() runs again.
void MetaDataDialog::setMetaData(const MetaData &metaData)
{
    m_metaData = metaData;
}

bool MetaDataDialog::eventFilter(QObject *object, QEvent *event)
{
    if (AdvancedDialog::eventFilter(object, event))
        return true;
    // The keypad's Enter is another key and still types a new line.
    if (object == m_ui->descriptionValueEdit && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return) {
        // Queued, so that the key press is fully handled before the dialog closes. A disabled
        // button ignores click(). Returning true keeps the line break out of the text.
        QMetaObject::invokeMethod(m_saveButton, "click", Qt::QueuedConnection);
        return true;
    }
    return false;
}

void MetaDataDialog::accept()
{
    // The buttons may lag behind the last edit by up to 100 ms, so they are brought up to date
    // before Save's state serves as the test.
    updateButtonBox();
    if (!m_saveButton->isEnabled())
        return;

    m_metaData.setLibrary(m_ui->libraryValueEdit->text());
    // An unedited description keeps its own line breaks.
    const QString description = m_ui->descriptionValueEdit->toPlainText();
    if (description != m_shownDescription)
        m_metaData.setDescription(description);
    // An unedited rating keeps the stored number, which may hold more
    // decimals than the edit shows.
    const QString rating = m_ui->ratingValueEdit->text();
    if (rating != ratingText(m_metaData.rating()))
        m_metaData.setRating(ratingValue(rating));
    AdvancedDialog::accept();
}

void MetaDataDialog::showEvent(QShowEvent *event)
{
    AdvancedDialog::showEvent(event);
    if (event->spontaneous())
        return;
    // The timer fires from the event loop, thus after resetControls() below has filled the labels
    // that decide the size.
    QTimer::singleShot(AdjustSizeDelay, this, &MetaDataDialog::adjustSize);
    resetControls();
}

void MetaDataDialog::adjustSize()
{
    // The wrapped labels decide the height.
    setFixedSize(sizeHint());
    adjustPosition();
}

void MetaDataDialog::unsetControls()
{
    for (QLabel *label : valueLabels())
        unsetLabel(label);

    m_ui->libraryValueEdit->clear();
    m_ui->libraryValueEdit->setEnabled(false);
    m_ui->descriptionValueEdit->clear();
    m_ui->descriptionValueEdit->setEnabled(false);
    m_shownDescription.clear();
    // The slider first: moving it writes into the edit, clearing the edit
    // then only pulls the slider to 0 again.
    m_ui->ratingValueSlider->setValue(0);
    m_ui->ratingValueSlider->setEnabled(false);
    m_ui->ratingValueEdit->clear();
    m_ui->ratingValueEdit->setEnabled(false);
}

void MetaDataDialog::resetControls()
{
    if (m_metaData.isNull()) {
        unsetControls();
        updateButtonBox();
        return;
    }

    // A zero-width space after each separator lets long paths wrap there.
    QString filePath = m_metaData.filePath();
    filePath.replace(QLatin1Char('/'), QStringLiteral("/") + ZeroWidthSpace);
    filePath.replace(QLatin1Char('\\'), QStringLiteral("\\") + ZeroWidthSpace);
    setLabelValue(m_ui->filePathValueLabel, filePath);
    setLabelValue(m_ui->fileNameValueLabel, m_metaData.fileName());
    setLabelValue(m_ui->fileTypeValueLabel, m_metaData.fileType());

    m_ui->libraryValueEdit->setText(m_metaData.library());
    m_ui->libraryValueEdit->setEnabled(true);
    m_ui->descriptionValueEdit->setPlainText(m_metaData.description());
    m_ui->descriptionValueEdit->setEnabled(true);
    // Must follow setPlainText(), as it records the editor's form of the text: a stored "a\r\nb"
    // comes back as "a\nb".
    m_shownDescription = m_ui->descriptionValueEdit->toPlainText();
    m_ui->ratingValueEdit->setText(ratingText(m_metaData.rating()));
    m_ui->ratingValueEdit->setEnabled(true);
    m_ui->ratingValueSlider->setEnabled(true);
    // Setting the text moves the slider through textChanged, but a text equal to the old one emits
    // nothing; this call covers that case.
    updateRatingValueSlider();

    setLabelValue(m_ui->durationValueLabel, secondsToString(m_metaData.duration()));
    // Numbers never give an empty text, so a sample rate of 0 reads "0 Hz" and not "Undefined".
    setLabelValue(m_ui->sampleRateValueLabel, tr("%1 Hz").arg(m_metaData.sampleRate()));
    setLabelValue(m_ui->channelsCountValueLabel, QString::number(m_metaData.channelsCount()));
    setLabelValue(m_ui->bitsPerSampleValueLabel, QString::number(m_metaData.bitsPerSample()));
    setLabelValue(m_ui->originReferenceValueLabel, m_metaData.originReference());
    setLabelValue(m_ui->artistValueLabel, m_metaData.artist());
    setLabelValue(m_ui->titleValueLabel, m_metaData.title());
    setLabelValue(m_ui->albumValueLabel, m_metaData.album());
    setLabelValue(m_ui->commentsValueLabel, m_metaData.comments());
    setLabelValue(m_ui->genreValueLabel, m_metaData.genre());
    setLabelValue(m_ui->yearValueLabel, m_metaData.year());
    setLabelValue(m_ui->bitrateValueLabel, m_metaData.bitrate());

    m_ui->descriptionValueEdit->setFocus(Qt::OtherFocusReason);
    // setPlainText() leaves the cursor at the start; typing is to continue at the end.
    m_ui->descriptionValueEdit->moveCursor(QTextCursor::End);

    // Besides setting the buttons, this stops the timer that filling the edits may have started.
    updateButtonBox();
}

// Text to slider, in tenths: "72.5" gives 725. setValue() emits valueChanged at once, and
// m_syncing makes updateRatingValueEdit() ignore it; otherwise a typed "7" would turn into "7.0"
// while the user is still typing.
void MetaDataDialog::updateRatingValueSlider()
{
    m_syncing = true;
    m_ui->ratingValueSlider->setValue(int(ratingValue(m_ui->ratingValueEdit->text()) * 10));
    m_syncing = false;
}

// Slider to text: 725 gives "72.5". The new text calls updateRatingValueSlider(), which sets the
// position the slider already has, so the exchange ends there. A negative argument, the default,
// stands for the slider's present position.
void MetaDataDialog::updateRatingValueEdit(int sliderValue)
{
    if (m_syncing)
        return;
    if (sliderValue < 0)
        sliderValue = m_ui->ratingValueSlider->value();
    m_ui->ratingValueEdit->setText(ratingText(sliderValue / 10.0));
}

void MetaDataDialog::updateButtonBox()
{
    m_changeTimer->stop();

    bool changed = false;
    bool ratingRefused = false;
    if (!m_metaData.isNull()) {
        const QString rating = m_ui->ratingValueEdit->text();
        // Compared as text: "5" typed over "5.0" counts as a change, while a stored 72.46 shown as
        // "72.5" does not.
        const bool ratingChanged = rating != ratingText(m_metaData.rating());
        changed = m_ui->libraryValueEdit->text() != m_metaData.library()
                  || m_ui->descriptionValueEdit->toPlainText() != m_shownDescription || ratingChanged;
        // Text set around the validator (never typed) may still be out of range.
        ratingRefused = ratingChanged && !m_ui->ratingValueEdit->hasAcceptableInput();
    }
    // The rating can block Save only when it was edited: a stored 150 shows as "150.0", beyond the
    // validator's range, yet a new description can still be saved. Reset stays available for a
    // refused rating.
    m_saveButton->setEnabled(changed && !ratingRefused);
    m_resetButton->setEnabled(changed);
}

// The labels are reused from record to record, so a real value must also clear the style sheet, or
// a label that once read "Undefined" would stay gray.
void MetaDataDialog::setLabelValue(QLabel *label, const QString &value)
{
    if (value.isEmpty()) {
        label->setText(tr("Undefined"));
        label->setStyleSheet(QStringLiteral("QLabel { color: gray }"));
    } else {
        label->setText(value);
        label->setStyleSheet(QString());
    }
}

void MetaDataDialog::unsetLabel(QLabel *label)
{
    setLabelValue(label, QString());
}

// Has to name each label that resetControls() fills; one left out would keep the previous record's
// value when the dialog is reset with a null record.
QList<QLabel *> MetaDataDialog::valueLabels() const
{
    return {m_ui->filePathValueLabel,      m_ui->fileNameValueLabel,      m_ui->fileTypeValueLabel,
            m_ui->durationValueLabel,      m_ui->sampleRateValueLabel,    m_ui->channelsCountValueLabel,
            m_ui->bitsPerSampleValueLabel, m_ui->originReferenceValueLabel, m_ui->artistValueLabel,
            m_ui->titleValueLabel,         m_ui->albumValueLabel,         m_ui->commentsValueLabel,
            m_ui->genreValueLabel,         m_ui->yearValueLabel,          m_ui->bitrateValueLabel};
}
