/*
 * Applies one button look through plain Qt properties: a button passed in is styled itself, while
 * a container has its whole widget tree searched.
 */
#include "ButtonStyle.h"

#include <QPushButton>
#include <QToolButton>

namespace {

void styleOne(QWidget *widget, bool prominent)
{
    if (auto *push = qobject_cast<QPushButton *>(widget)) {
        push->setFlat(false);
        // A push button in a QDialog is auto-default from the start and could take Return when
        // focused, so both flags follow `prominent`.
        push->setAutoDefault(prominent);
        push->setDefault(prominent);
        push->setProperty("velmoraProminent", prominent);
    } else if (auto *tool = qobject_cast<QToolButton *>(widget)) {
        tool->setAutoRaise(false);
        tool->setProperty("velmoraProminent", prominent);
    }
}

} // namespace

QWidget *modernButtonStyle(QWidget *widget, bool prominent)
{
    if (!widget)
        return widget;
    if (qobject_cast<QPushButton *>(widget) || qobject_cast<QToolButton *>(widget)) {
        styleOne(widget, prominent);
        return widget;
    }
    // The search is recursive; styleOne() passes over whatever is no button.
    const QList<QWidget *> children = widget->findChildren<QWidget *>();
    for (QWidget *child : children)
        styleOne(child, prominent);
    return widget;
}
