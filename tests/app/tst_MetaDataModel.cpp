/*
 * Drives a MetaDataModel against a real catalogue database and checks what a view would see:
 * headers, cell values, view parameters, page reads, drag payloads and model signals. One
 * generated catalogue is built for the whole run, and each test or data row opens its own copy
 * through a Store. The tests put the model in a Browser, which answers its visibility question,
 * then spin the event loop until requeried arrives, because pages and row counts come in later.
 * StatementLog shows which page reads reached the store, so a test can prove that nothing
 * superfluous was read.
 */
#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

#include "CatalogueFixture.h"
#include "app/MetaDataModel.h"
#include "database/MetaDataColumns.h"
#include "widgets/AdvancedItemDelegate.h"

using namespace CatalogueFixture;

namespace {

// Large enough that rows such as 3000 or 10000 lie far outside the first page of 50, and that the
// row count arrives noticeably after the first page. Expected counts below are derived from it,
// for instance Records / 5 = 4000.
const int Records = 20000;
// Upper limit in milliseconds for a single wait. The waits end as soon as their condition holds,
// so a high value costs time only when a test fails.
const int Wait = 30000;

// The model with a stand-in for the view's visibility answer: the rows in
// visibleRows are on screen.
struct Browser
{
    // The Database is borrowed, not owned. Browsers are locals of the test functions, so the model
    // is gone before cleanup() closes the store.
    explicit Browser(Database *db)
        : store(db)
    {
        // The slot writes its answer through the bool reference, which works because it is
        // connected directly and runs while the signal is being emitted.
        QObject::connect(&model, &MetaDataModel::rangeVisibilityCheck, &model,
                         [this](int top, int bottom, bool &visible) {
                             // Overlap test of two closed ranges: rows 50 to 99 count as visible
                             // when visibleRows is (60, 60), since 50 <= 60 and 99 >= 60. The pair
                             // (-1, -1) overlaps no range of real rows, which is how tests switch
                             // loading off. The flag is only ever raised here, never cleared.
                             if (top <= visibleRows.second && bottom >= visibleRows.first)
                                 visible = true;
                         });
    }

    // Returns false when requeried does not arrive within Wait. On success the first page is
    // answered, but the total may still be uncounted, so tests that need distant rows wait for
    // actualRowsCount() or rowCount() as well.
    bool open(int tableId = 1)
    {
        // QSignalSpy::wait() accepts only a signal received while it waits, so requeried has to
        // come from the event loop and not from inside setDatabase().
        QSignalSpy requeried(&model, &MetaDataModel::requeried);
        model.setDatabase(store, tableId);
        return requeried.wait(Wait);
    }

    // Gives a null MetaData while the row's page is missing, and also when the row is beyond
    // rowCount(), because index() is then invalid.
    MetaData record(int row) const
    {
        return model.index(row, 0).data(MetaDataModel::MetaDataObjectRole).value<MetaData>();
    }

    // Asks for the row's page and waits until it is there.
    bool load(int row)
    {
        // Has to be set before the first record() call, which makes the model ask whether the page
        // is visible. It stays at this single row afterwards, so tests that need another range set
        // visibleRows again.
        visibleRows = qMakePair(row, row);
        // The condition is polled with the event loop running in between, so the page can arrive.
        // Polling also covers a row that does not exist yet because the total is still being
        // counted.
        return QTest::qWaitFor([&] { return !record(row).isNull(); }, Wait);
    }

    Database *store;
    MetaDataModel model;
    QPair<int, int> visibleRows{0, 49};
};

} // namespace

class tst_MetaDataModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void header_data();
    void header();
    void itemFlagsAndTypes();
    void display_data();
    void display();
    void rolesWithoutRecord();
    void highlights_data();
    void highlights();
    void viewParameters();
    void settersRequeryOnlyOnChange_data();
    void settersRequeryOnlyOnChange();
    void sortByColumn_data();
    void sortByColumn();
    void noDatabaseNoRows();
    void dragPayload();
    void modelTesterThroughRequeriesShrinksAndSwitches();

private:
    // Declared before m_store, so the store is destroyed first and no longer uses a copy of the
    // catalogue when the catalogue goes.
    Catalogue m_catalogue;
    QScopedPointer<Store> m_store;
};

