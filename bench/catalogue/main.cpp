// Catalogue read speed: the public Database calls of the record browser
// on a large table, beside the same statements run by the sqlite3
// command-line tool on the same file.
//
//   bench_catalogue [--records N] [--file PATH]
//
// Makes a catalogue of N synthetic records (default 1,000,000) in a
// temporary folder, or in PATH when given and kept there; an existing PATH
// is reused as it is. The records are put in by a direct bulk insert into
// the schema that Database installs (its indexes dropped during the insert
// and made again from their own statements), not through the record
// writer, which would take many minutes.
//
// Each call is timed from the call to the delivery of its reply, after
// one warm-up call; fast calls are repeated and averaged. The floor is the
// sqlite3 tool running the same statement texts, with the same bound
// values and the store's cache and memory-map settings, timed as the
// difference between a script that repeats the statement and one that
// runs it once.

#include "database/Database.h"
#include "database/MetaDataColumns.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <functional>
#include <random>

namespace {

QTextStream out(stdout);

// The column list the store's reads name.
const QString AllColumns = MetaDataColumns::all().join(QStringLiteral(", "));

// pick() takes the draw modulo the length of the list, so adding or removing an entry in any of
// these tables changes the whole generated catalogue, even with the same seed.
const char *const Libraries[] = {
    "Foley Essentials", "City Ambience",     "Weapons Vol 2",   "Nature Pack",       "Vehicles Complete",
    "Household Sounds", "Sci-Fi Interfaces", "Horror Textures", "Sports Arena",      "Industrial Machines",
    "Cartoon Effects",  "Crowd Reactions",   "Water and Rain",  "Animals of Europe", "Whoosh Toolkit",
};
const char *const Categories[] = {
    "Doors",    "Footsteps", "Impacts",  "Vehicles",   "Weather", "Animals", "Crowds",
    "Machines", "Interface", "Whooshes", "Water",      "Fire",    "Glass",   "Metal",
    "Wood",     "Paper",     "Electric", "Explosions", "Cloth",   "Kitchen",
};
// The keyword measures search for "door", which is one of these 30 nouns and appears in no library
// name, adjective or perspective. About one record in 30 matches, some 33,000 of a million. The
// category "Doors" adds no matches, because only library and description are searched.
const char *const Nouns[] = {
    "door",   "step",  "hit",     "car",   "wind",     "dog",    "cheer", "motor", "click", "swish",
    "splash", "flame", "shatter", "clang", "creak",    "rustle", "buzz",  "blast", "flap",  "plate",
    "gate",   "truck", "thunder", "bird",  "applause", "pump",   "beep",  "pass",  "drip",  "crackle",
};
const char *const Adjectives[] = {
    "heavy", "light", "distant", "close", "wet",  "dry",    "metallic", "wooden",      "soft",  "hard",
    "long",  "short", "slow",    "fast",  "deep", "bright", "muffled",  "reverberant", "small", "large",
};
const char *const Perspectives[] = {"close perspective", "medium perspective", "far perspective",
                                    "interior",          "exterior",           "stereo pass-by"};
// Each row is sample rate, bits per sample, channels. The insert binds them as 0, 2, 1, because
// its columns put the channels before the bits.
const int FileTypes[][3] = {{48000, 24, 2}, {96000, 24, 2}, {44100, 16, 2}, {48000, 24, 1}, {192000, 32, 6}};

// Taking the array by reference lets N be deduced, so a list can grow without a separate count.
// The result refers into the static table and stays valid after the call. For FileTypes, T is
// int[3] and the result decays to a pointer to the row.
template<typename T, size_t N>
const T &pick(const T (&items)[N], std::mt19937 &random)
{
    return items[random() % N];
}

// The word must not be empty, since the first character is replaced in place: "door" becomes
// "Door".
QString capitalised(const char *word)
{
    QString text = QString::fromLatin1(word);
    text[0] = text.at(0).toUpper();
    return text;
}

// Prints the statement that failed and returns false, so callers can chain calls with "ok = ok &&
// exec(...)" and the first failure skips the rest.
bool exec(QSqlQuery &query, const QString &statement)
{
    if (query.exec(statement))
        return true;
    out << "failed: " << statement << ": " << query.lastError().text() << Qt::endl;
    return false;
}

// Fills the MetaData1 table of an existing catalogue through a connection of its own. It saves the
// text of the indexes, drops them, inserts all rows in one transaction and runs the saved texts
// again. Once a step has cleared ok, the later ones are skipped and the result is false.
bool bulkInsert(const QString &fileName, int count)
{
    const QString name = QStringLiteral("BenchBulk");
    bool ok = true;
    {
        // The connection and its queries live in this block so that they are gone before
        // removeDatabase() below; Qt warns and breaks queries that still use a removed connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(fileName);
        if (!db.open()) {
            out << "cannot open " << fileName << Qt::endl;
            return false;
        }
        QSqlQuery query(db);
        QStringList names;
        QStringList statements;
        // Indexes that SQLite makes itself for UNIQUE or PRIMARY KEY constraints have a NULL sql;
        // they cannot be dropped, so they are left out.
        query.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='index' AND "
                                  "tbl_name='MetaData1' AND sql IS NOT NULL"));
        while (query.next()) {
            names << query.value(0).toString();
            statements << query.value(1).toString();
        }
        query.finish();
        // Without a journal there is no rollback, and an insert that breaks off can leave the file
        // unusable. main() comes here only for a file that did not exist when the program started.
        exec(query, QStringLiteral("PRAGMA journal_mode=OFF"));
        exec(query, QStringLiteral("PRAGMA synchronous=OFF"));
        // A negative cache size counts KiB, so this allows about 1 GB; a positive one would count
        // pages.
        exec(query, QStringLiteral("PRAGMA cache_size=-1000000"));
        for (const QString &index : names)
            ok = ok && exec(query, QStringLiteral("DROP INDEX %1").arg(index));

