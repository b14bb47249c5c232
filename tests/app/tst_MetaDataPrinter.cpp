/*
 * Checks what MetaDataPrinter puts on paper: records are written into a copy of a catalogue,
 * printed to a PDF, and the PDF is turned back into text with pdftotext and compared line by line.
 * init() gives each run its own database copy, opened store and temporary folder, and cleanup()
 * drops the last two. fill() writes to the database file itself, while the printer reads through
 * the store opened on that same file. Most checks go through printToPages(), which chains print()
 * and pdfPages(); the remaining ones drive the printer directly to reach its error and reuse
 * cases.
 */
#include <QtTest>

#include <QPrinter>
#include <QProcess>

#include "app/MetaDataPrinter.h"
#include "database/Database.h"
#include "foundation/OperationReply.h"
#include "tests/database/DatabaseTestSupport.h"
#include "tests/database/StoreHooks.h"
#include "RecordsOutTestSupport.h"

using namespace DatabaseTest;

namespace {

// The pages of a PDF as pdftotext lays them out, each as its lines with
// the trailing blanks removed; empty lines dropped.
QList<QStringList> pdfPages(const QString &fileName, QString *error)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), fileName, QStringLiteral("-")});
    // waitForFinished() also returns false when the program could not be started, and the exit
    // code means something only after a normal exit, hence the order of the three conditions.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("pdftotext failed: %1 %2")
                     .arg(process.errorString(), QString::fromLocal8Bit(process.readAllStandardError()));
        return {};
    }
    // Two pages arrive as "a\fb\f", which splits into "a", "b" and an empty rest.
    QStringList pageTexts = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\f'));
    // The text ends with a form feed after the last page.
    if (!pageTexts.isEmpty() && pageTexts.last().trimmed().isEmpty())
        pageTexts.removeLast();
    QList<QStringList> pages;
    for (const QString &text : pageTexts) {
        QStringList lines;
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            if (!line.trimmed().isEmpty())
                lines << line.trimmed();
        }
        // A page without text stays in the result as an empty list, so that index + 1 remains the
        // page number.
        pages << lines;
    }
    return pages;
}

// The record numbers that start the lines of a page ("17. file - ...").
QList<int> recordNumbers(const QStringList &lines)
{
    // The dot and the blank are required, so the bare page number at the foot, such as "3", is not
    // taken for a record.
    static const QRegularExpression numbered(QStringLiteral("^(\\d+)\\. "));
    QList<int> numbers;
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = numbered.match(line);
        if (match.hasMatch())
            numbers << match.captured(1).toInt();
    }
    return numbers;
}

void setUpPrinter(QPrinter &printer, const QString &fileName)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    // The margins are given as left, top, right, bottom, so the wide one of 20 mm is on the left.
    printer.setPageMargins(QMarginsF(20, 10, 10, 10), QPageLayout::Millimeter);
}

} // namespace

class tst_MetaDataPrinter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void numberedPages_data();
    void numberedPages();
    void valuesPrintedLiterally();
    void recordsNeverSplit();
    void emptyView();
    void unwritableTarget();
    void printerUsedAgain();

private:
    // count records named "<n>.wav" with the given description (SQL).
    void fill(int count, const QString &descriptionSql = QStringLiteral("'d' || i"));
    Outcome print(QPrinter &printer, const QString &title);
    QList<QStringList> printToPages(const QString &title, QString *error);

    CatalogueTemplate m_catalogue;
    QString m_fileName;
    QScopedPointer<Threaded<>> m_store;
    QScopedPointer<QTemporaryDir> m_folder;
};

void tst_MetaDataPrinter::initTestCase()
{
    QVERIFY(m_catalogue.create());
    // A failure here keeps all the test functions from running, rather than letting each one fail
    // on its own.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QFAIL("pdftotext (poppler-utils) is needed");
}

void tst_MetaDataPrinter::init()
{
    // Runs before each data row too, so records filled in for one row cannot appear in the next.
    m_fileName = m_catalogue.copy();
    QVERIFY(!m_fileName.isEmpty());
    m_store.reset(new Threaded<>(m_fileName));
    QVERIFY((*m_store)->open());
    m_folder.reset(new QTemporaryDir);
    QVERIFY(m_folder->isValid());
}

void tst_MetaDataPrinter::cleanup()
{
    m_store.reset();
    m_folder.reset();
}

