#ifndef APP_METADATAEXPORTER_H
#define APP_METADATAEXPORTER_H

#include <QFile>
#include <QLatin1String>
#include <QStringList>

#include "app/MetaDataHandler.h"

// Writes the records of a view, in the view's order, to a tab-separated
// text file: UTF-8 without byte-order mark, a header line of the field
// names, then one line per record, every line ended by a line feed. A TAB
// or a line break inside a value becomes one space, so that each record
// stays one line; nothing is quoted.
//
// Set the file name and the fields, give the walker its view, start().
// The reply finishes without error only once every line has been written
// and the file has been closed without error.
class MetaDataExporter : public MetaDataHandler
{
public:
    // %1 is the file name; %2 the system's reason.
    static constexpr QLatin1String InvalidFileNameError{"Invalid file name: %1"};
    static constexpr QLatin1String OpenError{"Unable to open file: %1"};
    static constexpr QLatin1String WriteError{"Unable to write file: %1: %2"};
    // Opening truncates: the catalogue, the settings, the rules and the
    // backups live there.
    static constexpr QLatin1String DataFolderError{"Unable to export into the application data folder: %1"};

    explicit MetaDataExporter(QObject *parent = nullptr)
        : MetaDataHandler(parent)
    {
    }
    ~MetaDataExporter() override;

    QString fileName() const;
    void setFileName(const QString &fileName);
    QStringList fields() const;
    // Keeps the names that are record fields, in the given order.
    void setFields(const QStringList &fields);

protected:
    void prepareHandle() override;
    void handleItems(const MetaDataList &items) override;
    void completeHandle() override;
    void finalizeHandle(OperationReply *reply) override;

private:
    bool write(const QByteArray &bytes);

    QStringList m_fields;
    QFile m_file;
};

#endif // APP_METADATAEXPORTER_H
