#ifndef DATABASE_DATABASE_H
#define DATABASE_DATABASE_H

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QRegExp>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

#include "database/MetaData.h"
#include "foundation/OperationReply.h"

class QSqlError;
class QSqlQuery;

namespace DatabaseInternal {
class Transaction;
}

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

    // One library rule: the first rule whose expression is found in a
    // file name names that file's library.
    struct LibraryEvaluationRuleData
    {
        QString name;
        QRegExp regExp;
    };
    typedef QList<QSharedPointer<LibraryEvaluationRuleData>> LibraryEvaluationRules;

    explicit Database(const QString &fileName, QObject *parent = nullptr);
    ~Database() override;

    bool isOpen() const;
    QString fileName() const;
    void setFileName(const QString &fileName);
    bool hasError() const;
    QString errorString() const;

    QStringList tableDisplayNames() const;
    QString tableDisplayName(int tableId) const;

    // The column names of the record tables, compared case-sensitively.
    static bool fieldIsValid(const QString &field);
    static bool fieldIsSortable(const QString &field);

    // Rules text: one "<Library Name>: <File Name Regular Expression>" per
    // line; other lines are ignored. Matching examines the file name only,
    // case-sensitively; an invalid expression never matches. One rules list
    // must not be matched by two threads at once.
    static LibraryEvaluationRules getLibraryEvaluationRules(const QString &text);
    static void applyLibraryEvaluationRules(MetaDataList &items, const LibraryEvaluationRules &rules);
    // The first matching rule's name, or a null text.
    static QString evaluateLibrary(const QString &fileName, const LibraryEvaluationRules &rules);

    // Operations: each returns its reply at once (the caller owns it) and
    // runs in the database thread. The parameters are the view parameters
    // ("lastScannedOnly", "playlistOnly", "lookup", "lookupFields",
    // "sortField", "sortOrder", "limit", "offset", "singleField").
    OperationReply *scan(int tableId, const QStringList &paths, const QString &libraryEvaluationRules);
    OperationReply *getRowsCount(int tableId, const QVariantMap &parameters);
    OperationReply *pullMetaData(int tableId, const QVariantMap &parameters);
    OperationReply *pushMetaData(int tableId, const MetaDataList &items);
    OperationReply *pushMetaData(int tableId, const MetaData &item);
    OperationReply *deleteMetaData(int tableId, const QVariantList &ids);
    OperationReply *setMetaDataPlaylist(int tableId, const QVariantList &ids, int value);
    OperationReply *lookupMetaDataRow(int tableId, int metaDataId, const QVariantMap &parameters);
    OperationReply *evaluateLibraries(int tableId, const QString &libraryEvaluationRules);
    OperationReply *replace(int tableId, const QStringList &fields, const QString &before, const QString &after,
                            Qt::CaseSensitivity caseSensitivity, const QVariantMap &parameters);
    OperationReply *clearTable(int tableId);
    OperationReply *rebuild();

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
    // Dispatch (Database.cpp)

    // Creates a reply and queues the slot of that name with the reply first
    // and the given arguments after it (Q_ARG(type, value)); a closed store
    // fails the reply at once with "Database is not opened".
    OperationReply *invoke(const char *slot, QGenericArgument a1 = QGenericArgument(),
                           QGenericArgument a2 = QGenericArgument(), QGenericArgument a3 = QGenericArgument(),
                           QGenericArgument a4 = QGenericArgument(), QGenericArgument a5 = QGenericArgument(),
                           QGenericArgument a6 = QGenericArgument(), QGenericArgument a7 = QGenericArgument());

    // Record writer (DatabaseRecordWriter.cpp)

    // The record writer, the one path by which records reach a table
    // (database thread only, no transaction of its own). Records without
    // an id are inserted, unless lookupByPath finds one stored under the
    // same exact path; the others update the row of their id. Returns the
    // records that were not stored, each with its error text set.
    // Protected, so that tests reach it the way the scan does.
    // With stopError given, the first failure that is no constraint
    // violation (a full disk, an I/O error) ends the call: that record is
    // returned as failed and the error is stored there, because SQLite may
    // have rolled back the caller's transaction with it.
    MetaDataList pushMetaData(int tableId, const MetaDataList &items, qint64 scanTimestamp, bool lookupByPath,
                              QSqlError *stopError = nullptr);

    // Metadata extraction (DatabaseMetaDataExtraction.cpp)

    // One file as one new record, never null: the decoder and tag probes'
    // values by their order of preference, rating 1.0. A file that cannot
    // be decoded gives a record of its path, name, type and error alone.
    // Runs on pool threads, many files at once.
    static MetaData extractMetaData(const QString &filePath);
    // The same from probe maps already read (the tag probe is not used
    // when the decoder probe holds an error).
    static MetaData extractMetaData(const QString &filePath, const QVariantMap &decoderProbe,
                                    const QVariantMap &tagProbe);

    // Folder scan (DatabaseFolderScan.cpp)

    // The reduce step of the scan's batches: keeps every record but a null one.
    static void addToMetaDataList(MetaDataList &items, const MetaData &item);

