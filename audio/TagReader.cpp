/*
 * Gathers a file's tags into a name-to-text map in two steps: unsuitable paths are turned away
 * first, then TagLib opens the file and its strings are converted to Qt's.
 */
#include "audio/TagReader.h"

#include "audio/AudioFileName.h"

#include <QFileInfo>

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

namespace {

// Goes through UTF-8, so non-Latin tags survive; a null string becomes an empty one.
QString toQString(const TagLib::String &text)
{
    const QString result = QString::fromStdString(text.to8Bit(true));
    return result.isNull() ? QStringLiteral("") : result;
}

} // namespace

QVariantMap TagReader::probeFile(const QString &fileName)
{
    QVariantMap result;
    if (fileName.isEmpty())
        return result;
    // A FIFO or a device would block the open, or never end.
    const QFileInfo info(AudioFileName::existing(fileName));
    // A path that does not exist passes this test and ends at isNull() below.
    if (info.exists() && !info.isFile())
        return result;
    const QByteArray path = AudioFileName::encoded(fileName);
    const TagLib::FileRef file(path.constData(), true, TagLib::AudioProperties::Average);
    if (file.isNull() || !file.tag())
        return result;
    const TagLib::PropertyMap properties = file.tag()->properties();
    for (auto property = properties.begin(); property != properties.end(); ++property)
        result.insert(toQString(property->first).toLower(), toQString(property->second.toString(" ")));
    return result;
}
