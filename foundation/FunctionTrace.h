#ifndef FUNCTIONTRACE_H
#define FUNCTIONTRACE_H

#include <QElapsedTimer>
#include <QSharedPointer>
#include <QString>

// One traced call: its name and the time since it was entered.
struct FunctionTrace
{
    QString name;
    QElapsedTimer timer;
};

// Logs "--> name" at debug level and returns the trace; releasing the last
// copy of the pointer logs "<-- name (elapsed: ms)". For debugging only:
//     const auto trace = enterFunctionTrace(QString::fromLatin1(Q_FUNC_INFO));
QSharedPointer<FunctionTrace> enterFunctionTrace(const QString &name);
// The deleter of the pointer above: logs the exit line and deletes the trace.
void exitFunctionTrace(FunctionTrace *trace);

#endif // FUNCTIONTRACE_H