void tst_MetaDataPrinter::fill(int count, const QString &descriptionSql)
{
    // Durations end in a half second on purpose: record 1 lasts 1.5 s and is expected as 00:02,
    // record 2 lasts 2.5 s and is expected as 00:03.
    RecordsOutTest::insertNumberedRecords(m_fileName, count, descriptionSql, QStringLiteral("i + 0.5"));
}

Outcome tst_MetaDataPrinter::print(QPrinter &printer, const QString &title)
{
    // The reporter lives only as long as this function, so run() has to collect the outcome before
    // it returns.
    MetaDataPrinter reporter;
    reporter.setDatabase(m_store->db, 1);
    reporter.setTitle(title);
    return run(reporter.start(&printer));
}

// A failure of the printing or of the reading back ends up in error, with an empty result. On
// success error is left untouched, so callers pass in an empty string and compare it before
// looking at the pages.
QList<QStringList> tst_MetaDataPrinter::printToPages(const QString &title, QString *error)
{
    const QString pdf = m_folder->filePath(QStringLiteral("report.pdf"));
    QPrinter printer(QPrinter::PrinterResolution);
    setUpPrinter(printer, pdf);
    const Outcome outcome = print(printer, title);
    if (!outcome.error.isEmpty()) {
        *error = outcome.error;
        return {};
    }
    return pdfPages(pdf, error);
}

// ---------------------------------------------------------------------------

void tst_MetaDataPrinter::numberedPages_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("title");

    // The title holds markup, an ampersand and a place marker, which would come out changed if it
    // were read as rich text or used as a pattern for arg().
    QTest::newRow("120 records with a title") << 120 << "Doors & <i>Windows</i> %1";
    QTest::newRow("120 records without a title") << 120 << "";
    QTest::newRow("a page and more of the walker's pages") << 10050 << "Long";
}

void tst_MetaDataPrinter::numberedPages()
{
    QFETCH(int, count);
    QFETCH(QString, title);

    fill(count);
    QString error;
    const QList<QStringList> pages = printToPages(title, &error);
    QCOMPARE(error, QString());
    // With a single page neither the repeated title nor the numbering across a page break would be
    // exercised.
    QVERIFY2(pages.size() > 1, qPrintable(QString::number(pages.size())));

    // Collects the numbers of the pages already seen, so its size + 1 is the record that must open
    // the next page: after 40 records an untitled page starts with "41. ".
    QList<int> numbers;
    for (int index = 0; index < pages.size(); ++index) {
        const QStringList &lines = pages.at(index);
        QVERIFY2(lines.size() >= 2, qPrintable(QStringLiteral("page %1").arg(index + 1)));
        // The title heads every page; without one the first record does.
        if (title.isEmpty())
            QVERIFY2(lines.first().startsWith(QStringLiteral("%1. ").arg(numbers.size() + 1)),
                     qPrintable(lines.first()));
        else
            QCOMPARE(lines.first(), title);
        // The page number is the last line.
        QCOMPARE(lines.last(), QString::number(index + 1));
        const QList<int> onPage = recordNumbers(lines);
        // A page that carries only a title and a page number is an error.
        QVERIFY(!onPage.isEmpty());
        numbers << onPage;
    }
    QList<int> expected;
    for (int number = 1; number <= count; ++number)
        expected << number;
    // Comparing the whole list catches a record that is missing, printed twice or out of order at
    // a page break.
    QCOMPARE(numbers, expected);
    // Every record line carries its file name, description and duration.
    QCOMPARE(pages.first().at(title.isEmpty() ? 0 : 1), QString("1. 1.wav - d1 00:02"));
}

void tst_MetaDataPrinter::valuesPrintedLiterally()
{
    Inspector inspector(m_fileName);
    // Both values mix tags, an entity and place markers. "&amp;" must stay five characters, and
    // "%3" and "%1" must survive whatever is filled in after them.
    QVERIFY(inspector.exec(
        "INSERT INTO MetaData1 (filePath, fileName, fileType, description, duration) "
        "VALUES ('/sfx/x.wav', :fileName, 'wav', :description, 2.0)",
        {{":fileName", "50%3 <b>bold</b> & co %1.wav"}, {":description", "Door <img src=\"x\"> &amp; creak"}}));
    QString error;
    const QList<QStringList> pages = printToPages("<h1>Report</h1> %2", &error);
    QCOMPARE(error, QString());
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages.first(),
             (QStringList{"<h1>Report</h1> %2",
                          "1. 50%3 <b>bold</b> & co %1.wav - Door <img src=\"x\"> &amp; creak 00:02", "1"}));
}

