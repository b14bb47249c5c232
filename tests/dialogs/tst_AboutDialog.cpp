/*
 * Checks the About dialog's layout, texts, licence files, links and position. Links take two
 * routes: "external:" links name a licence file that is handed to xdg-open, while web, mail and
 * telephone links go through QDesktopServices. Both ends are replaced, the first by a script
 * placed in front on PATH that logs its arguments, the second by a UrlRecorder. The helpers find a
 * link in the HTML and click it with the mouse, so the tests cover the way from click to launch.
 */
#include "dialogs/AboutDialog.h"

#include "tests/widgets/WidgetTestSupport.h"
#include "DialogFrameTestSupport.h"
#include "widgets/LogoWidget.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// The web, mail and telephone handlers of the desktop, replaced for the test.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // QDesktopServices calls the handler by its name, "open", through the meta-object system, so
    // this has to stay a slot or invokable method with a single QUrl parameter.
    void open(const QUrl &url) { urls << url; }
};

// Gives null when no child has both this name and this type.
template <typename T>
T *child(QWidget *dialog, const char *name)
{
    return dialog->findChild<T *>(QLatin1String(name));
}

// Every link of the page with the position of its text.
QList<QPair<QString, int>> anchorsOf(const QTextDocument *document)
{
    QList<QPair<QString, int>> anchors;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // The position is the middle of the fragment: one that starts at 10 and is 6 long
            // gives 13. A link whose text changes format part way is made of several fragments and
            // is listed once for each.
            if (fragment.charFormat().isAnchor())
                anchors << qMakePair(fragment.charFormat().anchorHref(), fragment.position() + fragment.length() / 2);
        }
    }
    return anchors;
}

// Clicks the middle of the link's text in the browser, scrolled into view.
bool clickAnchor(QTextBrowser *browser, const QString &href)
{
    // The first link with this href wins; later ones with the same address are not clicked.
    for (const auto &anchor : anchorsOf(browser->document())) {
        if (anchor.first != href)
            continue;
        QTextCursor cursor(browser->document());
        cursor.setPosition(anchor.second);
        // Scrolling has to come before cursorRect(), whose result is relative to the viewport as
        // it is scrolled at that moment. For the same reason the click goes to the viewport and
        // not to the browser itself.
        browser->setTextCursor(cursor);
        browser->ensureCursorVisible();
        const QPoint point = browser->cursorRect(cursor).center();
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        return true;
    }
    return false;
}

// Clicks the middle of a label whose whole text is one link.
void clickLabelLink(QLabel *label)
{
    // The label can be wider than its text, so the middle of the label could miss the link. The
    // HTML is reduced to its visible text and measured: text 100 pixels wide in a label of 300 is
    // clicked at x = 50. This counts from the left edge and so relies on left-aligned text.
    QTextDocument document;
    document.setHtml(label->text());
    const int width = label->fontMetrics().horizontalAdvance(document.toPlainText());
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(width / 2, label->height() / 2));
}

// An unreadable file gives a text that includes its path, so two different missing files do not
// compare as equal and the failure names the one at fault.
QString contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<unreadable %1>").arg(path);
}

} // namespace

class tst_AboutDialog : public QObject
{
    Q_OBJECT

private:
    // The arguments of the one launch of the fake "xdg-open", once written.
    QStringList waitForLaunch();

    QTemporaryDir m_bin;
    QTemporaryDir m_logs;

private slots:
    void initTestCase();

    void form();
    void pages();
    void licenseFolder();
    void everyLicenseLinkHasItsFile();
    void licenseLinkOpensTheTextViewer();
    void otherLinksGoToTheDesktop_data();
    void otherLinksGoToTheDesktop();
    void centredOnItsParent();
};

