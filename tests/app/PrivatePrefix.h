#pragma once

// A private copy of the build's install prefix (bin/velmora,
// libexec/velmora/brisvane, share/), so that a test's Velmora is not taken
// for another instance of the same build a developer runs meanwhile, and can
// be placed where a test needs it (a Downloads folder, say).

#include <platform/InstallLayout.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include <sys/statvfs.h>

namespace velmora::test {

inline bool copyTree(const QString &from, const QString &to)
{
    if (!QFileInfo(from).isDir())
        return true;
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).path()))
            return false;
        QFile::remove(target);
        if (!QFile::copy(source, target))
            return false;
        QFile::setPermissions(target, QFile(source).permissions());
    }
    return true;
}

// Whether the build folder holds velmora, and with `brisvane` Brisvane too.
inline bool velmoraIsBuilt(const QString &buildDir, bool brisvane = false)
{
    return QFileInfo(buildDir + QStringLiteral("/bin/velmora")).isExecutable()
        && (!brisvane || QFileInfo(buildDir + QStringLiteral("/libexec/velmora/brisvane")).isExecutable());
}

// Copies the parts of the build tree that make up an install into `prefix`;
// false when something could not be copied.
inline bool makePrivatePrefix(const QString &buildDir, const QString &prefix)
{
    QDir(prefix).removeRecursively();
    for (const QString &part : {QStringLiteral("/bin"), QStringLiteral("/libexec"), QStringLiteral("/share")}) {
        if (!copyTree(buildDir + part, prefix + part))
            return false;
    }
    return QFileInfo(prefix + QStringLiteral("/bin/velmora")).isExecutable()
        && QFileInfo(prefix + QStringLiteral("/libexec/velmora/brisvane")).isExecutable();
}

// A private prefix that Velmora itself holds to be a place it can start at
// login from, so it does not first ask to be moved ("Application not in
// Applications folder"): outside every temporary folder, the Downloads
// folder and read-only mounts. Tried in turn: the build folder (unless the
// checkout lies in a temporary folder), $XDG_RUNTIME_DIR, /dev/shm; each
// judged by the program's own rule, so a change of that rule is followed.
class SupportedPrefix
{
public:
    explicit SupportedPrefix(const QString &buildDir)
    {
        QStringList roots{buildDir, qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/dev/shm")};
        for (const QString &root : std::as_const(roots)) {
            if (root.isEmpty() || !QFileInfo(root).isDir())
                continue;
            struct statvfs mount{};
            if (::statvfs(QFile::encodeName(root).constData(), &mount) != 0 || (mount.f_flag & ST_NOEXEC)) {
                m_tried << root + QStringLiteral(": no programs may run there");
                continue;
            }
            auto dir = std::make_unique<QTemporaryDir>(root + QStringLiteral("/velmora-e2e-XXXXXX"));
            if (!dir->isValid()) {
                m_tried << root + QStringLiteral(": ") + dir->errorString();
                continue;
            }
            const QString prefix = dir->path() + QStringLiteral("/Velmora");
            QDir().mkpath(prefix);
            if (const auto reason = InstallLayout::fromPrefix(prefix).unsupportedLocationReason()) {
                m_tried << root + QStringLiteral(": ") + *reason;
                continue;
            }
            if (!makePrivatePrefix(buildDir, prefix)) {
                m_tried << root + QStringLiteral(": the prefix could not be copied there");
                continue;
            }
            m_dir = std::move(dir);
            m_prefix = prefix;
            return;
        }
    }

    bool isValid() const { return !m_prefix.isEmpty(); }
    QString prefix() const { return m_prefix; }
    // Why no place would do, one line per place tried.
    QString whyNot() const { return m_tried.join(QStringLiteral("; ")); }
    // The same, for a test that needs such a place to skip with.
    QString skipReason() const
    {
        return QStringLiteral("no folder here is one Velmora starts from without asking to be moved (") + whyNot()
            + QLatin1Char(')');
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_prefix;
    QStringList m_tried;
};

} // namespace velmora::test
