/*
 * Converts a record between typed fields, a variant map keyed by the MetaDataColumns names, and a
 * data stream, which carries the map. The fields live in a shared payload that exists once a
 * record is built from a map or given a value by a setter; until then the getters answer zero or
 * empty. Each setter calls ensureDataCreated before it writes, which keeps copies of the record
 * apart. A new field belongs in the payload, its map constructor, a getter and the map conversion,
 * or it is lost on the way through a map.
 */
#include "database/MetaData.h"

#include "database/MetaDataColumns.h"

// QSharedData supplies the reference count. A copied payload starts with a count of its own.
class MetaData::Data : public QSharedData
{
public:
    Data() = default;
    Data(const Data &other) = default;
    explicit Data(const QVariantMap &map);

    // The numbers need initial values because a setter on a null record creates the payload
    // without a map.
    qint64 id = 0;
    QString filePath;
    QString fileName;
    QString fileType;
    // Not a table column: it travels in the map form only.
    QString error;
    QString library;
    QString description;
    double duration = 0;
    // The table's default is 1.0, but a record built without a rating reads 0.
    double rating = 0;
    int sampleRate = 0;
    int channelsCount = 0;
    int bitsPerSample = 0;
    QString originReference;
    QString artist;
    QString title;
    QString album;
    QString comments;
    QString genre;
    QString year;
    QString bitrate;
    int playlist = 0;
    qint64 scanTimestamp = 0;
};

// A key that is absent or a value that does not convert gives zero or an empty text, and no range
// is checked. A map with only a filePath yields a record whose duration and sampleRate are 0.
MetaData::Data::Data(const QVariantMap &map)
    : id(map.value(MetaDataColumns::Id).toLongLong())
    , filePath(map.value(MetaDataColumns::FilePath).toString())
    , fileName(map.value(MetaDataColumns::FileName).toString())
    , fileType(map.value(MetaDataColumns::FileType).toString())
    , error(map.value(MetaDataColumns::Error).toString())
    , library(map.value(MetaDataColumns::Library).toString())
    , description(map.value(MetaDataColumns::Description).toString())
    , duration(map.value(MetaDataColumns::Duration).toDouble())
    , rating(map.value(MetaDataColumns::Rating).toDouble())
    , sampleRate(map.value(MetaDataColumns::SampleRate).toInt())
    , channelsCount(map.value(MetaDataColumns::ChannelsCount).toInt())
    , bitsPerSample(map.value(MetaDataColumns::BitsPerSample).toInt())
    , originReference(map.value(MetaDataColumns::OriginReference).toString())
    , artist(map.value(MetaDataColumns::Artist).toString())
    , title(map.value(MetaDataColumns::Title).toString())
    , album(map.value(MetaDataColumns::Album).toString())
    , comments(map.value(MetaDataColumns::Comments).toString())
    , genre(map.value(MetaDataColumns::Genre).toString())
    , year(map.value(MetaDataColumns::Year).toString())
    , bitrate(map.value(MetaDataColumns::Bitrate).toString())
    , playlist(map.value(MetaDataColumns::Playlist).toInt())
    , scanTimestamp(map.value(MetaDataColumns::ScanTimestamp).toLongLong())
{
}

// Registered before main runs, so that records and lists travel in variants
// and queued calls, and records have a stream form.
namespace {
// A variant that holds a record can be streamed only once the record's stream operators are
// registered. The list is registered as a type without them.
const int registeredMetaDataTypeId = [] {
    qRegisterMetaType<MetaDataList>("MetaDataList");
    qRegisterMetaTypeStreamOperators<MetaData>("MetaData");
    return qRegisterMetaType<MetaData>("MetaData");
}();
}

MetaData::MetaData() = default;

// Even an empty map creates a payload, so the result is not null.
MetaData::MetaData(const QVariantMap &map)
    : d(new Data(map))
{
}

// A variant of another type, a map included, leaves the record null. A matching one shares its
// payload, so the result compares equal to the record that was put in.
MetaData::MetaData(const QVariant &value)
{
    // qMetaTypeId also answers when another file's static initialiser builds
    // a record before the registration above has run.
    if (value.userType() == qMetaTypeId<MetaData>())
        d = value.value<MetaData>().d;
}

// Defined here and not in the header, because the shared pointer needs the complete Data type to
// copy or delete a payload.
MetaData::MetaData(const MetaData &other) = default;
MetaData &MetaData::operator=(const MetaData &other) = default;
MetaData::~MetaData() = default;

// One line each: a table of the fields.
// clang-format off
bool MetaData::isNull() const { return !d; }

