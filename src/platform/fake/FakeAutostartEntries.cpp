/*
 * Keeps autostart entries in a list: add() builds an entry from desktop-entry fields, read()
 * returns the list, and remove() takes entries out by file name. Scripted failures are checked
 * before anything is recorded, so added, removed and copied hold successful calls only.
 */
#include "FakeAutostartEntries.h"

std::optional<QList<AutostartEntry>> FakeAutostartEntries::read(QString *error)
{
    if (failRead) {
        if (error)
            *error = QStringLiteral("fake read failure");
        return std::nullopt;
    }
    return entries;
}

bool FakeAutostartEntries::remove(const AutostartEntry &entry, QString *error)
{
    // Portal-managed entries and the application's own are refused even when failRemove is empty.
    if (failRemove.contains(entry.fileName) || entry.portalManaged || entry.ownEntry) {
        if (error)
            *error = QStringLiteral("fake remove failure");
        return false;
    }
    removed.append(entry.fileName);
    // Drops all entries with this file name; having none still counts as success.
    entries.removeIf([&](const AutostartEntry &e) { return e.fileName == entry.fileName; });
    return true;
}

std::optional<QString> FakeAutostartEntries::add(const QString &nameHint, const DesktopEntryFields &fields, QString *error)
{
    if (failAdd) {
        if (error)
            *error = QStringLiteral("fake add failure");
        return std::nullopt;
    }
    added.append({nameHint, fields});
    // The name is not made unique: adding "demo" twice gives two demo.desktop entries, which one
    // remove() drops together.
    const QString fileName = nameHint + QStringLiteral(".desktop");
    // The path starts as the first exec word, or empty without one; X-Velmora-Path below replaces
    // it.
    AutostartEntry e = entry(fileName, fields.name, fields.exec.value(0));
    for (const auto &[key, value] : fields.extraKeys) {
        if (key == QLatin1String("X-Velmora-Path"))
            e.path = value;
        if (key == QLatin1String("X-Velmora-Kind"))
            e.kindText = value;
    }
    // Hidden is looked at first, so its reason is the one given when both keys disable the entry.
    // Unset keys leave it enabled.
    if (fields.hidden.value_or(false)) {
        e.enabled = false;
        e.disabledReason = QStringLiteral("Hidden=true");
    } else if (!fields.gnomeAutostartEnabled.value_or(true)) {
        e.enabled = false;
        e.disabledReason = QStringLiteral("X-GNOME-Autostart-enabled=false");
    }
    entries.append(e);
    return QStringLiteral("/fake/autostart/") + fileName;
}

AutostartEntry FakeAutostartEntries::entry(const QString &fileName, const QString &name, const QString &path)
{
    AutostartEntry e;
    e.fileName = fileName;
    e.filePath = QStringLiteral("/fake/autostart/") + fileName;
    e.userEntry = true;
    e.type = QStringLiteral("Application");
    e.name = name;
    e.path = path;
    e.enabled = true;
    return e;
}

std::optional<QString> FakeAutostartEntries::keepStartCopy(const AutostartEntry &entry, QString *error)
{
    if (failCopy.contains(entry.fileName)) {
        if (error)
            *error = QStringLiteral("fake copy failure");
        return std::nullopt;
    }
    copied.append(entry.fileName);
    return startCopyFolder() + QLatin1Char('/') + entry.fileName;
}
