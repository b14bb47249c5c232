// One file's record from the decoder and tag probes (pool threads).

#include "database/Database.h"
#include "database/DatabaseInternal.h"
#include "database/MetaDataColumns.h"

#include <cmath>

#include "audio/AudioDecoder.h"
#include "audio/TagReader.h"

using namespace DatabaseInternal;

namespace {

const QString ErrorKey = QStringLiteral("error");
const QString FormatKey = QStringLiteral("format");
// The decoder probe holds container tags under this prefix, as in "metadata/comment", apart from
// its own keys such as "duration".
const QString ContainerTagPrefix = QStringLiteral("metadata/");

// What one file's two probe maps offer; an absent key reads as a null text.
class ProbeValues
{
public:
    ProbeValues(const QVariantMap &decoder, const QVariantMap &tags)
        : m_decoder(decoder)
        , m_tags(tags)
    {
    }

    QString tag(const char *name) const { return m_tags.value(QLatin1String(name)).toString(); }
    QString container(const char *name) const
    {
        return m_decoder.value(ContainerTagPrefix + QLatin1String(name)).toString();
    }
    // The tag, else the container tag of the same name.
    QString tagOrContainer(const char *name) const
    {
        // A tag that is present but empty falls back too; one made only of spaces counts as a
        // value and is kept.
        const QString value = tag(name);
        return value.isEmpty() ? container(name) : value;
    }

private:
    // References, not copies: both maps must outlive this object. extractMetaData builds it from
    // its own parameters, which last for the whole call.
    const QVariantMap &m_decoder;
    const QVariantMap &m_tags;
};

// The first source with text wins, and the fallback at the end means the result is never empty.
// Only the comment tag is trimmed, so a blank one falls through, while a container value of spaces
// ends the search.
QString descriptionOf(const ProbeValues &probe, const QString &format, const QString &fileName)
{
    QString description = probe.tag("comment").trimmed();
    // With a comment tag of "  ", no container description and a container comment "Door slam",
    // the second pass sets "Door slam" and the title is not looked up.
    for (const char *name : {"description", "comment", "title"}) {
        if (description.isEmpty())
            description = probe.container(name);
    }
    if (description.isEmpty() && format == QLatin1String("aiff"))
        description = probe.container("genre");
    if (description.isEmpty())
        description = QStringLiteral("%1 (No description found)").arg(fileName);
    return description;
}

// The publisher (with its original album), else the encoded-by value,
// else the encoder; a WAV file's broadcast-wave originator reference after it.
QString originReferenceOf(const ProbeValues &probe, const QString &format)
{
    QString origin;
    const QString publisher = probe.container("publisher");
    const QString encodedBy = probe.container("encoded_by");
    // The original album counts only beside a publisher, and a publisher hides the encoded-by
    // value.
    if (!publisher.isEmpty()) {
        origin = publisher;
        const QString originalAlbum = probe.container("toal");
        if (!originalAlbum.isEmpty())
            origin += QLatin1Char(' ') + originalAlbum;
    } else if (!encodedBy.isEmpty()) {
        origin = encodedBy;
    }
    if (origin.isEmpty())
        origin = probe.container("encoder");
    if (format == QLatin1String("wav")) {
        const QString reference = probe.container("originator_reference");
        // The space goes in only between two parts: "P", "A" and "R1" give "P A R1", while a
        // reference alone gives "R1".
        if (!reference.isEmpty())
            origin += (origin.isEmpty() ? QString() : QStringLiteral(" ")) + reference;
    }
    return origin;
}

// TagLib names the year "DATE" and FFmpeg "date": after the names "year",
// those are tried too.
QString yearOf(const ProbeValues &probe)
{
    // Both sources are asked for "year" before either is asked for "date", so a container "year"
    // wins over a "date" tag.
    QString year = probe.tagOrContainer("year");
    if (year.isEmpty())
        year = probe.tagOrContainer("date");
    return year;
}

} // namespace

// Reads the file through the probes and leaves the mapping to the overload below. The scan runs
// this on several pool threads at once, so it must not touch the database connection.
MetaData Database::extractMetaData(const QString &filePath)
{
    const QVariantMap decoderProbe = AudioDecoder::probeFile(filePath);
    // The overload returns on a decoder error before it looks at any tag, so probing the tags
    // would be wasted work.
    if (!decoderProbe.value(ErrorKey).toString().isEmpty())
        return extractMetaData(filePath, decoderProbe, QVariantMap());
    return extractMetaData(filePath, decoderProbe, TagReader::probeFile(filePath));
}

// Works from the two maps alone, without opening the file. The library is not set here: the scan
// applies its rules to the finished records.
MetaData Database::extractMetaData(const QString &filePath, const QVariantMap &decoderProbe,
                                   const QVariantMap &tagProbe)
{
    const QString fileName = fileNameOf(filePath);
    const QString fileType = fileTypeOf(fileName);
    // Set before the error check, because a failed record still needs its path for the warning
    // text. "/a/Kick.WAV" gives the name "Kick.WAV" and the type "wav".
    QVariantMap fields{{MetaDataColumns::FilePath, filePath},
                       {MetaDataColumns::FileName, fileName},
                       {MetaDataColumns::FileType, fileType}};

    const QString error = decoderProbe.value(ErrorKey).toString();
    if (!error.isEmpty()) {
        fields.insert(MetaDataColumns::Error, error);
        return MetaData(fields);
    }

    const ProbeValues probe(decoderProbe, tagProbe);
    // The file type stands in only when the key is absent; a format that is present but empty
    // stays empty.
    const QString format = decoderProbe.contains(FormatKey) ? decoderProbe.value(FormatKey).toString() : fileType;

    // An unknown duration is 0, which the table refuses.
    double duration = decoderProbe.value(QStringLiteral("duration")).toDouble();
    if (!std::isfinite(duration))
        duration = 0.0;

    // Kept untrimmed, unlike in descriptionOf: the tag " x " gives the comments " x " but the
    // description "x".
    QString comments = probe.tag("comment");
    if (comments.isEmpty())
        comments = probe.container("comment");

    fields.insert(MetaDataColumns::Description, descriptionOf(probe, format, fileName));
    fields.insert(MetaDataColumns::Duration, duration);
    fields.insert(MetaDataColumns::Rating, 1.0);
    // These three go in as the probe's own variants, so an absent key leaves an invalid variant
    // rather than a zero.
    fields.insert(MetaDataColumns::SampleRate, decoderProbe.value(QStringLiteral("sampleRate")));
    fields.insert(MetaDataColumns::ChannelsCount, decoderProbe.value(QStringLiteral("channelsCount")));
    fields.insert(MetaDataColumns::BitsPerSample, decoderProbe.value(QStringLiteral("bitsPerSample")));
    fields.insert(MetaDataColumns::OriginReference, originReferenceOf(probe, format));
    fields.insert(MetaDataColumns::Artist, probe.tagOrContainer("artist"));
    fields.insert(MetaDataColumns::Title, probe.tagOrContainer("title"));
    fields.insert(MetaDataColumns::Album, probe.tagOrContainer("album"));
    fields.insert(MetaDataColumns::Comments, comments);
    fields.insert(MetaDataColumns::Genre, probe.tagOrContainer("genre"));
    fields.insert(MetaDataColumns::Year, yearOf(probe));
    fields.insert(MetaDataColumns::Bitrate, probe.tagOrContainer("bitrate"));
    return MetaData(fields);
}
