/*
 * Exercises the MetaData record through its getters, setters and conversions to and from
 * QVariantMap, QDataStream and QVariant, and across threads. Most tests start from one fully
 * filled map, build a record from it and read the getters back into a map with the same keys, so a
 * single comparison covers a whole record. Expectations for partly filled input start from what a
 * default-constructed record returns and replace just the affected keys. Functions ending in _data
 * supply the rows for the test of the same name; the setter rows carry the functions to call.
 */
#include <QBuffer>
#include <QDataStream>
#include <QtTest>

#include <functional>

#include "database/MetaData.h"

namespace {

// Above the 32-bit range, so that a narrowing anywhere shows.
const qint64 LargeId = 3000000000LL;
// 3000000000 is over the signed 32-bit maximum of 2147483647 but still fits an unsigned 32-bit
// number; this value fits neither, so it also exposes a cut to quint32.
const qint64 LargeTimestamp = 1700000000123LL;

// Gives each field a non-default value in the type its getter returns, so a field that is dropped
// or swapped with another shows up in the comparison. A new field needs an entry here, in
// readBack() and in the count of 22 in emptyMapRecord().
QVariantMap fullMap()
{
    QVariantMap map;
    map.insert("id", LargeId);
    // The ü is outside ASCII, so a lossy 8-bit conversion of the text would change it.
    map.insert("filePath", QString::fromUtf8("/Libraries/Wind/Gust ü 01.wav"));
    map.insert("fileName", QString::fromUtf8("Gust ü 01.wav"));
    map.insert("fileType", "wav");
    map.insert("error", "Unable to read");
    map.insert("library", "Wind");
    map.insert("description", "Strong gust through trees");
    // 12.5 and 73.25 are exact in binary, so they can be compared without a tolerance.
    map.insert("duration", 12.5);
    map.insert("rating", 73.25);
    map.insert("sampleRate", 96000);
    map.insert("channelsCount", 2);
    map.insert("bitsPerSample", 24);
    map.insert("originReference", "Publisher 12");
    map.insert("artist", "Artist");
    map.insert("title", "Title");
    map.insert("album", "Album");
    map.insert("comments", "Comments");
    map.insert("genre", "Genre");
    // Year and bitrate are texts in the record, although they look like numbers; mapValueTypes()
    // relies on this.
    map.insert("year", "1999");
    map.insert("bitrate", "320");
    map.insert("playlist", 1);
    map.insert("scanTimestamp", LargeTimestamp);
    return map;
}

// Every field through its getter, keyed like the map form.
QVariantMap readBack(const MetaData &m)
{
    QVariantMap map;
    map.insert("id", m.id());
    map.insert("filePath", m.filePath());
    map.insert("fileName", m.fileName());
    map.insert("fileType", m.fileType());
    map.insert("error", m.error());
    map.insert("library", m.library());
    map.insert("description", m.description());
    map.insert("duration", m.duration());
    map.insert("rating", m.rating());
    map.insert("sampleRate", m.sampleRate());
    map.insert("channelsCount", m.channelsCount());
    map.insert("bitsPerSample", m.bitsPerSample());
    map.insert("originReference", m.originReference());
    map.insert("artist", m.artist());
    map.insert("title", m.title());
    map.insert("album", m.album());
    map.insert("comments", m.comments());
    map.insert("genre", m.genre());
    map.insert("year", m.year());
    map.insert("bitrate", m.bitrate());
    map.insert("playlist", m.playlist());
    map.insert("scanTimestamp", m.scanTimestamp());
    return map;
}

// Goes through the getters because the map form of a null record is empty and would give no keys
// to compare.
QVariantMap defaultsMap()
{
    QVariantMap map = readBack(MetaData());
    return map;
}

// Writer and reader both keep QDataStream's default version, so the two helpers agree on the
// format.
QByteArray streamed(const MetaData &m)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << m;
    return bytes;
}

MetaData unstreamed(const QByteArray &bytes)
{
    QDataStream in(bytes);
    MetaData m;
    in >> m;
    return m;
}

using Setter = std::function<void(MetaData &)>;
using Getter = std::function<QVariant(const MetaData &)>;

} // namespace

