#ifndef AUDIOFILENAME_H
#define AUDIOFILENAME_H

#include <QByteArray>
#include <QString>

// Turns a file name into the bytes handed to the decoding and tag libraries.
// File names are exact bytes on Linux: the name is used as given, and only
// when no such file exists are its composed and decomposed Unicode forms
// tried, so a name typed or stored in the other form still finds the file.
class AudioFileName
{
public:
    static QString existing(const QString &fileName);
    static QByteArray encoded(const QString &fileName);

private:
    AudioFileName() = delete;
};

#endif // AUDIOFILENAME_H
