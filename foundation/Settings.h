#ifndef SETTINGS_H
#define SETTINGS_H

#include <QObject>
#include <QScopedPointer>
#include <QSettings>
#include <QVariant>

// One settings group over the single process-wide INI store. Every call goes
// to the store current at that moment; without a store, reads give the
// defaults and writes are dropped. Used from the GUI thread only.
class Settings : public QObject
{
public:
    explicit Settings(const QString &group, QObject *parent = nullptr);
    ~Settings() override;

    // Makes a new INI store on fileName the current one and deletes the
    // previous store, which writes its pending changes. An empty name gives
    // a store bound to no file.
    static void setFileName(const QString &fileName);
    static QString fileName();

    bool contains(const QString &key) const;
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key) const;
    void sync();

private:
    QString m_prefix;

    static QScopedPointer<QSettings> m_storage;
};

#endif // SETTINGS_H
