#include "AppWindows.h"

#include "AppInfo.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <mutex>

namespace {

// Plain top-level widgets are no "window" to assistive technologies by
// default; these two are.
QAccessibleInterface *windowAccessible(const QString &className, QObject *object)
{
    if (object && object->isWidgetType()
        && (className == QLatin1String("SettingsWindow") || className == QLatin1String("AboutWindow")))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    return nullptr;
}

void installWindowAccessibility()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(windowAccessible); });
}

// Ctrl+W closes these windows as it closes the Editor; Escape too, as it
// does a dialog.
void addCloseShortcut(QWidget *window)
{
    new QShortcut(QKeySequence::Close, window, window, &QWidget::close);
    new QShortcut(QKeySequence(Qt::Key_Escape), window, window, &QWidget::close);
}

QVBoxLayout *contentLayout(QWidget *window)
{
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

} // namespace

EditorWindow::EditorWindow(QWidget *parent)
    // No maximise button: the size is capped, so maximising would only leave
    // the window in a corner of the screen.
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Editor"));
    setObjectName(QStringLiteral("editor"));
    setMinimumSize(480, 500);
    setMaximumSize(800, 900);
    resize(600, 700);
    setCentralWidget(new QWidget(this));
    // Where the window manager would put it is often a corner; the
    // introduction opens over the Editor, so it follows.
    centreOnScreen(this);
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
    installWindowAccessibility();
    setWindowTitle(QStringLiteral("Settings"));
    setObjectName(QStringLiteral("settings"));
    setAccessibleName(QStringLiteral("Settings"));
    addCloseShortcut(this);
    // The window follows its content: each pane has its own size.
    contentLayout(this)->setSizeConstraint(QLayout::SetFixedSize);
}

void SettingsWindow::setContent(QWidget *content)
{
    content->setParent(this);
    layout()->addWidget(content);
    // Centred at the size of its first pane; later panes grow it downwards.
    adjustSize();
    centreOnScreen(this);
}

AboutWindow::AboutWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    installWindowAccessibility();
    setWindowTitle(tr("About %1").arg(AppInfo::appName()));
    setObjectName(QStringLiteral("about"));
    setAccessibleName(windowTitle());
    setFixedSize(530, 190);
    addCloseShortcut(this);
    contentLayout(this);
    centreOnScreen(this);
}

void AboutWindow::setContent(QWidget *content)
{
    content->setParent(this);
    layout()->addWidget(content);
}

void centreOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}