void tst_MetaDataModel::initTestCase()
{
    // Table 1 holds 20000 records and table 2 holds 37, so a switch between them changes the row
    // count drastically. Building them once is enough, as tests work on copies.
    QVERIFY2(m_catalogue.create({{1, Records}, {2, 37}}), qPrintable(m_catalogue.error()));
}

// Qt Test runs this before each data row too, not just once per function, so a row never sees
// database changes left by the one before.
void tst_MetaDataModel::init()
{
    const QString fileName = m_catalogue.copy();
    QVERIFY(!fileName.isEmpty());
    m_store.reset(new Store(fileName));
    QVERIFY(m_store->opened);
}

void tst_MetaDataModel::cleanup()
{
    m_store.reset();
}

void tst_MetaDataModel::header_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    // Orientation and role travel through the data table as plain int, and header() casts the
    // orientation back.
    const int horizontal = Qt::Horizontal;
    const QStringList titles{"File Path", "File Name", "Type", "Library", "Description", "Duration", "Rating"};
    const QStringList fields{MetaDataColumns::FilePath, MetaDataColumns::FileName,    MetaDataColumns::FileType,
                             MetaDataColumns::Library,  MetaDataColumns::Description, MetaDataColumns::Duration,
                             MetaDataColumns::Rating};
    for (int section = 0; section < 7; ++section) {
        const QByteArray name = titles.at(section).toUtf8();
        QTest::newRow(name + ", title") << section << horizontal << int(Qt::DisplayRole)
                                        << QVariant(titles.at(section));
        QTest::newRow(name + ", field") << section << horizontal << MetaDataModel::FieldNameRole
                                        << QVariant(fields.at(section));
        // Only section 4, Description, must not be hideable.
        QTest::newRow(name + ", hideable")
            << section << horizontal << MetaDataModel::HideableRole << QVariant(section != 4);
        QTest::newRow(name + ", alignment")
            << section << horizontal << int(Qt::TextAlignmentRole) << QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
        // An invalid QVariant as the expected value means that the model must give no answer for
        // that role.
        QTest::newRow(name + ", tool tip") << section << horizontal << int(Qt::ToolTipRole) << QVariant();
    }
    QTest::newRow("section 7") << 7 << horizontal << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("section -1") << -1 << horizontal << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("vertical") << 0 << int(Qt::Vertical) << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("vertical field") << 0 << int(Qt::Vertical) << MetaDataModel::FieldNameRole << QVariant();
}

void tst_MetaDataModel::header()
{
    QFETCH(int, section);
    QFETCH(int, orientation);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    // No database is set: header data must be available before one is opened.
    MetaDataModel model;
    const QVariant value = model.headerData(section, Qt::Orientation(orientation), role);
    // Validity is compared first, so that the remaining checks run only where an answer is
    // expected.
    QCOMPARE(value.isValid(), expected.isValid());
    if (expected.isValid()) {
        QCOMPARE(value, expected);
        // Comparing QVariants can convert between types, so equal values alone would let an int
        // pass for a bool. The type check closes that gap.
        QCOMPARE(value.userType(), expected.userType());
    }
}

void tst_MetaDataModel::itemFlagsAndTypes()
{
    MetaDataModel model;
    QCOMPARE(model.columnCount(), 7);
    QCOMPARE(model.mimeTypes(), QStringList{"text/uri-list"});
    const Qt::ItemFlags expected = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
    QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);
    Browser browser(m_store->db);
    QVERIFY(browser.open());
    // A cell has no children. Seven columns under the root and none under a valid index are what
    // makes this a flat table to Qt's views.
    QCOMPARE(browser.model.columnCount(browser.model.index(0, 0)), 0);
    for (int column = 0; column < 7; ++column)
        QCOMPARE(browser.model.flags(browser.model.index(0, column)), expected);
    // QAbstractItemModel uses this value for supportedDragActions() too unless that is overridden,
    // and item views remove the dragged rows after a move. Offering it would let a drag take rows
    // out of the list.
    QVERIFY(!(browser.model.supportedDropActions() & Qt::MoveAction));
}

