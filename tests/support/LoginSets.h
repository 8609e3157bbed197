#pragma once

#include <core/LoginModel.h>

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

namespace velmora::test {

// An item for the file `path`, named after it.
inline LoginItem makeItem(const QString &path, LoginItemKind kind = LoginItemKind::Application)
{
    LoginItem item;
    item.kind = kind;
    item.name = QFileInfo(path).fileName();
    item.path = path;
    return item;
}

// The set `name`, locked to `lockedTo`, with `items` applications under
// /opt/<name>/.
inline LoginSet makeSet(const QString &name, const QString &lockedTo = {}, int items = 0)
{
    LoginSet set;
    set.name = name;
    set.lockedTo = lockedTo;
    for (int i = 0; i < items; ++i)
        set.loginItems.append(makeItem(QStringLiteral("/opt/%1/app%2.desktop").arg(name).arg(i)));
    return set;
}

// A user's two sets: `first`, with one item that runs the program true,
// and "Evening", empty.
inline QList<LoginSet> setAndEvening(const QString &first)
{
    LoginSet set;
    set.name = first;
    LoginItem item;
    item.name = QStringLiteral("Notes");
    item.path = QStringLiteral("/usr/bin/true");
    item.kind = LoginItemKind::UnixExecutable;
    set.loginItems.append(item);
    LoginSet evening;
    evening.name = QStringLiteral("Evening");
    return {set, evening};
}

inline QStringList names(const QList<LoginSet> &sets)
{
    QStringList result;
    for (const LoginSet &set : sets)
        result.append(set.name);
    return result;
}

} // namespace velmora::test
