/*
 * Pins down how OperationReply behaves: a change to its state shows at once, while the matching
 * signal arrives later, through the event loop and in the order of the changes. Many tests attach
 * a Recorder, change the reply, check its state directly and then let QTRY_COMPARE spin the loop
 * until the recorded events match. Later tests make the changes on pool threads and check that
 * waitForFinsihed() delivers what is queued, and that the reply may be deleted once it returns.
 */
#include "foundation/OperationReply.h"

#include <QtConcurrent>
#include <QtTest>

#include <atomic>

// Records every notification of a reply as text, with the thread it came in.
class Recorder : public QObject
{
    Q_OBJECT

public:
    // The recorder is the context object of each connection, so the connections end with it. The
    // tests declare it after the reply, so it goes first.
    explicit Recorder(OperationReply *reply)
    {
        connect(reply, &OperationReply::progress, this,
                [this](int value, int total) { note(QStringLiteral("progress %1 %2").arg(value).arg(total)); });
        // The name warnings also belongs to a getter without parameters, so the signal has to be
        // picked by its signature. The values of one notification are joined, so a single signal
        // with b and c is recorded as "warnings b,c".
        connect(reply, QOverload<const QStringList &>::of(&OperationReply::warnings), this,
                [this](const QStringList &values) { note(QStringLiteral("warnings ") + values.join(QLatin1Char(','))); });
        connect(reply, &OperationReply::error, this,
                [this](const QString &value) { note(QStringLiteral("error ") + value); });
        connect(reply, &OperationReply::canceled, this, [this] { note(QStringLiteral("canceled")); });
        connect(reply, &OperationReply::finished, this, [this] { note(QStringLiteral("finished")); });
    }

    QStringList events;
    QSet<QThread *> threads;

private:
    void note(const QString &event)
    {
        events << event;
        threads << QThread::currentThread();
    }
};

// A starter that fails its reply before handing it out, as the database
// does when it is not open.
static OperationReply *startFailingOperation()
{
    auto *reply = new OperationReply;
    reply->setErrorString(QStringLiteral("Database is not opened"));
    return reply;
}

class tst_OperationReply : public QObject
{
    Q_OBJECT

public slots:
    // A slot, so that invokeMethod() can find it by name, and a public one because Qt Test takes
    // private slots as test functions.
    void takeReply(OperationReply *reply) { m_received = reply; }

private slots:
    void failedBeforeReturnStillNotifies()
    {
        QScopedPointer<OperationReply> reply(startFailingOperation());
        // The recorder connects after the reply has already failed. It still gets both events
        // because they are queued; signals emitted inside setErrorString() would have been lost.
        Recorder recorder(reply.data());
        QVERIFY(reply->isFinished());
        QVERIFY(recorder.events.isEmpty()); // nothing is emitted inside the call
        QTRY_COMPARE(recorder.events, QStringList({"error Database is not opened", "finished"}));
        QVERIFY(reply->hasError());
        QCOMPARE(reply->errorString(), QStringLiteral("Database is not opened"));
    }

    void warningsCarryOnlyNewValues()
    {
        OperationReply reply;
        Recorder recorder(&reply);
        reply.addWarning(QStringLiteral("a"));
        // An empty list posts nothing, so these four calls give only two notifications. Each
        // signal carries the values of its own call, while warnings() accumulates: "b,c" in the
        // second signal, but a, b and c in the getter.
        reply.addWarnings({});
        reply.addWarnings({QStringLiteral("b"), QStringLiteral("c")});
        reply.addWarnings(QStringList());
        reply.finish();
        QTRY_COMPARE(recorder.events, QStringList({"warnings a", "warnings b,c", "finished"}));
        QCOMPARE(reply.warnings(), QStringList({"a", "b", "c"}));
        QCOMPARE(reply.warningsCount(), 3);
        QVERIFY(reply.hasWarnings());
    }

    void noWarningsAtFirst()
    {
        OperationReply reply;
        QVERIFY(!reply.hasWarnings());
        QCOMPARE(reply.warningsCount(), 0);
        reply.addWarnings({});
        QVERIFY(!reply.hasWarnings());
    }

    void emptyErrorFinishesWithoutError()
    {
        OperationReply reply;
        Recorder recorder(&reply);
        // Even an empty error text ends the reply and sends error, recorded as "error " with
        // nothing after the blank. Only hasError() depends on the text, and it stays false.
        reply.setErrorString(QString());
        QVERIFY(reply.isFinished());
        QVERIFY(!reply.hasError());
        QTRY_COMPARE(recorder.events, QStringList({"error ", "finished"}));
    }

