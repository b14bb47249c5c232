// The search and replace over the records of a view.

#include "database/Database.h"
#include "database/DatabaseInternal.h"
#include "database/MetaDataColumns.h"

#include <QSqlError>
#include <QSqlQuery>

#include <limits>

using namespace DatabaseInternal;

namespace {

// Filled before main runs; the search and replace passes the enumeration
// through a queued call.
[[maybe_unused]] const int caseSensitivityTypeId = qRegisterMetaType<Qt::CaseSensitivity>("Qt::CaseSensitivity");

// The text columns; the others hold ids, marks, times and numbers.
const QStringList ReplaceableFields{
    MetaDataColumns::FilePath,    MetaDataColumns::FileName,        MetaDataColumns::FileType, MetaDataColumns::Library,
    MetaDataColumns::Description, MetaDataColumns::OriginReference, MetaDataColumns::Artist,   MetaDataColumns::Title,
    MetaDataColumns::Album,       MetaDataColumns::Comments,        MetaDataColumns::Genre,    MetaDataColumns::Year,
    MetaDataColumns::Bitrate};

// The changed fields of one row, empty when nothing changes.
QVariantMap replacementsOf(const QVariantMap &row, const QStringList &fields, const QString &before,
                           const QString &after, Qt::CaseSensitivity caseSensitivity)
{
    QVariantMap changes;
    for (const QString &field : fields) {
        // A field name that the row does not carry is passed over without an error.
        if (!row.contains(field))
            continue;
        const QString text = row.value(field).toString();
        QString replaced;
        // An empty search text stands for an empty field, not for a match between characters: such
        // fields receive the new text, and filled ones stay as they are. NULL reads as empty too.
        if (before.isEmpty()) {
            if (!text.isEmpty())
                continue;
            replaced = after;
        } else {
            if (!text.contains(before, caseSensitivity))
                continue;
            // Works on a copy, since QString::replace edits in place and the comparison below
            // needs the old text. Inserted text is not searched again: replacing "aa" by "a" turns
            // "aaaa" into "aa".
            replaced = QString(text).replace(before, after, caseSensitivity);
        }
        // Replacing a text by itself changes nothing.
        if (replaced == text)
            continue;
        changes.insert(field, replaced);
        // The name and type are stored in columns of their own, so they have to follow a changed
        // path.
        if (field == MetaDataColumns::FilePath) {
            const QString fileName = fileNameOf(replaced);
            changes.insert(MetaDataColumns::FileName, fileName);
            changes.insert(MetaDataColumns::FileType, fileTypeOf(fileName));
        }
    }
    return changes;
}

} // namespace

void Database::replace(OperationReply *reply, int tableId, const QStringList &fields, const QString &before,
                       const QString &after, Qt::CaseSensitivity caseSensitivity, const QVariantMap &parameters)
{
    // A total of -1 stands in until the walk has counted the records.
    reply->setProgress(0, -1);
    // Replacing digits in an id, a mark or a time would overwrite other
    // records or corrupt the views.
    for (const QString &field : fields) {
        if (fieldIsValid(field) && !ReplaceableFields.contains(field)) {
            reply->setErrorString(QStringLiteral("Invalid replace field specified: %1").arg(field));
            return;
        }
    }

    const QVariantMap filterParameters = filterParametersOf(parameters);
    Transaction transaction(m_connection);
    int count = 0;
    if (!beginWalkById(reply, transaction, tableId, filterParameters, &count))
        return;
    const int pageSize = pageSizeFor(count);

    // Prepared once and run again for each page, with only the id to continue after changing.
    const SelectQuery select = getPageAfterIdQuery(tableId, AllColumns, filterParameters, pageSize);
    QSqlQuery page(m_connection);
    page.setForwardOnly(true);
    const bool prepared = select.prepare(page);

    QString failure;
    int changed = 0;
    int done = 0;
    // The smallest possible value, so that the first page starts before every id in use.
    qint64 afterId = std::numeric_limits<qint64>::min();
    // With 2500 records and a page size of 1000, done goes 1000, 2000, 2500, and the third page is
    // the short one.
    while (done < count) {
        if (reply->isCanceled())
            break;
        // The page is read whole before the writer runs on the connection.
        QList<QVariantMap> rows;
        failure = readPage(page, prepared, afterId, [&] { rows << rowOf(page, MetaDataColumns::all()); });
        if (!failure.isEmpty())
            break;
        if (rows.isEmpty())
            break;
        // The next page continues after this id. The id is not a replaceable field, so rows
        // rewritten on this page cannot move to a later one and be changed twice.
        afterId = rows.last().value(MetaDataColumns::Id).toLongLong();

        MetaDataList items;
        for (const QVariantMap &row : qAsConst(rows)) {
            const QVariantMap changes = replacementsOf(row, fields, before, after, caseSensitivity);
            if (changes.isEmpty())
                continue;
            // Starts from the whole row, because MetaData turns each absent key into zero or an
            // empty text, which would then be written over the stored value.
            QVariantMap fieldsOfRecord = row;
            for (auto it = changes.cbegin(); it != changes.cend(); ++it)
                fieldsOfRecord.insert(it.key(), it.value());
            items << MetaData(fieldsOfRecord);
            ++changed;
        }
        // Asked again after the page is computed, so that a cancel in the meantime leaves this
        // page unwritten.
        if (reply->isCanceled())
            break;

        QSqlError writeError;
        // Two kinds of failure come back: a write error ends the walk, while single records that
        // failed become warnings and the walk goes on.
        const MetaDataList failed = pushMetaData(tableId, items, 0, false, &writeError);
        if (writeError.isValid()) {
            failure = QStringLiteral("Unable to write MetaData: %1").arg(writeError.text());
            break;
        }
        // Progress counts the rows read, changed or not, to match the total in count.
        done += rows.size();
        reply->setProgress(done, count);
        if (!failed.isEmpty())
            reply->addWarnings(warningsOf(failed));
        if (rows.size() < pageSize)
            break;
    }
    // Closes the page's read before the walk and its transaction are ended.
    page.finish();
    endWalkById(reply, transaction, failure, changed);
}
