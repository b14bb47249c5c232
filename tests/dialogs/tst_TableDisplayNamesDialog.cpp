/*
 * Runs the dialog that edits the table names against a database opened on a fresh copy of a
 * template catalogue, and checks what it shows, what it stores and what is still there after
 * reopening. Store calls are queued, so the helpers note the number of change signals, make the
 * request and then wait for one more; noting it afterwards could miss the signal. Modal runs go
 * through execWith(), whose action does the user's part and must end by closing the dialog. Checks
 * on what the action saw follow once the run is over.
 */
#include "dialogs/TableDisplayNamesDialog.h"

#include "tests/database/DatabaseTestSupport.h"
#include "DialogFrameTestSupport.h"
#include "tests/widgets/WidgetTestSupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <functional>

using namespace DatabaseTest;

namespace {

// Table ids run from 1 to Tables, while the name lists are indexed from 0 to Tables - 1.
const int Tables = Database::TablesCount;

// Turns a sparse map of list indices into a list of full length, with empty strings in the gaps.
// fifteen({{2, "Music"}}) names table 3 and leaves the other entries empty.
QStringList fifteen(const QMap<int, QString> &names)
{
    QStringList list;
    for (int i = 0; i < Tables; ++i)
        list << names.value(i);
    return list;
}

} // namespace

class tst_TableDisplayNamesDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form();
    void namesStoredAndReadBack_data();
    void namesStoredAndReadBack();
    void typedNamesAreLimited_data();
    void typedNamesAreLimited();
    void sixteenthStoredEntryIsDropped();
    void resetShowsTheStoredNames();
    void cancelStoresNothing();
    void withoutDatabase();

private:
    QLineEdit *edit(TableDisplayNamesDialog &dialog, int tableId) const
    {
        // For table 3 this looks up "table3DisplayNameEdit".
        return dialog.findChild<QLineEdit *>(QStringLiteral("table%1DisplayNameEdit").arg(tableId));
    }
    QPushButton *button(TableDisplayNamesDialog &dialog, QDialogButtonBox::StandardButton which) const
    {
        return dialog.findChild<QDialogButtonBox *>("buttonBox")->button(which);
    }
    QStringList editTexts(TableDisplayNamesDialog &dialog) const
    {
        // Follows the table ids, so entry 0 belongs to table 1 and the result can be compared
        // directly with a list from fifteen().
        QStringList texts;
        for (int tableId = 1; tableId <= Tables; ++tableId)
            texts << edit(dialog, tableId)->text();
        return texts;
    }
    // Runs the dialog and, once it is up, does what a user does; -2 when it
    // was not the active modal widget.
    int execWith(TableDisplayNamesDialog &dialog, const std::function<void()> &action);
    // Succeeds only when the database has opened and has also announced its names.
    bool openStore();
    // Stores names as another part of the program would, and waits for
    // the reload that follows.
    bool storeNames(const QStringList &names);
    // Waits until every call queued into the store so far has run.
    bool settleStore();
    // Makes the database read its names from the file again instead of answering from memory.
    bool reopenStore();

    // Created once for the whole run; init() makes a copy of it for each data row.
    CatalogueTemplate m_catalogue;
    QString m_fileName;
    QScopedPointer<Threaded<>> m_store;
    // Counts the signals of the database inside m_store. It is declared after the store so that it
    // is also destroyed before it.
    QScopedPointer<SignalCounter> m_changed;
};

void tst_TableDisplayNamesDialog::initTestCase()
{
    setTestApplicationFont(12);
    QVERIFY(m_catalogue.create());
}

void tst_TableDisplayNamesDialog::init()
{
    m_fileName = m_catalogue.copy();
    QVERIFY(!m_fileName.isEmpty());
    m_store.reset(new Threaded<>(m_fileName));
    // The counter has to exist before the store is opened, because openStore() waits for the
    // signal that opening causes.
    m_changed.reset(new SignalCounter(m_store->db, &Database::tableDisplayNamesChanged));
    QVERIFY(openStore());
}

void tst_TableDisplayNamesDialog::cleanup()
{
    // The counter watches an object belonging to the store, so it goes first.
    m_changed.reset();
    m_store.reset();
}

bool tst_TableDisplayNamesDialog::openStore()
{
    const int before = m_changed->count;
    // A failed open() ends the expression at once, without waiting for a signal that would not
    // come.
    return (*m_store)->open() && m_changed->waitFor(before + 1);
}