void tst_MetaDataModel::display_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("display");
    QTest::addColumn<QVariant>("opacity");
    QTest::addColumn<QVariant>("marker");

    // Invalid variant, used where the role must return nothing at all, as opposed to an empty
    // string or zero.
    const QVariant none;
    // Rows are records in id order: sorted by file path, the table's order.
    QTest::newRow("file path") << 7 << 0 << QVariant(generatedFilePath(1, 7)) << none << none;
    QTest::newRow("file name") << 1234 << 1 << QVariant(generatedFileName(1234)) << none << none;
    QTest::newRow("type") << 2 << 2 << QVariant("wav") << none << none;
    QTest::newRow("library") << 1 << 3 << QVariant("Ambience") << none << none;
    // Row 3 has no library name: the cell shows a placeholder text and is drawn at half opacity.
    // The last row of this table checks that the same record's description is not faded.
    QTest::newRow("empty library, faded") << 3 << 3 << QVariant("Undefined") << QVariant(0.5) << none;
    QTest::newRow("description") << 2 << 4 << QVariant("metal door creak take 2") << none << none;
    QTest::newRow("duration under a second") << 0 << 5 << QVariant("00:01") << none << none;
    // 02:06 is 126 seconds, one more than the row number, and row 0 likewise shows 00:01 and not
    // 00:00.
    QTest::newRow("duration over two minutes") << 125 << 5 << QVariant("02:06") << none << none;
    QTest::newRow("rating 50, on the playlist") << 50 << 6 << QVariant("50.0") << none << QVariant(QChar(0x2735));
    QTest::newRow("rating 0, on the playlist") << 0 << 6 << QVariant("0.0") << none << QVariant(QChar(0x2735));
    QTest::newRow("rating 100") << 100 << 6 << QVariant("100.0") << none << QVariant(QChar(0x2735));
    // The marker depends on the exact playlist value, not on its being non-zero: this record has a
    // value and still gets no marker.
    QTest::newRow("playlist value 2, no marker") << 5 << 6 << QVariant("5.0") << none << none;
    QTest::newRow("not on the playlist") << 1 << 6 << QVariant("1.0") << none << none;
    QTest::newRow("marker only on rating") << 0 << 5 << QVariant("00:01") << none << none;
    QTest::newRow("opacity only on library") << 3 << 4 << QVariant("rain on roof take 3") << none << none;
}

void tst_MetaDataModel::display()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QVariant, display);
    QFETCH(QVariant, opacity);
    QFETCH(QVariant, marker);

    Browser browser(m_store->db);
    QVERIFY(browser.open());
    // Needed for rows such as 1234 that are outside the first page; without their record all the
    // roles below would be invalid.
    QVERIFY(browser.load(row));
    const QModelIndex index = browser.model.index(row, column);
    QCOMPARE(index.data(Qt::DisplayRole), display);
    QCOMPARE(index.data(AdvancedItemDelegate::OpacityRole), opacity);
    QCOMPARE(index.data(AdvancedItemDelegate::MarkerRole), marker);
    // The cell painter reads the marker as a string.
    QCOMPARE(index.data(AdvancedItemDelegate::MarkerRole).toString(), marker.toString());
    QVERIFY(!index.data(Qt::TextAlignmentRole).isValid());
    QVERIFY(!index.data(Qt::ToolTipRole).isValid());
    QVERIFY(!index.data(Qt::ForegroundRole).isValid());
    // Ties the row to its record: row n holds id n + 1, so row 1234 must be id 1235. A page placed
    // at the wrong offset would show here.
    QCOMPARE(browser.record(row).id(), qint64(row + 1));
}

