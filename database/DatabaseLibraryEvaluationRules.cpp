// The library rules: parsing, matching, and the re-evaluation of a table.

#include "database/Database.h"
#include "database/DatabaseInternal.h"
#include "database/MetaDataColumns.h"

#include <QSqlError>
#include <QSqlQuery>

#include <limits>

using namespace DatabaseInternal;

Database::LibraryEvaluationRules Database::getLibraryEvaluationRules(const QString &text)
{
    LibraryEvaluationRules rules;
    const QStringList lines = text.split(QRegExp(QStringLiteral("\\r|\\n")), Qt::KeepEmptyParts);
    for (const QString &line : lines) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        auto rule = QSharedPointer<LibraryEvaluationRuleData>::create();
        rule->name = line.left(colon).trimmed();
        // A rule with an empty name still names a library: the empty one.
        if (rule->name.isNull())
            rule->name = QStringLiteral("");
        rule->regExp = QRegExp(line.mid(colon + 1).trimmed(), Qt::CaseSensitive, QRegExp::RegExp);
        rules << rule;
    }
    return rules;
}

void Database::applyLibraryEvaluationRules(MetaDataList &items, const LibraryEvaluationRules &rules)
{
    for (MetaData &item : items) {
        const QString library = evaluateLibrary(item.fileName(), rules);
        if (!library.isNull())
            item.setLibrary(library);
    }
}

// Rules are typed by the user: an expression that does not compile is
// skipped, never matched.
QString Database::evaluateLibrary(const QString &fileName, const LibraryEvaluationRules &rules)
{
    for (const QSharedPointer<LibraryEvaluationRuleData> &rule : rules) {
        if (rule->regExp.isValid() && rule->regExp.indexIn(fileName) >= 0)
            return rule->name;
    }
    return QString();
}

// Every record of the table gets the library the rules give its file name,
// the empty one when no rule matches.
void Database::evaluateLibraries(OperationReply *reply, int tableId, const QString &libraryEvaluationRules)
{
    reply->setProgress(0, -1);
    Transaction transaction(m_connection);
    int count = 0;
    if (!beginWalkById(reply, transaction, tableId, QVariantMap(), &count))
        return;
    const int pageSize = pageSizeFor(count);

    const LibraryEvaluationRules rules = getLibraryEvaluationRules(libraryEvaluationRules);
    QSqlQuery update(m_connection);
    update.prepare(
        QStringLiteral("UPDATE %1 SET %2=:%2 WHERE id=:id").arg(getTableWorkName(tableId), MetaDataColumns::Library));
    const QStringList columns{MetaDataColumns::Id, MetaDataColumns::FileName, MetaDataColumns::Library};
    const SelectQuery select =
        getPageAfterIdQuery(tableId, columns.join(QStringLiteral(", ")), QVariantMap(), pageSize);
    QSqlQuery page(m_connection);
    page.setForwardOnly(true);
    const bool prepared = select.prepare(page);

    struct Row
    {
        qint64 id;
        QString fileName;
        QString library;
    };
    QString failure;
    int changed = 0;
    int done = 0;
    qint64 afterId = std::numeric_limits<qint64>::min();
    while (count > 0) {
        if (reply->isCanceled())
            break;
        // The page is read whole before any update runs on the connection.
        QVector<Row> rows;
        failure = readPage(page, prepared, afterId, [&] {
            rows.append({page.value(0).toLongLong(), page.value(1).toString(), page.value(2).toString()});
        });
        if (!failure.isEmpty())
            break;

        for (const Row &row : rows) {
            // A null and an empty library compare equal.
            const QString library = evaluateLibrary(row.fileName, rules);
            if (library == row.library)
                continue;
            update.bindValue(IdPlaceholder, row.id);
            update.bindValue(QLatin1Char(':') + MetaDataColumns::Library,
                             library.isNull() ? QStringLiteral("") : library);
            if (!update.exec()) {
                failure = QStringLiteral("Unable to update MetaData: %1").arg(update.lastError().text());
                break;
            }
            ++changed;
        }
        if (!failure.isEmpty())
            break;
        done += rows.size();
        reply->setProgress(done, count);
        if (rows.size() < pageSize || done >= count)
            break;
        afterId = rows.last().id;
    }
    page.finish();
    update.finish();
    endWalkById(reply, transaction, failure, changed);
}
