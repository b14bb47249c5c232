#ifndef DIALOGS_LIBRARYEVALUATIONRULESDIALOG_H
#define DIALOGS_LIBRARYEVALUATIONRULESDIALOG_H

#include <QRegExp>
#include <QString>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include "widgets/AdvancedDialog.h"

class QPushButton;
class Ui_LibraryEvaluationRulesDialog;

// The editor of the library rules text, one "<Library Name>: <File Name
// Regular Expression>" per line. It neither reads nor writes the rules
// file: the caller hands it the text with setRules(), runs exec() and, on 1,
// takes rules() and evaluationRequested(). GUI thread only.
class LibraryEvaluationRulesDialog : public AdvancedDialog
{
    Q_OBJECT

public:
    // Shows the expression part of every rule line in green.
    class SyntaxHighlighter : public QSyntaxHighlighter
    {
    public:
        // Owned by the document.
        explicit SyntaxHighlighter(QTextDocument *document);

    protected:
        void highlightBlock(const QString &text) override;

    private:
        QRegExp m_expression;
        QTextCharFormat m_format;
    };

    explicit LibraryEvaluationRulesDialog(QWidget *parent = nullptr);
    ~LibraryEvaluationRulesDialog() override;

    // The editor's whole text as it stands.
    QString rules() const;
    // The text to edit, and the one Reset brings back.
    void setRules(const QString &rules);
    // Whether the dialog was closed with "Save and (Re)Evaluate Libraries".
    bool evaluationRequested() const;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void resetRules();
    void setEvaluationRequested();

private:
    Ui_LibraryEvaluationRulesDialog *m_ui;
    QPushButton *m_saveAllButton;
    QPushButton *m_resetButton;
    QString m_givenRules;
    bool m_evaluationRequested;
};

#endif // DIALOGS_LIBRARYEVALUATIONRULESDIALOG_H