void tst_MetaDataModel::rolesWithoutRecord()
{
    Browser browser(m_store->db);
    QVERIFY(browser.open());
    // Before the total is known, the model exposes just the rows of the full first page. The next
    // line waits for the count to raise this to all 20000.
    QCOMPARE(browser.model.rowCount(), 50);
    QTRY_COMPARE_WITH_TIMEOUT(browser.model.rowCount(), Records, Wait);
    // Row 3000 is far from the first page: not loaded, empty cells.
    browser.visibleRows = qMakePair(-1, -1);
    const QModelIndex index = browser.model.index(3000, 3);
    QVERIFY(!index.data(Qt::DisplayRole).isValid());
    // A missing record must not be mistaken for one with an empty library, which would give 0.5
    // here and "Undefined" as text.
    QVERIFY(!index.data(AdvancedItemDelegate::OpacityRole).isValid());
    QVERIFY(!browser.model.index(3000, 6).data(AdvancedItemDelegate::MarkerRole).isValid());
    const QVariant record = index.data(MetaDataModel::MetaDataObjectRole);
    // Unlike the other roles, this one always gives a variant of type MetaData, holding a null
    // object when there is no record. Callers can therefore take the value without testing the
    // variant.
    QCOMPARE(record.userType(), qMetaTypeId<MetaData>());
    QVERIFY(record.value<MetaData>().isNull());
    // Valid rows end at Records - 1, so this index is invalid and yields no data.
    QVERIFY(!browser.model.index(Records, 0).data(Qt::DisplayRole).isValid());
}

void tst_MetaDataModel::highlights_data()
{
    QTest::addColumn<bool>("filePathLookup");
    QTest::addColumn<QList<int>>("highlighted");
    QTest::newRow("library and description") << false << QList<int>{3, 4};
    QTest::newRow("with file path lookup") << true << QList<int>{0, 1, 3, 4};
}

void tst_MetaDataModel::highlights()
{
    QFETCH(bool, filePathLookup);
    QFETCH(QList<int>, highlighted);
    Browser browser(m_store->db);
    // The surplus blanks and the exclamation mark are deliberate: the words handed to the delegate
    // must be split and trimmed, with the mark kept, so "  door   !metal " becomes "door" and
    // "!metal".
    browser.model.setLookup(QStringLiteral("  drum   !kick "));
    browser.model.setFilePathLookupEnabled(filePathLookup);
    QVERIFY(browser.open());
    QCOMPARE(browser.model.rowCount(), 0); // nothing matches
    browser.model.setLookup(QStringLiteral("  door   !metal "));
    // The spy can be created after setLookup() because requeried is delivered through the event
    // loop, which does not run before wait().
    QSignalSpy requeried(&browser.model, &MetaDataModel::requeried);
    QVERIFY(requeried.wait(Wait));
    // The role needs no record: it never asks for a page. Row 3500's page
    // is not loaded; had the role asked for it, it would be read together
    // with the page of row 3000, which is asked for on purpose.
    QTRY_COMPARE_WITH_TIMEOUT(browser.model.actualRowsCount(), Records / 5, Wait);
    // Every row now counts as visible, so visibility cannot be what keeps row 3500's page from
    // being requested.
    browser.visibleRows = qMakePair(0, Records);
    StatementLog log(m_store->db);
    for (int column = 0; column < 7; ++column) {
        const QVariant words = browser.model.index(3500, column).data(AdvancedItemDelegate::HighlightsRole);
        if (highlighted.contains(column))
            QCOMPARE(words, QVariant(QStringList{"door", "!metal"}));
        else
            QVERIFY2(!words.isValid(), qPrintable(QString::number(column)));
    }
    QVERIFY(browser.load(3000));
    // Lets all queued store work finish before the log is read. A page wrongly requested for row
    // 3500 would add offset 3500 to the list.
    drainStore(m_store->db);
    QCOMPARE(log.pageOffsets(), QList<int>{3000});
}

void tst_MetaDataModel::viewParameters()
{
    MetaDataModel model;
    QVariantMap expected{{"lastScannedOnly", false},
                         {"playlistOnly", false},
                         {"lookup", QString()},
                         {"lookupFields", QStringList{"library", "description"}}};
    // Compares the whole map, so an extra key fails as well. The sort entries may appear only when
    // asked for with true.
    QCOMPARE(model.getViewParameters(false), expected);
    expected.insert("sortField", QStringLiteral("filePath"));
    expected.insert("sortOrder", 0);
    QCOMPARE(model.getViewParameters(true), expected);

    // With no database set, these setters still have to store their values; only the querying is
    // left out.
    model.setFilters(true, true);
    model.setLookup(QStringLiteral("rain !roof"));
    model.setFilePathLookupEnabled(true);
    model.sort(5, Qt::DescendingOrder);
    const QVariantMap parameters = model.getViewParameters(true);
    QCOMPARE(parameters.size(), 6);
    QCOMPARE(parameters.value("lastScannedOnly"), QVariant(true));
    QCOMPARE(parameters.value("playlistOnly"), QVariant(true));
    QCOMPARE(parameters.value("lookup"), QVariant("rain !roof"));
    QCOMPARE(parameters.value("lookupFields"), QVariant(QStringList{"library", "description", "filePath"}));
    QCOMPARE(parameters.value("sortField"), QVariant("duration"));
    // The order is stored as the number of the Qt::SortOrder value, 1 being descending.
    QCOMPARE(parameters.value("sortOrder"), QVariant(1));
    QCOMPARE(model.getViewParameters(false).size(), 4);
    QVERIFY(model.lastScannedAreShownOnly());
    QVERIFY(model.playlistIsShownOnly());
    QVERIFY(model.filePathLookupIsEnabled());
    QCOMPARE(model.lookup(), QStringLiteral("rain !roof"));
}

