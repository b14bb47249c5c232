#ifndef AUDIOLIBRARYINITIALIZER_H
#define AUDIOLIBRARYINITIALIZER_H

#include <QByteArray>
#include <QString>

struct AVInputFormat;

// Process-wide set-up of the decoding library. One instance is a static
// object of AudioLibraryInitializer.cpp, so the set-up runs before main();
// the decoder calls the static look-ups below, which keeps that translation
// unit (and with it the static object) in every program that decodes.
class AudioLibraryInitializer
{
public:
    AudioLibraryInitializer();
    ~AudioLibraryInitializer();

    // The demultiplexer forced for a file suffix ("mp3", "wav", "aif",
    // "aiff", compared lower-cased), or null to let the library probe.
    static const AVInputFormat *inputFormat(const QString &suffix);

    // Comma-separated names of the demultiplexers a media file may be opened
    // with: every one except those that open further files or URLs named in
    // the file (concatenation scripts, playlists, manifests, sessions) or
    // the files beside it (numbered video chunks, a subtitle index's .sub).
    static QByteArray allowedInputFormats();

private:
    Q_DISABLE_COPY(AudioLibraryInitializer)
};

#endif // AUDIOLIBRARYINITIALIZER_H
