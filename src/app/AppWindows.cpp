#include "AppWindows.h"

#include "AppInfo.h"

#include <QCloseEvent>
#include <QScreen>

EditorWindow::EditorWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Editor"));
    setObjectName(QStringLiteral("editor"));
    setMinimumSize(480, 500);
    setMaximumSize(800, 900);
    resize(600, 700);
    setCentralWidget(new QWidget(this));
}

void EditorWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        Q_EMIT appeared();
}

void EditorWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    if (!event->spontaneous())
        Q_EMIT disappeared();
}

void EditorWindow::closeEvent(QCloseEvent *event)
{
    Q_EMIT closing();
    QMainWindow::closeEvent(event);
}

SettingsWindow::SettingsWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Settings"));
    setObjectName(QStringLiteral("settings"));
    resize(520, 420);
}

AboutWindow::AboutWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(tr("About %1").arg(AppInfo::appName()));
    setObjectName(QStringLiteral("about"));
    setFixedSize(530, 190);
    centreOnScreen(this);
}

void centreOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}