void tst_MetaDataModel::settersRequeryOnlyOnChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("requeries");
    QTest::newRow("same lookup") << "setLookup same" << 0;
    QTest::newRow("other lookup") << "setLookup other" << 1;
    QTest::newRow("lookup differing in case") << "setLookup case" << 1;
    QTest::newRow("same filters") << "setFilters same" << 0;
    QTest::newRow("both filters") << "setFilters both" << 1;
    QTest::newRow("same last-scanned filter") << "setShowLastScannedOnly same" << 0;
    QTest::newRow("last-scanned filter") << "setShowLastScannedOnly other" << 1;
    QTest::newRow("same playlist filter") << "setShowPlaylistOnly same" << 0;
    QTest::newRow("playlist filter") << "setShowPlaylistOnly other" << 1;
    QTest::newRow("same file-path switch") << "setFilePathLookupEnabled same" << 0;
    QTest::newRow("file-path switch") << "setFilePathLookupEnabled other" << 1;
    // The exception among the "same" rows: sort() queries again even when column and order are
    // unchanged, whereas the setters compare first.
    QTest::newRow("same sort") << "sort same" << 1;
    QTest::newRow("requery") << "requery" << 1;
}

void tst_MetaDataModel::settersRequeryOnlyOnChange()
{
    QFETCH(QString, change);
    QFETCH(int, requeries);
    Browser browser(m_store->db);
    MetaDataModel &model = browser.model;
    // Set before open(), so it becomes part of the first query and does not add a requery to the
    // count.
    model.setLookup(QStringLiteral("door"));
    QVERIFY(browser.open());
    // Settle: the count of the first query, then no request outstanding.
    QTRY_VERIFY_WITH_TIMEOUT(model.actualRowsCount() >= 0, Wait);
    // Installed only after the first query has settled, so the log starts empty and its size can
    // be compared with the expected number of requeries.
    StatementLog log(m_store->db);
    QVERIFY(log.isInstalled());
    QSignalSpy requeried(&model, &MetaDataModel::requeried);

    // The case name drives the call. The switches start out false, so passing !same repeats false
    // for a "same" case and passes true for the others.
    const bool same = change.endsWith(QLatin1String("same"));
    if (change.startsWith("setLookup"))
        model.setLookup(same                          ? QStringLiteral("door")
                            : change.endsWith("case") ? QStringLiteral("Door")
                                                      : QStringLiteral("wind"));
    else if (change.startsWith("setFilters"))
        model.setFilters(!same, !same);
    else if (change.startsWith("setShowLastScannedOnly"))
        model.setShowLastScannedOnly(!same);
    else if (change.startsWith("setShowPlaylistOnly"))
        model.setShowPlaylistOnly(!same);
    else if (change.startsWith("setFilePathLookupEnabled"))
        model.setFilePathLookupEnabled(!same);
    else if (change.startsWith("sort"))
        model.sort(0, Qt::AscendingOrder);
    else
        model.requery();

    if (requeries > 0)
        QVERIFY(requeried.wait(Wait));
    // Any request would have been made at once; a read still queued ahead
    // of this one would show here.
    drainStore(m_store->db);
    QCOMPARE(requeried.count(), requeries);
    // One page read per requery: a change must neither be answered from old pages nor read the
    // first page twice.
    QCOMPARE(log.pageReads().size(), requeries);
}

