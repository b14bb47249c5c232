/*
 * Exercises rules that assign a library to a recording by matching its file name, from parsing the
 * rules text up to rewriting a whole database table. The first tests call the static Database
 * functions directly: text becomes a list of rules, and the first rule that matches a file name
 * gives the library. The later ones fill a copy of a catalogue through a separate Inspector
 * connection, run evaluateLibraries() on a store, and compare the outcome, the progress steps and
 * the table contents. They pin that a run is all or nothing: after a cancel, a refused update or a
 * failed commit the table reads as before, and the store can run again at once. A null library
 * means that no rule matched, while an empty one can be the result of a rule with a blank name.
 */
#include <QtTest>

#include "DatabaseTestSupport.h"
#include "StoreHooks.h"
#include "database/Database.h"

using namespace DatabaseTest;

namespace {

using Rules = Database::LibraryEvaluationRules;

// "name|pattern" per rule, in order.
QStringList describe(const Rules &rules)
{
    // The pattern is read back from the compiled expression, so an invalid one shows up here too.
    QStringList texts;
    for (const auto &rule : rules)
        texts << rule->name + QLatin1Char('|') + rule->regExp.pattern();
    return texts;
}

MetaData record(const QString &filePath, const QString &library = QString())
{
    // The file name is the part after the last slash: "/sfx/Wind.wav" gives "Wind.wav".
    QVariantMap fields{{"filePath", filePath}, {"fileName", filePath.section('/', -1)}};
    // A null library leaves the field out altogether; an empty string that is not null would still
    // be inserted.
    if (!library.isNull())
        fields.insert("library", library);
    return MetaData(fields);
}

const QString DefaultRulesPath = QStringLiteral(":/Resources/LibraryEvaluationRules.txt");

} // namespace

// Qt Test calls init() and cleanup() around each data row as well as each plain test, so every row
// starts on its own copy of the catalogue and may change it freely.
class tst_LibraryEvaluationRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void parsing_data();
    void parsing();
    void evaluation_data();
    void evaluation();
    void applyingToRecords();
    void defaultRules_data();
    void defaultRules();

    void reEvaluation();
    void pageSizes_data();
    void pageSizes();
    void emptyTable();
    void cancelRollsBack_data();
    void cancelRollsBack();
    void failures_data();
    void failures();
    void failedCommitIsRolledBack();

private:
    // Records 1 to count named "<prefix><n>.wav", libraries as given by SQL.
    void fill(int count, const QString &nameSql, const QString &librarySql = QStringLiteral("''"));
    QString libraries();
    // Everything but the library as well, to show nothing else moved.
    QString state() const { return tableText(m_fileName); }

    // Created once in initTestCase(); init() then only takes copies of it.
    CatalogueTemplate m_catalogue;
    QString m_fileName;
    // The store under test. An Inspector opens m_fileName separately, so it sees what the store
    // has committed, not what is still pending.
    QScopedPointer<Threaded<>> m_store;
};

void tst_LibraryEvaluationRules::initTestCase()
{
    QVERIFY(m_catalogue.create());
}

void tst_LibraryEvaluationRules::init()
{
    m_fileName = m_catalogue.copy();
    QVERIFY(!m_fileName.isEmpty());
    m_store.reset(new Threaded<>(m_fileName));
    QVERIFY((*m_store)->open());
}

void tst_LibraryEvaluationRules::cleanup()
{
    m_store.reset();
}

// Both SQL arguments are expressions, not values: nameSql may use i, librarySql may use i and
// name. The recursive part yields its first row before it tests the limit, so count must be at
// least 1. A name is computed once in "named", which keeps filePath and fileName in step. The
// two-argument arg() fills both places in one pass, so a percent sign followed by a digit inside
// nameSql is not taken for another place marker.
void tst_LibraryEvaluationRules::fill(int count, const QString &nameSql, const QString &librarySql)
{
    Inspector inspector(m_fileName);
    QVERIFY2(inspector.exec(QStringLiteral(
                 "INSERT INTO MetaData1 (filePath, fileName, fileType, library, description, duration, "
                 "sampleRate, channelsCount, bitsPerSample) "
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1), "
                 "named(i, name) AS (SELECT i, %2 FROM n) "
                 "SELECT '/Libraries/DOOR_/' || name, name, 'wav', %3, 'Effect ' || i, 1.0, 48000, 2, 24 "
                 "FROM named").arg(count).arg(nameSql, librarySql)),
             qPrintable(inspector.lastError()));
}

