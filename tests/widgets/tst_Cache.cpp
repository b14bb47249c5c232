/*
 * Exercises Cache as a bounded map that gives up its least recently used entry first. A table of
 * short operation strings drives one test, which replays each row on a new cache, compares results
 * along the way and finally reads the recency order by shrinking the cache to nothing. Two further
 * tests use other key and value types: one inserts past the default capacity, the other follows
 * shared pointers through eviction, clearing and destruction by means of weak pointers.
 */
#include "widgets/Cache.h"

#include <QtTest>

// Each row runs a sequence of operations on a Cache<QString, int> and then
// checks the count and the recency order (most recent first). Operations:
//   "i k v"  insert(k, v)
//   "g k v"  value(k, -1) must return v (-1 for a miss)
//   "h k b"  contains(k) must return b (0 or 1)
//   "r k"    remove(k)
//   "n N"    setCapacity(N)
//   "x"      clear()
class tst_Cache : public QObject
{
    Q_OBJECT

private:
    // Reads the recency order without an accessor for it: lowering the capacity
    // one step at a time evicts the least recent entry each time.
    static QStringList drainRecencyOrder(Cache<QString, int> &cache)
    {
        QStringList leastRecentFirst;
        QStringList remaining = cache.keys();
        // With a, b and c inserted in that order, capacity 2 drops a, 1 drops b and 0 drops c. An
        // empty cache starts at -1 and skips the loop.
        for (int capacity = cache.count() - 1; capacity >= 0; --capacity) {
            cache.setCapacity(capacity);
            const QStringList now = cache.keys();
            for (const QString &key : remaining) {
                // The evicted key is found by comparing the key lists before and after the step,
                // so the order in which keys() returns them does not matter.
                if (!now.contains(key))
                    leastRecentFirst << key;
            }
            remaining = now;
        }
        std::reverse(leastRecentFirst.begin(), leastRecentFirst.end());
        return leastRecentFirst;
    }

private slots:
    void sequences_data()
    {
        QTest::addColumn<QStringList>("operations");
        QTest::addColumn<QStringList>("order");

        QTest::newRow("insert order") << QStringList{"i a 1", "i b 2", "i c 3"} << QStringList{"c", "b", "a"};
        // Reading a leaves b as the least recent entry, so inserting d evicts b. The later hits on
        // a, c and d then give d, c, a.
        QTest::newRow("hit moves to front, eviction takes least recent")
            << QStringList{"n 3", "i a 1", "i b 2", "i c 3", "g a 1", "i d 4", "h b 0", "g a 1", "g c 3", "g d 4"}
            << QStringList{"d", "c", "a"};
        QTest::newRow("miss returns default, order kept")
            << QStringList{"i a 1", "i b 2", "g zz -1", "h zz 0"} << QStringList{"b", "a"};
        QTest::newRow("contains does not reorder")
            << QStringList{"n 2", "i a 1", "i b 2", "h a 1", "i c 3", "h a 0", "h b 1"} << QStringList{"c", "b"};
        QTest::newRow("re-insert replaces value and moves to front")
            << QStringList{"i a 1", "i b 2", "i c 3", "i a 10", "g a 10"} << QStringList{"a", "c", "b"};
        QTest::newRow("re-insert keeps count at capacity")
            << QStringList{"n 2", "i a 1", "i b 2", "i a 3", "h b 1", "g b 2"} << QStringList{"b", "a"};
        QTest::newRow("capacity zero evicts the new entry")
            << QStringList{"n 0", "i a 1", "h a 0", "g a -1"} << QStringList{};
        // The hit on b lifts it above j. Without that hit the four survivors would be j, i, h and
        // g.
        QTest::newRow("capacity lowered from 10 to 4 keeps the 4 most recent")
            << QStringList{"n 10", "i a 1", "i b 2", "i c 3", "i d 4", "i e 5", "i f 6", "i g 7", "i h 8", "i i 9",
                           "i j 10", "g b 2", "n 4"}
            << QStringList{"b", "j", "i", "h"};
        QTest::newRow("same capacity changes nothing")
            << QStringList{"n 3", "i a 1", "i b 2", "i c 3", "n 3"} << QStringList{"c", "b", "a"};
        QTest::newRow("raising capacity keeps everything")
            << QStringList{"n 2", "i a 1", "i b 2", "n 5", "i c 3", "i d 4"} << QStringList{"d", "c", "b", "a"};
        // The ten inserts after the clear fill the capacity of 10 exactly, so all of them must
        // survive.
        QTest::newRow("clear keeps capacity")
            << QStringList{"n 10", "i a 1", "i b 2", "x", "h a 0", "i c 1", "i d 2", "i e 3", "i f 4", "i g 5",
                           "i h 6", "i i 7", "i j 8", "i k 9", "i l 10"}
            << QStringList{"l", "k", "j", "i", "h", "g", "f", "e", "d", "c"};
        // Before the removals the order is e, d, c, b, a, so e is the head, c the middle and a the
        // tail. Removing an unknown key must change nothing.
        QTest::newRow("remove head, middle and tail")
            << QStringList{"i a 1", "i b 2", "i c 3", "i d 4", "i e 5", "r e", "r c", "r a", "r missing", "h c 0"}
            << QStringList{"d", "b"};
        QTest::newRow("remove only entry then reuse")
            << QStringList{"i a 1", "r a", "i b 2", "g b 2"} << QStringList{"b"};
        // The hit on a makes the order a, c, b. The hit on b then takes the last entry away from
        // the end, so c must be the one that d evicts.
        QTest::newRow("hit on last entry relinks tail")
            << QStringList{"n 3", "i a 1", "i b 2", "i c 3", "g a 1", "g b 2", "i d 4"} << QStringList{"d", "b", "a"};
        QTest::newRow("hit on first entry is harmless")
            << QStringList{"i a 1", "i b 2", "g b 2", "g b 2"} << QStringList{"b", "a"};
    }