// hex(zeroblob(40)) is 80 zeros, that is 40 times "00", and each pair becomes "word ". Record 7
// therefore reads "B7", forty words, "E7", long enough to wrap, and a split record would show its
// B and E markers on different pages.
void tst_MetaDataPrinter::recordsNeverSplit()
{
    // Descriptions of several lines each, marked at their start and end.
    fill(60, "'B' || i || ' ' || replace(hex(zeroblob(40)), '00', 'word ') || 'E' || i");
    QString error;
    const QList<QStringList> pages = printToPages("Split", &error);
    QCOMPARE(error, QString());
    QVERIFY(pages.size() > 2);
    // Runs on across the pages, so each record must follow its predecessor; after 60 records it
    // stands at 61.
    int next = 1;
    for (int index = 0; index < pages.size(); ++index) {
        // Joining with blanks lets a marker be found at a line end as well, and the blank after
        // the number keeps " B1 " from matching "B12".
        const QString text = pages.at(index).join(' ');
        for (int number : recordNumbers(pages.at(index))) {
            QCOMPARE(number, next++);
            QVERIFY2(text.contains(QStringLiteral(" B%1 ").arg(number)), qPrintable(text));
            // The end of each record is on the page where it began.
            QVERIFY2(text.contains(QStringLiteral(" E%1 ").arg(number)),
                     qPrintable(QStringLiteral("record %1 on page %2").arg(number).arg(index + 1)));
        }
        QCOMPARE(pages.at(index).last(), QString::number(index + 1));
    }
    QCOMPARE(next, 61);
}

void tst_MetaDataPrinter::emptyView()
{
    QString error;
    // No fill() comes first, so there are no records, and the title must not be printed either.
    const QList<QStringList> pages = printToPages("Nothing", &error);
    QCOMPARE(error, QString());
    // Painting ended with nothing drawn: at most one blank page.
    for (const QStringList &page : pages)
        QCOMPARE(page, QStringList());
}

void tst_MetaDataPrinter::unwritableTarget()
{
    fill(5);
    QPrinter printer(QPrinter::PrinterResolution);
    // The folder "missing" is never created, so the output file cannot be opened.
    setUpPrinter(printer, m_folder->filePath(QStringLiteral("missing/report.pdf")));
    // Has to be announced before printing; the test also fails if the warning does not come.
    QTest::ignoreMessage(QtWarningMsg, "QPainter::begin(): Returned false");
    const Outcome outcome = print(printer, "Title");
    QCOMPARE(outcome.error, QString(MetaDataPrinter::BeginError));
    // The only progress is the opening {0, -1}; none of the five records is reported.
    QCOMPARE(outcome.progress, (Progress{{0, -1}}));

    // A printer that is missing altogether fails the same way.
    MetaDataPrinter reporter;
    reporter.setDatabase(m_store->db, 1);
    QCOMPARE(run(reporter.start(nullptr)).error, QString(MetaDataPrinter::BeginError));
}

// Runs one reporter and one printer twice, changing only the title and the output file in between,
// so anything left over from the first run would show in the second file.
void tst_MetaDataPrinter::printerUsedAgain()
{
    fill(3);
    const QString first = m_folder->filePath(QStringLiteral("first.pdf"));
    const QString second = m_folder->filePath(QStringLiteral("second.pdf"));
    QPrinter printer(QPrinter::PrinterResolution);
    setUpPrinter(printer, first);
    MetaDataPrinter reporter;
    reporter.setDatabase(m_store->db, 1);
    reporter.setTitle("One");
    QCOMPARE(run(reporter.start(&printer)).error, QString());
    printer.setOutputFileName(second);
    reporter.setTitle("Two");
    QCOMPARE(run(reporter.start(&printer)).error, QString());

    QString error;
    // value() gives an empty string where a page or line is absent, so a broken file fails the
    // comparison instead of an index check. Reading the first file after the second run also
    // proves that it was not overwritten.
    QCOMPARE(pdfPages(first, &error).value(0).value(0), QString("One"));
    const QList<QStringList> pages = pdfPages(second, &error);
    QCOMPARE(error, QString());
    QCOMPARE(pages.size(), 1);
    // Numbering starts again at 1 for the second report.
    QCOMPARE(pages.first(),
             (QStringList{"Two", "1. 1.wav - d1 00:02", "2. 2.wav - d2 00:03", "3. 3.wav - d3 00:04", "1"}));
}

QTEST_MAIN(tst_MetaDataPrinter)
#include "tst_MetaDataPrinter.moc"
