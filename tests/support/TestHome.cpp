/*
 * Creates a temporary home, points the process's environment at it and gives out paths below it.
 * The constructor copies the folder's path into a file-level string, which the static functions
 * read, so they need a TestHome constructed first. The destructor's body detaches leftover mounts,
 * and only after it does the m_dir member remove the folder.
 */
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>

namespace velmora::test {

namespace {
QString s_home;
}

TestHome::TestHome()
    : m_dir(QDir::tempPath() + QStringLiteral("/velmora-test-XXXXXX"))
{
    if (!m_dir.isValid())
        qFatal("cannot create a temporary home");
    // Being set is enough, whatever the value: even "0" keeps the folder.
    if (qEnvironmentVariableIsSet("VELMORA_KEEP_TEST_HOME"))
        m_dir.setAutoRemove(false);
    s_home = m_dir.path();
    const QDir home(s_home);
    const auto set = [&home](const char *name, const char *sub) {
        const QString dir = home.filePath(QString::fromLatin1(sub));
        QDir().mkpath(dir);
        qputenv(name, QFile::encodeName(dir));
    };
    qputenv("HOME", QFile::encodeName(s_home));
    set("XDG_CONFIG_HOME", ".config");
    set("XDG_DATA_HOME", ".local/share");
    set("XDG_STATE_HOME", ".local/state");
    set("XDG_CACHE_HOME", ".cache");
    set("XDG_CONFIG_DIRS", "etc/xdg");
    // In test mode Qt derives its writable locations from HOME rather than from the XDG variables,
    // so HOME has to point here too.
    QStandardPaths::setTestModeEnabled(true);
}

TestHome::~TestHome()
{
    // A mount a test left in its home (a file system that stalls) goes
    // first, lazily: removing the home would otherwise walk into it and
    // wait with it.
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    // With an empty home the prefix tested below would be "/", which fits every mount on the
    // machine.
    if (s_home.isEmpty() || !table.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // The fifth field is the mount point; value() gives an empty one for the blank last line.
        // Decoding turns "a\040b" into "a b" and goes on after the new character, so a decoded
        // backslash is not decoded twice.
        QByteArray field = line.split(' ').value(4);
        // The table writes a blank as \040, and so on.
        for (qsizetype at = field.indexOf('\\'); at >= 0 && at + 3 < field.size(); at = field.indexOf('\\', at + 1))
            field.replace(at, 4, QByteArray(1, char(field.mid(at + 1, 3).toInt(nullptr, 8))));
        const QString mountPoint = QFile::decodeName(field);
        // The slash keeps out a sibling folder whose name merely begins with this home's.
        if (!mountPoint.startsWith(s_home + QLatin1Char('/')))
            continue;
        QProcess fusermount;
        fusermount.start(QStringLiteral("fusermount3"), {QStringLiteral("-uz"), mountPoint});
        if (fusermount.waitForStarted(5000) && !fusermount.waitForFinished(10000))
            fusermount.kill();
        fusermount.waitForFinished(1000);
    }
}

QString TestHome::path()
{
    return s_home;
}

QString TestHome::fixture(const QString &name)
{
    return QStringLiteral(VELMORA_TEST_FIXTURES "/") + name;
}

QString TestHome::buildDir()
{
    return qEnvironmentVariable("VELMORA_BUILD_DIR");
}

QString TestHome::writeFile(const QString &relative, const QByteArray &content)
{
    const QString path = TestHome::path() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(content);
    return path;
}

} // namespace velmora::test
