#ifndef DATABASE_H
#define DATABASE_H

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QStringList>

#include "database/MetaData.h"
#include "foundation/OperationReply.h"

// The catalogue: one SQLite file reached through the single connection
// "MetaDatabase". The object is moved into a thread of its own; every
// statement runs there. Operations are queued into that thread and answer
// through an OperationReply; open() and close() block their caller in a
// local event loop. The getters may be called from any thread.
class Database : public QObject
{
    Q_OBJECT

public:
    static const int TablesCount = 15;

    explicit Database(const QString &fileName, QObject *parent = nullptr);
    ~Database() override;

    bool isOpen() const;
    QString fileName() const;
    void setFileName(const QString &fileName);
    bool hasError() const;
    QString errorString() const;

    QStringList tableDisplayNames() const;
    QString tableDisplayName(int tableId) const;

signals:
    void opened();
    void closed();
    void tableDisplayNamesChanged();

public slots:
    bool open();
    void close();
    void setTableDisplayNames(const QStringList &value);
    void refreshTableDisplayNames();

protected:
    // Creates a reply and queues the slot of that name with the reply first
    // and the given arguments after it (Q_ARG(type, value)); a closed store
    // fails the reply at once with "Database is not opened".
    OperationReply *invoke(const char *slot,
                           QGenericArgument a1 = QGenericArgument(),
                           QGenericArgument a2 = QGenericArgument(),
                           QGenericArgument a3 = QGenericArgument(),
                           QGenericArgument a4 = QGenericArgument(),
                           QGenericArgument a5 = QGenericArgument(),
                           QGenericArgument a6 = QGenericArgument(),
                           QGenericArgument a7 = QGenericArgument());

private slots:
    void open(OperationReply *reply);

private:
    bool queue(OperationReply *reply, const char *slot,
               QGenericArgument a1 = QGenericArgument(),
               QGenericArgument a2 = QGenericArgument(),
               QGenericArgument a3 = QGenericArgument(),
               QGenericArgument a4 = QGenericArgument(),
               QGenericArgument a5 = QGenericArgument(),
               QGenericArgument a6 = QGenericArgument(),
               QGenericArgument a7 = QGenericArgument());
    bool isDatabaseThread() const;

    QString openConnection();
    bool hasValidStructure() const;
    void tuneConnection();
    void removeConnection();

    bool install();
    QByteArray readSettingsValue(const QString &key) const;
    bool writeSettingsValue(const QString &key, const QByteArray &value);

    QString getTableWorkName(int tableId) const;

    static void warmUpFile(const QString &fileName);

    QString m_fileName;
    QSqlDatabase m_connection;
    QFuture<void> m_warmUp;
    QStringList m_tableDisplayNames;
    QString m_errorString;
    mutable QMutex m_lock;
    bool m_opened = false;
};

#endif // DATABASE_H
