/*
 * Collects the options of a search and replace and lets the user go on only while they make sense.
 * The constructor ties each check box to its field name through a dynamic property, and fields(),
 * availableFields() and setFields() all walk that one list of boxes. Changes to a box or to either
 * text run updateControls(), which decides anew whether Continue is enabled.
 */
#include "dialogs/SearchAndReplaceDialog.h"
#include "ui_SearchAndReplaceDialog.h"

#include <QPushButton>
#include <QShowEvent>

#include "database/MetaDataColumns.h"

namespace {

// The dynamic property in which each field box carries its field name.
const char FieldProperty[] = "field";

QString fieldOf(const QCheckBox *checkBox)
{
    return checkBox->property(FieldProperty).toString();
}

} // namespace

SearchAndReplaceDialog::SearchAndReplaceDialog(QWidget *parent)
    : AdvancedDialog(parent)
    , m_ui(new Ui_SearchAndReplaceDialog)
{
    m_ui->setupUi(this);
    setFixedSize(sizeHint());

    registerField(MetaDataColumns::FilePath, m_ui->filePathFieldCheckBox);
    registerField(MetaDataColumns::Library, m_ui->libraryFieldCheckBox);
    registerField(MetaDataColumns::Description, m_ui->descriptionFieldCheckBox);
    // Each box is checked before its signal is connected, because updateControls() uses
    // m_continueButton, which is not set until further down.
    for (QCheckBox *checkBox : qAsConst(m_fieldCheckBoxes)) {
        checkBox->setChecked(true);
        connect(checkBox, &QCheckBox::toggled, this, &SearchAndReplaceDialog::updateControls);
    }

    connect(m_ui->beforeEdit, &QLineEdit::textChanged, this, &SearchAndReplaceDialog::updateControls);
    connect(m_ui->afterEdit, &QLineEdit::textChanged, this, &SearchAndReplaceDialog::updateControls);
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &SearchAndReplaceDialog::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &SearchAndReplaceDialog::reject);

    m_continueButton = m_ui->buttonBox->button(QDialogButtonBox::Ok);
    m_continueButton->setText(tr("Continue"));

    updateControls();
}

SearchAndReplaceDialog::~SearchAndReplaceDialog()
{
    // Frees only the struct of pointers; the widgets are children of the dialog and go with it.
    delete m_ui;
}

QStringList SearchAndReplaceDialog::fields() const
{
    QStringList fields;
    for (const QCheckBox *checkBox : m_fieldCheckBoxes) {
        if (checkBox->isChecked())
            fields << fieldOf(checkBox);
    }
    return fields;
}

QStringList SearchAndReplaceDialog::availableFields() const
{
    QStringList fields;
    for (const QCheckBox *checkBox : m_fieldCheckBoxes)
        fields << fieldOf(checkBox);
    return fields;
}

// A name without a box is ignored, and an empty list unchecks every box, which disables Continue.
void SearchAndReplaceDialog::setFields(const QStringList &fields)
{
    for (QCheckBox *checkBox : qAsConst(m_fieldCheckBoxes))
        checkBox->setChecked(fields.contains(fieldOf(checkBox)));
}

QString SearchAndReplaceDialog::before() const
{
    return m_ui->beforeEdit->text();
}

void SearchAndReplaceDialog::setBefore(const QString &before)
{
    m_ui->beforeEdit->setText(before);
}

QString SearchAndReplaceDialog::after() const
{
    return m_ui->afterEdit->text();
}

void SearchAndReplaceDialog::setAfter(const QString &after)
{
    m_ui->afterEdit->setText(after);
}

Qt::CaseSensitivity SearchAndReplaceDialog::caseSensitivity() const
{
    return m_ui->caseSensitivityCheckBox->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

void SearchAndReplaceDialog::setCaseSensitivity(Qt::CaseSensitivity caseSensitivity)
{
    m_ui->caseSensitivityCheckBox->setChecked(caseSensitivity == Qt::CaseSensitive);
}

void SearchAndReplaceDialog::showEvent(QShowEvent *event)
{
    // The base handling comes first because it moves the focus, which would otherwise be taken
    // from the search text again.
    AdvancedDialog::showEvent(event);
    // A restore after minimising keeps the user's caret and selection.
    if (!event->spontaneous()) {
        m_ui->beforeEdit->setFocus(Qt::OtherFocusReason);
        m_ui->beforeEdit->selectAll();
    }
    updateControls();
}

void SearchAndReplaceDialog::updateControls()
{
    const bool anyField = !fields().isEmpty();
    // The comparison is exact whatever the case option says, so replacing "foo" with "Foo" is
    // allowed, while two empty texts are equal and keep the button disabled.
    m_continueButton->setEnabled(anyField && before() != after());
}

// The order of the calls is the order in which fields() and availableFields() return the names.
void SearchAndReplaceDialog::registerField(const QString &field, QCheckBox *checkBox)
{
    checkBox->setProperty(FieldProperty, field);
    m_fieldCheckBoxes << checkBox;
}