    void cancelRunningReplyDoesNotFinish()
    {
        OperationReply reply;
        Recorder recorder(&reply);
        // Cancelling a running reply is a request: it sets the flag and sends canceled, but leaves
        // the ending to whoever does the work.
        reply.cancel();
        QVERIFY(reply.isCanceled());
        QVERIFY(!reply.isFinished());
        QTRY_COMPARE(recorder.events, QStringList({"canceled"}));
        // Asked again after the event loop has run, since delivering canceled must not finish the
        // reply either.
        QVERIFY(!reply.isFinished());

        // The worker notices the flag and ends the reply itself.
        reply.setErrorString(QStringLiteral("Canceled"));
        QTRY_COMPARE(recorder.events, QStringList({"canceled", "error Canceled", "finished"}));
    }

    void cancelFinishedReplyOnlySetsFlag()
    {
        OperationReply reply;
        Recorder recorder(&reply);
        reply.finish();
        // A late cancel is still recorded and announced after finished, but it neither reopens the
        // reply nor turns it into a failed one.
        reply.cancel();
        QTRY_COMPARE(recorder.events, QStringList({"finished", "canceled"}));
        QVERIFY(reply.isCanceled());
        QVERIFY(reply.isFinished());
        QVERIFY(!reply.hasError());
    }

    void progressTotals()
    {
        OperationReply reply;
        Recorder recorder(&reply);
        QCOMPARE(reply.progressValue(), 0);
        QCOMPARE(reply.progressTotal(), 0);
        // A total of -1 is stored and passed on unchanged, and so stays distinct from the initial
        // 0.
        reply.setProgress(0, -1);
        QCOMPARE(reply.progressTotal(), -1);
        reply.setProgress(7, 10);
        QCOMPARE(reply.progressValue(), 7);
        QCOMPARE(reply.progressTotal(), 10);
        QTRY_COMPARE(recorder.events, QStringList({"progress 0 -1", "progress 7 10"}));
    }

    void resultsPostNothing()
    {
        OperationReply reply;
        Recorder recorder(&reply);
        // The second argument is the fallback for a key that has no result yet. Once 6 is stored
        // below, the same call gives 6 and ignores the 42.
        QCOMPARE(reply.result(QStringLiteral("rowsCount"), 42), QVariant(42));
        reply.setResult(QStringLiteral("rowsCount"), 5);
        reply.setResult(QStringLiteral("rowsCount"), 6);
        reply.setResult(QStringLiteral("items"), QStringList{"x"});
        QCOMPARE(reply.result(QStringLiteral("rowsCount"), 42), QVariant(6));
        // Three writes went to two keys, since the second rowsCount replaced the first.
        QCOMPARE(reply.results().size(), 2);
        // Gives a queued notification the chance to arrive; without this the empty list would
        // prove nothing.
        QCoreApplication::processEvents();
        QVERIFY(recorder.events.isEmpty());
    }

    void elapsedStopsAtFinish()
    {
        OperationReply reply;
        const qint64 start = reply.elapsed();
        // Shows that the clock is running first, so that the equality at the end can only come
        // from finish() having stopped it.
        QTRY_VERIFY(reply.elapsed() > start);
        reply.finish();
        const qint64 atFinish = reply.elapsed();
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY(clock.elapsed() > 5);
        QCOMPARE(reply.elapsed(), atFinish);
    }

    // A worker on another thread fills the reply; every notification must
    // reach the consumer in the reply's thread and in the order of the changes.
    void workerThreadNotifiesInReplyThreadInOrder()
    {
        OperationReply reply;
        Recorder recorder(&reply);
        QStringList expected;
        // The expected list has 206 entries: the opening progress, 200 steps, a warning after each
        // of steps 50, 100, 150 and 200, and finished. The result set by the worker adds none.
        expected << QStringLiteral("progress 0 -1");
        for (int i = 1; i <= 200; ++i) {
            expected << QStringLiteral("progress %1 200").arg(i);
            if (i % 50 == 0)
                expected << QStringLiteral("warnings w%1").arg(i);
        }
        expected << QStringLiteral("finished");

        QFuture<void> work = QtConcurrent::run([&reply] {
            reply.setProgress(0, -1);
            for (int i = 1; i <= 200; ++i) {
                reply.setProgress(i, 200);
                if (i % 50 == 0)
                    reply.addWarning(QStringLiteral("w%1").arg(i));
            }
            reply.setResult(QStringLiteral("done"), true);
            reply.finish();
        });
        reply.waitForFinsihed();
        // The worker uses the reply by reference, and the reply lives on this stack, so the worker
        // must have returned before the function does.
        work.waitForFinished();

        QCOMPARE(recorder.events, expected);
        QCOMPARE(recorder.threads, QSet<QThread *>{QThread::currentThread()});
        QCOMPARE(reply.result(QStringLiteral("done")), QVariant(true));
    }