bool tst_TableDisplayNamesDialog::settleStore()
{
    // The refresh lines up behind the calls already queued, so its signal shows that they have
    // run. With a count of 1 it waits for 2, which relies on no other change signal being pending.
    const int before = m_changed->count;
    (*m_store)->refreshTableDisplayNames();
    return m_changed->waitFor(before + 1);
}

bool tst_TableDisplayNamesDialog::storeNames(const QStringList &names)
{
    const int before = m_changed->count;
    (*m_store)->setTableDisplayNames(names);
    return m_changed->waitFor(before + 1);
}

bool tst_TableDisplayNamesDialog::reopenStore()
{
    (*m_store)->close();
    // Confirms the close before opening again; otherwise the names could still be the ones held in
    // memory.
    return !(*m_store)->isOpen() && openStore();
}

int tst_TableDisplayNamesDialog::execWith(TableDisplayNamesDialog &dialog, const std::function<void()> &action)
{
    // The result is kept in a variable because the wait must happen after the run but before the
    // caller destroys the dialog.
    const int result = execWithAction(dialog, action, WaitMilliseconds);
    waitForClearButtonFades(&dialog);
    return result;
}

void tst_TableDisplayNamesDialog::form()
{
    TableDisplayNamesDialog dialog(nullptr, m_store->db);
    QCOMPARE(dialog.database(), m_store->db);
    verifyDialogFrame(&dialog, "verticalLayout", "gridLayout", "horizontalLayout");
    // A failure in the helper does not end this function by itself.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Meta Data Table Names"));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QVERIFY(dialog.width() >= 500);
    for (int tableId = 1; tableId <= Tables; ++tableId) {
        QLineEdit *name = edit(dialog, tableId);
        QVERIFY(name);
        QCOMPARE(name->maxLength(), 32);
        QVERIFY(name->isClearButtonEnabled());
        QCOMPARE(name->placeholderText(), QStringLiteral("Table%1").arg(tableId));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("table%1Label").arg(tableId))->text(),
                 QStringLiteral("Table%1:").arg(tableId));
        // The placeholder is the name the table has when its edit is empty.
        QCOMPARE(name->placeholderText(), m_store->db->tableDisplayName(tableId));
        // The last table has no following name edit to compare with.
        if (tableId < Tables) {
            QWidget *next = name->nextInFocusChain();
            // The focus chain also holds widgets that Tab skips, such as labels, so step over
            // them. The chain is circular and the edit itself accepts Tab, so the loop ends.
            while (!(next->focusPolicy() & Qt::TabFocus))
                next = next->nextInFocusChain();
            QCOMPARE(next, edit(dialog, tableId + 1));
        }
    }
    QDialogButtonBox *box = dialog.findChild<QDialogButtonBox *>("buttonBox");
    QCOMPARE(box->standardButtons(), QDialogButtonBox::Save | QDialogButtonBox::Cancel | QDialogButtonBox::Reset);
}

void tst_TableDisplayNamesDialog::namesStoredAndReadBack_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("stored");

    QTest::newRow("first and third named")
        << fifteen({{0, "Effects"}, {2, "Music"}}) << fifteen({{0, "Effects"}, {2, "Music"}});
    // With no names at all, the database returns a list with one empty entry, not fifteen empty
    // ones. Later checks have to pad it.
    QTest::newRow("all empty: the empty list") << fifteen({}) << QStringList{QString()};
    QTest::newRow("blanks only: the empty list") << fifteen({{0, "   "}, {14, "\t"}}) << QStringList{QString()};
    QTest::newRow("trimmed at both ends, inner blanks kept")
        << fifteen({{1, "  Big  Booms "}}) << fifteen({{1, "Big  Booms"}});
    QTest::newRow("non-ASCII") << fifteen({{0, "Geräusche"}, {14, "音效 Ørsted"}})
                               << fifteen({{0, "Geräusche"}, {14, "音效 Ørsted"}});
    QTest::newRow("the last table alone") << fifteen({{14, "Last"}}) << fifteen({{14, "Last"}});
    // Set by the program, past the validator: the separator and line
    // breaks never reach the stored text.
    QTest::newRow("separator set around the validator")
        << fifteen({{0, "A;B"}, {1, "C"}}) << fifteen({{0, "A B"}, {1, "C"}});
    // A break or zero inside a name turns into a blank, while the break at the end disappears:
    // "E\r\n" is stored as "E". The zero is added as a QChar because a C string literal would end
    // there.
    QTest::newRow("line break and zero set around the validator")
        << fifteen({{0, QString("A\nB")}, {1, QString("C") + QChar(0) + "D"}, {2, "E\r\n"}})
        << fifteen({{0, "A B"}, {1, "C D"}, {2, "E"}});
}

