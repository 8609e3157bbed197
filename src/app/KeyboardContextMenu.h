#pragma once

#include <QObject>

// Shift+F10 opens the context menu of the focused widget, as the Menu key
// does: many keyboards have no Menu key, and Qt maps only that one.
class KeyboardContextMenu : public QObject
{
    Q_OBJECT
public:
    // Watches the whole application; call once, after the application object exists.
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