    void waitReturnsAtOnceWhenAlreadyDelivered()
    {
        OperationReply reply;
        QSignalSpy finished(&reply, &OperationReply::finished);
        reply.finish();
        QTRY_COMPARE(finished.count(), 1);

        // A wait that ran an event loop would deliver this marker; the rescue
        // only ends a wait that would otherwise never return.
        bool eventLoopRan = false;
        QMetaObject::invokeMethod(this, [&eventLoopRan] { eventLoopRan = true; }, Qt::QueuedConnection);
        QTimer::singleShot(3000, &reply, &OperationReply::finish);
        reply.waitForFinsihed();
        QVERIFY(!eventLoopRan);
        QCOMPARE(finished.count(), 1);
        // Proves that the marker was really queued, and delivers it while the local variable it
        // writes to still exists.
        QTRY_VERIFY(eventLoopRan);
    }

    void waitRunsHandlersOfQueuedFinished()
    {
        OperationReply reply;
        bool handlerRan = false;
        reply.finish();
        QVERIFY(reply.isFinished());
        // Connected after finish(): the notification is still queued.
        connect(&reply, &OperationReply::finished, this, [&handlerRan] { handlerRan = true; });
        // The reply already counts as finished here, yet the wait must not return before the
        // queued signal has reached its handlers. Callers may thus rely on their handlers having
        // run.
        reply.waitForFinsihed();
        QVERIFY(handlerRan);
    }

    void waitForWorkerOnAnotherThread()
    {
        auto *reply = new OperationReply;
        QStringList seen;
        connect(reply, &OperationReply::finished, this, [&seen, reply] {
            seen << reply->errorString();
            // The handler runs while waitForFinsihed() is still on the stack, so a plain delete
            // here would destroy the reply underneath it.
            reply->deleteLater();
        });
        QFuture<void> work = QtConcurrent::run([reply] {
            // The pause makes it likely that the wait has begun before the reply fails.
            QThread::msleep(20);
            reply->setErrorString(QStringLiteral("Unknown database error"));
        });
        reply->waitForFinsihed();
        QCOMPARE(seen, QStringList{"Unknown database error"});
        work.waitForFinished();
        // No event loop is running at this point to carry out the deleteLater(), so the deletion
        // is flushed by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The owner deletes each reply the moment its wait returns, as the direct
    // waits of the application and the benchmarks do, while the worker that
    // ended it may still be inside finish(). A worker that still held the
    // reply's lock then would unlock a destroyed mutex.
    void deletedAsSoonAsTheWaitReturns_data()
    {
        QTest::addColumn<bool>("withError");
        QTest::newRow("finished") << false;
        QTest::newRow("failed") << true;
    }

    void deletedAsSoonAsTheWaitReturns()
    {
        QFETCH(bool, withError);
        s_lockedMutexWarnings = 0;
        const QtMessageHandler previous = qInstallMessageHandler(countLockedMutexWarnings);
        const int replies = 10000;
        // The overlap between the worker leaving finish() and the delete is a matter of timing,
        // hence the many rounds.
        for (int i = 0; i < replies; ++i) {
            auto *reply = new OperationReply;
            QThreadPool::globalInstance()->start([reply, withError] {
                reply->setProgress(1, 1);
                if (withError)
                    reply->setErrorString(QStringLiteral("Unknown database error"));
                else
                    reply->finish();
            });
            reply->waitForFinsihed();
            delete reply;
        }
        // Workers may still be on their way out after the last delete, so the counting handler
        // stays installed until the pool is idle.
        QThreadPool::globalInstance()->waitForDone();
        qInstallMessageHandler(previous);
        QCOMPARE(s_lockedMutexWarnings.load(), 0);
    }

    // Queued calls carry reply pointers by the registered type name.
    void replyPointerTravelsInQueuedCalls()
    {
        QVERIFY(QMetaType::type("OperationReply*") != QMetaType::UnknownType);
        OperationReply reply;
        m_received = nullptr;
        // A queued call has to copy its arguments, which needs the meta type registered under this
        // name. Without it invokeMethod() returns false.
        QVERIFY(QMetaObject::invokeMethod(this, "takeReply", Qt::QueuedConnection,
                                          Q_ARG(OperationReply *, &reply)));
        QTRY_COMPARE(m_received, &reply);
    }

private:
    // Static because Qt takes a plain function pointer as handler. Other messages are swallowed
    // while it is installed.
    static void countLockedMutexWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtWarningMsg && message.contains(QLatin1String("destroying locked mutex")))
            ++s_lockedMutexWarnings;
    }

    // Atomic because Qt calls the message handler in whichever thread logs.
    static std::atomic<int> s_lockedMutexWarnings;
    OperationReply *m_received = nullptr;
};

std::atomic<int> tst_OperationReply::s_lockedMutexWarnings{0};

QTEST_GUILESS_MAIN(tst_OperationReply)
#include "tst_OperationReply.moc"
