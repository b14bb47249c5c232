#ifndef OPERATIONREPLY_H
#define OPERATIONREPLY_H

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <atomic>

// The handle of one asynchronous operation. The starter creates it and
// returns it at once; a worker in any thread fills it in and ends it with
// finish() or setErrorString(). Every notification is posted as a queued
// call, so consumers are always called in the reply's own thread.
//
// Notifications are posted while the lock is held, so they arrive in the
// order of their changes; only finished() is posted after the lock is let
// go, as the last thing finish() does, because its delivery lets the owner
// delete the reply. A worker touches the reply no more once it has ended it.
class OperationReply : public QObject
{
    Q_OBJECT

public:
    explicit OperationReply(QObject *parent = nullptr);

    QVariantMap results() const;
    QVariant result(const QString &key, const QVariant &defaultValue = QVariant());
    void setResult(const QString &key, const QVariant &value);

    bool hasWarnings() const;
    int warningsCount() const;
    QStringList warnings() const;
    void addWarning(const QString &text);
    void addWarnings(const QStringList &values);

    bool hasError() const;
    QString errorString() const;
    void setErrorString(const QString &text);

    bool isCanceled() const;
    bool isFinished() const;

    int progressValue() const;
    int progressTotal() const;
    void setProgress(int value, int total);

    // Spelt so: other code calls it by this name. Returns at once when
    // finished() has already been delivered; otherwise runs a local event
    // loop until it is, so the handlers connected to finished() have run.
    // Call it in the reply's own thread.
    void waitForFinsihed() const;
    qint64 elapsed() const;

signals:
    void progress(int value, int total);
    void warnings(const QStringList &values);
    void error(const QString &value);
    void canceled();
    void finished();

public slots:
    void cancel();
    void finish();

private:
    void post(const char *signal, QGenericArgument a1 = QGenericArgument(),
              QGenericArgument a2 = QGenericArgument());

    mutable QMutex m_lock;
    QVariantMap m_results;
    QStringList m_warnings;
    QString m_errorString;
    bool m_canceled = false;
    int m_progressValue = 0;
    int m_progressTotal = 0;
    QElapsedTimer m_elapsedTimer;
    qint64 m_finishTime = -1;
    // Set in the reply's own thread when finished() is emitted.
    std::atomic<bool> m_finishedDelivered{false};
};

Q_DECLARE_METATYPE(OperationReply *)

#endif // OPERATIONREPLY_H
