#pragma once

// A private copy of the build's install prefix (bin/velmora,
// libexec/velmora/brisvane, share/), so that a test's Velmora is not taken
// for another instance of the same build a developer runs meanwhile, and can
// be placed where a test needs it (a Downloads folder, say).

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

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

} // namespace velmora::test
