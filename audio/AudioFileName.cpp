/*
 * Looks on disk for one spelling after another and encodes the first that exists.
 */
#include "audio/AudioFileName.h"

#include <QFile>
#include <QFileInfo>

QString AudioFileName::existing(const QString &fileName)
{
    if (fileName.isEmpty() || QFileInfo::exists(fileName))
        return fileName;
    for (QString::NormalizationForm form : {QString::NormalizationForm_C, QString::NormalizationForm_D}) {
        const QString normalized = fileName.normalized(form);
        // A form equal to the given name has already been looked up above.
        if (normalized != fileName && QFileInfo::exists(normalized))
            return normalized;
    }
    // A missing file is not reported here: the name comes back unchanged.
    return fileName;
}

QByteArray AudioFileName::encoded(const QString &fileName)
{
    return QFile::encodeName(existing(fileName));
}
