// Record browser speed on a large table: the record view and its model on a
// real store, shown offscreen, the way the main window uses them.
//
//   bench_browser [--records N] [--file PATH]
//
// Uses the catalogue at PATH when it exists (bench_catalogue --file PATH
// makes one, so that both benchmarks read the same records); otherwise
// makes N generated records (default 1,000,000) there, or in a temporary
// folder, by one bulk insert with the indexes made afterwards.
//
// Measured, each from the call to the moment the view has painted:
// - requery to the first page shown, and to the proven count;
// - a keystroke in the lookup to the new first page and to its count
//   (applied at once, as Return does; typing adds the 500 ms delay);
// - scrolling from top to bottom: a fast drag of the scroll bar in 100
//   steps of 16 ms, and 20 stops spread over the table, each waiting
//   until its rows are shown; with the page reads each causes;
// - the process's peak memory (store and SQLite cache included).

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>

#include <sys/resource.h>

#include "app/MetaDataModel.h"
#include "app/MetaDataView.h"
#include "database/Database.h"
#include "database/MetaDataColumns.h"
#include "tests/app/CatalogueFixture.h"

namespace {

QTextStream out(stdout);

const int Wait = 600000;

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Records of the fixture's generator, put in with the indexes dropped and
// made again afterwards.
bool makeCatalogue(const QString &fileName, int count)
{
    {
        CatalogueFixture::Store installer(fileName);
        if (!installer.opened)
            return false;
    }
    const QString name = QStringLiteral("BenchBrowserIndexes");
    QStringList names;
    QStringList statements;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(fileName);
        db.open();
        QSqlQuery query(db);
        query.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='index' AND "
                                  "tbl_name='MetaData1' AND sql IS NOT NULL"));
        while (query.next()) {
            names << query.value(0).toString();
            statements << query.value(1).toString();
        }
        for (const QString &index : qAsConst(names))
            query.exec(QStringLiteral("DROP INDEX %1").arg(index));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);

    QElapsedTimer timer;
    timer.start();
    const QString error = CatalogueFixture::insertRecords(fileName, 1, count);
    if (!error.isEmpty()) {
        out << "insert failed: " << error << Qt::endl;
        return false;
    }
    out << "  inserted " << count << " records in " << timer.elapsed() / 1000.0 << " s" << Qt::endl;
    timer.restart();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(fileName);
        db.open();
        QSqlQuery query(db);
        query.exec(QStringLiteral("PRAGMA cache_size=-1000000"));
        for (const QString &statement : qAsConst(statements)) {
            if (!query.exec(statement))
                out << "index failed: " << query.lastError().text() << Qt::endl;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    out << "  made " << statements.size() << " indexes in " << timer.elapsed() / 1000.0 << " s" << Qt::endl;
    return true;
}

// Runs the event loop until the condition holds, checking it after every
// batch of events (not on a polling interval, which would blur the times).
bool waitFor(const std::function<bool()> &condition)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer wake; // lets the loop look at the deadline now and then
    wake.start(50);
    while (!condition()) {
        if (elapsed.elapsed() > Wait) {
            out << "  (timed out)" << Qt::endl;
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Memory of the process from /proc: the peak resident size, and the
// anonymous part now (the heap: records, pages, SQLite's page cache; the
// file mapped by SQLite is the rest).
QString memory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    QStringList parts;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM") || line.startsWith("RssAnon") || line.startsWith("RssFile"))
            parts << QString::fromLatin1(line.simplified());
    }
    return parts.join(QStringLiteral(", "));
}

// Counts the viewport's paints.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Whether every row on screen shows its record.
bool screenLoaded(MetaDataView &view)
{
    const int top = qMax(0, view.rowAt(0));
    int bottom = view.rowAt(view.viewport()->height() - 1);
    if (bottom < 0)
        bottom = view.model()->rowCount() - 1;
    for (int row = top; row <= bottom; ++row) {
        if (view.model()->index(row, 0).data(MetaDataModel::MetaDataObjectRole).value<MetaData>().isNull())
            return false;
    }
    return true;
}

// Milliseconds until the condition holds and the view has painted since.
double untilShown(MetaDataView &view, PaintCounter &counter, QElapsedTimer &timer,
                  const std::function<bool()> &condition)
{
    waitFor(condition);
    const int paints = counter.paints;
    view.viewport()->update();
    waitFor([&] { return counter.paints > paints; });
    return timer.nsecsElapsed() / 1e6;
}

