#include "app/MetaDataExporter.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "database/Database.h"
#include "database/MetaDataColumns.h"
#include "foundation/TextFormatting.h"

namespace {

const QChar Separator = QLatin1Char('\t');
const char LineEnd = '\n';

// One line per record: TABs and line breaks (LF, CR, CR LF) each become
// one space.
QString singleLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar &c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return text;
}

// The path the file would be written at, symbolic links resolved as far
// as they exist.
QString resolvedPath(const QString &fileName)
{
    const QFileInfo target(fileName);
    if (target.exists())
        return target.canonicalFilePath();
    const QString folder = QDir(target.absolutePath()).canonicalPath();
    if (folder.isEmpty())
        return QDir::cleanPath(target.absoluteFilePath());
    return folder + QLatin1Char('/') + target.fileName();
}

bool isInsideDataFolder(const QString &fileName)
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    if (location.isEmpty())
        return false;
    QString folder = QFileInfo(location).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(QFileInfo(location).absoluteFilePath());
    const QString path = resolvedPath(fileName);
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// The text of one field of a record: durations as minutes and seconds,
// the rest as the record's map form holds them.
QString valueText(const MetaData &item, const QVariantMap &map, const QString &field)
{
    if (field == MetaDataColumns::Duration)
        return secondsToString(item.duration());
    return map.value(field).toString();
}

QByteArray lineOf(const QStringList &values)
{
    return values.join(Separator).toUtf8() + LineEnd;
}

} // namespace

MetaDataExporter::~MetaDataExporter()
{
    // The walk's steps use the file: they end before it goes.
    waitUntilFinished();
}

QString MetaDataExporter::fileName() const
{
    return m_file.fileName();
}

void MetaDataExporter::setFileName(const QString &fileName)
{
    waitUntilFinished();
    m_file.setFileName(fileName);
}

QStringList MetaDataExporter::fields() const
{
    return m_fields;
}

void MetaDataExporter::setFields(const QStringList &fields)
{
    waitUntilFinished();
    m_fields.clear();
    for (const QString &field : fields) {
        if (Database::fieldIsValid(field))
            m_fields << field;
    }
}

void MetaDataExporter::prepareHandle()
{
    const QString name = fileName();
    if (name.isEmpty() || QFileInfo(name).isRelative()) {
        setErrorString(QString(InvalidFileNameError).arg(name));
        return;
    }
    if (isInsideDataFolder(name)) {
        setErrorString(QString(DataFolderError).arg(name));
        return;
    }
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        setErrorString(QString(OpenError).arg(name));
        return;
    }
    write(lineOf(m_fields));
}

void MetaDataExporter::handleItems(const MetaDataList &items)
{
    // One write per page, checked at once.
    QByteArray page;
    QStringList values;
    values.reserve(m_fields.size());
    for (const MetaData &item : items) {
        const QVariantMap map = item;
        values.clear();
        for (const QString &field : qAsConst(m_fields))
            values << singleLine(valueText(item, map, field));
        page += lineOf(values);
    }
    write(page);
}

void MetaDataExporter::completeHandle()
{
    // Every write went straight to the system; closing may still report
    // what it could not store (on a network file system, say).
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        setErrorString(QString(WriteError).arg(fileName(), m_file.errorString()));
}

void MetaDataExporter::finalizeHandle(OperationReply *reply)
{
    Q_UNUSED(reply)
    m_file.close();
}

bool MetaDataExporter::write(const QByteArray &bytes)
{
    // The file is unbuffered: a short write is followed by one more, which
    // then reports the reason (a full disk).
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 count = m_file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0) {
            setErrorString(QString(WriteError).arg(fileName(), m_file.errorString()));
            return false;
        }
        written += count;
    }
    return true;
}