void tst_TableDisplayNamesDialog::namesStoredAndReadBack()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, stored);
    Database &db = *m_store->db;

    QWidget parent;
    TableDisplayNamesDialog dialog(&parent, &db);
    // Taken before the run, since saving may send the signal while the dialog is still closing.
    const int before = m_changed->count;
    const int result = execWith(dialog, [&] {
        // setText() bypasses the validator, which is how the rows with separators and line breaks
        // get their text into the edits.
        for (int i = 0; i < Tables; ++i)
            edit(dialog, i + 1)->setText(typed.at(i));
        button(dialog, QDialogButtonBox::Save)->click();
    });
    QCOMPARE(result, 1);
    QVERIFY(m_changed->waitFor(before + 1));
    QCOMPARE(db.tableDisplayNames(), stored);

    // Shows that the names reached the file and not just the open database object.
    QVERIFY(reopenStore());
    QCOMPARE(db.tableDisplayNames(), stored);
    for (int tableId = 1; tableId <= Tables; ++tableId) {
        // value() gives an empty string past the end, so the list with one entry works for all
        // tables: table 15 is then expected to be called "Table15".
        const QString name = stored.value(tableId - 1);
        QCOMPARE(db.tableDisplayName(tableId), name.isEmpty() ? QStringLiteral("Table%1").arg(tableId) : name);
    }

    // The next run shows what was stored.
    QStringList shown;
    // The same dialog object runs a second time, so it has to load the names anew. An edit left
    // with "  Big  Booms " must now show "Big  Booms".
    QCOMPARE(execWith(dialog,
                      [&] {
                          shown = editTexts(dialog);
                          button(dialog, QDialogButtonBox::Cancel)->click();
                      }),
             0);
    // Brings the stored list to full length, because the dialog always has one edit per table.
    QStringList padded;
    for (int i = 0; i < Tables; ++i)
        padded << stored.value(i);
    QCOMPARE(shown, padded);
}

void tst_TableDisplayNamesDialog::typedNamesAreLimited_data()
{
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("shown");

    const QString forty = QString(40, QLatin1Char('n'));
    const QString thirtyTwo = QString(32, QLatin1Char('n'));
    // The length limit cuts the text instead of refusing it: 32 of the 40 characters stay, whether
    // they come one by one or all at once.
    QTest::newRow("typed, 40 characters") << false << forty << thirtyTwo;
    QTest::newRow("pasted, 40 characters") << true << forty << thirtyTwo;
    // When typing, the validator judges each key, so only the separator is lost and "AB" remains.
    // Inserted in one go, the whole text is judged and nothing remains.
    QTest::newRow("typed separator refused") << false << "A;B" << "AB";
    QTest::newRow("pasted text with a separator refused") << true << "A;B" << "";
    QTest::newRow("pasted line break refused") << true << "A\nB" << "";
    // Trimming belongs to saving. Doing it during editing would make it impossible to type a blank
    // between two words.
    QTest::newRow("typed blanks kept while editing") << false << " A " << " A ";
}

void tst_TableDisplayNamesDialog::typedNamesAreLimited()
{
    QFETCH(bool, pasted);
    QFETCH(QString, input);
    QFETCH(QString, shown);

    TableDisplayNamesDialog dialog(nullptr, m_store->db);
    QLineEdit *name = edit(dialog, 3);
    // insert() validates its result as a paste does, unlike setText(), which would let the
    // separator through.
    if (pasted)
        name->insert(input);
    else
        QTest::keyClicks(name, input);
    QCOMPARE(name->text(), shown);
    waitForClearButtonFades(&dialog);
}