QString ms(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" ms");
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Record browser speed on a large table"));
    parser.addHelpOption();
    const QCommandLineOption recordsOption(QStringLiteral("records"), QStringLiteral("Records to make."),
                                           QStringLiteral("N"), QStringLiteral("1000000"));
    const QCommandLineOption fileOption(QStringLiteral("file"),
                                        QStringLiteral("Catalogue file to reuse, or to make and keep."),
                                        QStringLiteral("PATH"));
    parser.addOptions({recordsOption, fileOption});
    parser.process(app);

    QTemporaryDir dir;
    const QString fileName = parser.isSet(fileOption) ? parser.value(fileOption)
                                                      : dir.filePath(QStringLiteral("KelvatroneDB.dat"));
    if (!QFileInfo::exists(fileName)) {
        out << "Making " << parser.value(recordsOption) << " records in " << fileName << Qt::endl;
        if (!makeCatalogue(fileName, parser.value(recordsOption).toInt()))
            return 1;
    }
    const long peakBefore = peakKilobytes();
    out << "before the store opened: " << memory() << Qt::endl;

    CatalogueFixture::Store store(fileName);
    if (!store.opened) {
        out << "cannot open " << fileName << Qt::endl;
        return 1;
    }
    CatalogueFixture::StatementLog log(store.db);

    MetaDataView view;
    view.resize(1200, 800);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        out << "the view was not exposed" << Qt::endl;
    PaintCounter counter(view.viewport());
    view.sortByColumn(0, Qt::AscendingOrder);

    QElapsedTimer timer;
    QSignalSpy requeried(&view, &MetaDataView::requeried);
    timer.start();
    view.setDatabase(store.db, 1);
    const double firstShown = untilShown(view, counter, timer, [&] { return requeried.count() > 0 && screenLoaded(view); });
    const double firstCounted = untilShown(view, counter, timer, [&] { return view.actualRowsCount() >= 0; });
    const int rows = view.actualRowsCount();
    out << "Table MetaData1: " << rows << " records; view " << view.viewport()->height() / view.preferedRowHeight()
        << " rows high" << Qt::endl;
    out << "first query (setDatabase), first page shown: " << ms(firstShown) << ", count shown: " << ms(firstCounted)
        << Qt::endl;

    for (int pass = 0; pass < 3; ++pass) {
        requeried.clear();
        timer.start();
        view.requery();
        const double shown = untilShown(view, counter, timer, [&] { return requeried.count() > 0 && screenLoaded(view); });
        const double counted = untilShown(view, counter, timer, [&] { return view.actualRowsCount() == rows; });
        out << "requery " << pass + 1 << ": first page shown " << ms(shown) << ", count proven " << ms(counted)
            << Qt::endl;
    }

    struct Lookup
    {
        QString text;
        bool filePath;
    };
    const QList<Lookup> lookups{{"door", false}, {"door !metal", false}, {"take 17", false},
                                {"nothing matches this", false}, {"Doors/17", true}, {"", false}};
    for (const Lookup &lookup : lookups) {
        if (lookup.filePath != view.filePathLookupIsEnabled()) {
            // The switch requeries the previous lookup; let that end first.
            requeried.clear();
            view.setFilePathLookupEnabled(lookup.filePath);
            waitFor([&] { return requeried.count() > 0 && view.actualRowsCount() >= 0; });
        }
        requeried.clear();
        log.clear();
        timer.start();
        view.setLookup(lookup.text, true);
        const double shown = untilShown(view, counter, timer, [&] { return requeried.count() > 0 && screenLoaded(view); });
        const double counted = untilShown(view, counter, timer, [&] { return view.actualRowsCount() >= 0; });
        out << QStringLiteral("lookup \"%1\"%2: page shown %3, count %4 shown %5; %6 page reads, %7 counts")
                   .arg(lookup.text, lookup.filePath ? QStringLiteral(" (with paths)") : QString(), ms(shown))
                   .arg(view.actualRowsCount())
                   .arg(ms(counted))
                   .arg(log.pageReads().size())
                   .arg(log.countReads())
            << Qt::endl;
    }

    // A fast drag of the scroll bar from top to bottom.
    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(0);
    waitFor([&] { return screenLoaded(view); });
    log.clear();
    timer.start();
    for (int step = 1; step <= 100; ++step) {
        bar->setValue(int(qint64(bar->maximum()) * step / 100));
        QTest::qWait(16);
    }
    const double dragged = timer.nsecsElapsed() / 1e6;
    const double bottomShown = untilShown(view, counter, timer, [&] { return screenLoaded(view); });
    out << "fast drag to the bottom (100 steps, " << ms(dragged) << "): bottom shown " << ms(bottomShown - dragged)
        << " after the last step; " << log.pageReads().size() << " page reads, offsets";
    for (int offset : log.pageOffsets())
        out << " " << offset;
    out << Qt::endl;

    // Stops spread over the table, each waiting for its rows.
    bar->setValue(0);
    waitFor([&] { return screenLoaded(view); });
    log.clear();
    double slowest = 0;
    double total = 0;
    int slowestStop = 0;
    for (int stop = 1; stop <= 20; ++stop) {
        timer.start();
        bar->setValue(int(qint64(bar->maximum()) * stop / 20));
        const double shown = untilShown(view, counter, timer, [&] { return screenLoaded(view); });
        total += shown;
        if (shown > slowest) {
            slowest = shown;
            slowestStop = stop;
        }
    }
    out << "20 stops top to bottom: mean " << ms(total / 20) << " to the rows shown, slowest " << ms(slowest)
        << " (stop " << slowestStop << "); " << log.pageReads().size() << " page reads" << Qt::endl;

    // Page by page from the top, as with the Page Down key held.
    bar->setValue(0);
    waitFor([&] { return screenLoaded(view); });
    log.clear();
    timer.start();
    const int screens = 200;
    for (int screen = 0; screen < screens; ++screen) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QTest::qWait(30);
    }
    const double paged = untilShown(view, counter, timer, [&] { return screenLoaded(view); });
    out << screens << " page-downs at 30 ms: last screen shown " << ms(paged) << " after the first; "
        << log.pageReads().size() << " page reads" << Qt::endl;

    out << "peak memory: " << peakKilobytes() / 1024 << " MiB (" << peakBefore / 1024
        << " MiB before the store opened); " << memory() << Qt::endl;
    return 0;
}
