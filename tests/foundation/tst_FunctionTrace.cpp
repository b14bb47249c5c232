/*
 * Checks that a function trace logs one debug line when it starts and another, with the elapsed
 * time, when its last shared holder lets go. The tests read log output as data: init() empties a
 * shared list and installs a handler that appends to it, and cleanup() puts Qt's default handler
 * back.
 */
#include "foundation/FunctionTrace.h"

#include <QtTest>

namespace {
QList<QPair<QtMsgType, QString>> captured;

void capture(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    captured << qMakePair(type, message);
}
} // namespace

class tst_FunctionTrace : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        captured.clear();
        qInstallMessageHandler(capture);
    }

    void cleanup() { qInstallMessageHandler(nullptr); }

    void entryAndExitLines()
    {
        const QString name = QStringLiteral("Gr\u00f6\u00dfe::scan(int)");
        {
            QSharedPointer<FunctionTrace> trace = enterFunctionTrace(name);
            QCOMPARE(captured.size(), 1);
            QCOMPARE(captured.first().first, QtDebugMsg);
            QCOMPARE(captured.first().second, QStringLiteral("--> ") + name);
            QCOMPARE(trace->name, name);
            QVERIFY(trace->timer.isValid());

            QSharedPointer<FunctionTrace> copy = trace;
            trace.reset();
            QCOMPARE(captured.size(), 1); // a copy still holds it
        }
        QCOMPARE(captured.size(), 2);
        QCOMPARE(captured.last().first, QtDebugMsg);
        // The name is escaped because its parentheses would otherwise form a regex group and not
        // match the literal ones.
        const QRegularExpression exitLine(QStringLiteral("^<-- ") + QRegularExpression::escape(name)
                                          + QStringLiteral(" \\(elapsed: \\d+\\)$"));
        QVERIFY2(exitLine.match(captured.last().second).hasMatch(), qPrintable(captured.last().second));
    }

    void nameWithPlaceholders()
    {
        // The returned pointer is a temporary that dies with this statement, so both lines are
        // captured by the next one.
        enterFunctionTrace(QStringLiteral("%1 %2"));
        QCOMPARE(captured.size(), 2);
        QVERIFY2(captured.last().second.startsWith(QStringLiteral("<-- %1 %2 (elapsed: ")),
                 qPrintable(captured.last().second));
    }
};

QTEST_GUILESS_MAIN(tst_FunctionTrace)
#include "tst_FunctionTrace.moc"
