#include "dialogs/TableDisplayNamesDialog.h"
#include "ui_TableDisplayNamesDialog.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QShowEvent>

#include "database/Database.h"

namespace {

// Characters a display name cannot hold: ";" joins the names in the stored
// form, a zero character ends the stored text when it is read back, and
// line breaks or other control characters have no place in a window title
// or a menu.
const QString RefusedCharacters = QStringLiteral(";\\p{Cc}\\x{2028}\\x{2029}");

// A name as it is stored: refused characters that reached the edit without
// being typed (a name set by the program) become blanks, and the ends are
// trimmed.
QString storedName(QString name)
{
    static const QRegularExpression refused(QStringLiteral("[%1]").arg(RefusedCharacters));
    return name.replace(refused, QStringLiteral(" ")).trimmed();
}

} // namespace

TableDisplayNamesDialog::TableDisplayNamesDialog(QWidget *parent, Database *database)
    : AdvancedDialog(parent)
    , m_ui(new Ui_TableDisplayNamesDialog)
    , m_database(database)
{
    m_ui->setupUi(this);
    setFixedSize(sizeHint());

    m_displayNameEdits.reserve(Database::TablesCount);
    m_displayNameEdits << m_ui->table1DisplayNameEdit << m_ui->table2DisplayNameEdit
                       << m_ui->table3DisplayNameEdit << m_ui->table4DisplayNameEdit
                       << m_ui->table5DisplayNameEdit << m_ui->table6DisplayNameEdit
                       << m_ui->table7DisplayNameEdit << m_ui->table8DisplayNameEdit
                       << m_ui->table9DisplayNameEdit << m_ui->table10DisplayNameEdit
                       << m_ui->table11DisplayNameEdit << m_ui->table12DisplayNameEdit
                       << m_ui->table13DisplayNameEdit << m_ui->table14DisplayNameEdit
                       << m_ui->table15DisplayNameEdit;
    const QRegularExpression allowed(QStringLiteral("[^%1]*").arg(RefusedCharacters));
    for (QLineEdit *edit : qAsConst(m_displayNameEdits))
        edit->setValidator(new QRegularExpressionValidator(allowed, edit));

    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &TableDisplayNamesDialog::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &TableDisplayNamesDialog::reject);
    m_resetButton = m_ui->buttonBox->button(QDialogButtonBox::Reset);
    connect(m_resetButton, &QPushButton::clicked, this, &TableDisplayNamesDialog::resetControls);
}

TableDisplayNamesDialog::~TableDisplayNamesDialog()
{
    delete m_ui;
}

Database *TableDisplayNamesDialog::database() const
{
    return m_database;
}

void TableDisplayNamesDialog::setDatabase(Database *database)
{
    m_database = database;
}

int TableDisplayNamesDialog::exec()
{
    resetControls();
    m_displayNameEdits.first()->setFocus(Qt::OtherFocusReason);
    return AdvancedDialog::exec();
}

void TableDisplayNamesDialog::accept()
{
    if (m_database) {
        QStringList names;
        bool allEmpty = true;
        for (const QLineEdit *edit : qAsConst(m_displayNameEdits)) {
            names << storedName(edit->text());
            allEmpty = allEmpty && names.last().isEmpty();
        }
        // No names at all: every table falls back to its default name.
        if (allEmpty)
            names.clear();
        m_database->setTableDisplayNames(names);
    }
    AdvancedDialog::accept();
}

void TableDisplayNamesDialog::showEvent(QShowEvent *event)
{
    AdvancedDialog::showEvent(event);
    if (!event->spontaneous())
        m_displayNameEdits.first()->setFocus(Qt::OtherFocusReason);
}

void TableDisplayNamesDialog::resetControls()
{
    const QStringList names = m_database ? m_database->tableDisplayNames() : QStringList();
    for (int i = 0; i < m_displayNameEdits.size(); ++i)
        m_displayNameEdits.at(i)->setText(names.value(i));
}
