/*
 * Prepares, starts and finds Velmora processes that are told apart by their home folder.
 * makeVelmoraHome() makes the folder, velmoraEnvironment() puts it into HOME, and
 * startWithOutput() launches a program with that environment. velmorasIn() later looks for the
 * same HOME in /proc, which also finds a Velmora that another program started. Settings, log and
 * captured output lie at fixed paths below the home, so the functions that read them need nothing
 * but the home.
 */
#include "VelmoraProcesses.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest/QTest>

#include "TestHome.h"

#include <unistd.h>

namespace velmora::test {

namespace {

// A file that cannot be opened reads as empty, so a process that ends during the scan, or whose
// environment may not be read, simply does not match.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QList<pid_t> processesWithEnvironment(const QByteArray &entry, const QString &executable)
{
    // The exe link in /proc names the resolved file, so a program given through a symbolic link
    // has to be resolved before the two are compared.
    const QString target = executable.isEmpty() ? QString() : QFileInfo(executable).canonicalFilePath();
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : entries) {
        bool ok = false;
        // Folders such as "self" or "sys" are no numbers and drop out here.
        const pid_t pid = name.toInt(&ok);
        if (!ok || pid == ::getpid())
            continue;
        const QString dir = QStringLiteral("/proc/") + name;
        if (!target.isEmpty() && QFileInfo(dir + QStringLiteral("/exe")).symLinkTarget() != target)
            continue;
        // The entries are separated by NUL bytes and compared whole, so "HOME=/tmp/a" does not
        // match a process with "HOME=/tmp/ab".
        if (readAll(dir + QStringLiteral("/environ")).split('\0').contains(entry))
            found.append(pid);
    }
    return found;
}

QList<pid_t> velmorasIn(const QString &home, const QString &program)
{
    // This is a comparison of text: `home` must be spelled as it was given to
    // velmoraEnvironment(), without an added slash at the end.
    return processesWithEnvironment("HOME=" + home.toLocal8Bit(), program);
}

QString makeVelmoraHome(const QString &name)
{
    const QString home = TestHome::path() + QLatin1Char('/') + name;
    // A second call with the same name discards what the first one left, settings and logs
    // included.
    QDir(home).removeRecursively();
    if (!QDir().mkpath(home + QStringLiteral("/.config/dovrekin")))
        qFatal("cannot make a home in the temporary home");
    return home;
}

QString settingsFile(const QString &home)
{
    return home + QStringLiteral("/.config/dovrekin/velmora.conf");
}

QString velmoraLog(const QString &home)
{
    return QString::fromUtf8(readAll(home + QStringLiteral("/.local/state/Velmora/velmora.log")));
}

bool writeExecutable(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    // A write cut short, as on a full disk, counts as a failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return false;
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QProcessEnvironment velmoraEnvironment(const QString &home, const QString &display, const QString &busAddress,
                                       bool atLogin)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inherited values would leak the surrounding desktop into the test; a leftover `velmora`
    // variable would make a start by the user look like one at login.
    for (const QString &name : {QStringLiteral("velmora"), QStringLiteral("WAYLAND_DISPLAY"),
                                QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("SESSION_MANAGER"),
                                QStringLiteral("DBUS_STARTER_ADDRESS")})
        env.remove(name);
    if (atLogin)
        env.insert(QStringLiteral("velmora"), QStringLiteral("true")); // as Brisvane starts it
    // These replace inherited values. settingsFile() and velmoraLog() spell out the same .config
    // and .local/state folders, so a change here has to be made there as well.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    return env;
}

void startWithOutput(QProcess &process, const QString &program, const QProcessEnvironment &environment,
                     const QString &home)
{
    process.setProcessEnvironment(environment);
    process.setProgram(program);
    // Files, not pipes: a Velmora that Brisvane starts inherits them, and a
    // pipe closed at Brisvane's exit would end it at its first line.
    process.setStandardOutputFile(home + QStringLiteral("/output.txt"), QIODevice::Append);
    // Both streams append to one file, so neither overwrites the other, and a later start in the
    // same home adds to the earlier output.
    process.setStandardErrorFile(home + QStringLiteral("/output.txt"), QIODevice::Append);
    process.start();
}

pid_t startAtLogin(const QString &brisvane, const QString &velmora, const QProcessEnvironment &environment,
                   const QString &home, int brisvaneMs, int velmoraMs)
{
    QProcess process;
    startWithOutput(process, brisvane, environment, home);
    // The two limits run one after the other: with 5000 and 10000 ms the call can take about 15 s.
    // On a timeout here, destroying the local QProcess kills Brisvane.
    if (!process.waitForFinished(brisvaneMs) || process.exitCode() != 0)
        return 0;
    QList<pid_t> pids;
    // qWaitFor() keeps this process's event loop running, so objects the test itself serves on the
    // bus can answer while Velmora starts. The last scan stays in `pids` for the return below.
    if (!QTest::qWaitFor([&] { return !(pids = velmorasIn(home, velmora)).isEmpty(); }, velmoraMs))
        return 0;
    return pids.value(0);
}

void printVelmoraOutput(const QString &home)
{
    // Without a home, the paths below would start at the root of the file system.
    if (home.isEmpty())
        return;
    qWarning().noquote() << "Velmora's log:\n"
                         << velmoraLog(home);
    qWarning().noquote() << "Output:\n" << QString::fromUtf8(readAll(home + QStringLiteral("/output.txt")));
}

} // namespace velmora::test