// "id:library" of every record, in id order.
QString tst_LibraryEvaluationRules::libraries()
{
    // toString() turns NULL into an empty text, so "4:" does not tell a NULL library from an empty
    // one.
    Inspector inspector(m_fileName);
    QStringList rows;
    for (const QVariantList &row : inspector.rows("SELECT id, library FROM MetaData1 ORDER BY id"))
        rows << row.at(0).toString() + ":" + row.at(1).toString();
    return rows.join(',');
}

// ---------------------------------------------------------------------------
// The rules text

void tst_LibraryEvaluationRules::parsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rules");

    QTest::newRow("empty text") << "" << QStringList();
    QTest::newRow("one rule") << "Doors: ^DOOR_" << QStringList{"Doors|^DOOR_"};
    // Only the outer blanks go, on both the name and the expression; the space inside "Door
    // Library" and the one before the bracket stay.
    QTest::newRow("trimmed at both ends") << "  Door Library \t:  \t^DOOR [0-9]+  "
                                          << QStringList{"Door Library|^DOOR [0-9]+"};
    QTest::newRow("LF") << "A: a\nB: b\n" << QStringList{"A|a", "B|b"};
    QTest::newRow("CR LF") << "A: a\r\nB: b\r\n" << QStringList{"A|a", "B|b"};
    QTest::newRow("CR alone") << "A: a\rB: b" << QStringList{"A|a", "B|b"};
    QTest::newRow("lines without a colon") << "Doors\n\n   \nDOOR_\nA: a" << QStringList{"A|a"};
    // A colon in the very first column makes no rule, whereas " : ^x" in the next row has its
    // colon at index 1 and gives a rule whose name trims to nothing. The position is thus judged
    // before trimming.
    QTest::newRow("leading colon") << ": ^x\n:\nA: a" << QStringList{"A|a"};
    QTest::newRow("blank name") << " : ^x" << QStringList{"|^x"};
    // The first colon splits the line, so a name cannot contain one but an expression can.
    QTest::newRow("second colon stays in the expression") << "Times: ^[0-9]+:[0-9]+"
                                                           << QStringList{"Times|^[0-9]+:[0-9]+"};
    QTest::newRow("empty expression") << "All:" << QStringList{"All|"};
    QTest::newRow("duplicates kept in order") << "B: x\nA: x\nB: y" << QStringList{"B|x", "A|x", "B|y"};
    // Parsing doesn't drop a broken expression; it is matching that passes over it, as the
    // evaluation rows show.
    QTest::newRow("invalid expression kept") << "Broken: (unclosed" << QStringList{"Broken|(unclosed"};
    QTest::newRow("no comment syntax") << "# Doors: ^DOOR" << QStringList{"# Doors|^DOOR"};
}

void tst_LibraryEvaluationRules::parsing()
{
    QFETCH(QString, text);
    QFETCH(QStringList, rules);

    const Rules parsed = Database::getLibraryEvaluationRules(text);
    QCOMPARE(describe(parsed), rules);
    for (const auto &rule : parsed) {
        // A blank name has to be empty but not null, because evaluateLibrary() answers null for
        // "no rule matched".
        QVERIFY(!rule->name.isNull());
        QCOMPARE(rule->regExp.caseSensitivity(), Qt::CaseSensitive);
        QCOMPARE(rule->regExp.patternSyntax(), QRegExp::RegExp);
    }
}

