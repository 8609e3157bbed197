#pragma once

// The stops Tab (or Shift+Tab) visits, pressed as a user presses them, from
// the focused widget round to it again (at most `limit` presses).

#include <QAbstractScrollArea>
#include <QAbstractItemView>
#include <QApplication>
#include <QList>
#include <QPointer>
#include <QtTest/QtTest>

namespace velmora::test {

inline QList<QWidget *> tabWalk(bool forward = true, int limit = 60)
{
    QList<QWidget *> stops;
    QWidget *start = QApplication::focusWidget();
    if (!start)
        return stops;
    stops.append(start);
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        QWidget *now = QApplication::focusWidget();
        if (!now || now == start)
            break;
        stops.append(now);
    }
    return stops;
}

// A stop that shows nothing of its own to take keys: a scroll area around
// other controls (a list, a text field or an editor is a stop of its own).
inline bool invisibleStop(const QWidget *widget)
{
    const auto *area = qobject_cast<const QAbstractScrollArea *>(widget);
    return area && !qobject_cast<const QAbstractItemView *>(widget)
        && !widget->inherits("QPlainTextEdit") && !widget->inherits("QTextEdit");
}

inline QStringList stopNames(const QList<QWidget *> &stops)
{
    QStringList names;
    for (const QWidget *widget : stops) {
        QString name = widget->objectName();
        if (name.isEmpty())
            name = widget->accessibleName();
        if (name.isEmpty())
            name = QString::fromLatin1(widget->metaObject()->className());
        names.append(name);
    }
    return names;
}

} // namespace velmora::test
