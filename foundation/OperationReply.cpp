/*
 * Carries the state of an operation between the code doing the work and the code watching it.
 * Setters change the fields under m_lock and queue the matching signal through post(), so signals
 * are emitted later, from the event loop of the reply's thread. An operation ends through
 * finish(), directly or by way of setErrorString(), and the worker must not touch the reply after
 * that.
 */
#include "foundation/OperationReply.h"

#include <QEventLoop>
#include <QMutexLocker>

namespace {
const int operationReplyTypeId = qRegisterMetaType<OperationReply *>("OperationReply*");
}

OperationReply::OperationReply(QObject *parent)
    : QObject(parent)
{
    Q_UNUSED(operationReplyTypeId)
    m_elapsedTimer.start();
    // Connected first, so it runs before every consumer's handler.
    connect(this, &OperationReply::finished, this, [this] { m_finishedDelivered = true; });
}

QVariantMap OperationReply::results() const
{
    QMutexLocker locker(&m_lock);
    return m_results;
}

QVariant OperationReply::result(const QString &key, const QVariant &defaultValue)
{
    QMutexLocker locker(&m_lock);
    return m_results.value(key, defaultValue);
}

void OperationReply::setResult(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&m_lock);
    m_results.insert(key, value);
}

bool OperationReply::hasWarnings() const
{
    QMutexLocker locker(&m_lock);
    return !m_warnings.isEmpty();
}

int OperationReply::warningsCount() const
{
    QMutexLocker locker(&m_lock);
    return m_warnings.size();
}

QStringList OperationReply::warnings() const
{
    QMutexLocker locker(&m_lock);
    return m_warnings;
}

void OperationReply::addWarning(const QString &text)
{
    addWarnings(QStringList() << text);
}

void OperationReply::addWarnings(const QStringList &values)
{
    if (values.isEmpty())
        return;
    QMutexLocker locker(&m_lock);
    m_warnings.append(values);
    // The signal carries only the new warnings, not the whole list.
    post("warnings", Q_ARG(QStringList, values));
}

bool OperationReply::hasError() const
{
    QMutexLocker locker(&m_lock);
    return !m_errorString.isEmpty();
}

QString OperationReply::errorString() const
{
    QMutexLocker locker(&m_lock);
    return m_errorString;
}

// This also ends the operation; with an empty text hasError() stays false.
void OperationReply::setErrorString(const QString &text)
{
    {
        QMutexLocker locker(&m_lock);
        m_errorString = text;
        post("error", Q_ARG(QString, text));
    }
    // finish() takes the lock itself, so the block above has to give it up first.
    finish();
}

bool OperationReply::isCanceled() const
{
    QMutexLocker locker(&m_lock);
    return m_canceled;
}

bool OperationReply::isFinished() const
{
    QMutexLocker locker(&m_lock);
    // An operation that ends within the first millisecond has time 0, so only a negative time
    // means it is still running.
    return m_finishTime >= 0;
}

int OperationReply::progressValue() const
{
    QMutexLocker locker(&m_lock);
    return m_progressValue;
}

int OperationReply::progressTotal() const
{
    QMutexLocker locker(&m_lock);
    return m_progressTotal;
}

void OperationReply::setProgress(int value, int total)
{
    QMutexLocker locker(&m_lock);
    m_progressValue = value;
    m_progressTotal = total;
    post("progress", Q_ARG(int, value), Q_ARG(int, total));
}

void OperationReply::waitForFinsihed() const
{
    // Tests the delivery, not isFinished(): a finished() still in the queue will end the loop
    // below, but one already delivered would not come again.
    if (m_finishedDelivered)
        return;
    QEventLoop loop;
    connect(this, &OperationReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

qint64 OperationReply::elapsed() const
{
    QMutexLocker locker(&m_lock);
    return m_finishTime >= 0 ? m_finishTime : m_elapsedTimer.elapsed();
}

// Only sets the flag; the worker has to poll isCanceled() and end the reply, as
// copyFilePrivately() does between chunks.
void OperationReply::cancel()
{
    QMutexLocker locker(&m_lock);
    m_canceled = true;
    post("canceled");
}

void OperationReply::finish()
{
    {
        QMutexLocker locker(&m_lock);
        m_finishTime = m_elapsedTimer.elapsed();
    }
    // Posted after the lock is released and as the very last step: once
    // finished() can be delivered, the owner may delete the reply (and its
    // mutex) at any moment.
    post("finished");
}

void OperationReply::post(const char *signal, QGenericArgument a1, QGenericArgument a2)
{
    // Being queued, the call runs no handler here, so callers may hold m_lock. The signal is
    // looked up by name at run time, so a renamed signal fails without a compile error.
    QMetaObject::invokeMethod(this, signal, Qt::QueuedConnection, a1, a2);
}