void tst_LibraryEvaluationRules::evaluation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("library"); // null: no rule matches

    // Default-constructed and therefore null, unlike the "" expected by the blank name row.
    const QString none;
    QTest::newRow("found anywhere") << "Doors: DOOR" << "Old DOOR 2.wav" << "Doors";
    QTest::newRow("^ pins the start") << "Doors: ^DOOR" << "Old DOOR 2.wav" << none;
    QTest::newRow("^ at the start") << "Doors: ^DOOR" << "DOOR 2.wav" << "Doors";
    // The name contains ".aif", but another "f" follows it, so the end anchor fails.
    QTest::newRow("$ pins the end") << "AIFF: \\.aif$" << "Rain.aiff" << none;
    QTest::newRow("case-sensitive") << "Doors: door" << "DOOR 2.wav" << none;
    QTest::newRow("case-sensitive, same case") << "Doors: door" << "door 2.wav" << "Doors";
    // "Door" covers 4 characters and the second expression 15, yet the earlier rule wins.
    QTest::newRow("order decides over the length of the match")
        << "Short: Door\nLong: Door_Slam_Heavy" << "Door_Slam_Heavy.wav" << "Short";
    QTest::newRow("same expression twice") << "A: ^x\nB: ^x" << "x.wav" << "A";
    QTest::newRow("first rule that matches") << "A: ^a\nB: ^b\nC: b" << "b.wav" << "B";
    // The blank at the end of the rule text is trimmed away and is not part of the expression.
    QTest::newRow("digit classes") << "CD Series: ^SFX[0-9]{2}-[0-9]{2} " << "SFX12-34 Door.wav" << "CD Series";
    QTest::newRow("digit classes, too few digits") << "CD Series: ^SFX[0-9]{2}-[0-9]{2} " << "SFX1-34 Door.wav"
                                                   << none;
    QTest::newRow("colon inside the expression") << "Takes: ^T:[0-9]" << "T:4.wav" << "Takes";
    QTest::newRow("invalid expression matches nothing") << "Broken: (unclosed" << "(unclosed.wav" << none;
    QTest::newRow("invalid expression skipped, the next applies")
        << "Broken: (unclosed\nLater: unclosed" << "(unclosed.wav" << "Later";
    // Two broken forms in a row: a range whose minimum 2 exceeds its maximum 1, and a repetition
    // with nothing before it. Both are passed over and the third rule applies.
    QTest::newRow("invalid repetition") << "Broken: a{2,1}\nBad: *x\nGood: x" << "aax.wav" << "Good";
    // An empty expression matches at position 0 of any name, so rules placed after it are never
    // reached.
    QTest::newRow("empty expression matches every name") << "First: \nOther: x" << "x.wav" << "First";
    QTest::newRow("blank name is the empty library") << " : ^x" << "x.wav" << "";
    QTest::newRow("CR LF rules") << "A: ^a\r\nB: ^b\r\n" << "b.wav" << "B";
    QTest::newRow("no rules") << "" << "x.wav" << none;
    QTest::newRow("lines that are no rules") << "x\n:x" << "x.wav" << none;
    // Read as a regular expression, the leading star has nothing to repeat, so the rule is invalid
    // and matches nothing.
    QTest::newRow("wildcards are no rule syntax") << "Waves: *.wav" << "x.wav" << none;
    QTest::newRow("non-ASCII names") << "Caf\u00e9: ^Caf\u00e9 " << "Caf\u00e9 ambience.wav" << "Caf\u00e9";
}

void tst_LibraryEvaluationRules::evaluation()
{
    QFETCH(QString, text);
    QFETCH(QString, fileName);
    QFETCH(QString, library);

    const Rules rules = Database::getLibraryEvaluationRules(text);
    const QString evaluated = Database::evaluateLibrary(fileName, rules);
    // QString compares null and empty as equal, so the comparison of the texts alone would not
    // tell "no match" from "matched a blank name".
    QCOMPARE(evaluated.isNull(), library.isNull());
    QCOMPARE(evaluated, library);
    // Matching again gives the same answer: nothing is left behind by the last match.
    QCOMPARE(Database::evaluateLibrary(fileName, rules), library);
}

void tst_LibraryEvaluationRules::applyingToRecords()
{
    // The second rule would match the folder of the first two records, so a match against the
    // whole path would show in the second one, which must stay null.
    const Rules rules = Database::getLibraryEvaluationRules("Doors: ^DOOR_\nLibraries: Libraries");
    const MetaData door = record("/Libraries/Rain/DOOR_Slam.wav");
    // Taken before the rules are applied, so that a change leaking through shared data would be
    // seen in it.
    const MetaData shared = door;
    MetaDataList items{door,
                       // Only the file name counts, never the folders.
                       record("/Libraries/DOOR_/Rain.wav"),
                       record("/sfx/Wind.wav", "Typed by hand"),
                       record("/sfx/DOOR_Creak.wav", "Typed by hand")};
    Database::applyLibraryEvaluationRules(items, rules);

    QCOMPARE(items.at(0).library(), QStringLiteral("Doors"));
    QVERIFY(items.at(1).library().isNull());
    // Without a match the record keeps its library here. evaluateLibraries() differs: on a table
    // it clears the library in that case.
    QCOMPARE(items.at(2).library(), QStringLiteral("Typed by hand"));
    // A match does replace a library that was already set.
    QCOMPARE(items.at(3).library(), QStringLiteral("Doors"));
    // The records are values: the copy outside the list is unchanged.
    QVERIFY(shared.library().isNull());
    QVERIFY(items.at(0) != shared);

    MetaDataList empty;
    Database::applyLibraryEvaluationRules(empty, rules);
    QVERIFY(empty.isEmpty());
}