// QTest::addColumn and QFETCH carry values through the meta-type system, so the function types
// must be declared to it, outside the unnamed namespace.
Q_DECLARE_METATYPE(Setter)
Q_DECLARE_METATYPE(Getter)

class tst_MetaData : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in this order, calling a _data slot to fill the table before
    // the test it belongs to.
    void nullRecord();
    void emptyMapRecord();
    void setters_data();
    void setters();
    void comparisonIsIdentity();
    void mapRoundTrip();
    void mapValueTypes();
    void mapConversion_data();
    void mapConversion();
    void streamRoundTrip();
    void streamFormIsMapForm();
    void variantConversion_data();
    void variantConversion();
    void variantStreamsThroughRegisteredOperators();
    void recordsCrossThreads();
};

// A null record still answers each getter, with empty text or zero, while its map form has no
// entries at all.
void tst_MetaData::nullRecord()
{
    const MetaData m;
    QVERIFY(m.isNull());
    QVERIFY(!m.hasError());
    QVERIFY(QVariantMap(m).isEmpty());
    const QVariantMap values = readBack(m);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.value().userType() == QMetaType::QString)
            QVERIFY2(it.value().toString().isEmpty(), qPrintable(it.key()));
        else
            QVERIFY2(it.value().toDouble() == 0, qPrintable(it.key()));
    }
}

// Being built from a map, even an empty one, makes a record non-null; its values equal those of a
// null record, so isNull() is what tells the two apart.
void tst_MetaData::emptyMapRecord()
{
    // Braces are needed: with parentheses this line would declare a function instead of a
    // variable.
    const MetaData m{QVariantMap()};
    QVERIFY(!m.isNull());
    QVERIFY(!m.hasError());
    QCOMPARE(readBack(m), defaultsMap());
    // Fields at their defaults are written too, so the map has its full 22 entries.
    QCOMPARE(QVariantMap(m).size(), 22);
}

// Each row name must be the map key of the field it sets, because setters() removes that key
// before comparing the rest.
void tst_MetaData::setters_data()
{
    QTest::addColumn<Setter>("setter");
    QTest::addColumn<Getter>("getter");
    QTest::addColumn<QVariant>("value");

    // The explicit Setter and Getter wrappers give the cell the column's type; a bare lambda would
    // be passed on as its own closure type.
    QTest::newRow("error") << Setter([](MetaData &m) { m.setError("Broken"); })
                           << Getter([](const MetaData &m) { return QVariant(m.error()); })
                           << QVariant("Broken");
    QTest::newRow("library") << Setter([](MetaData &m) { m.setLibrary("Rain"); })
                             << Getter([](const MetaData &m) { return QVariant(m.library()); })
                             << QVariant("Rain");
    QTest::newRow("description") << Setter([](MetaData &m) { m.setDescription("Drops"); })
                                 << Getter([](const MetaData &m) { return QVariant(m.description()); })
                                 << QVariant("Drops");
    QTest::newRow("rating") << Setter([](MetaData &m) { m.setRating(50.0); })
                            << Getter([](const MetaData &m) { return QVariant(m.rating()); })
                            << QVariant(50.0);
}

void tst_MetaData::setters()
{
    QFETCH(Setter, setter);
    QFETCH(Getter, getter);
    QFETCH(QVariant, value);

    // On a null record: a fresh payload with only that field set.
    MetaData fresh;
    // Writing to a null record has to create its payload first, which is why it is no longer null
    // afterwards.
    setter(fresh);
    QVERIFY(!fresh.isNull());
    QCOMPARE(getter(fresh), value);
    QVariantMap expected = defaultsMap();
    QVariantMap actual = readBack(fresh);
    // Taking the changed key out of both maps leaves the other 21 fields, which must still be at
    // their defaults.
    const QString changedKey = QTest::currentDataTag();
    expected.remove(changedKey);
    actual.remove(changedKey);
    QCOMPARE(actual, expected);

    // On a shared record: copy on write, the other copy keeps its value.
    const MetaData original(fullMap());
    // The copy shares its payload with the original, so the two compare equal until the setter
    // gives the copy its own. In the "error" row the copy then reads "Broken" and the original
    // still "Unable to read".
    MetaData copy = original;
    QVERIFY(copy == original);
    setter(copy);
    QVERIFY(copy != original);
    QCOMPARE(getter(copy), value);
    QCOMPARE(readBack(original), fullMap());
}

