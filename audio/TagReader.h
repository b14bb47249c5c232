#ifndef TAGREADER_H
#define TAGREADER_H

#include <QVariantMap>

// Reads a file's tag properties through TagLib.
class TagReader
{
public:
    // One entry per tag property: the name lower-cased, all its values joined
    // with a blank. Empty when the file cannot be read or has no tag.
    static QVariantMap probeFile(const QString &fileName);

private:
    TagReader() = delete;
};

#endif // TAGREADER_H