void tst_LibraryEvaluationRules::defaultRules_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("library");

    QTest::newRow("ambience prefix") << "AMB012_Forest Morning Birds.wav" << "Ambience Library";
    QTest::newRow("doors prefix") << "DOOR_Wood_Creak_01.wav" << "Doors Library";
    QTest::newRow("CD catalogue number") << "SFX12-04 Door Slam Heavy.wav" << "Effects CD Series";
    QTest::newRow("catalogue number with track") << "GEN104_07 Crowd Cheer.aif" << "General Effects Collection";
    QTest::newRow("field recording number") << "Harbour Gulls_FR0042.wav" << "Field Recordings";
    QTest::newRow("prefix needs its separator") << "AMB12_Forest.wav" << QString();
    QTest::newRow("lower case is another name") << "door_wood_creak.wav" << QString();
    QTest::newRow("plain name") << "my recording.wav" << QString();
}

void tst_LibraryEvaluationRules::defaultRules()
{
    QFETCH(QString, fileName);
    QFETCH(QString, library);

    // Opened without the Text flag, so line ends reach the checks below unconverted.
    QFile file(DefaultRulesPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // The file must begin with the UTF-8 byte order mark. It is cut off before decoding, so that
    // neither the first rule's name nor the byte comparison below depends on how the decoder
    // treats it.
    QVERIFY(bytes.startsWith("\xef\xbb\xbf"));
    bytes.remove(0, 3);
    QVERIFY(!bytes.contains('\r'));
    QVERIFY(!bytes.contains('\0'));
    QVERIFY(bytes.endsWith('\n'));
    const QString text = QString::fromUtf8(bytes);
    // Invalid UTF-8 would be decoded to replacement characters and come back as other bytes, so an
    // equal round trip shows that the file is well formed.
    QCOMPARE(text.toUtf8(), bytes);

    // Every line is a rule, and every expression compiles.
    const Rules rules = Database::getLibraryEvaluationRules(text);
    // With no carriage returns and a final newline, the newline count is the line count. A blank
    // line or one without a colon would leave fewer rules than lines.
    QCOMPARE(rules.size(), text.count('\n'));
    for (const auto &rule : rules) {
        QVERIFY2(rule->regExp.isValid(), qPrintable(rule->regExp.pattern()));
        QVERIFY(!rule->name.isEmpty());
        // The parser accepts an empty expression, but in this list it would claim every name that
        // gets as far as it.
        QVERIFY(!rule->regExp.pattern().isEmpty());
    }
    QCOMPARE(Database::evaluateLibrary(fileName, rules), library);
    QCOMPARE(Database::evaluateLibrary(fileName, rules).isNull(), library.isNull());
}

// ---------------------------------------------------------------------------
// Re-evaluating a table

void tst_LibraryEvaluationRules::reEvaluation()
{
    // 1-3 get Doors, 4-6 keep what they have or lose it.
    Inspector inspector(m_fileName);
    // Each entry is a pair of SQL literals, file name and library, cut at the first comma and
    // blank below; a file name must therefore not contain that sequence. The ids follow the order
    // of the list.
    const QStringList rows{
        "'DOOR_1.wav', ''",               // changed
        "'DOOR_2.wav', 'Doors'",          // already so: not written, not counted
        "'DOOR_3.wav', 'doors'",          // differs in case: changed
        "'Rain.wav', 'Typed by hand'",    // no rule: cleared
        "'Wind.wav', ''",                 // no rule, nothing to clear
        "'Libraries.wav', 'Weather'",     // the folder would match; the name does
    };
    for (const QString &row : rows) {
        // The timestamp, rating and playlist get distinct values, so that an update which reset
        // them would show up in state().
        QVERIFY2(inspector.exec(QStringLiteral(
                     "INSERT INTO MetaData1 (filePath, fileName, library, fileType, description, duration, "
                     "sampleRate, channelsCount, bitsPerSample, scanTimestamp, rating, playlist) "
                     "SELECT '/Libraries/DOOR_/' || f, f, l, 'wav', 'Effect', 1.5, 44100, 1, 16, 777, 42.0, 1 "
                     "FROM (SELECT %1 AS f, %2 AS l)").arg(row.section(", ", 0, 0), row.section(", ", 1))),
                 qPrintable(inspector.lastError()));
    }
    const QString before = state();
    // "Folders" could only match a path. The sixth record therefore ends up with "Names" from the
    // third rule, which shows that the file name is what is matched.
    const QString rules = QStringLiteral("Doors: ^DOOR_\nFolders: ^/Libraries\nNames: ^Libraries");

    const Outcome outcome = run((*m_store)->evaluateLibraries(1, rules));
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, QString());
    // Counts the records whose library really changes: ids 1, 3, 4 and 6.
    QCOMPARE(outcome.results.value("replacementsCount").toInt(), 4);
    // toInt() would convert other types as well, so the stored type is checked separately.
    QCOMPARE(outcome.results.value("replacementsCount").userType(), int(QMetaType::Int));
    // The total is -1 until the rows are counted, then 0 of 6 is reported, then 6 of 6 after the
    // single page.
    QCOMPARE(outcome.progress, Progress({{0, -1}, {0, 6}, {6, 6}}));
    QCOMPARE(libraries(), QStringLiteral("1:Doors,2:Doors,3:Doors,4:,5:,6:Names"));

    // Nothing but the library moved.
    QString expected = before;
    // Each replacement spells out name, type and library together, so it touches one record and
    // leaves the rest of the text as it was.
    expected.replace("|DOOR_1.wav|wav||", "|DOOR_1.wav|wav|Doors|");
    expected.replace("|DOOR_3.wav|wav|doors|", "|DOOR_3.wav|wav|Doors|");
    expected.replace("|Rain.wav|wav|Typed by hand|", "|Rain.wav|wav||");
    expected.replace("|Libraries.wav|wav|Weather|", "|Libraries.wav|wav|Names|");
    QCOMPARE(state(), expected);

    // Again: nothing new.
    const Outcome again = run((*m_store)->evaluateLibraries(1, rules));
    QCOMPARE(again.error, QString());
    QCOMPARE(again.results.value("replacementsCount").toInt(), 0);
    QCOMPARE(state(), expected);

    // Without rules every library is cleared, and each cleared one counts.
    const Outcome cleared = run((*m_store)->evaluateLibraries(1, QString()));
    QCOMPARE(cleared.error, QString());
    // Ids 1, 2, 3 and 6 had a library to lose; 4 and 5 were already empty and don't count.
    QCOMPARE(cleared.results.value("replacementsCount").toInt(), 4);
    QCOMPARE(libraries(), QStringLiteral("1:,2:,3:,4:,5:,6:"));
}

