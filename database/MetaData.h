/*
 * Declares the value in which a record's fields travel: it is built from a map or a variant, read
 * through getters and turned back by the conversion operators. The payload type is only named
 * here, so its layout can change without touching the users of the header.
 */
#ifndef DATABASE_METADATA_H
#define DATABASE_METADATA_H

#include <QDataStream>
#include <QList>
#include <QMetaType>
#include <QSharedData>
#include <QString>
#include <QVariantMap>

// The record of one catalogued audio file: an implicitly shared,
// copy-on-write value. A default-constructed record is null.
class MetaData
{
public:
    MetaData();
    // Explicit, so that a map or a variant does not become a record unasked; the conversions out
    // of a record are implicit.
    explicit MetaData(const QVariantMap &map);
    explicit MetaData(const QVariant &value);
    MetaData(const MetaData &other);
    MetaData &operator=(const MetaData &other);
    ~MetaData();

    bool isNull() const;

    qint64 id() const;
    QString filePath() const;
    QString fileName() const;
    QString fileType() const;
    bool hasError() const;
    QString error() const;
    QString library() const;
    QString description() const;
    double duration() const;
    double rating() const;
    int sampleRate() const;
    int channelsCount() const;
    int bitsPerSample() const;
    QString originReference() const;
    QString artist() const;
    QString title() const;
    QString album() const;
    QString comments() const;
    QString genre() const;
    QString year() const;
    QString bitrate() const;
    int playlist() const;
    qint64 scanTimestamp() const;

    void setError(const QString &error);
    void setLibrary(const QString &library);
    void setDescription(const QString &description);
    void setRating(double rating);

    // Payload identity, not field values.
    bool operator==(const MetaData &other) const;
    bool operator!=(const MetaData &other) const;

    operator QVariant() const;
    operator QMap<QString, QVariant>() const;

private:
    class Data;
    void ensureDataCreated();

    // Does not detach on its own, so each write has to go through ensureDataCreated first.
    QExplicitlySharedDataPointer<Data> d;
};

typedef QList<MetaData> MetaDataList;

QDataStream &operator<<(QDataStream &stream, const MetaData &metaData);
QDataStream &operator>>(QDataStream &stream, MetaData &metaData);

// QVariant::fromValue and qMetaTypeId need these declarations to compile.
Q_DECLARE_METATYPE(MetaData)
Q_DECLARE_METATYPE(MetaDataList)

#endif // DATABASE_METADATA_H
