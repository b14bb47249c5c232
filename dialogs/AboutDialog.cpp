/*
 * Fills the About box and routes its links. Labels and the acknowledgements page report a clicked
 * link to openLink, which opens a licence file from the folder chosen in the constructor or hands
 * the address to the desktop. That folder depends on where the executable runs, so it is worked
 * out before any link can be clicked.
 */
#include "dialogs/AboutDialog.h"
#include "ui_AboutDialog.h"

#include "foundation/FileUtilities.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {

const char version[] = "1.1.4";

// The maker's details, shown in the About box and nowhere else.
namespace Maker {
const char homePage[] = "https://www.example.com/";
const char supportEmail[] = "support@example.com";
const char supportPhone[] = "+1 555 0100";
const char legalNotice[] = "Copyright \u00a9 2016\u20132026 Tolvarin. All rights reserved.";
} // namespace Maker

// Both parts are escaped, so quotes and ampersands cannot break the markup. The two-argument arg()
// fills both places in one pass, so a percent sign in the target is not taken for a placeholder.
QString link(const QString &target, const QString &text)
{
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), text.toHtmlEscaped());
}

// Spaces are removed for the URI only: "12 34" becomes "tel:1234", and the label keeps the spaced
// form.
QString telephoneUri(const QString &number)
{
    QString digits = number;
    digits.remove(QLatin1Char(' '));
    return QStringLiteral("tel:") + digits;
}

// canonicalFilePath() resolves symbolic links but answers an empty string for a path that does not
// exist.
QString canonicalOrClean(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

AboutDialog::AboutDialog(QWidget *parent)
    : AdvancedDialog(parent)
    , m_ui(new Ui_AboutDialog)
{
    m_ui->setupUi(this);

    m_licenseFolder.setPath(licenseFolderFor(QCoreApplication::applicationDirPath()));

    m_ui->versionValueLabel->setText(QString::fromLatin1(version));
    const QString homePage = QString::fromLatin1(Maker::homePage);
    const QString email = QString::fromLatin1(Maker::supportEmail);
    const QString phone = QString::fromLatin1(Maker::supportPhone);
    m_ui->homeValueLabel->setText(link(homePage, homePage));
    m_ui->emailValueLabel->setText(link(QStringLiteral("mailto:") + email, email));
    m_ui->phoneValueLabel->setText(link(telephoneUri(phone), phone));
    m_ui->legalNoticeLabel->setText(QString::fromUtf8(Maker::legalNotice));

    // The signature in each SLOT text selects between the two openLink overloads.
    connect(m_ui->buttonBox, SIGNAL(rejected()), this, SLOT(reject()));
    connect(m_ui->homeValueLabel, SIGNAL(linkActivated(QString)), this, SLOT(openLink(QString)));
    connect(m_ui->emailValueLabel, SIGNAL(linkActivated(QString)), this, SLOT(openLink(QString)));
    connect(m_ui->phoneValueLabel, SIGNAL(linkActivated(QString)), this, SLOT(openLink(QString)));
    connect(m_ui->acknowledgementsBrowser, SIGNAL(anchorClicked(QUrl)), this, SLOT(openLink(QUrl)));

    m_ui->acknowledgementsBrowser->setSource(QUrl(QStringLiteral("qrc:/Resources/Acknowledgements.html")));
    // Taken after the labels have their texts, since the size hint depends on them.
    setFixedSize(sizeHint());
}

AboutDialog::~AboutDialog()
{
    delete m_ui;
}

QString AboutDialog::licenseFolderFor(const QString &executableFolder)
{
    const QString buildTree = canonicalOrClean(QStringLiteral(KELVATRONE_BUILD_TREE));
    const QString folder = canonicalOrClean(executableFolder);
    // The added slash keeps a sibling out: with the tree at /w/build, /w/build/bin matches and
    // /w/build-old does not.
    if (folder == buildTree || folder.startsWith(buildTree + QLatin1Char('/')))
        return QStringLiteral(KELVATRONE_BUILD_LICENSE_FOLDER);
    return executableFolder + QLatin1Char('/') + QStringLiteral(KELVATRONE_INSTALLED_LICENSE_FOLDER);
}

void AboutDialog::openLink(const QString &link)
{
    openLink(QUrl(link, QUrl::TolerantMode));
}

void AboutDialog::openLink(const QUrl &link)
{
    if (link.scheme() == QLatin1String("external")) {
        // filePath() leaves an absolute path as it is.
        openFileInTextEdit(m_licenseFolder.filePath(link.path(QUrl::FullyDecoded)));
        return;
    }
    QDesktopServices::openUrl(link);
}