void tst_LibraryEvaluationRules::pageSizes_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("pageSize");

    // The expected page is a tenth of the record count, held between 50 and 10000: 300 gives 30
    // and 499 gives 49, both raised to 50, 1000 gives 100, and 100010 is cut down to 10000.
    QTest::newRow("1 record") << 1 << 50;
    QTest::newRow("300 records, pages of 50") << 300 << 50;
    QTest::newRow("499 records, pages of 50") << 499 << 50;
    QTest::newRow("1000 records, pages of 100") << 1000 << 100;
    // A tenth would be 10001.
    QTest::newRow("100010 records, pages of 10000") << 100010 << 10000;
}

// The progress after each page shows the page size; every record is
// evaluated once, the odd ones change.
void tst_LibraryEvaluationRules::pageSizes()
{
    QFETCH(int, count);
    QFETCH(int, pageSize);

    fill(count, "CASE WHEN i % 2 = 1 THEN 'Odd_' ELSE 'Even_' END || i || '.wav'");
    // Gaps in the ids are walked over.
    {
        Inspector inspector(m_fileName);
        // Id 7 becomes 1000007, beyond the highest id in use, so the move causes no clash. Pages
        // taken as fixed ranges of ids would come out short, and the progress below would not fit.
        QVERIFY(inspector.exec("UPDATE MetaData1 SET id = id + 1000000 WHERE id % 7 = 0"));
    }
    const Outcome outcome = run((*m_store)->evaluateLibraries(1, "Odd: ^Odd_"));
    QCOMPARE(outcome.error, QString());
    // Numbering starts at 1, so an odd count has one more odd name than even ones: 499 records
    // give 250.
    QCOMPARE(outcome.results.value("replacementsCount").toInt(), (count + 1) / 2);

    QCOMPARE(outcome.progress, walkProgress(count, pageSize));

    Inspector inspector(m_fileName);
    QCOMPARE(inspector.column("SELECT count(*) FROM MetaData1 WHERE library = 'Odd'").value(0).toInt(),
             (count + 1) / 2);
    // The count above shows that enough records changed, this one that they are the right ones. In
    // LIKE the underscore stands for any single character, which still tells these names from
    // those beginning with "Even_".
    QCOMPARE(inspector.column("SELECT count(*) FROM MetaData1 WHERE library = 'Odd' AND fileName NOT LIKE 'Odd_%'")
                 .value(0).toInt(),
             0);
}

