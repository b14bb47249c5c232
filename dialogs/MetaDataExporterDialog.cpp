/*
 * Collects the fields and the target file of an export and lets the user continue only when both
 * are given. The constructor ties each check box to a field name through a dynamic property and
 * keeps the boxes in m_fieldCheckBoxes; the field getters and setters walk that list. A change to
 * a box or to the file name runs updateControls(), which derives the "all fields" box and the
 * Continue button from the current state.
 */
#include "dialogs/MetaDataExporterDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

#include "database/MetaDataColumns.h"
#include "foundation/Settings.h"
#include "ui_MetaDataExporterDialog.h"

namespace {

// registerFieldCheckBox() writes this property and the field methods read it. Reading a property
// that was never set gives an empty string and no error, so they all share this constant.
const char FieldProperty[] = "field";
const QString SettingsGroup = QStringLiteral("MetaDataExporterDialog");
const QString LookupDirectoryKey = QStringLiteral("lookupDirectory");

} // namespace

MetaDataExporterDialog::MetaDataExporterDialog(QWidget *parent)
    : AdvancedDialog(parent)
    , m_ui(new Ui_MetaDataExporterDialog)
{
    m_ui->setupUi(this);
    setFixedSize(sizeHint());

    namespace Columns = MetaDataColumns;
    // The order of these calls is the order in which the fields are returned to the caller. They
    // must come before the loop below, which connects only boxes already in the list.
    registerFieldCheckBox(m_ui->idFieldCheckBox, Columns::Id);
    registerFieldCheckBox(m_ui->filePathFieldCheckBox, Columns::FilePath);
    registerFieldCheckBox(m_ui->fileNameFieldCheckBox, Columns::FileName);
    registerFieldCheckBox(m_ui->fileTypeFieldCheckBox, Columns::FileType);
    registerFieldCheckBox(m_ui->libraryFieldCheckBox, Columns::Library);
    registerFieldCheckBox(m_ui->descriptionFieldCheckBox, Columns::Description);
    registerFieldCheckBox(m_ui->durationFieldCheckBox, Columns::Duration);
    registerFieldCheckBox(m_ui->ratingFieldCheckBox, Columns::Rating);
    registerFieldCheckBox(m_ui->sampleRateFieldCheckBox, Columns::SampleRate);
    registerFieldCheckBox(m_ui->channelsCountFieldCheckBox, Columns::ChannelsCount);
    registerFieldCheckBox(m_ui->bitsPerSampleFieldCheckBox, Columns::BitsPerSample);
    registerFieldCheckBox(m_ui->originReferenceFieldCheckBox, Columns::OriginReference);
    registerFieldCheckBox(m_ui->artistFieldCheckBox, Columns::Artist);
    registerFieldCheckBox(m_ui->titleFieldCheckBox, Columns::Title);
    registerFieldCheckBox(m_ui->albumFieldCheckBox, Columns::Album);
    registerFieldCheckBox(m_ui->commentsFieldCheckBox, Columns::Comments);
    registerFieldCheckBox(m_ui->genreFieldCheckBox, Columns::Genre);
    registerFieldCheckBox(m_ui->yearFieldCheckBox, Columns::Year);
    registerFieldCheckBox(m_ui->bitrateFieldCheckBox, Columns::Bitrate);

    for (QCheckBox *checkBox : qAsConst(m_fieldCheckBoxes))
        connect(checkBox, &QCheckBox::toggled, this, &MetaDataExporterDialog::updateControls);
    connect(m_ui->fileNameEdit, &QLineEdit::textChanged, this, &MetaDataExporterDialog::updateControls);
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_continueButton = m_ui->buttonBox->button(QDialogButtonBox::Ok);
    m_continueButton->setText(tr("Continue"));
    // Needs m_continueButton. It sets the first state of the derived controls, since checks made
    // by setupUi() came before the connections.
    updateControls();
}

MetaDataExporterDialog::~MetaDataExporterDialog()
{
    delete m_ui;
}

QStringList MetaDataExporterDialog::availableFieldsToExport() const
{
    QStringList fields;
    for (const QCheckBox *checkBox : m_fieldCheckBoxes)
        fields << checkBox->property(FieldProperty).toString();
    return fields;
}

QStringList MetaDataExporterDialog::fieldsToExport() const
{
    QStringList fields;
    for (const QCheckBox *checkBox : m_fieldCheckBoxes) {
        if (checkBox->isChecked())
            fields << checkBox->property(FieldProperty).toString();
    }
    return fields;
}

void MetaDataExporterDialog::setFieldsToExport(const QStringList &fields)
{
    // Names must match exactly, case included. An empty list unchecks every field, and
    // updateControls() then disables Continue.
    for (QCheckBox *checkBox : qAsConst(m_fieldCheckBoxes))
        checkBox->setChecked(fields.contains(checkBox->property(FieldProperty).toString()));
}

QString MetaDataExporterDialog::fileName() const
{
    return m_ui->fileNameEdit->text();
}

void MetaDataExporterDialog::showEvent(QShowEvent *event)
{
    AdvancedDialog::showEvent(event);
    // Only the name starts afresh; the checked fields stay as they were at the last show.
    m_ui->fileNameEdit->clear();
    m_ui->fileNameEdit->setFocus(Qt::OtherFocusReason);
    updateControls();
}

void MetaDataExporterDialog::setAllFieldCheckBoxesChecked(bool value)
{
    // Each box that changes runs updateControls(), so the "all fields" box may become unchecked
    // until the last box is set. The loop is unaffected because value is a copy of the clicked
    // state.
    for (QCheckBox *checkBox : qAsConst(m_fieldCheckBoxes))
        checkBox->setChecked(value);
}

void MetaDataExporterDialog::updateControls()
{
    // One unchecked box makes allChecked false and one checked box makes anyChecked true. With 18
    // of the 19 fields checked, "all fields" is off but Continue is possible once a file name is
    // given.
    bool allChecked = true;
    bool anyChecked = false;
    for (const QCheckBox *checkBox : qAsConst(m_fieldCheckBoxes)) {
        allChecked = allChecked && checkBox->isChecked();
        anyChecked = anyChecked || checkBox->isChecked();
    }
    // setChecked() does not emit clicked, the signal the "all fields" slot listens to. If it did,
    // unchecking a single field would uncheck all the others.
    m_ui->allFieldsCheckBox->setChecked(allChecked);
    m_continueButton->setEnabled(!m_ui->fileNameEdit->text().isEmpty() && anyChecked);
}

void MetaDataExporterDialog::on_allFieldsCheckBox_clicked(bool checked)
{
    setAllFieldCheckBoxesChecked(checked);
}

void MetaDataExporterDialog::on_chooseFileNameButton_clicked()
{
    Settings settings(SettingsGroup);
    // The home folder serves until a file has been chosen once.
    const QString folder = settings.value(LookupDirectoryKey, QDir::homePath()).toString();
    const QString fileName = QFileDialog::getSaveFileName(this, tr("Choose File to Export Meta Data"), folder);
    if (fileName.isEmpty())
        return;
    // Reached only after a choice, so cancelling keeps both the remembered folder and the name in
    // the edit. For "/data/out.csv" the folder stored is "/data".
    settings.setValue(LookupDirectoryKey, QFileInfo(fileName).path());
    // Emits textChanged when the name differs, which lets updateControls() enable Continue.
    m_ui->fileNameEdit->setText(fileName);
}

void MetaDataExporterDialog::registerFieldCheckBox(QCheckBox *checkBox, const QString &field)
{
    checkBox->setProperty(FieldProperty, field);
    m_fieldCheckBoxes << checkBox;
}