void tst_MetaDataModel::sortByColumn_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("sortField");
    QTest::addColumn<QString>("orderBy");
    // The id follows the sort field in the same direction. Many records can share a duration or
    // rating, and without a unique last key equal rows could change places between two page reads.
    QTest::newRow("duration descending") << 5 << 1 << "duration"
                                         << " ORDER BY duration DESC, id DESC";
    QTest::newRow("rating ascending") << 6 << 0 << "rating"
                                      << " ORDER BY rating ASC, id ASC";
    // Without a sort field the store reads in id order.
    QTest::newRow("column 7: no field") << 7 << 0 << ""
                                        << " ORDER BY id ASC";
    // The order is ignored when there is no field: descending is requested, yet the statement says
    // id ASC. The view parameters still report the 1 that was passed.
    QTest::newRow("column -1: no field") << -1 << 1 << ""
                                         << " ORDER BY id ASC";
}

void tst_MetaDataModel::sortByColumn()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QString, sortField);
    QFETCH(QString, orderBy);
    Browser browser(m_store->db);
    QVERIFY(browser.open());
    StatementLog log(m_store->db);
    QSignalSpy requeried(&browser.model, &MetaDataModel::requeried);
    browser.model.sort(column, Qt::SortOrder(order));
    QVERIFY(requeried.wait(Wait));
    QCOMPARE(browser.model.getViewParameters(true).value("sortField").toString(), sortField);
    QCOMPARE(browser.model.getViewParameters(true).value("sortOrder").toInt(), order);
    QCOMPARE(log.pageReads().size(), 1);
    const QString columns = MetaDataColumns::all().join(QLatin1String(", "));
    // The first page carries a LIMIT but no OFFSET, and the column list is that of
    // MetaDataColumns::all() in the same order.
    QCOMPARE(log.pageReads().first(), QStringLiteral("SELECT %1 FROM MetaData1%2 LIMIT 50").arg(columns, orderBy));
}

void tst_MetaDataModel::noDatabaseNoRows()
{
    MetaDataModel model;
    QSignalSpy started(&model, &MetaDataModel::processingStarted);
    model.requery();
    model.setLookup(QStringLiteral("door"));
    QCOMPARE(model.rowCount(), 0);
    // Without a database the count is a definite 0, not the -1 that stands for a count still
    // outstanding.
    QCOMPARE(model.actualRowsCount(), 0);
    QVERIFY(model.database() == nullptr);
    QCOMPARE(started.count(), 0);
    // The call returns a reply even when it cannot work, with the error already set. The caller
    // owns it, hence the scoped pointer.
    QScopedPointer<OperationReply> row(model.lookupMetaDataRow(1));
    QVERIFY(row->hasError());
}

void tst_MetaDataModel::dragPayload()
{
    Browser browser(m_store->db);
    QVERIFY(browser.open());
    QVERIFY(browser.load(60));
    // Loaded rows answer from the pages; row 5000 is read from the store.
    const QModelIndexList indexes{browser.model.index(0, 0), browser.model.index(0, 4), browser.model.index(60, 1),
                                  browser.model.index(5000, 2)};
    browser.visibleRows = qMakePair(-1, -1);
    QScopedPointer<QMimeData> mime(browser.model.mimeData(indexes));
    QVERIFY(mime);
    QVERIFY(mime->hasFormat("text/uri-list"));
    // This is the format of the base class's mimeData(), which must not be offered beside the file
    // URLs.
    QVERIFY(!mime->hasFormat("application/x-qabstractitemmodeldatalist"));
    QList<QUrl> urls = mime->urls();
    // Both lists are sorted because the order in which loaded and freshly read rows are joined is
    // not part of what is checked.
    std::sort(urls.begin(), urls.end());
    QList<QUrl> expected{QUrl::fromLocalFile(generatedFilePath(1, 0)), QUrl::fromLocalFile(generatedFilePath(1, 60)),
                         QUrl::fromLocalFile(generatedFilePath(1, 5000))};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(urls, expected);
    QCOMPARE(mime->data(MetaDataModel::DragSourceMimeType), browser.model.dragSourceToken());

    // All rows loaded: nothing is read.
    StatementLog log(m_store->db);
    QScopedPointer<QMimeData> loaded(browser.model.mimeData({browser.model.index(1, 0), browser.model.index(2, 0)}));
    QCOMPARE(loaded->urls(),
             (QList<QUrl>{QUrl::fromLocalFile(generatedFilePath(1, 1)), QUrl::fromLocalFile(generatedFilePath(1, 2))}));
    QCOMPARE(log.pageReads().size(), 0);
    // With nothing to drag, the result is a null pointer and not an empty QMimeData.
    QVERIFY(!browser.model.mimeData({}));
}

