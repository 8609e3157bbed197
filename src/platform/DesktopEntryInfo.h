#pragma once

#include <QString>

#include <optional>

// The keys of a desktop entry file that the program uses, read with GLib's
// key-file parser (so quoting, escapes and localised names follow the
// Desktop Entry specification).
struct DesktopEntryInfo
{
    QString filePath;
    QString desktopFileId; // "org.gnome.Calculator" for org.gnome.Calculator.desktop
    QString type;          // "Application", "Link", "Directory"
    QString name;          // localised for the current locale
    QString exec;
    QString tryExec;
    QString icon;
    QString url;           // Type=Link
    bool hidden = false;
    bool noDisplay = false;
    bool dbusActivatable = false; // DBusActivatable=true: started through the session bus

    bool isApplication() const { return type == QLatin1String("Application"); }
    bool isLink() const { return type == QLatin1String("Link"); }

    // Nothing when the file cannot be read or has no [Desktop Entry] group.
    static std::optional<DesktopEntryInfo> read(const QString &filePath);
    // The same from the file's bytes, read by the caller; a byte-order mark
    // in front (UTF-8, or UTF-16 turned into UTF-8) is no reason to refuse.
    static std::optional<DesktopEntryInfo> fromData(const QByteArray &data, const QString &filePath);

    // The desktop file ID: the path below an "applications" folder of the
    // XDG data folders with "/" turned into "-", else the file name; without
    // the ".desktop" suffix in both cases.
    static QString desktopFileIdFor(const QString &filePath);

    // The URL= value of the [InternetShortcut] group of a .url file, or
    // nothing. Only a regular file of at most maxShortcutBytes is read.
    static std::optional<QString> internetShortcutUrl(const QString &filePath);
    // The same from the file's bytes; `error` is set when they are no key
    // file at all. A byte-order mark in front is read past.
    static std::optional<QString> internetShortcutUrlIn(const QByteArray &data, QString *error = nullptr);
    static constexpr qint64 maxShortcutBytes = 1024 * 1024;
};
