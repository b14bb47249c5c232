#include "database/MetaData.h"

class MetaData::Data : public QSharedData
{
public:
    Data() = default;
    Data(const Data &other) = default;
    explicit Data(const QVariantMap &map);

    qint64 id = 0;
    QString filePath;
    QString fileName;
    QString fileType;
    QString error;
    QString library;
    QString description;
    double duration = 0;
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

MetaData::Data::Data(const QVariantMap &map)
    : id(map.value(QStringLiteral("id")).toLongLong())
    , filePath(map.value(QStringLiteral("filePath")).toString())
    , fileName(map.value(QStringLiteral("fileName")).toString())
    , fileType(map.value(QStringLiteral("fileType")).toString())
    , error(map.value(QStringLiteral("error")).toString())
    , library(map.value(QStringLiteral("library")).toString())
    , description(map.value(QStringLiteral("description")).toString())
    , duration(map.value(QStringLiteral("duration")).toDouble())
    , rating(map.value(QStringLiteral("rating")).toDouble())
    , sampleRate(map.value(QStringLiteral("sampleRate")).toInt())
    , channelsCount(map.value(QStringLiteral("channelsCount")).toInt())
    , bitsPerSample(map.value(QStringLiteral("bitsPerSample")).toInt())
    , originReference(map.value(QStringLiteral("originReference")).toString())
    , artist(map.value(QStringLiteral("artist")).toString())
    , title(map.value(QStringLiteral("title")).toString())
    , album(map.value(QStringLiteral("album")).toString())
    , comments(map.value(QStringLiteral("comments")).toString())
    , genre(map.value(QStringLiteral("genre")).toString())
    , year(map.value(QStringLiteral("year")).toString())
    , bitrate(map.value(QStringLiteral("bitrate")).toString())
    , playlist(map.value(QStringLiteral("playlist")).toInt())
    , scanTimestamp(map.value(QStringLiteral("scanTimestamp")).toLongLong())
{
}

// Registered before main runs, so that records and lists travel in variants
// and queued calls, and records have a stream form.
namespace {
const int registeredMetaDataTypeId = [] {
    qRegisterMetaType<MetaDataList>("MetaDataList");
    qRegisterMetaTypeStreamOperators<MetaData>("MetaData");
    return qRegisterMetaType<MetaData>("MetaData");
}();
}

MetaData::MetaData() = default;

MetaData::MetaData(const QVariantMap &map)
    : d(new Data(map))
{
}

MetaData::MetaData(const QVariant &value)
{
    // qMetaTypeId also answers when another file's static initialiser builds
    // a record before the registration above has run.
    if (value.userType() == qMetaTypeId<MetaData>())
        d = value.value<MetaData>().d;
}

MetaData::MetaData(const MetaData &other) = default;
MetaData &MetaData::operator=(const MetaData &other) = default;
MetaData::~MetaData() = default;

bool MetaData::isNull() const { return !d; }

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

void MetaData::setError(const QString &error)
{
    ensureDataCreated();
    d->error = error;
}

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

bool MetaData::operator==(const MetaData &other) const { return d == other.d; }
bool MetaData::operator!=(const MetaData &other) const { return d != other.d; }

MetaData::operator QVariant() const
{
    return QVariant::fromValue(*this);
}

MetaData::operator QMap<QString, QVariant>() const
{
    QVariantMap map;
    if (!d)
        return map;
    map.insert(QStringLiteral("id"), d->id);
    map.insert(QStringLiteral("filePath"), d->filePath);
    map.insert(QStringLiteral("fileName"), d->fileName);
    map.insert(QStringLiteral("fileType"), d->fileType);
    map.insert(QStringLiteral("error"), d->error);
    map.insert(QStringLiteral("library"), d->library);
    map.insert(QStringLiteral("description"), d->description);
    map.insert(QStringLiteral("duration"), d->duration);
    map.insert(QStringLiteral("rating"), d->rating);
    map.insert(QStringLiteral("sampleRate"), d->sampleRate);
    map.insert(QStringLiteral("channelsCount"), d->channelsCount);
    map.insert(QStringLiteral("bitsPerSample"), d->bitsPerSample);
    map.insert(QStringLiteral("originReference"), d->originReference);
    map.insert(QStringLiteral("artist"), d->artist);
    map.insert(QStringLiteral("title"), d->title);
    map.insert(QStringLiteral("album"), d->album);
    map.insert(QStringLiteral("comments"), d->comments);
    map.insert(QStringLiteral("genre"), d->genre);
    map.insert(QStringLiteral("year"), d->year);
    map.insert(QStringLiteral("bitrate"), d->bitrate);
    map.insert(QStringLiteral("playlist"), d->playlist);
    map.insert(QStringLiteral("scanTimestamp"), d->scanTimestamp);
    return map;
}

void MetaData::ensureDataCreated()
{
    if (!d)
        d = new Data;
    else
        d.detach();
}

QDataStream &operator<<(QDataStream &stream, const MetaData &metaData)
{
    return stream << QVariantMap(metaData);
}

QDataStream &operator>>(QDataStream &stream, MetaData &metaData)
{
    QVariantMap map;
    stream >> map;
    metaData = MetaData(map);
    return stream;
}