void tst_TableDisplayNamesDialog::sixteenthStoredEntryIsDropped()
{
    Database &db = *m_store->db;
    QStringList sixteen = fifteen({{0, "One"}, {14, "Fifteen"}});
    sixteen << "Sixteen";
    // Goes to the database directly, since the dialog has no edit for a sixteenth name.
    QVERIFY(storeNames(sixteen));
    QCOMPARE(db.tableDisplayNames().size(), 16);

    TableDisplayNamesDialog dialog(nullptr, &db);
    QStringList shown;
    const int before = m_changed->count;
    QCOMPARE(execWith(dialog,
                      [&] {
                          // Nothing is edited, so saving the names as shown is what drops the
                          // extra entry.
                          shown = editTexts(dialog);
                          button(dialog, QDialogButtonBox::Save)->click();
                      }),
             1);
    QCOMPARE(shown, fifteen({{0, "One"}, {14, "Fifteen"}}));
    QVERIFY(m_changed->waitFor(before + 1));
    QCOMPARE(db.tableDisplayNames(), fifteen({{0, "One"}, {14, "Fifteen"}}));
}

void tst_TableDisplayNamesDialog::resetShowsTheStoredNames()
{
    Database &db = *m_store->db;
    QVERIFY(storeNames(fifteen({{0, "Stored"}})));

    TableDisplayNamesDialog dialog(nullptr, &db);
    QStringList afterReset;
    // Set inside the action and verified after the run: a failing QVERIFY in there would leave
    // only the lambda, with the dialog still open.
    bool firstFocused = false;
    QCOMPARE(execWith(dialog,
                      [&] {
                          // The focus widget means nothing until the window is active, so the wait
                          // comes first.
                          firstFocused = QTest::qWaitForWindowActive(&dialog)
                                         && QApplication::focusWidget() == edit(dialog, 1);
                          edit(dialog, 1)->setText("Edited");
                          edit(dialog, 9)->setText("Nine");
                          // Reset does not close the dialog, hence the Cancel below. It has to
                          // undo both edits: table 1 returns to "Stored" and table 9 to an empty
                          // text.
                          button(dialog, QDialogButtonBox::Reset)->click();
                          afterReset = editTexts(dialog);
                          button(dialog, QDialogButtonBox::Cancel)->click();
                      }),
             0);
    QVERIFY(firstFocused);
    QCOMPARE(afterReset, fifteen({{0, "Stored"}}));
}

void tst_TableDisplayNamesDialog::cancelStoresNothing()
{
    Database &db = *m_store->db;
    TableDisplayNamesDialog dialog(nullptr, &db);
    QCOMPARE(execWith(dialog,
                      [&] {
                          edit(dialog, 1)->setText("Never");
                          QTest::keyClick(&dialog, Qt::Key_Escape);
                      }),
             0);
    // Lets the queue run dry first, so that a write started by mistake would have arrived before
    // the checks.
    QVERIFY(settleStore());
    QCOMPARE(db.tableDisplayNames(), QStringList{QString()});
    Inspector inspector(m_fileName);
    // Queries the catalogue file itself: no settings row may exist, not even one holding an empty
    // list.
    QCOMPARE(inspector.column("SELECT COUNT(*) FROM Settings"), QVariantList{0});
}

void tst_TableDisplayNamesDialog::withoutDatabase()
{
    TableDisplayNamesDialog dialog;
    QCOMPARE(dialog.database(), static_cast<Database *>(nullptr));
    QStringList shown;
    QCOMPARE(execWith(dialog,
                      [&] {
                          shown = editTexts(dialog);
                          edit(dialog, 1)->setText("Nowhere");
                          // With no database bound there is nowhere to store the name, yet Save
                          // still closes the dialog with the accepted result.
                          button(dialog, QDialogButtonBox::Save)->click();
                      }),
             1);
    QCOMPARE(shown, fifteen({}));

    // Bound later, the next run reads that database.
    QVERIFY(storeNames(fifteen({{4, "Five"}})));
    // The dialog still holds "Nowhere" from the first run. The next run must replace it, leaving
    // only table 5 named.
    dialog.setDatabase(m_store->db);
    QCOMPARE(execWith(dialog,
                      [&] {
                          shown = editTexts(dialog);
                          button(dialog, QDialogButtonBox::Cancel)->click();
                      }),
             0);
    QCOMPARE(shown, fifteen({{4, "Five"}}));
}

QTEST_MAIN(tst_TableDisplayNamesDialog)
#include "tst_TableDisplayNamesDialog.moc"