        // One transaction spans all rows; otherwise each INSERT would be a transaction of its own.
        ok = ok && exec(query, QStringLiteral("BEGIN"));
        QSqlQuery insert(db);
        insert.prepare(
            QStringLiteral("INSERT INTO MetaData1 (filePath, fileName, fileType, library, description, duration, "
                           "rating, sampleRate, channelsCount, bitsPerSample, originReference, artist, title, "
                           "album, comments, genre, year, bitrate, playlist, scanTimestamp) VALUES (?, ?, ?, ?, "
                           "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        // The fixed seed lets repeated runs of the program generate the same rows. Each value
        // depends on the draws before it, so adding, removing or moving a draw changes every row
        // that follows.
        std::mt19937 random(20240501);
        const qint64 firstScan = 1700000000000LL;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; ok && i < count; ++i) {
            const QString library = QString::fromLatin1(pick(Libraries, random));
            const QString category = QString::fromLatin1(pick(Categories, random));
            const char *noun = pick(Nouns, random);
            const char *adjective = pick(Adjectives, random);
            const int take = int(random() % 40) + 1;
            // Eight in ten are wav, and the rest are split evenly between aif and mp3. The second
            // draw is made only for the rest, so the number of draws differs from row to row.
            const QString suffix = random() % 10 < 8 ? QStringLiteral("wav")
                                                     : (random() % 2 ? QStringLiteral("aif") : QStringLiteral("mp3"));
            // Numbered like the files of a commercial library, so every path is unique.
            const QString fileName = QStringLiteral("%1_%2_%3_%4.%5")
                                         .arg(category.toUpper(), capitalised(noun), capitalised(adjective))
                                         .arg(i, 7, 10, QLatin1Char('0'))
                                         .arg(suffix);
            // Inside the loop, fileName is the record's name and hides the parameter that names
            // the catalogue. Record 12345 could give "/Volumes/SFX/Nature Pack/Doors/2
            // Door/DOORS_Door_Heavy_0012345.wav": the folder number is 12345 / 5000 = 2.
            const QString filePath = QStringLiteral("/Volumes/SFX/%1/%2/%3 %4/%5")
                                         .arg(library, category)
                                         .arg(i / 5000)
                                         .arg(capitalised(noun), fileName);
            const QString description =
                QStringLiteral("%1 %2, %3, %4, take %5")
                    .arg(capitalised(adjective), QString::fromLatin1(noun),
                         QString::fromLatin1(pick(Adjectives, random)), QString::fromLatin1(pick(Perspectives, random)))
                    .arg(take);
            // Points at a row of the static table; nothing is copied or owned.
            const int *format = pick(FileTypes, random);
            // Ranges from 0.2 to 60.199 in steps of a thousandth.
            const double duration = 0.2 + double(random() % 60000) / 1000.0;
            // The 20 values are bound by position and must keep the order of the column list
            // above. After exec() the next addBindValue() starts at the first placeholder again,
            // so one prepared statement serves every row.
            insert.addBindValue(filePath);
            insert.addBindValue(fileName);
            insert.addBindValue(suffix);
            insert.addBindValue(library);
            insert.addBindValue(description);
            insert.addBindValue(duration);
            // About one record in 20 gets a whole number from 0 to 100; the others get 1.0.
            insert.addBindValue(random() % 20 == 0 ? double(random() % 101) : 1.0);
            insert.addBindValue(format[0]);
            insert.addBindValue(format[2]);
            insert.addBindValue(format[1]);
            insert.addBindValue(QStringLiteral("USID%1").arg(i, 10, 10, QLatin1Char('0')));
            insert.addBindValue(QStringLiteral("Sound Team"));
            insert.addBindValue(QStringLiteral("%1 %2").arg(capitalised(noun)).arg(take));
            insert.addBindValue(library);
            insert.addBindValue(description);
            insert.addBindValue(category);
            insert.addBindValue(QStringLiteral("2021"));
            // The uncompressed rate, also for mp3 rows: 48000 * 24 * 2 = 2304000. The largest row
            // of FileTypes gives 36864000, which still fits an int.
            insert.addBindValue(QString::number(format[0] * format[1] * format[2]));
            insert.addBindValue(random() % 100 == 0 ? 1 : 0);
            // The stamp moves on by 86,400,000, the milliseconds of a day, every 100,000 records,
            // so a million records share ten different stamps. The sum needs 64 bits.
            insert.addBindValue(firstScan + qint64(i / 100000) * 86400000LL);
            ok = insert.exec();
            if (!ok)
                out << "insert failed: " << insert.lastError().text() << Qt::endl;
        }
        insert.finish();
        ok = ok && exec(query, QStringLiteral("COMMIT"));
        out << "  inserted " << count << " records in " << timer.elapsed() / 1000.0 << " s" << Qt::endl;
        timer.restart();
        // Building an index over the finished table sorts the keys once, instead of updating every
        // index for each inserted row.
        for (const QString &statement : statements)
            ok = ok && exec(query, statement);
        out << "  made " << statements.size() << " indexes in " << timer.elapsed() / 1000.0 << " s" << Qt::endl;
        db.close();
    }
    // Must stay outside the block above, after db and both queries have been destroyed.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// One row of the result table. The call and the statements have to do the same work, or the ratio
// printed for them means nothing. The statements carry no final semicolon, because timeTool() adds
// it.
struct Measure
{
    QString label;
    std::function<OperationReply *(Database *)> call;
    QStringList statements; // the floor: what the call runs, in order
    QStringList parameters; // ".parameter set" lines for the tool
};

// Milliseconds per call, and a short summary of the last reply.
double timeCall(Database *db, const Measure &measure, int repeats, QString *summary)
{
    QElapsedTimer timer;
    double total = 0;
    // Round -1 is the warm-up: it runs like the others but is left out of the total. With repeats
    // at 5, six calls are made and five are averaged.
    for (int i = -1; i < repeats; ++i) {
        timer.start();
        OperationReply *reply = measure.call(db);
        // Blocks until the reply is complete. The clock is read right after it, so unpacking the
        // results and deleting the reply are not timed.
        reply->waitForFinsihed();
        const double elapsed = timer.nsecsElapsed() / 1e6;
        if (i >= 0)
            total += elapsed;
        if (reply->hasError()) {
            *summary = QStringLiteral("error: ") + reply->errorString();
        } else {
            // The key tells which kind of call was made: pages deliver items, counts rowsCount,
            // and the row lookup row. Each round overwrites the summary, so the last one stays.
            const QVariantMap results = reply->results();
            if (results.contains("items"))
                *summary = QStringLiteral("%1 items").arg(results.value("items").value<MetaDataList>().size());
            else if (results.contains("rowsCount"))
                *summary = QStringLiteral("rowsCount %1").arg(results.value("rowsCount").toInt());
            else if (results.contains("row"))
                *summary = QStringLiteral("row %1").arg(results.value("row").toInt());
        }
        delete reply;
    }
    return total / repeats;
}

// Runs one sqlite3 process on the script and returns its whole life in milliseconds, start-up
// included; timeTool() cancels the start-up by subtraction. Whatever the tool writes to its error
// output is printed, but the time is still returned.
double runTool(const QString &fileName, const QString &script)
{
    QProcess tool;
    QElapsedTimer timer;
    timer.start();
    tool.start(QStringLiteral("sqlite3"), {fileName});
    tool.waitForStarted();
    tool.write(script.toUtf8());
    // The end of input is what makes sqlite3 exit. Without it the tool would wait for more, and
    // the wait below, which has no time limit, would not return.
    tool.closeWriteChannel();
    tool.waitForFinished(-1);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    const QByteArray errors = tool.readAllStandardError();
    if (!errors.isEmpty())
        out << "sqlite3: " << errors << Qt::endl;
    return elapsed;
}

// Milliseconds per run of the statements by the sqlite3 tool.
double timeTool(const QString &fileName, const Measure &measure, int repeats)
{
    // These settings open both scripts, so their cost cancels out. The positive cache size counts
    // pages, and the memory map is 1 GiB. Sending the output to /dev/null keeps the rows out of
    // the pipe to this process.
    QString head = QStringLiteral("PRAGMA cache_size=3000000;\nPRAGMA mmap_size=1073741824;\n"
                                  ".output /dev/null\n.parameter init\n");
    for (const QString &line : measure.parameters)
        head += QStringLiteral(".parameter set %1\n").arg(line);
    const QString once = measure.statements.join(QStringLiteral(";\n")) + QStringLiteral(";\n");
    // Both scripts contain this first run, so the cost of filling a cold cache falls out of the
    // difference as well.
    const QString warm = head + once;
    double best = -1;
    // The shortest of three differences: process start-up varies.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The second script runs the statements repeats + 1 times and the first once. For example,
        // 30 ms against 130 ms with 100 repeats gives 1 ms per run.
        const double base = runTool(fileName, warm);
        const double repeated = runTool(fileName, warm + once.repeated(repeats));
        const double perRun = (repeated - base) / repeats;
        // A negative best is either the initial -1 or a difference swallowed by start-up noise,
        // and the next attempt replaces it. If the last attempt is negative it is returned, and
        // main() prints n/a for the ratio.
        if (best < 0 || perRun < best)
            best = perRun;
    }
    return best;
}