// Equality asks whether two records share a payload, not whether their fields match: a and b come
// from the same map and still differ, an assigned copy is equal, and two null records are equal.
void tst_MetaData::comparisonIsIdentity()
{
    const MetaData a(fullMap());
    const MetaData b(fullMap());
    QVERIFY(a != b);
    QVERIFY(!(a == b));

    MetaData c;
    c = a;
    QVERIFY(c == a);
    QVERIFY(MetaData() == MetaData());
    QVERIFY(MetaData() != a);
}

void tst_MetaData::mapRoundTrip()
{
    const MetaData m(fullMap());
    QCOMPARE(readBack(m), fullMap());
    // Uses the implicit conversion to QVariantMap; feeding the result to a new record closes the
    // circle.
    const QVariantMap form = m;
    QCOMPARE(form, fullMap());
    QCOMPARE(readBack(MetaData(form)), fullMap());
}

// Checks the stored types separately, because QVariant equality may convert between number types
// and let an int pass for a long long.
void tst_MetaData::mapValueTypes()
{
    const QVariantMap form = MetaData(fullMap());
    // QMap returns its keys sorted, so the order of insertion does not matter here.
    QCOMPARE(form.keys(), fullMap().keys());
    const QStringList longLongs = {"id", "scanTimestamp"};
    const QStringList doubles = {"duration", "rating"};
    const QStringList ints = {"sampleRate", "channelsCount", "bitsPerSample", "playlist"};
    for (auto it = form.cbegin(); it != form.cend(); ++it) {
        int expected = QMetaType::QString;
        if (longLongs.contains(it.key()))
            expected = QMetaType::LongLong;
        else if (doubles.contains(it.key()))
            expected = QMetaType::Double;
        else if (ints.contains(it.key()))
            expected = QMetaType::Int;
        QVERIFY2(it.value().userType() == expected, qPrintable(it.key()));
    }
}

void tst_MetaData::mapConversion_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<QVariantMap>("expected");

    // Each row expects a complete record: these defaults plus the keys the input manages to set.
    QVariantMap expected = defaultsMap();
    // Keys match exactly, including case, so "Library" and "ID" leave library and id untouched.
    QTest::newRow("unknown keys ignored")
        << QVariantMap{{"path", "/x.wav"}, {"Library", "Rain"}, {"ID", 5}} << expected;

    // The id text is beyond the int range, so it also shows that the text is parsed as a 64-bit
    // number.
    QVariantMap fromText = expected;
    fromText["id"] = LargeId;
    fromText["sampleRate"] = 44100;
    fromText["duration"] = 1.5;
    QTest::newRow("numbers from text")
        << QVariantMap{{"id", "3000000000"}, {"sampleRate", "44100"}, {"duration", "1.5"}}
        << fromText;

    QTest::newRow("inconvertible numbers give 0")
        << QVariantMap{{"id", "many"}, {"rating", "high"}, {"playlist", QVariantList{1, 2}}}
        << expected;

    QVariantMap fromNumbers = expected;
    fromNumbers["year"] = "1999";
    fromNumbers["bitrate"] = "320";
    QTest::newRow("texts from numbers")
        << QVariantMap{{"year", 1999}, {"bitrate", 320}} << fromNumbers;

    // A key holding an invalid variant acts like an absent key.
    QTest::newRow("null variants give defaults")
        << QVariantMap{{"filePath", QVariant()}, {"scanTimestamp", QVariant()}} << expected;
}

void tst_MetaData::mapConversion()
{
    QFETCH(QVariantMap, map);
    QFETCH(QVariantMap, expected);
    QCOMPARE(readBack(MetaData(map)), expected);
}

