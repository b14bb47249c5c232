#ifndef DATABASE_METADATACOLUMNS_H
#define DATABASE_METADATACOLUMNS_H

// The record columns, named once. The schema, the record writer, the reads,
// MetaData's map form, the record model, the export and the report take
// their field names from here.

#include <QLatin1String>
#include <QStringList>

namespace MetaDataColumns {

constexpr QLatin1String Id("id");
constexpr QLatin1String FilePath("filePath");
constexpr QLatin1String FileName("fileName");
constexpr QLatin1String FileType("fileType");
constexpr QLatin1String Library("library");
constexpr QLatin1String Description("description");
constexpr QLatin1String Duration("duration");
constexpr QLatin1String Rating("rating");
constexpr QLatin1String SampleRate("sampleRate");
constexpr QLatin1String ChannelsCount("channelsCount");
constexpr QLatin1String BitsPerSample("bitsPerSample");
constexpr QLatin1String OriginReference("originReference");
constexpr QLatin1String Artist("artist");
constexpr QLatin1String Title("title");
constexpr QLatin1String Album("album");
constexpr QLatin1String Comments("comments");
constexpr QLatin1String Genre("genre");
constexpr QLatin1String Year("year");
constexpr QLatin1String Bitrate("bitrate");
constexpr QLatin1String Playlist("playlist");
constexpr QLatin1String ScanTimestamp("scanTimestamp");

// Not a column: the per-record error of a scan or a write, carried only in
// the record's map form.
constexpr QLatin1String Error("error");

// Every column of a record table, in table order.
inline const QStringList &all()
{
    static const QStringList columns{Id, FilePath, FileName, FileType, Library, Description, Duration,
                                     Rating, SampleRate, ChannelsCount, BitsPerSample, OriginReference,
                                     Artist, Title, Album, Comments, Genre, Year, Bitrate, Playlist,
                                     ScanTimestamp};
    return columns;
}

// The columns a page read may be sorted by.
inline const QStringList &sortable()
{
    static const QStringList columns{FilePath, FileName, FileType, Library, Description, Duration, Rating};
    return columns;
}

} // namespace MetaDataColumns

#endif // DATABASE_METADATACOLUMNS_H