private slots:
    // Open and close (Database.cpp)
    void open(OperationReply *reply);

    // Record queries (DatabaseRecordQueries.cpp)
    void getRowsCount(OperationReply *reply, int tableId, const QVariantMap &parameters);
    void pullMetaData(OperationReply *reply, int tableId, const QVariantMap &parameters);
    void lookupMetaDataRow(OperationReply *reply, int tableId, int metaDataId, const QVariantMap &parameters);

    // Record edits (DatabaseRecordEdits.cpp)
    void pushMetaData(OperationReply *reply, int tableId, const MetaDataList &items);
    void deleteMetaData(OperationReply *reply, int tableId, const QVariantList &ids);
    void setMetaDataPlaylist(OperationReply *reply, int tableId, const QVariantList &ids, int value);
    void clearTable(OperationReply *reply, int tableId);
    void rebuild(OperationReply *reply);

    // Folder scan (DatabaseFolderScan.cpp)
    void scan(OperationReply *reply, int tableId, const QStringList &paths, const QString &libraryEvaluationRules);

    // Library evaluation rules (DatabaseLibraryEvaluationRules.cpp)
    void evaluateLibraries(OperationReply *reply, int tableId, const QString &libraryEvaluationRules);

    // Search and replace (DatabaseSearchAndReplace.cpp)
    void replace(OperationReply *reply, int tableId, const QStringList &fields, const QString &before,
                 const QString &after, Qt::CaseSensitivity caseSensitivity, const QVariantMap &parameters);

private:
    using Transaction = DatabaseInternal::Transaction;

    // Object, dispatch, open and close, warm-up (Database.cpp)
    bool queue(OperationReply *reply, const char *slot, QGenericArgument a1 = QGenericArgument(),
               QGenericArgument a2 = QGenericArgument(), QGenericArgument a3 = QGenericArgument(),
               QGenericArgument a4 = QGenericArgument(), QGenericArgument a5 = QGenericArgument(),
               QGenericArgument a6 = QGenericArgument(), QGenericArgument a7 = QGenericArgument());
    bool isDatabaseThread() const;
    QString openConnection();
    void tuneConnection();
    void removeConnection();
    static void warmUpFile(const QString &fileName);

    // Schema, stored settings, display names (DatabaseSchema.cpp)
    QString getTableWorkName(int tableId) const;
    bool hasValidStructure() const;
    bool install();
    bool createSchema();
    QByteArray readSettingsValue(const QString &key) const;
    bool writeSettingsValue(const QString &key, const QByteArray &value);

    // View filters, the query builder, reads, row lookup (DatabaseRecordQueries.cpp)

    // Conditions of a view, with the values of their placeholders. The
    // error is set (and nothing else) when the parameters name a field
    // that is no column.
    struct FilterConditions
    {
        QStringList conditions;
        QVariantMap values;
        QString error;
    };

    // A SELECT built from view parameters: the text, the values of its
    // placeholders, and an error instead when it cannot be built. Rows
    // come in the sort field's order, else in id order; the columns
    // "COUNT(*)" make a row count, which is never ordered.
    struct SelectQuery
    {
        QString statement;
        QVariantMap values;
        QString error;

        bool isValid() const { return error.isEmpty(); }
        // Prepares the statement on the query and binds its values.
        bool prepare(QSqlQuery &query) const;
    };

    FilterConditions getFilterConditions(int tableId, const QVariantMap &parameters) const;
    SelectQuery getSelectQuery(int tableId, const QString &columns, const QVariantMap &parameters) const;
    static QString sortFieldOf(const QVariantMap &parameters);
    static bool isDescending(const QVariantMap &parameters);
    // The rows of a view, for the row count and the walk by id. Answers
    // the reply's error text, empty on success.
    QString countRows(int tableId, const QVariantMap &parameters, int *count) const;
    MetaData pullMetadata(int tableId, int id);

    // Record edits, and the walk by id (DatabaseRecordEdits.cpp)
    void runForEachId(OperationReply *reply, const QString &statement, const QVariantMap &fixedValues,
                      const QVariantList &ids, const char *beginMessage, const char *failureMessage,
                      const char *finalizeMessage);
    // The walks of the re-evaluation and of the search and replace: the
    // rows counted before, then pages in id order after the placeholder
    // ":afterId", so that rows rewritten behind the walk never move the
    // rows ahead of it.
    bool beginWalkById(OperationReply *reply, Transaction &transaction, int tableId, const QVariantMap &parameters,
                       int *count);
    static int pageSizeFor(int count);
    SelectQuery getPageAfterIdQuery(int tableId, const QString &columns, const QVariantMap &parameters,
                                    int pageSize) const;
    // Runs the page statement for the rows after afterId and calls readRow
    // on each of them. Answers the reply's error text, empty on success.
    static QString readPage(QSqlQuery &page, bool prepared, qint64 afterId, const std::function<void()> &readRow);
    void endWalkById(OperationReply *reply, Transaction &transaction, const QString &failure, int changed);

    // Folder scan (DatabaseFolderScan.cpp)

    // The folder walk's name filters: "*.wav", "*.mp3", "*.aif", "*.aiff".
    static const QStringList &fileNameFilters();

    // The state; m_lock guards what the getters read from other threads.
    QString m_fileName;
    QSqlDatabase m_connection;
    QFuture<void> m_warmUp;
    QStringList m_tableDisplayNames;
    QString m_errorString;
    mutable QMutex m_lock;
    bool m_opened = false;
};

#endif // DATABASE_DATABASE_H
