#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where Velmora runs from. The program is installed as a relocatable prefix:
//   <prefix>/bin/velmora
//   <prefix>/libexec/velmora/brisvane
//   <prefix>/share/applications/fr.dovrekin.velmora.desktop, mime, icons
// The prefix stands for the application as a whole: it is what the login item
// remembers, what a move copies and what an uninstall removes.
class InstallLayout
{
public:
    // Folders against which the location is judged; injectable so tests can
    // place a prefix in a "Downloads" folder of their temporary home.
    struct Places
    {
        QString downloads;          // empty: unknown
        QStringList temporaryDirs;  // /tmp, /var/tmp, $TMPDIR
        static Places standard();
    };

    // `executablePath` is the path of bin/velmora (or of any program in a
    // direct subfolder of the prefix, such as a test in build/tests).
    explicit InstallLayout(const QString &executablePath);
    // The layout of the running program.
    static InstallLayout current();
    static InstallLayout fromPrefix(const QString &prefix);

    QString prefix() const { return m_prefix; }
    QString velmoraPath() const;
    QString brisvanePath() const;
    QString applicationsEntryPath() const; // share/applications/<id>.desktop

    // The files and folders of the prefix that belong to Velmora, those that
    // exist, as absolute paths. Nothing outside them is ever copied or deleted.
    QStringList ownedPaths() const;
    // True when the prefix holds nothing but Velmora's own files (the folder
    // a move made, an unpacked archive), so the whole folder may go.
    bool isDedicated() const;
    // True when the prefix belongs to the system (a package under /usr, /opt,
    // ...): it is never moved, copied over or removed by us.
    bool isSystemInstall() const;
    // Owned by the user, writable and on a writable mount, and no system install.
    bool isUserWritable() const;
    // True when the prefix is (inside) a CMake build folder: a CMakeCache.txt
    // in it or in a folder above it. A build is run where it lies, never moved.
    bool isBuildTree() const;

    // Why the system would not keep a login item pointing here: a temporary
    // folder, the Downloads folder or a read-only mount. A system install is
    // always a supported place (its mount may be read-only by design).
    std::optional<QString> unsupportedLocationReason(const Places &places = Places::standard()) const;

    // The folder a move to Applications copies into: ~/Applications.
    static QString applicationsFolder();

private:
    QString m_prefix; // canonical when it exists, else cleaned
};
