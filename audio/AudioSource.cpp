#include "audio/AudioSource.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QRunnable>
#include <QThreadPool>
#include <QtDebug>

#include <cstring>

// One refill on the global pool. It reports back to its source when done, so
// the source knows which of its refills are still pending or running.
class AudioSource::RefillTask : public QRunnable
{
public:
    explicit RefillTask(AudioSource *source)
        : m_source(source)
    {
    }

    void run() override
    {
        m_source->decodeNextChunk();
        // The source may be gone once this returns: nothing may follow it.
        m_source->finishRefill(this);
    }

private:
    AudioSource *m_source;
};

AudioSource::AudioSource(QObject *parent)
    : QIODevice(parent)
{
    m_decoder.setSampleRate(96000);
    m_decoder.setSampleFormat(AudioDecoder::SignedInt32);
    m_decoder.setChannelCount(2);
}

AudioSource::~AudioSource()
{
    close();
    QMutexLocker locker(&m_lock);
    // Refills the pool has not started yet are withdrawn; running ones are
    // waited for. A task stays listed until it has finished with the source,
    // and it cannot finish while the lock is held, so none of the listed
    // tasks has been deleted by the pool.
    const QList<QRunnable *> refills = m_refills;
    for (QRunnable *task : refills) {
        if (QThreadPool::globalInstance()->tryTake(task)) {
            m_refills.removeOne(task);
            delete task;
        }
    }
    while (!m_refills.isEmpty())
        m_refillsFinished.wait(&m_lock);
}

bool AudioSource::open(const QString &fileName)
{
    QMutexLocker locker(&m_lock);
    if (isOpen() || m_decoder.isOpened())
        return false;
    m_decoder.setFileName(fileName);
    if (!m_decoder.open()) {
        qCritical().noquote() << "Unable to open source file:" << fileName;
        qCritical().noquote() << "Decoder error:" << m_decoder.errorString();
        return false;
    }
    m_fileName = fileName;
    m_duration = m_decoder.duration();
    m_title = titleFromTags();
    if (m_title.isEmpty())
        m_title = QFileInfo(fileName).fileName();
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

// "Artist - Title" when the file has a title tag, else empty.
QString AudioSource::titleFromTags() const
{
    const QString title = m_decoder.metadata(QStringLiteral("title"));
    if (title.isEmpty())
        return QString();
    QString artist = m_decoder.metadata(QStringLiteral("artist"));
    if (artist.isEmpty())
        artist = tr("Unknown");
    return QStringLiteral("%1 - %2").arg(artist, title);
}

bool AudioSource::isSequential() const
{
    return true;
}

void AudioSource::close()
{
    // The base emits aboutToClose(): its receivers may call back into the
    // source, so the lock is taken only afterwards.
    QIODevice::close();
    QMutexLocker locker(&m_lock);
    m_decoder.close();
    m_buffer.clear();
    m_fileName.clear();
    m_duration = 0.0;
    m_title.clear();
}

bool AudioSource::seek(qint64 pos)
{
    Q_UNUSED(pos)
    return false;
}

bool AudioSource::atEnd() const
{
    QMutexLocker locker(&m_lock);
    return m_buffer.isEmpty() && m_decoder.atEnd();
}

qint64 AudioSource::bytesAvailable() const
{
    QMutexLocker locker(&m_lock);
    return m_buffer.size() + QIODevice::bytesAvailable();
}

QString AudioSource::fileName() const
{
    QMutexLocker locker(&m_lock);
    return m_fileName;
}

QString AudioSource::title() const
{
    QMutexLocker locker(&m_lock);
    return m_title;
}

double AudioSource::duration() const
{
    QMutexLocker locker(&m_lock);
    return m_duration;
}

void AudioSource::seekAudio(double position)
{
    QMutexLocker locker(&m_lock);
    if (!m_decoder.isOpened())
        return;
    // A failed seek leaves the decoder at its end, which the source reports.
    m_decoder.seek(position);
    m_buffer.clear();
}

qint64 AudioSource::readData(char *data, qint64 maxLength)
{
    QMutexLocker locker(&m_lock);
    if (m_buffer.isEmpty()) {
        if (!m_decoder.isOpened() || m_decoder.atEnd())
            return 0;
        // Only the first pull after an open or a seek gets here; the refill
        // takes the lock itself.
        locker.unlock();
        decodeNextChunk();
        locker.relock();
    }
    const int count = int(qBound<qint64>(0, maxLength, m_buffer.size()));
    if (count > 0) {
        std::memcpy(data, m_buffer.constData(), size_t(count));
        m_buffer.remove(0, count);
    }
    // A refill of a finished or closed decoder would find nothing to do.
    if (m_buffer.size() < LowWaterMark && m_decoder.isOpened() && !m_decoder.atEnd())
        QMetaObject::invokeMethod(this, "decodeNextChunkAsync", Qt::QueuedConnection);
    return count;
}

qint64 AudioSource::writeData(const char *data, qint64 length)
{
    Q_UNUSED(data)
    Q_UNUSED(length)
    return -1;
}

void AudioSource::decodeNextChunk()
{
    QMutexLocker locker(&m_lock);
    if (!m_decoder.isOpened() || m_decoder.atEnd())
        return;
    m_buffer.append(m_decoder.read(ChunkSize));
    QMetaObject::invokeMethod(this, "readyRead", Qt::QueuedConnection);
}

void AudioSource::decodeNextChunkAsync()
{
    QMutexLocker locker(&m_lock);
    auto *task = new RefillTask(this);
    m_refills.append(task);
    QThreadPool::globalInstance()->start(task);
}

void AudioSource::finishRefill(QRunnable *task)
{
    QMutexLocker locker(&m_lock);
    m_refills.removeOne(task);
    if (m_refills.isEmpty())
        m_refillsFinished.wakeAll();
}