// Waits up to 20 seconds for a log of the fake xdg-open and returns its arguments. No launch, or
// more than one, comes back as a marker text that cannot match a real argument list, so the
// caller's comparison fails with the reason in it.
QStringList tst_AboutDialog::waitForLaunch()
{
    const QDir logs(m_logs.path());
    if (!QTest::qWaitFor([&] { return !logs.entryList({"argv.*"}, QDir::Files).isEmpty(); }, 20000))
        return {QStringLiteral("<no launch>")};
    const QStringList runs = logs.entryList({"argv.*"}, QDir::Files);
    QFile log(logs.filePath(runs.first()));
    if (runs.size() != 1 || !log.open(QIODevice::ReadOnly))
        return {QStringLiteral("<%1 launches>").arg(runs.size())};
    // The script ends each argument with a zero byte, so splitting leaves an empty part at the
    // end: "a\0b\0" gives "a", "b" and "". Dropping it keeps real empty arguments intact.
    QList<QByteArray> parts = log.readAll().split('\0');
    parts.removeLast();
    QStringList arguments;
    for (const QByteArray &part : parts)
        arguments << QFile::decodeName(part);
    // Removes the log so that a later wait does not take this launch for its own.
    log.remove();
    return arguments;
}

void tst_AboutDialog::initTestCase()
{
    setTestApplicationFont(13);
    QVERIFY(m_bin.isValid() && m_logs.isValid());
    // The path is put between single quotes in the script below, where a quote of its own would
    // end the string early.
    QVERIFY(!m_logs.path().contains(QLatin1Char('\'')));
    QFile script(m_bin.filePath(QStringLiteral("xdg-open")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The arguments go to a "part" file first, which is renamed once complete. waitForLaunch()
    // looks for "argv.*" only, so it never reads a half-written log. The shell's process id in the
    // name keeps separate launches apart.
    script.write("#!/bin/sh\n"
                 "log='" + QFile::encodeName(m_logs.path()) + "'\n"
                 "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$log/part.$$\"\n"
                 "mv \"$log/part.$$\" \"$log/argv.$$\"\n");
    script.close();
    // Without the execute permission the search through PATH would pass over the script.
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The folder is put in front, so the script is found before an installed xdg-open. Processes
    // started from this test inherit the changed PATH.
    qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + qgetenv("PATH"));
}

void tst_AboutDialog::form()
{
    AboutDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("AboutDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About Kelvatrone"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    // Cannot be resized.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(dialog.size(), dialog.sizeHint());

    verifyDialogFrame(&dialog, "verticalLayout_3", "topWidgetLayout", "bottomWidgetLayout");
    // A failed check inside verifyDialogFrame() returns from that helper only, so the test has to
    // stop itself here.
    if (QTest::currentTestFailed())
        return;
    auto *outer = qobject_cast<QVBoxLayout *>(dialog.layout());
    QVERIFY(outer);
    auto *top = child<QWidget>(&dialog, "topWidget");
    auto *bottom = child<QWidget>(&dialog, "bottomWidget");
    QCOMPARE(outer->itemAt(1)->alignment(), Qt::AlignBottom);
    QCOMPARE(top->minimumSize(), QSize(500, 400));

    auto *topGrid = qobject_cast<QGridLayout *>(top->layout());
    QVERIFY(topGrid);
    auto *values = child<QWidget>(&dialog, "valuesWidget");
    auto *valuesGrid = qobject_cast<QGridLayout *>(values->layout());
    QVERIFY(valuesGrid);
    QCOMPARE(valuesGrid->objectName(), QStringLiteral("valuesWidgetLayout"));
    QCOMPARE(valuesGrid->spacing(), 9);
    QCOMPARE(valuesGrid->contentsMargins(), QMargins(0, 0, 0, 0));

    struct Cell {
        QGridLayout *grid;
        QWidget *widget;
        int row, column, columnSpan;
    };
    auto *browser = child<QTextBrowser>(&dialog, "acknowledgementsBrowser");
    // Expected grid, row, column and column span of each widget. Row 1 is absent from both grids
    // because it holds the gap checked further down.
    const QList<Cell> cells = {
        {topGrid, values, 0, 0, 1},
        {topGrid, child<LogoWidget>(&dialog, "logoWidget"), 0, 1, 1},
        {topGrid, child<QLabel>(&dialog, "acknowledgementsLabel"), 2, 0, 2},
        {topGrid, browser, 3, 0, 2},
        {valuesGrid, child<QLabel>(&dialog, "versionLabel"), 0, 0, 1},
        {valuesGrid, child<QLabel>(&dialog, "versionValueLabel"), 0, 1, 1},
        {valuesGrid, child<QLabel>(&dialog, "homeLabel"), 2, 0, 1},
        {valuesGrid, child<QLabel>(&dialog, "homeValueLabel"), 2, 1, 1},
        {valuesGrid, child<QLabel>(&dialog, "emailLabel"), 3, 0, 1},
        {valuesGrid, child<QLabel>(&dialog, "emailValueLabel"), 3, 1, 1},
        {valuesGrid, child<QLabel>(&dialog, "phoneLabel"), 4, 0, 1},
        {valuesGrid, child<QLabel>(&dialog, "phoneValueLabel"), 4, 1, 1},
    };
    for (const Cell &cell : cells) {
        QVERIFY(cell.widget);
        const int index = cell.grid->indexOf(cell.widget);
        QVERIFY2(index >= 0, qPrintable(cell.widget->objectName()));
        int row, column, rowSpan, columnSpan;
        cell.grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(row, cell.row);
        QCOMPARE(column, cell.column);
        QCOMPARE(columnSpan, cell.columnSpan);
    }
    // The gaps of 6 between the rows.
    for (QGridLayout *grid : {topGrid, valuesGrid}) {
        // Asking for column 1 is enough to find the gap, as itemAtPosition() also returns an item
        // that spans the cell.
        QLayoutItem *gap = grid->itemAtPosition(1, 1);
        QVERIFY(gap && gap->spacerItem());
        QCOMPARE(gap->sizeHint().height(), 6);
        QCOMPARE(gap->spacerItem()->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }

    const QList<QPair<const char *, const char *>> texts = {
        {"versionLabel", "Version:"},
        {"versionValueLabel", "1.1.4"},
        {"homeLabel", "Home:"},
        {"emailLabel", "EMail:"},
        {"phoneLabel", "Phone:"},
        {"acknowledgementsLabel", "Kelvatrone contains the following third-party components:"},
    };
    for (const auto &text : texts)
        QCOMPARE(child<QLabel>(&dialog, text.first)->text(), QLatin1String(text.second));
    for (const char *name : {"versionLabel", "homeLabel", "emailLabel", "phoneLabel"})
        QCOMPARE(child<QLabel>(&dialog, name)->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    for (const char *name : {"homeValueLabel", "emailValueLabel", "phoneValueLabel"})
        QCOMPARE(child<QLabel>(&dialog, name)->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    // With both settings off the browser follows no link by itself; a click only emits
    // anchorClicked, which leaves the dialog to decide.
    QVERIFY(!browser->openLinks());
    QVERIFY(!browser->openExternalLinks());

    auto *bottomRow = qobject_cast<QHBoxLayout *>(bottom->layout());
    QVERIFY(bottomRow);
    auto *notice = qobject_cast<QLabel *>(bottomRow->itemAt(0)->widget());
    QVERIFY(notice);
    QVERIFY(notice->text().contains(QLatin1String("Tolvarin")));
    auto *buttonBox = child<QDialogButtonBox>(&dialog, "buttonBox");
    QCOMPARE(bottomRow->itemAt(1)->widget(), buttonBox);
    QCOMPARE(buttonBox->standardButtons(), QDialogButtonBox::Close);
}

void tst_AboutDialog::pages()
{
    AboutDialog dialog;
    auto *browser = child<QTextBrowser>(&dialog, "acknowledgementsBrowser");
    QCOMPARE(browser->source(), QUrl(QStringLiteral("qrc:/Resources/Acknowledgements.html")));
    const QString text = browser->document()->toPlainText();
    for (const char *title : {"Qt version 5.15", "FFmpeg version 5.1", "TagLib version 1.13"}) {
        QVERIFY2(text.contains(QLatin1String(title)), title);
        // Each title is a bold block of its own.
        QTextBlock block = browser->document()->begin();
        // Finding the title somewhere in the page is not enough: a block has to consist of exactly
        // this text, and its first fragment has to be bold.
        while (block.isValid() && block.text() != QLatin1String(title))
            block = block.next();
        QVERIFY2(block.isValid(), title);
        QCOMPARE(block.begin().fragment().charFormat().fontWeight(), int(QFont::Bold));
    }
    for (const char *licence : {"Lesser General Public License version 3", "Lesser General Public License version 2.1",
                                "General Public License", "Mozilla Public License version 1.1"})
        QVERIFY2(text.contains(QLatin1String(licence)), licence);

    const QList<QPair<const char *, QString>> links = {
        {"homeValueLabel", "https"},
        {"emailValueLabel", "mailto"},
        {"phoneValueLabel", "tel"},
    };
    for (const auto &link : links) {
        auto *label = child<QLabel>(&dialog, link.first);
        QTextDocument document;
        document.setHtml(label->text());
        const auto anchors = anchorsOf(&document);
        QCOMPARE(anchors.size(), 1);
        QCOMPARE(QUrl(anchors.first().first).scheme(), link.second);
        // The address is its own text.
        QVERIFY2(anchors.first().first.contains(document.toPlainText().remove(QLatin1Char(' '))), link.first);
    }
}

void tst_AboutDialog::licenseFolder()
{
    // From the build tree, the build tree's own copy.
    const QString built = AboutDialog::licenseFolderFor(QCoreApplication::applicationDirPath());
    QVERIFY2(built.endsWith(QLatin1String("/share/kelvatrone")), qPrintable(built));
    // Compares the copy with the file of the system's Qt package, so this test needs that
    // package's documentation to be installed.
    QCOMPARE(contentOf(built + QStringLiteral("/Licenses/Qt-5.15/copyright")),
             contentOf(QStringLiteral("/usr/share/doc/libqt5core5a/copyright")));
    // Installed, <prefix>/share/kelvatrone beside <prefix>/bin.
    QCOMPARE(AboutDialog::licenseFolderFor(QStringLiteral("/opt/kelvatrone/bin")),
             QStringLiteral("/opt/kelvatrone/bin/../share/kelvatrone"));
}

void tst_AboutDialog::everyLicenseLinkHasItsFile()
{
    AboutDialog dialog;
    const QDir folder(AboutDialog::licenseFolderFor(QCoreApplication::applicationDirPath()));
    int licenseLinks = 0;
    for (const auto &anchor : anchorsOf(child<QTextBrowser>(&dialog, "acknowledgementsBrowser")->document())) {
        const QUrl url(anchor.first);
        if (url.scheme() == QLatin1String("external")) {
            ++licenseLinks;
            // "external:" is followed by no slash, so path() is relative and filePath() below can
            // join it to the licence folder.
            QVERIFY2(url.path().startsWith(QLatin1String("Licenses/")), qPrintable(anchor.first));
            QVERIFY2(QFileInfo(folder.filePath(url.path())).isFile(), qPrintable(anchor.first));
        } else {
            QCOMPARE(url.scheme(), QStringLiteral("https"));
        }
    }
    // A fixed number keeps the loop from passing on a page without licence links; it changes
    // whenever such a link is added or removed.
    QCOMPARE(licenseLinks, 10);
}

void tst_AboutDialog::licenseLinkOpensTheTextViewer()
{
    AboutDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *browser = child<QTextBrowser>(&dialog, "acknowledgementsBrowser");
    const QUrl page = browser->source();
    QSignalSpy clicked(browser, &QTextBrowser::anchorClicked);
    QVERIFY(clickAnchor(browser, QStringLiteral("external:Licenses/TagLib-1.13/MPL-1.1")));
    QCOMPARE(clicked.count(), 1);
    const QString file = QDir(AboutDialog::licenseFolderFor(QCoreApplication::applicationDirPath()))
                             .filePath(QStringLiteral("Licenses/TagLib-1.13/MPL-1.1"));
    // Exactly one launch with exactly one argument, the absolute path of the file, is accepted.
    QCOMPARE(waitForLaunch(), QStringList{QFileInfo(file).absoluteFilePath()});
    // The browser stays on its page.
    QCOMPARE(browser->source(), page);
    QVERIFY(browser->toPlainText().contains(QLatin1String("Qt version 5.15")));
    QVERIFY(dialog.isVisible());
}

void tst_AboutDialog::otherLinksGoToTheDesktop_data()
{
    QTest::addColumn<QString>("where"); // a label's name, or "browser"
    QTest::addColumn<QString>("scheme");
    QTest::newRow("home page") << "homeValueLabel" << "https";
    QTest::newRow("e-mail") << "emailValueLabel" << "mailto";
    QTest::newRow("telephone") << "phoneValueLabel" << "tel";
    QTest::newRow("web link in the acknowledgements") << "browser" << "https";
}

void tst_AboutDialog::otherLinksGoToTheDesktop()
{
    QFETCH(QString, where);
    QFETCH(QString, scheme);
    UrlRecorder recorder;
    // The handlers are set before the click so that no real browser, mail or telephone program is
    // started.
    for (const char *handled : {"https", "mailto", "tel"})
        QDesktopServices::setUrlHandler(QLatin1String(handled), &recorder, "open");

    AboutDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QUrl expected;
    if (where == QLatin1String("browser")) {
        auto *browser = child<QTextBrowser>(&dialog, "acknowledgementsBrowser");
        expected = QUrl(QStringLiteral("https://taglib.org/"));
        QVERIFY(clickAnchor(browser, expected.toString()));
        QCOMPARE(browser->source(), QUrl(QStringLiteral("qrc:/Resources/Acknowledgements.html")));
    } else {
        auto *label = child<QLabel>(&dialog, qPrintable(where));
        QTextDocument document;
        document.setHtml(label->text());
        // The expected address is taken from the label's own HTML, so the test checks that the
        // click delivers what the label holds; the scheme comes from the data row.
        expected = QUrl(anchorsOf(&document).first().first);
        clickLabelLink(label);
    }
    // Removed before the comparisons below, either of which returns at once on failure.
    for (const char *handled : {"https", "mailto", "tel"})
        QDesktopServices::unsetUrlHandler(QLatin1String(handled));
    // Comparing the whole list also catches a link opened twice, and ensures that first() has an
    // entry to return.
    QCOMPARE(recorder.urls, QList<QUrl>{expected});
    QCOMPARE(recorder.urls.first().scheme(), scheme);
}

void tst_AboutDialog::centredOnItsParent()
{
    QWidget window;
    window.setGeometry(60, 40, 1000, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    AboutDialog dialog(&window);
    QPoint position;
    // exec() blocks until the dialog closes, so the checks run from a timer inside its event loop.
    // The position is read while the dialog is still open, then the click on its Close button,
    // which has the reject role, ends exec().
    QTimer::singleShot(0, &window, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        QVERIFY(modal == &dialog);
        position = dialog.pos();
        QTest::mouseClick(dialogButton(modal, QDialogButtonBox::RejectRole), Qt::LeftButton);
    });
    dialog.exec();
    QVERIFY(!dialog.isVisible());
    // The integer steps matter to the pixel: a window of 1000 by 800 has its centre at (499, 399),
    // which mapToGlobal() turns into screen coordinates. Half the dialog's size, rounded down, is
    // then taken off to get its top left corner.
    const QPoint centre = window.mapToGlobal(QPoint((window.width() - 1) / 2, (window.height() - 1) / 2));
    QCOMPARE(position, centre - QPoint(dialog.width() / 2, dialog.height() / 2));
}

QTEST_MAIN(tst_AboutDialog)
#include "tst_AboutDialog.moc"