// Each getter tests the pointer, so callers may read a null record. An id of 0 therefore comes
// from a null record as well as from one built without an id.
qint64 MetaData::id() const { return d ? d->id : 0; }
QString MetaData::filePath() const { return d ? d->filePath : QString(); }
QString MetaData::fileName() const { return d ? d->fileName : QString(); }
QString MetaData::fileType() const { return d ? d->fileType : QString(); }
bool MetaData::hasError() const { return d && !d->error.isEmpty(); }
QString MetaData::error() const { return d ? d->error : QString(); }
QString MetaData::library() const { return d ? d->library : QString(); }
QString MetaData::description() const { return d ? d->description : QString(); }
double MetaData::duration() const { return d ? d->duration : 0; }
double MetaData::rating() const { return d ? d->rating : 0; }
int MetaData::sampleRate() const { return d ? d->sampleRate : 0; }
int MetaData::channelsCount() const { return d ? d->channelsCount : 0; }
int MetaData::bitsPerSample() const { return d ? d->bitsPerSample : 0; }
QString MetaData::originReference() const { return d ? d->originReference : QString(); }
QString MetaData::artist() const { return d ? d->artist : QString(); }
QString MetaData::title() const { return d ? d->title : QString(); }
QString MetaData::album() const { return d ? d->album : QString(); }
QString MetaData::comments() const { return d ? d->comments : QString(); }
QString MetaData::genre() const { return d ? d->genre : QString(); }
QString MetaData::year() const { return d ? d->year : QString(); }
QString MetaData::bitrate() const { return d ? d->bitrate : QString(); }
int MetaData::playlist() const { return d ? d->playlist : 0; }
qint64 MetaData::scanTimestamp() const { return d ? d->scanTimestamp : 0; }
// clang-format on

void MetaData::setError(const QString &error)
{
    // Has to come before the assignment: without it a null record would have nothing to write to,
    // and a shared payload would change under every copy.
    ensureDataCreated();
    d->error = error;
}

// Only the error, library, description and rating have setters. Other fields are changed by
// building a new record from an edited map, as Database::replace does.
void MetaData::setLibrary(const QString &library)
{
    ensureDataCreated();
    d->library = library;
}

void MetaData::setDescription(const QString &description)
{
    ensureDataCreated();
    d->description = description;
}

void MetaData::setRating(double rating)
{
    ensureDataCreated();
    d->rating = rating;
}

// clang-format off
bool MetaData::operator==(const MetaData &other) const { return d == other.d; }
// Two records built from equal maps differ, while a copy equals its source until a setter
// separates them.
bool MetaData::operator!=(const MetaData &other) const { return d != other.d; }
// clang-format on

MetaData::operator QVariant() const
{
    return QVariant::fromValue(*this);
}

// A null record gives an empty map. Any other gives 22 entries: the 21 table columns and the
// error, which is present even when empty.
MetaData::operator QMap<QString, QVariant>() const
{
    QVariantMap map;
    if (!d)
        return map;
    map.insert(MetaDataColumns::Id, d->id);
    map.insert(MetaDataColumns::FilePath, d->filePath);
    map.insert(MetaDataColumns::FileName, d->fileName);
    map.insert(MetaDataColumns::FileType, d->fileType);
    map.insert(MetaDataColumns::Error, d->error);
    map.insert(MetaDataColumns::Library, d->library);
    map.insert(MetaDataColumns::Description, d->description);
    map.insert(MetaDataColumns::Duration, d->duration);
    map.insert(MetaDataColumns::Rating, d->rating);
    map.insert(MetaDataColumns::SampleRate, d->sampleRate);
    map.insert(MetaDataColumns::ChannelsCount, d->channelsCount);
    map.insert(MetaDataColumns::BitsPerSample, d->bitsPerSample);
    map.insert(MetaDataColumns::OriginReference, d->originReference);
    map.insert(MetaDataColumns::Artist, d->artist);
    map.insert(MetaDataColumns::Title, d->title);
    map.insert(MetaDataColumns::Album, d->album);
    map.insert(MetaDataColumns::Comments, d->comments);
    map.insert(MetaDataColumns::Genre, d->genre);
    map.insert(MetaDataColumns::Year, d->year);
    map.insert(MetaDataColumns::Bitrate, d->bitrate);
    map.insert(MetaDataColumns::Playlist, d->playlist);
    map.insert(MetaDataColumns::ScanTimestamp, d->scanTimestamp);
    return map;
}

// QExplicitlySharedDataPointer does not detach by itself on a write, so this does it. detach()
// copies the payload only when another record shares it; a sole owner keeps its payload.
void MetaData::ensureDataCreated()
{
    if (!d)
        d = new Data;
    else
        d.detach();
}

// The map form carries the field names, so the stream does not depend on the order of the fields
// in the payload.
QDataStream &operator<<(QDataStream &stream, const MetaData &metaData)
{
    return stream << QVariantMap(metaData);
}

QDataStream &operator>>(QDataStream &stream, MetaData &metaData)
{
    QVariantMap map;
    stream >> map;
    // Assigned whether or not the read succeeded; a failure shows only in the stream's status. A
    // null record, written as an empty map, comes back as a record with default values.
    metaData = MetaData(map);
    return stream;
}
