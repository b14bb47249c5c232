/*
 * Logs a call's entry and exit, with exitFunctionTrace() as the shared pointer's deleter.
 */
#include "foundation/FunctionTrace.h"

#include <QDebug>

QSharedPointer<FunctionTrace> enterFunctionTrace(const QString &name)
{
    qDebug() << "-->" << name.toLocal8Bit().constData();
    auto *trace = new FunctionTrace;
    trace->name = name;
    // Started after the entry line is written, so the time excludes that output.
    trace->timer.start();
    return QSharedPointer<FunctionTrace>(trace, exitFunctionTrace);
}

void exitFunctionTrace(FunctionTrace *trace)
{
    if (!trace)
        return;
    const QString text = QStringLiteral("%1 (elapsed: %2)").arg(trace->name, QString::number(trace->timer.elapsed()));
    qDebug() << "<--" << text.toLocal8Bit().constData();
    delete trace;
}
