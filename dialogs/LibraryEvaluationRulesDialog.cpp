/*
 * Lets the user edit a text of rules and tells the caller whether an evaluation was asked for as
 * well. The caller gives the text with setRules, shows the dialog and then reads rules and
 * evaluationRequested. The given text is kept for the Reset button, and each fresh showing clears
 * the request.
 */
#include "dialogs/LibraryEvaluationRulesDialog.h"
#include "ui_LibraryEvaluationRulesDialog.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPushButton>
#include <QShowEvent>

namespace {

// The system's fixed-width font at the size of the given font. Some
// platforms name no fixed-width font and answer their ordinary one; the
// font matcher's monospace family stands in there.
QFont fixedWidthFont(const QFont &sizeOf)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFontInfo describes the font actually matched, whereas QFont holds only what was requested.
    if (!QFontInfo(font).fixedPitch()) {
        font.setFamily(QStringLiteral("monospace"));
        font.setStyleHint(QFont::TypeWriter);
    }
    // A font sized in pixels reports a point size of -1, so its pixel size is copied instead.
    if (sizeOf.pointSizeF() > 0)
        font.setPointSizeF(sizeOf.pointSizeF());
    else
        font.setPixelSize(sizeOf.pixelSize());
    return font;
}

} // namespace

LibraryEvaluationRulesDialog::SyntaxHighlighter::SyntaxHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
    , m_expression(QStringLiteral("^([^:]+):(.*)$"))
{
    m_format.setFontWeight(QFont::Normal);
    m_format.setForeground(QBrush(QColor(QStringLiteral("green")), Qt::SolidPattern));
}

// Qt calls this for one line at a time. In "drums: kick" the second group starts at position 6 and
// is 5 characters long, so the text after the first colon is coloured. A line without a colon, or
// with nothing before it, keeps its ordinary look.
void LibraryEvaluationRulesDialog::SyntaxHighlighter::highlightBlock(const QString &text)
{
    int from = 0;
    int index = m_expression.indexIn(text, from);
    while (index >= 0) {
        setFormat(m_expression.pos(2), m_expression.cap(2).length(), m_format);
        // An empty match would find itself again.
        from = index + qMax(1, m_expression.matchedLength());
        index = m_expression.indexIn(text, from);
    }
}

LibraryEvaluationRulesDialog::LibraryEvaluationRulesDialog(QWidget *parent)
    : AdvancedDialog(parent)
    , m_ui(new Ui_LibraryEvaluationRulesDialog)
    , m_evaluationRequested(false)
{
    m_ui->setupUi(this);
    m_ui->rulesEdit->setFont(fixedWidthFont(font()));
    // The document becomes the highlighter's parent and deletes it, so no pointer is kept.
    new SyntaxHighlighter(m_ui->rulesEdit->document());

    m_saveAllButton = m_ui->buttonBox->button(QDialogButtonBox::SaveAll);
    m_resetButton = m_ui->buttonBox->button(QDialogButtonBox::Reset);

    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &LibraryEvaluationRulesDialog::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &LibraryEvaluationRulesDialog::reject);
    connect(m_resetButton, &QPushButton::clicked, this, &LibraryEvaluationRulesDialog::resetRules);
    // SaveAll has an accepting role in the button box, so the same click also accepts the dialog.
    // The flag sets it apart from a plain save.
    connect(m_saveAllButton, &QPushButton::clicked, this, &LibraryEvaluationRulesDialog::setEvaluationRequested);
    m_saveAllButton->setText(tr("Save and (Re)Evaluate Libraries"));
}

LibraryEvaluationRulesDialog::~LibraryEvaluationRulesDialog()
{
    delete m_ui;
}

// Answers the editor's present text, whether or not the dialog was accepted.
QString LibraryEvaluationRulesDialog::rules() const
{
    return m_ui->rulesEdit->toPlainText();
}

void LibraryEvaluationRulesDialog::setRules(const QString &rules)
{
    m_givenRules = rules;
    m_ui->rulesEdit->setPlainText(rules);
}

bool LibraryEvaluationRulesDialog::evaluationRequested() const
{
    return m_evaluationRequested;
}

void LibraryEvaluationRulesDialog::showEvent(QShowEvent *event)
{
    AdvancedDialog::showEvent(event);
    // A restore after minimising keeps the caret where the user left it.
    if (event->spontaneous())
        return;
    m_ui->rulesEdit->setFocus(Qt::OtherFocusReason);
    m_ui->rulesEdit->moveCursor(QTextCursor::Start);
    // Cleared for a dialog that is shown again; the answer of the last showing stays readable
    // until then.
    m_evaluationRequested = false;
}

void LibraryEvaluationRulesDialog::resetRules()
{
    // Goes back to the text last passed to setRules and leaves the dialog open.
    m_ui->rulesEdit->setPlainText(m_givenRules);
}

void LibraryEvaluationRulesDialog::setEvaluationRequested()
{
    m_evaluationRequested = true;
}
