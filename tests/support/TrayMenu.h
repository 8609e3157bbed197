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

#include <optional>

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

// An item of a tray icon's exported menu.
struct TrayItem
{
    QString service;
    int id = -1;
};

// Finds the item `label` of the menu of the icon that registered last after
// `itemsBefore` icons; nothing, with the reason in `why`, when there is none.
inline std::optional<TrayItem> findTrayItem(QDBusConnection bus, const FakeTrayWatcher &watcher, const QString &label,
                                            qsizetype itemsBefore, int waitMs, QString *why)
{
    if (!QTest::qWaitFor([&] { return watcher.items().size() > itemsBefore; }, waitMs)) {
        *why = QStringLiteral("no tray icon registered");
        return std::nullopt;
    }
    TrayItem item{watcher.items().constLast().section(QLatin1Char('/'), 0, 0)};
    QString lastAnswer;
    const auto findItem = [&] {
        QDBusMessage getLayout = QDBusMessage::createMethodCall(item.service, QStringLiteral("/MenuBar"),
                                                                QStringLiteral("com.canonical.dbusmenu"),
                                                                QStringLiteral("GetLayout"));
        getLayout << 0 << -1 << QStringList();
        const QDBusMessage layout = bus.call(getLayout, QDBus::Block, 10000);
        if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() < 2) {
            lastAnswer = layout.errorName() + QLatin1Char(' ') + layout.errorMessage();
            return false;
        }
        lastAnswer = layout.signature();
        item.id = menuItemId(layout.arguments().at(1).value<QDBusArgument>(), label);
        return item.id >= 0;
    };
    if (!QTest::qWaitFor(findItem, waitMs)) {
        *why = QStringLiteral("no item '%1' in the tray menu of %2: %3").arg(label, item.service, lastAnswer);
        return std::nullopt;
    }
    return item;
}

// Clicks `item`; empty on success, else why not. The click is handled once
// the call returns.
inline QString clickTrayItem(QDBusConnection bus, const TrayItem &item)
{
    const QDBusMessage clicked = bus.call(QDBusMessage::createMethodCall(item.service, QStringLiteral("/MenuBar"),
                                                                         QStringLiteral("com.canonical.dbusmenu"),
                                                                         QStringLiteral("Event"))
                                              << item.id << QStringLiteral("clicked")
                                              << QVariant::fromValue(QDBusVariant(0)) << 0u,
                                          QDBus::Block, 10000);
    return clicked.type() == QDBusMessage::ReplyMessage ? QString() : clicked.errorMessage();
}

// Finds and clicks the item `label` (see findTrayItem()); empty on success.
inline QString clickTrayItem(QDBusConnection bus, const FakeTrayWatcher &watcher, const QString &label,
                             qsizetype itemsBefore, int waitMs)
{
    QString why;
    const std::optional<TrayItem> item = findTrayItem(bus, watcher, label, itemsBefore, waitMs, &why);
    return item ? clickTrayItem(bus, *item) : why;
}

} // namespace velmora::test