    void sequences()
    {
        QFETCH(QStringList, operations);
        QFETCH(QStringList, order);

        Cache<QString, int> cache;
        for (const QString &operation : operations) {
            const QStringList parts = operation.split(QLatin1Char(' '));
            const QString op = parts.at(0);
            if (op == QLatin1String("i")) {
                cache.insert(parts.at(1), parts.at(2).toInt());
            } else if (op == QLatin1String("g")) {
                // This read also counts as a use: a hit moves the key to the front and so affects
                // the final order.
                QCOMPARE(cache.value(parts.at(1), -1), parts.at(2).toInt());
            } else if (op == QLatin1String("h")) {
                QCOMPARE(cache.contains(parts.at(1)), parts.at(2) == QLatin1String("1"));
            } else if (op == QLatin1String("r")) {
                cache.remove(parts.at(1));
            } else if (op == QLatin1String("n")) {
                cache.setCapacity(parts.at(1).toInt());
            } else if (op == QLatin1String("x")) {
                cache.clear();
            } else {
                // A mistyped operation fails the row instead of being skipped unnoticed.
                QFAIL(qPrintable(QStringLiteral("unknown operation ") + operation));
            }
        }
        // The count has to be compared first, because draining the order empties the cache.
        QCOMPARE(cache.count(), order.size());
        QCOMPARE(drainRecencyOrder(cache), order);
    }

    void defaultCapacityIsHundred()
    {
        Cache<int, QString> cache;
        // Keys 0 to 149 go in and the last 100 stay, so 49 is the newest key lost and 50 the
        // oldest one kept.
        for (int i = 0; i < 150; ++i)
            cache.insert(i, QString::number(i));
        QCOMPARE(cache.count(), 100);
        QVERIFY(!cache.contains(49));
        QVERIFY(cache.contains(50));
        QCOMPARE(cache.value(149, QString()), QStringLiteral("149"));
    }

    void sharedValuesAreReleased()
    {
        // The cache owns copies of its values: a shared payload is released
        // when its entry is evicted, removed, cleared or the cache goes away.
        QSharedPointer<int> payload(new int(7));
        QWeakPointer<int> watch = payload;
        // Declared outside the block so that it can still be asked after the cache is destroyed.
        QWeakPointer<int> lastWatch;
        {
            Cache<int, QSharedPointer<int>> cache;
            cache.setCapacity(1);
            cache.insert(1, payload);
            // From here the cache holds the only strong reference, so the weak pointer shows
            // exactly when the cache lets go.
            payload.reset();
            QVERIFY(!watch.isNull());
            QCOMPARE(*cache.value(1, {}), 7);
            // With a capacity of 1, the second key pushes out the first and its payload with it.
            cache.insert(2, QSharedPointer<int>(new int(8)));
            QVERIFY(watch.isNull());

            QSharedPointer<int> other(new int(9));
            QWeakPointer<int> otherWatch = other;
            cache.insert(3, other);
            other.reset();
            cache.clear();
            QVERIFY(otherWatch.isNull());

            other.reset(new int(10));
            lastWatch = other;
            cache.insert(4, other);
            other.reset();
            QVERIFY(!lastWatch.isNull());
        }
        QVERIFY(lastWatch.isNull());
    }
};

QTEST_GUILESS_MAIN(tst_Cache)
#include "tst_Cache.moc"
