#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace velmora::test {

// The processes (the test's own left out) whose environment holds `entry`,
// such as "HOME=/tmp/..." or a bus's socket; with `executable`, only those
// running that file.
QList<pid_t> processesWithEnvironment(const QByteArray &entry, const QString &executable = QString());

// What a Velmora run in `home` wrote: its log and the output the test
// captured to output.txt there, for a failed test's report.
void printVelmoraOutput(const QString &home);

// Stands in for a desktop's tray host (the StatusNotifier watcher of KDE,
// GNOME's extensions, Xfce...): with it on the session bus, Qt offers tray
// icons, so the tray setting takes effect.
class FakeTrayWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    static inline const QString service = QStringLiteral("org.kde.StatusNotifierWatcher");

    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &item) { m_items.append(item); }
    void RegisterStatusNotifierHost(const QString &) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &item);
    void StatusNotifierItemUnregistered(const QString &item);
    void StatusNotifierHostRegistered();

private:
    QStringList m_items;
};

} // namespace velmora::test
