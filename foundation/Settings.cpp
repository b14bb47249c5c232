/*
 * Joins the instance's prefix and the key into one path and passes it to the QSettings object
 * shared by all instances. That object starts out null, so setFileName() has to run before
 * anything can be stored. A later call redirects existing instances too, since they hold just
 * their prefix.
 */
#include "foundation/Settings.h"

QScopedPointer<QSettings> Settings::m_storage;

// The groups "View" and "View/" both give the prefix "View/".
Settings::Settings(const QString &group, QObject *parent)
    : QObject(parent)
    , m_prefix(group.endsWith(QLatin1Char('/')) ? group : group + QLatin1Char('/'))
{
}

Settings::~Settings() = default;

void Settings::setFileName(const QString &fileName)
{
    // reset() deletes the old store, which writes its pending changes.
    m_storage.reset(new QSettings(fileName, QSettings::IniFormat));
}

QString Settings::fileName()
{
    return m_storage ? m_storage->fileName() : QString();
}

bool Settings::contains(const QString &key) const
{
    return m_storage && m_storage->contains(m_prefix + key);
}

QVariant Settings::value(const QString &key, const QVariant &defaultValue) const
{
    return m_storage ? m_storage->value(m_prefix + key, defaultValue) : defaultValue;
}

void Settings::setValue(const QString &key, const QVariant &value)
{
    if (m_storage)
        m_storage->setValue(m_prefix + key, value);
}

void Settings::remove(const QString &key) const
{
    // QSettings removes the keys below the given one as well.
    if (m_storage)
        m_storage->remove(m_prefix + key);
}

void Settings::sync()
{
    if (m_storage)
        m_storage->sync();
}
