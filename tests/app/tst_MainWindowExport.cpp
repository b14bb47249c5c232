// The main window's export and report commands on a real catalogue: the
// options asked and remembered, cancelling either dialog, the export's
// success message and failure, and the report printed to a PDF file.

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "MainWindowFixture.h"
#include "app/MetaDataExporter.h"
#include "dialogs/MetaDataExporterDialog.h"
#include "dialogs/MetaDataPrinterDialog.h"
#include "dialogs/OperationDialog.h"
#include "tests/dialogs/DialogFrameTestSupport.h"

namespace {

// Gives an empty array when the file cannot be opened, so a comparison with the expected text
// fails in that case too.
QByteArray readFile(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the pdftotext program, which must be on the path; "-" sends the text to standard output,
// and "-layout" keeps the lines as they stand on the page. If it cannot be started or takes over a
// minute, the result is an empty string, and the comparison of the lines fails.
QString pdfText(const QString &fileName)
{
    QProcess process;
    process.start("pdftotext", {"-layout", fileName, "-"});
    if (!process.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// All 19 field names in the order of the export's columns, separated by tabs. A record's line has
// the same 18 tabs, whether its fields are filled or not.
const QByteArray AllFieldsHeader("id\tfilePath\tfileName\tfileType\tlibrary\tdescription\tduration\trating\t"
                                 "sampleRate\tchannelsCount\tbitsPerSample\toriginReference\tartist\ttitle\t"
                                 "album\tcomments\tgenre\tyear\tbitrate\n");

} // namespace

// Unlike a fixture made inside each test, the window and the folder are members here, made anew by
// init() before each test and taken down by cleanup() after it. Each test therefore starts with
// three records, no remembered export fields and an empty folder.
class tst_MainWindowExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exportRemembersTheFields();
    void exportCancelledWritesNothing();
    void exportFailureShowsTheError();
    void reportCancelled_data();
    void reportCancelled();
    void reportPrinted();

private:
    // Opens the settings anew for each question. An invalid QVariant means that the key was never
    // saved, which the tests for cancelling rely on.
    QVariant mainWindowSetting(const QString &key) const { return Settings("MainWindow").value(key); }

    // Reset before the folder in cleanup(), so the window is gone before the place it exported to.
    QScopedPointer<MainWindowFixture> m_fixture;
    QScopedPointer<QTemporaryDir> m_folder;
};

void tst_MainWindowExport::initTestCase()
{
    QVERIFY(MainWindowFixture::createTemplate());
}

// Fills the catalogue before the window opens, waits for the rows, and sorts by file name
// downwards. The expected files and the report therefore list Sound3, Sound2, Sound1, the reverse
// of the order in which the records were added.
void tst_MainWindowExport::init()
{
    m_folder.reset(new QTemporaryDir);
    QVERIFY(m_folder->isValid());
    m_fixture.reset(new MainWindowFixture);
    QVERIFY(m_fixture->prepare());
    QVERIFY(m_fixture->addRecords(1, 3));
    QVERIFY(m_fixture->open());
    QVERIFY(m_fixture->waitForRowsCount(3));
    // The walks follow the view's order.
    m_fixture->view()->sortByColumn(1, Qt::DescendingOrder); // File Name
}

// Runs after each test, also after a failed one, so no window is left over for the next.
void tst_MainWindowExport::cleanup()
{
    m_fixture.reset();
    m_folder.reset();
}

// Exports three times with the same handler: everything as offered, then two chosen fields, then
// as offered again. The third run shows that the offer now comes from the second run's choice.
void tst_MainWindowExport::exportRemembersTheFields()
{
    QAction *exportAction = m_fixture->widget<QAction>("exportAction");
    QVERIFY(exportAction->isEnabled());
    const QString target = m_folder->filePath("out.txt");

    QStringList offered;
    QStringList messages;
    QStringList choice; // empty: keep what is offered
    // The handler refers to the variables above and is not a copy of them, so changing "choice"
    // between two exports changes what it does the next time.
    ModalAnswerer<MetaDataExporterDialog> options([&](MetaDataExporterDialog *dialog) {
        offered = dialog->fieldsToExport();
        if (!choice.isEmpty())
            dialog->setFieldsToExport(choice);
        typeFileName(dialog, target);
        QTest::mouseClick(dialogButton(dialog, QDialogButtonBox::AcceptRole), Qt::LeftButton);
    });
    ModalAnswerer<QMessageBox> message([&](QMessageBox *box) {
        messages << box->windowTitle() + ": " + box->text();
        box->button(QMessageBox::Close)->click();
    });

    // The first export offers every field.
    exportAction->trigger();
    QCOMPARE(options.count, 1);
    // A dialog made just for this comparison supplies the full list, so the test need not repeat
    // it.
    QCOMPARE(offered, MetaDataExporterDialog(nullptr).availableFieldsToExport());
    QCOMPARE(messages, QStringList{"Export Meta Data: Records successfully exported"});
    // Empty fields still keep their places: the library between "WAV" and "Sound3" leaves two tabs
    // in a row, and the eight fields after the 24 leave eight tabs before the line ends.
    QCOMPARE(readFile(target),
             AllFieldsHeader
                 + QByteArray("3\t/sounds/Sound3.wav\tSound3.wav\tWAV\t\tSound3\t00:01\t1\t"
                              "48000\t2\t24\t\t\t\t\t\t\t\t\n"
                              "2\t/sounds/Sound2.wav\tSound2.wav\tWAV\t\tSound2\t00:01\t1\t"
                              "48000\t2\t24\t\t\t\t\t\t\t\t\n"
                              "1\t/sounds/Sound1.wav\tSound1.wav\tWAV\t\tSound1\t00:01\t1\t"
                              "48000\t2\t24\t\t\t\t\t\t\t\t\n"));

    // The next one offers the fields chosen last time, in the dialog's order.
    choice = QStringList{"duration", "fileName"};
    exportAction->trigger();
    // Chosen as duration, fileName but stored as fileName, duration: the dialog's order wins over
    // the order of choosing.
    QCOMPARE(mainWindowSetting("fieldsToExport").toStringList(), (QStringList{"fileName", "duration"}));
    // The whole file is compared, so the second export must have replaced the first and not added
    // to it.
    QCOMPARE(readFile(target),
             QByteArray("fileName\tduration\nSound3.wav\t00:01\nSound2.wav\t00:01\nSound1.wav\t00:01\n"));
    choice.clear();
    exportAction->trigger();
    QCOMPARE(offered, (QStringList{"fileName", "duration"}));
    QCOMPARE(options.count, 3);
    QCOMPARE(messages.size(), 3);
}

void tst_MainWindowExport::exportCancelledWritesNothing()
{
    const QString target = m_folder->filePath("out.txt");
    ModalAnswerer<MetaDataExporterDialog> options([&](MetaDataExporterDialog *dialog) {
        // Changes the choice before cancelling, so that a dialog which saved it anyway would leave
        // a trace in the settings.
        dialog->setFieldsToExport({"id"});
        typeFileName(dialog, target);
        QTest::mouseClick(dialogButton(dialog, QDialogButtonBox::RejectRole), Qt::LeftButton);
    });
    // Neither this dialog nor the message box is expected. The two answerers are here to close
    // them if they do appear, so that the test fails on its counts instead of waiting for an
    // answer.
    ModalAnswerer<OperationDialog> progress([](OperationDialog *dialog) { dialog->reject(); });
    ModalAnswerer<QMessageBox> message([](QMessageBox *box) { box->reject(); });

    m_fixture->widget<QAction>("exportAction")->trigger();
    QCOMPARE(options.count, 1);
    QCOMPARE(progress.count, 0);
    QCOMPARE(message.count, 0);
    QVERIFY(!QFile::exists(target));
    // Checks that there is no entry at all; an empty list would count as one.
    QVERIFY(!mainWindowSetting("fieldsToExport").isValid());
}

void tst_MainWindowExport::exportFailureShowsTheError()
{
    // The folder "missing" is never created, so the file cannot be opened for writing, although
    // the name itself is accepted by the dialog.
    const QString target = m_folder->filePath("missing/out.txt");
    ModalAnswerer<MetaDataExporterDialog> options([&](MetaDataExporterDialog *dialog) {
        typeFileName(dialog, target);
        QTest::mouseClick(dialogButton(dialog, QDialogButtonBox::AcceptRole), Qt::LeftButton);
    });
    QString caption;
    QString console;
    QString windowTitle;
    // The failed operation waits for Finish.
    ModalAnswerer<OperationDialog> progress([&](OperationDialog *dialog) {
        // The operation is still going on when the handler is called, so a timer looks every 10 ms
        // for its end. The dialog owns the timer and takes it along when it goes.
        auto *poll = new QTimer(dialog);
        // The two pointers are copied because the handler has returned by the time the timer
        // fires. The texts can be captured by reference, since they belong to the test, which is
        // still waiting in trigger().
        QObject::connect(poll, &QTimer::timeout, dialog, [&, dialog, poll] {
            // The same button changes its text to "Finish" when the operation is over, so the text
            // tells the end.
            QPushButton *finish = dialogButton(dialog, QDialogButtonBox::RejectRole);
            if (finish->text() != "Finish")
                return;
            // Stopped before the click, so that the timer cannot fire again while the dialog is
            // closing.
            poll->stop();
            windowTitle = dialog->windowTitle();
            caption = dialog->findChild<QLabel *>("progressLabel")->text();
            console = dialog->findChild<QPlainTextEdit *>("warningsConsole")->toPlainText();
            finish->click();
        });
        poll->start(10);
    });
    ModalAnswerer<QMessageBox> message([](QMessageBox *box) { box->reject(); });

    m_fixture->widget<QAction>("exportAction")->trigger();
    QCOMPARE(progress.count, 1);
    QCOMPARE(windowTitle, QString("Exporting Meta Data Records"));
    QCOMPARE(caption, QString("Operation failed"));
    QCOMPARE(console, QString(MetaDataExporter::OpenError).arg(target));
    // The message box is kept for success; a failure is shown in the operation's own dialog only.
    QCOMPARE(message.count, 0);
    // The options were taken, so they are remembered.
    QCOMPARE(mainWindowSetting("fieldsToExport").toStringList(),
             MetaDataExporterDialog(nullptr).availableFieldsToExport());
}

void tst_MainWindowExport::reportCancelled_data()
{
    QTest::addColumn<bool>("inPrintDialog");

    QTest::newRow("in the report dialog: nothing kept") << false;
    QTest::newRow("in the print dialog: the title kept") << true;
}

// The title is saved once the report dialog is accepted, before the print dialog is answered.
// Cancelling in the first therefore leaves no entry, while cancelling in the second leaves
// "Doors". In neither case may the operation start.
void tst_MainWindowExport::reportCancelled()
{
    QFETCH(bool, inPrintDialog);

    ModalAnswerer<MetaDataPrinterDialog> options([&](MetaDataPrinterDialog *dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit *>("titleEdit"), "Doors");
        QTest::mouseClick(dialogButton(dialog, inPrintDialog ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole),
                          Qt::LeftButton);
    });
    ModalAnswerer<QPrintDialog> print([](QPrintDialog *dialog) { static_cast<QDialog *>(dialog)->reject(); });
    ModalAnswerer<OperationDialog> progress([](OperationDialog *dialog) { dialog->reject(); });

    m_fixture->widget<QAction>("printReportAction")->trigger();
    QCOMPARE(options.count, 1);
    QCOMPARE(print.count, inPrintDialog ? 1 : 0);
    QCOMPARE(progress.count, 0);
    QCOMPARE(mainWindowSetting("lastReportTitle"), inPrintDialog ? QVariant("Doors") : QVariant());
}

void tst_MainWindowExport::reportPrinted()
{
    // The ampersand and the tags check that the title is taken as plain text: they must come out
    // on the page just as they are written here.
    Settings("MainWindow").setValue("lastReportTitle", "Last & <b>time</b>");
    const QString pdf = m_folder->filePath("report.pdf");

    QString shownCount;
    QString offeredTitle;
    ModalAnswerer<MetaDataPrinterDialog> options([&](MetaDataPrinterDialog *dialog) {
        shownCount = dialog->findChild<QLabel *>("rowsCountValueLabel")->text();
        offeredTitle = dialog->title();
        QTest::mouseClick(dialogButton(dialog, QDialogButtonBox::AcceptRole), Qt::LeftButton);
    });
    QPageLayout layout;
    ModalAnswerer<QPrintDialog> print([&](QPrintDialog *dialog) {
        QPrinter *printer = dialog->printer();
        // Read before the output is changed below, so it shows the page as the report command had
        // set it up for the print dialog.
        layout = printer->pageLayout();
        // Sends the report to a file, so the test needs no printer and can read the result back.
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        // Accepted as it is, without the dialog's own settings applied.
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
    });
    QString windowTitle;
    // Only notes the title and leaves the dialog alone, as it has to close by itself. A short
    // report may end without this handler being called, so the title is compared below only if it
    // was.
    ModalAnswerer<OperationDialog> progress([&](OperationDialog *dialog) { windowTitle = dialog->windowTitle(); });

    m_fixture->widget<QAction>("printReportAction")->trigger();
    QCOMPARE(shownCount, QString("3"));
    QCOMPARE(offeredTitle, QString("Last & <b>time</b>"));
    QCOMPARE(layout.orientation(), QPageLayout::Portrait);
    // The margins go left, top, right, bottom: 20 mm on the left and 10 mm on the other sides.
    QCOMPARE(layout.margins(QPageLayout::Millimeter), QMarginsF(20, 10, 10, 10));
    QCOMPARE(print.count, 1);

    QStringList lines;
    for (const QString &line : pdfText(pdf).split('\n')) {
        // Blank lines and the spaces at both ends depend on the page layout and are dropped, so
        // that only the text and its order are compared.
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    // The numbers count the lines of the report and are not the records' ids: Sound3.wav has id 3
    // but comes first in the view, so it is number 1.
    QCOMPARE(lines,
             (QStringList{"Last & <b>time</b>", "1. Sound3.wav - Sound3 00:01", "2. Sound2.wav - Sound2 00:01",
                          "3. Sound1.wav - Sound1 00:01", "1"}));
    // Closed by itself when the report was done.
    if (progress.count > 0)
        QCOMPARE(windowTitle, QString("Printing Meta Data Report"));
}

QTEST_MAIN(tst_MainWindowExport)
#include "tst_MainWindowExport.moc"
