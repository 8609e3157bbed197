#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace velmora::test {

// The processes (the test's own left out) whose environment holds `entry`,
// such as "HOME=/tmp/..." or a bus's socket; with `executable`, only those
// running that file.
QList<pid_t> processesWithEnvironment(const QByteArray &entry, const QString &executable = QString());

// The Velmoras running `program` with the home `home`.
QList<pid_t> velmorasIn(const QString &home, const QString &program);

// A fresh folder `name` in the test's temporary home, to be the home of a
// Velmora of the test's own: emptied, with Velmora's settings folder made
// (the test ends when it cannot be).
QString makeVelmoraHome(const QString &name);

// The settings file of the Velmora of `home`.
QString settingsFile(const QString &home);

// The text of the log of the Velmora of `home`; empty while there is none.
QString velmoraLog(const QString &home);

// Writes `contents` to `path`, executable by its owner (a script an item
// starts); false when it cannot.
bool writeExecutable(const QString &path, const QByteArray &contents);

// The environment of a Velmora of the test's own: its home and XDG folders
// in `home`, the test's display and session bus, nothing of the desktop the
// tests run in; started by the user, or with `atLogin` as Brisvane starts it.
QProcessEnvironment velmoraEnvironment(const QString &home, const QString &display, const QString &busAddress,
                                       bool atLogin = false);

// Starts `program` (Velmora, or Brisvane, which starts Velmora) in
// `environment`, its output and errors appended to output.txt in `home`,
// where printVelmoraOutput finds them. The caller waits for the start.
void startWithOutput(QProcess &process, const QString &program, const QProcessEnvironment &environment,
                     const QString &home);

// Logs in as the session does: Brisvane in `environment` ends within
// `brisvaneMs`, and the Velmora it starts, from `velmora` in `home`, is
// found within `velmoraMs`. Its pid, or 0.
pid_t startAtLogin(const QString &brisvane, const QString &velmora, const QProcessEnvironment &environment,
                   const QString &home, int brisvaneMs, int velmoraMs);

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
