#include "TestHome.h"

#include <QDir>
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
    QStandardPaths::setTestModeEnabled(true);
}

TestHome::~TestHome() = default;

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

} // namespace velmora::test