// Makes an SQL string literal by doubling the quotes inside: O'Neil becomes 'O''Neil'. The copy is
// needed because replace() changes the string it is called on.
QString sqlText(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

} // namespace

// Makes the catalogue if needed, opens it through Database, then times each measure both ways and
// prints a line for it. Failures set result instead of returning, so that the worker thread is
// stopped and db deleted on every path once they exist.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Catalogue read speed beside the sqlite3 tool"));
    parser.addHelpOption();
    const QCommandLineOption recordsOption(QStringLiteral("records"), QStringLiteral("Records to make."),
                                           QStringLiteral("N"), QStringLiteral("1000000"));
    const QCommandLineOption fileOption(
        QStringLiteral("file"), QStringLiteral("Catalogue file to make and keep, or reuse."), QStringLiteral("PATH"));
    parser.addOptions({recordsOption, fileOption});
    parser.process(app);

    const int count = parser.value(recordsOption).toInt();
    // Deletes its folder when main() returns, and a catalogue made there with it. It is declared
    // before db, which is deleted by then.
    QTemporaryDir dir;
    const QString fileName =
        parser.isSet(fileOption) ? parser.value(fileOption) : dir.filePath(QStringLiteral("KelvatroneDB.dat"));
    // Has to be asked before db->open(), which creates the file.
    const bool reuse = QFileInfo::exists(fileName);

    QThread thread;
    Database *db = new Database(fileName);
    // An object can change threads only while it has no parent, so db is created without one and
    // deleted by hand at the end.
    db->moveToThread(&thread);
    thread.start();
    int result = 0;
    if (!reuse) {
        out << "Making " << count << " records in " << fileName << Qt::endl;
        // The store installs the schema; the records go in around it.
        if (!db->open()) {
            out << "cannot install: " << db->errorString() << Qt::endl;
            result = 1;
        } else {
            // Closes the store before bulkInsert() opens its own connection, which drops and
            // remakes the indexes; the open below then serves new and reused files alike.
            db->close();
            if (!bulkInsert(fileName, count))
                result = 1;
        }
    }
    if (result == 0 && !db->open()) {
        out << "cannot open: " << db->errorString() << Qt::endl;
        result = 1;
    }

    if (result == 0) {
        // Count the table itself: a reused file may hold any number.
        OperationReply *counted = db->getRowsCount(1, {});
        counted->waitForFinsihed();
        const int rows = counted->result(QStringLiteral("rowsCount")).toInt();
        delete counted;
        out << "Table MetaData1 holds " << rows << " records; file " << QFileInfo(fileName).size() / 1048576 << " MiB"
            << Qt::endl;

        // The record looked up sits in the middle of the file-name order.
        OperationReply *middle = db->pullMetaData(1, {{"sortField", "fileName"}, {"offset", rows / 2}, {"limit", 1}});
        middle->waitForFinsihed();
        // value(0) yields a default MetaData when the list is empty, so an empty table does not
        // index out of range.
        const MetaData target = middle->result(QStringLiteral("items")).value<MetaDataList>().value(0);
        delete middle;

        const QVariantMap keyword{{"lookup", "door"}, {"lookupFields", QStringList{"library", "description"}}};
        // Must match the lookup fields above, one LIKE for each. Both use the same parameter,
        // which is set to '%door%' for the tool.
        const QString keywordWhere =
            QStringLiteral("((library LIKE :lookup0 ESCAPE '\\') OR (description LIKE :lookup0 ESCAPE '\\'))");
        // The offset of the last full page: 999,950 for a million records, and 0 for a table of 50
        // or fewer. SQLite steps over every row before the offset, which makes this the costly end
        // of paging.
        const int lastPage = qMax(0, rows - 50);
        QVariantMap sortedKeyword = keyword;
        sortedKeyword.insert("sortField", "fileName");
        sortedKeyword.insert("limit", 50);
        QVariantMap keywordPage = keyword;
        keywordPage.insert("limit", 50);

        // The lambdas capture their filters by value, since they are called later and repeatedly
        // through std::function. Each entry pairs a call with the SQL that stands as its floor, so
        // a change to one side needs the same change on the other.
        const QList<Measure> measures = {
            {"row count, no filter",
             [](Database *d) { return d->getRowsCount(1, {}); },
             {"SELECT COUNT(*) FROM MetaData1"},
             {}},
            {"first page of 50",
             [](Database *d) {
                 return d->pullMetaData(1, {{"limit", 50}});
             },
             {QStringLiteral("SELECT %1 FROM MetaData1 ORDER BY id ASC LIMIT 50").arg(AllColumns)},
             {}},
            {QStringLiteral("page at offset %1 by fileName").arg(lastPage),
             [lastPage](Database *d) {
                 // The sort order 0 stands for ascending, as in the ASC of the statement beside
                 // it.
                 return d->pullMetaData(
                     1, {{"sortField", "fileName"}, {"sortOrder", 0}, {"offset", lastPage}, {"limit", 50}});
             },
             {QStringLiteral("SELECT %1 FROM MetaData1 ORDER BY fileName ASC, id ASC LIMIT 50 OFFSET %2")
                  .arg(AllColumns)
                  .arg(lastPage)},
             {}},
            {"keyword \"door\", first page",
             [keywordPage](Database *d) { return d->pullMetaData(1, keywordPage); },
             {QStringLiteral("SELECT %1 FROM MetaData1 WHERE %2 ORDER BY id ASC LIMIT 50")
                  .arg(AllColumns, keywordWhere)},
             {":lookup0 '%door%'"}},
            {"keyword \"door\", page by fileName",
             [sortedKeyword](Database *d) { return d->pullMetaData(1, sortedKeyword); },
             {QStringLiteral("SELECT %1 FROM MetaData1 WHERE %2 ORDER BY fileName ASC, id ASC LIMIT 50")
                  .arg(AllColumns, keywordWhere)},
             {":lookup0 '%door%'"}},
            {"keyword \"door\", row count",
             [keyword](Database *d) { return d->getRowsCount(1, keyword); },
             {QStringLiteral("SELECT COUNT(*) FROM MetaData1 WHERE %1").arg(keywordWhere)},
             {":lookup0 '%door%'"}},
            {"row lookup by fileName",
             [target](Database *d) {
                 // The floor here is two statements: one reads the record, the other counts the
                 // records ahead of it. Equal file names are ordered by id, so the count gives a
                 // single position, rows / 2 for the record chosen above.
                 return d->lookupMetaDataRow(1, int(target.id()), {{"sortField", "fileName"}});
             },
             {QStringLiteral("SELECT %1 FROM MetaData1 WHERE id=:id").arg(AllColumns),
              "SELECT COUNT(*) FROM MetaData1 WHERE ((fileName < :sortFieldTerminator) OR "
              "((fileName = :sortFieldTerminator) AND (id < :id)))"},
             {QStringLiteral(":id %1").arg(target.id()),
              QStringLiteral(":sortFieldTerminator \"%1\"").arg(sqlText(target.fileName()))}},
        };

        // A negative width aligns left, a positive one right. The widths must equal those of the
        // result lines below, or the columns drift apart.
        out << QStringLiteral("%1 %2 %3 %4  %5")
                   .arg("operation", -36)
                   .arg("Database ms", 12)
                   .arg("sqlite3 ms", 11)
                   .arg("ratio", 7)
                   .arg("result")
            << Qt::endl;
        for (const Measure &measure : measures) {
            QString summary;
            // A first short timing, used only to choose the number of repeats.
            const double probe = timeCall(db, measure, 1, &summary);
            // About a second of calls, at least five.
            const int repeats = qBound(5, int(1000 / qMax(probe, 0.001)), 5000);
            const double call = timeCall(db, measure, repeats, &summary);
            const double floor = timeTool(fileName, measure, repeats);
            // A ratio of 1 means that the call costs no more than the bare statements; 2 means
            // twice as much.
            out << QStringLiteral("%1 %2 %3 %4  %5")
                       .arg(measure.label, -36)
                       .arg(call, 12, 'f', 3)
                       .arg(floor, 11, 'f', 3)
                       .arg(floor > 0 ? QString::number(call / floor, 'f', 2) : QStringLiteral("n/a"), 7)
                       .arg(summary)
                << Qt::endl;
        }
        db->close();
    }

    // The thread must have finished before db, which belongs to it, is deleted from here, and
    // before the QThread object itself goes out of scope.
    thread.quit();
    thread.wait();
    delete db;
    return result;
}
