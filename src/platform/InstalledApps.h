#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One application of the desktop's menus, as its desktop entry shows it.
struct InstalledApp
{
    QString id;       // desktop file ID, "org.gnome.TextEditor.desktop"
    QString name;     // the menu's name, in the user's language
    QString genericName;
    QString comment;
    QStringList keywords;
    QString icon;     // a theme icon name or an absolute image path; empty: none
    QString filePath; // the desktop entry, which is what a Login Item starts

    // Whether every word of `text` is found in the name, the generic name,
    // the keywords, the comment or the ID (case and accents as typed).
    bool matches(const QString &text) const;
};

// The applications the desktop's menus show (GIO's list of desktop entries:
// those meant to be shown here, hidden and NoDisplay ones left out), sorted
// by name as people read them. Reads every desktop entry: call it off the
// GUI thread.
class InstalledApps
{
public:
    static QList<InstalledApp> list();
    // At most this many are taken; a desktop has a few hundred.
    static constexpr int maxApps = 5000;
};