void tst_LibraryEvaluationRules::emptyTable()
{
    const Outcome outcome = run((*m_store)->evaluateLibraries(1, "Doors: ^DOOR_"));
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.finishedCount, 1);
    // Compared as a QVariant because toInt() would give 0 for a missing entry too.
    QCOMPARE(outcome.results.value("replacementsCount"), QVariant(0));
    // The count is still reported, but no page follows it.
    QCOMPARE(outcome.progress, Progress({{0, -1}, {0, 0}}));
}

void tst_LibraryEvaluationRules::cancelRollsBack_data()
{
    QTest::addColumn<int>("cancelAtId");
    QTest::addColumn<Progress>("progress");

    // 1000 records make pages of 100, and id 150 lies on the second. That page is still completed
    // and reported as 200, and no third one starts.
    QTest::newRow("on the second page") << 150 << Progress({{0, -1}, {0, 1000}, {100, 1000}, {200, 1000}});
    // Even with all 1000 records processed, a cancel before the commit discards the run.
    QTest::newRow("on the last record") << 999
                                        << Progress({{0, -1}, {0, 1000}, {100, 1000}, {200, 1000}, {300, 1000},
                                                     {400, 1000}, {500, 1000}, {600, 1000}, {700, 1000},
                                                     {800, 1000}, {900, 1000}, {1000, 1000}});
}

// The cancel lands while a page is being written: that page ends, the
// walk stops, and everything is rolled back.
void tst_LibraryEvaluationRules::cancelRollsBack()
{
    QFETCH(int, cancelAtId);
    QFETCH(Progress, progress);

    // Every record starts with another library than the rule gives, so each one is written and the
    // trigger is sure to meet its id.
    fill(1000, "'DOOR_' || i || '.wav'", "'Old'");
    const QString before = state();
    {
        // The block ends the trigger's lifetime before the second run, which updates the same id
        // again and must not be canceled.
        CancelTrigger trigger(m_store->db, "AFTER UPDATE ON MetaData1",
                              QStringLiteral("new.id = %1").arg(cancelAtId));
        QCOMPARE(trigger.error(), QString());
        const Outcome outcome =
            run(trigger.start([this] { return (*m_store)->evaluateLibraries(1, "Doors: ^DOOR_"); }));
        QVERIFY(outcome.ended);
        QCOMPARE(outcome.finishedCount, 1);
        QCOMPARE(outcome.error, QStringLiteral("Canceled"));
        // A canceled run reports no count, since none of its replacements last.
        QVERIFY(!outcome.results.contains("replacementsCount"));
        QCOMPARE(outcome.progress, progress);
    }
    QCOMPARE(state(), before);

    // No transaction stays open: the next one runs and commits.
    const Outcome next = run((*m_store)->evaluateLibraries(1, "Doors: ^DOOR_"));
    QCOMPARE(next.error, QString());
    QCOMPARE(next.results.value("replacementsCount").toInt(), 1000);
}