void tst_MetaDataModel::modelTesterThroughRequeriesShrinksAndSwitches()
{
    Browser browser(m_store->db);
    MetaDataModel &model = browser.model;
    // Checks the model's structure and signals during everything that follows and aborts the
    // program at the first inconsistency, so this test needs no assertions of its own for that.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QList<QPair<int, int>> ranges;
    connect(&model, &QAbstractItemModel::dataChanged, this,
            [&](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                QVERIFY(topLeft.isValid() && bottomRight.isValid());
                QVERIFY(topLeft.row() <= bottomRight.row());
                // Checked while the signal is being emitted: after a shrink from 20000 rows to 12,
                // a range that still names row 19999 would reach the view as an invalid area. A
                // QVERIFY in here leaves only the lambda, but the failure is recorded all the
                // same.
                QVERIFY(bottomRight.row() < model.rowCount());
                ranges << qMakePair(topLeft.row(), bottomRight.row());
            });
    QVERIFY(browser.open());
    QTRY_COMPARE_WITH_TIMEOUT(model.actualRowsCount(), Records, Wait);
    // Pages all over the table, then a query of 11 rows: the stale pages
    // lie beyond the new rows.
    for (int row : {100, 1000, 10000, Records - 1})
        QVERIFY(browser.load(row));
    browser.visibleRows = qMakePair(0, 49);
    QSignalSpy requeried(&model, &MetaDataModel::requeried);
    model.setLookup(QStringLiteral("take 1234"));
    QVERIFY(requeried.wait(Wait));
    QCOMPARE(model.rowCount(), Records); // the estimate stays until counted
    QCOMPARE(model.actualRowsCount(), -1);
    // Both words must hold: take 1234, take 11234 and take 12340 to 12349.
    QTRY_COMPARE_WITH_TIMEOUT(model.actualRowsCount(), 12, Wait);
    QCOMPARE(model.rowCount(), 12);
    // Matches keep the path order: row 0 is take 1234, row 1 is take 11234 with id 11235, and row
    // 11 is take 12349 with id 12350.
    QCOMPARE(browser.record(1).id(), qint64(11235));
    QCOMPARE(browser.record(11).id(), qint64(12350));

    // An empty query, then a table switch and back.
    model.setLookup(QStringLiteral("nothing matches this"));
    QVERIFY(requeried.wait(Wait));
    QTRY_COMPARE_WITH_TIMEOUT(model.actualRowsCount(), 0, Wait);
    model.setTableId(2);
    QCOMPARE(model.rowCount(), 0);
    model.setLookup(QString());
    QVERIFY(requeried.wait(Wait));
    // The lookup was cleared after the switch, so all 37 records of table 2 count. With the old
    // lookup still active the total would have stayed at 0.
    QTRY_COMPARE_WITH_TIMEOUT(model.actualRowsCount(), 37, Wait);
    QVERIFY(browser.load(36));
    model.setTableId(1);
    QTRY_COMPARE_WITH_TIMEOUT(model.actualRowsCount(), Records, Wait);
    QVERIFY(browser.load(Records - 1));
    model.setShowPlaylistOnly(true);
    QVERIFY(requeried.wait(Wait));
    QTRY_COMPARE_WITH_TIMEOUT(model.actualRowsCount(), Records / 10, Wait);
    // The filter leaves 2000 rows, and loading the last one, 1999, shows that paging works up to
    // the new end.
    QVERIFY(browser.load(Records / 10 - 1));
    for (const QPair<int, int> &range : qAsConst(ranges))
        QVERIFY(range.first <= range.second);
}

// Supplies main() with the application object whose event loop the waits need. The class is
// declared in a .cpp, so its moc output has to be included below.
QTEST_MAIN(tst_MetaDataModel)
#include "tst_MetaDataModel.moc"
