#pragma once

// The tray menu of a Velmora of the test's own, as a desktop's panel reaches
// it: the icon registers with the (fake) StatusNotifier watcher, and its
// menu is exported beside it over com.canonical.dbusmenu.

#include "VelmoraProcesses.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>
#include <QtTest/QTest>

namespace velmora::test {

// The id of the item labelled `label` in a com.canonical.dbusmenu layout
// (id, properties, children), or -1.
inline int menuItemId(const QDBusArgument &layout, const QString &label)
{
    int id = -1;
    QVariantMap properties;
    layout.beginStructure();
    layout >> id >> properties;
    int found = properties.value(QStringLiteral("label")).toString() == label ? id : -1;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        const int inChild = menuItemId(child.variant().value<QDBusArgument>(), label);
        if (found < 0)
            found = inChild;
    }
    layout.endArray();
    layout.endStructure();
    return found;
}

// Clicks the item `label` of the menu of the icon that registered last
// after `itemsBefore` icons; empty on success, else why not. The click is
// handled once the call returns.
inline QString clickTrayItem(QDBusConnection bus, const FakeTrayWatcher &watcher, const QString &label,
                             qsizetype itemsBefore, int waitMs)
{
    if (!QTest::qWaitFor([&] { return watcher.items().size() > itemsBefore; }, waitMs))
        return QStringLiteral("no tray icon registered");
    const QString service = watcher.items().constLast().section(QLatin1Char('/'), 0, 0);
    int id = -1;
    QString lastAnswer;
    const auto findItem = [&] {
        QDBusMessage getLayout = QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"),
                                                                QStringLiteral("com.canonical.dbusmenu"),
                                                                QStringLiteral("GetLayout"));
        getLayout << 0 << -1 << QStringList();
        const QDBusMessage layout = bus.call(getLayout, QDBus::Block, 10000);
        if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() < 2) {
            lastAnswer = layout.errorName() + QLatin1Char(' ') + layout.errorMessage();
            return false;
        }
        lastAnswer = layout.signature();
        id = menuItemId(layout.arguments().at(1).value<QDBusArgument>(), label);
        return id >= 0;
    };
    if (!QTest::qWaitFor(findItem, waitMs))
        return QStringLiteral("no item '%1' in the tray menu: %2").arg(label, lastAnswer);
    const QDBusMessage clicked = bus.call(QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"),
                                                                         QStringLiteral("com.canonical.dbusmenu"),
                                                                         QStringLiteral("Event"))
                                              << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0))
                                              << 0u,
                                          QDBus::Block, 10000);
    if (clicked.type() != QDBusMessage::ReplyMessage)
        return clicked.errorMessage();
    return {};
}

} // namespace velmora::test