void tst_LibraryEvaluationRules::failures_data()
{
    QTest::addColumn<int>("tableId");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("error");
    QTest::addColumn<Progress>("progress");

    // The table name is built from the id. Counting the rows is the first step to fail, so the
    // progress never gets past the unknown total.
    QTest::newRow("no such table") << 0 << QString() << "Unable to get rows count: no such table: MetaData0"
                                   << Progress({{0, -1}});
    // 300 records make pages of 50, so id 120 is on the third page and the last progress is 100.
    // In SQLite, RAISE(ABORT) undoes only the failing statement and leaves the transaction open;
    // the two finished pages vanish only because the store rolls back.
    QTest::newRow("an update refused") << 1
                                       << "CREATE TRIGGER refuse BEFORE UPDATE OF library ON MetaData1 "
                                          "WHEN old.id = 120 BEGIN SELECT RAISE(ABORT, 'refused'); END"
                                       << "Unable to update MetaData: refused" << Progress({{0, -1}, {0, 300}, {50, 300},
                                                                                             {100, 300}});
}

void tst_LibraryEvaluationRules::failures()
{
    QFETCH(int, tableId);
    QFETCH(QString, trigger);
    QFETCH(QString, error);
    QFETCH(Progress, progress);

    fill(300, "'DOOR_' || i || '.wav'");
    if (!trigger.isEmpty()) {
        Inspector inspector(m_fileName);
        QVERIFY2(inspector.exec(trigger), qPrintable(inspector.lastError()));
    }
    const QString before = state();
    const Outcome outcome = run((*m_store)->evaluateLibraries(tableId, "Doors: ^DOOR_"));
    QCOMPARE(outcome.finishedCount, 1);
    // Only the beginning is compared, which leaves room for further text from the database driver.
    QVERIFY2(outcome.error.startsWith(error), qPrintable(outcome.error));
    QCOMPARE(outcome.progress, progress);
    QCOMPARE(state(), before);

    if (!trigger.isEmpty()) {
        Inspector inspector(m_fileName);
        // The trigger would refuse id 120 in the next run as well.
        QVERIFY(inspector.exec("DROP TRIGGER refuse"));
    }
    // Both rows go on with table 1, so the one that failed on a missing table also shows that the
    // store remains usable.
    const Outcome next = run((*m_store)->evaluateLibraries(1, "Doors: ^DOOR_"));
    QCOMPARE(next.error, QString());
    QCOMPARE(next.results.value("replacementsCount").toInt(), 300);
}

// A reader on another connection keeps the store from committing; the
// transaction must not stay open after that.
void tst_LibraryEvaluationRules::failedCommitIsRolledBack()
{
    fill(20, "'DOOR_' || i || '.wav'");
    const QString before = state();
    {
        Inspector reader(m_fileName);
        // In SQLite a plain BEGIN takes no lock yet. The SELECT that follows takes the read lock,
        // which is then held until COMMIT, so both statements are needed to block the store.
        QVERIFY(reader.exec("BEGIN"));
        QCOMPARE(reader.column("SELECT count(*) FROM MetaData1").value(0).toInt(), 20);
        const Outcome outcome = run((*m_store)->evaluateLibraries(1, "Doors: ^DOOR_"));
        QCOMPARE(outcome.finishedCount, 1);
        QVERIFY2(outcome.error.startsWith("Unable to commit replace transaction: "), qPrintable(outcome.error));
        // Ends the read lock; without this the second run could not commit either.
        QVERIFY(reader.exec("COMMIT"));
    }
    QCOMPARE(state(), before);

    // Another connection would not see an open transaction of the store, so the comparison above
    // cannot rule one out. This run can: SQLite refuses to begin a transaction inside another.
    const Outcome next = run((*m_store)->evaluateLibraries(1, "Doors: ^DOOR_"));
    QCOMPARE(next.error, QString());
    QCOMPARE(next.results.value("replacementsCount").toInt(), 20);
    (*m_store)->close();
    // Reopening makes sure that the 20 libraries are in the file and not just pending in the old
    // connection.
    QVERIFY((*m_store)->open());
    QCOMPARE(libraries().count(":Doors"), 20);
}

// Runs the tests with a QCoreApplication, so no display is needed. The generated moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_LibraryEvaluationRules)
#include "tst_LibraryEvaluationRules.moc"