void tst_MetaData::streamRoundTrip()
{
    const MetaData back = unstreamed(streamed(MetaData(fullMap())));
    QCOMPARE(readBack(back), fullMap());

    // Nullness does not survive the stream: a null record comes back non-null with default values,
    // like one built from an empty map.
    const MetaData fromNull = unstreamed(streamed(MetaData()));
    QVERIFY(!fromNull.isNull());
    QCOMPARE(readBack(fromNull), defaultsMap());
}

// The bytes of a record equal those of its map form, so changing a key or a value type also
// changes the stream format.
void tst_MetaData::streamFormIsMapForm()
{
    const MetaData m(fullMap());
    QByteArray mapBytes;
    QDataStream out(&mapBytes, QIODevice::WriteOnly);
    out << QVariantMap(m);
    QCOMPARE(streamed(m), mapBytes);
}

// None of these variants holds a MetaData, so each must give a null record. That includes the map
// form: a QVariantMap converts directly, but not when wrapped in a QVariant.
void tst_MetaData::variantConversion_data()
{
    QTest::addColumn<QVariant>("variant");
    QTest::newRow("invalid") << QVariant();
    QTest::newRow("int") << QVariant(7);
    QTest::newRow("text") << QVariant("MetaData");
    QTest::newRow("map form") << QVariant(fullMap());
    QTest::newRow("list of records") << QVariant::fromValue(MetaDataList{MetaData(fullMap())});
}

void tst_MetaData::variantConversion()
{
    QFETCH(QVariant, variant);
    QVERIFY(MetaData(variant).isNull());

    const MetaData m(fullMap());
    // The variant is tagged with the MetaData type and keeps the shared payload, so the record
    // taken out equals m by identity.
    const QVariant v = m;
    QCOMPARE(v.userType(), qMetaTypeId<MetaData>());
    QCOMPARE(QString::fromLatin1(v.typeName()), QStringLiteral("MetaData"));
    QVERIFY(MetaData(v) == m);

    // A null record makes a valid variant of type MetaData, not an invalid QVariant.
    const QVariant fromNull = MetaData();
    QCOMPARE(fromNull.userType(), qMetaTypeId<MetaData>());
    QVERIFY(MetaData(fromNull).isNull());
}

// QVariant streams a custom type by its name followed by its value, which works only if stream
// operators are registered for that type; otherwise these checks fail.
void tst_MetaData::variantStreamsThroughRegisteredOperators()
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        const QVariant record = MetaData(fullMap());
        out << record;
        QCOMPARE(out.status(), QDataStream::Ok);
    }
    QDataStream in(bytes);
    QVariant back;
    in >> back;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(back.userType(), qMetaTypeId<MetaData>());
    QCOMPARE(readBack(MetaData(back)), fullMap());
}

// A list made in one thread is read and edited in another; the original
// copies keep their values.
void tst_MetaData::recordsCrossThreads()
{
    // Looking the types up by name succeeds only once they are registered, as queued connections
    // need for their arguments.
    QVERIFY(QMetaType::type("MetaData") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("MetaDataList") != QMetaType::UnknownType);

    MetaDataList list;
    for (int i = 0; i < 100; ++i)
        list << MetaData(fullMap());

    QThread worker;
    QObject receiver;
    receiver.moveToThread(&worker);
    worker.start();
    MetaDataList edited;
    // The blocking connection holds this thread until the lambda has run, so capturing edited by
    // reference is valid and the two threads do not touch it at once. It would deadlock if
    // receiver still lived in the calling thread.
    QMetaObject::invokeMethod(&receiver, [list, &edited] {
        MetaDataList copy = list;
        for (MetaData &m : copy)
            m.setLibrary("Edited");
        edited = copy;
    }, Qt::BlockingQueuedConnection);
    // The thread must have finished before receiver and worker are destroyed at the end of the
    // function.
    worker.quit();
    worker.wait();

    QCOMPARE(edited.size(), list.size());
    for (int i = 0; i < list.size(); ++i) {
        QCOMPARE(list.at(i).library(), QStringLiteral("Wind"));
        QCOMPARE(edited.at(i).library(), QStringLiteral("Edited"));
        QVERIFY(edited.at(i) != list.at(i));
    }
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_MetaData)
#include "tst_MetaData.moc"
