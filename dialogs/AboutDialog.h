#ifndef DIALOGS_ABOUTDIALOG_H
#define DIALOGS_ABOUTDIALOG_H

#include "widgets/AdvancedDialog.h"

#include <QDir>

class QUrl;
class Ui_AboutDialog;

// The About box: logo, version, the maker's home page, e-mail and telephone,
// the acknowledgements of the libraries used with links to their licence
// texts, and the legal notice. Links open outside the application: those of
// the scheme "external" name a licence file relative to the licence folder
// and open in the desktop's text viewer; all others go to the desktop's
// handler for their scheme.
class AboutDialog : public AdvancedDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr);
    ~AboutDialog() override;

    // The folder that holds "Licenses" for an executable in this folder: the
    // build tree's own copy for an executable inside the build tree, else the
    // installed one, <prefix>/share/kelvatrone beside <prefix>/bin.
    static QString licenseFolderFor(const QString &executableFolder);

private slots:
    void openLink(const QString &link);
    void openLink(const QUrl &link);

private:
    Ui_AboutDialog *m_ui;
    QDir m_licenseFolder;
};

#endif // DIALOGS_ABOUTDIALOG_H
