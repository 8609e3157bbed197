#pragma once

#include <QMainWindow>
#include <QWidget>

#include <functional>

// The Editor window: "Editor", 600 x 700 by default or what its content asks
// for in a larger font, between 480 x 500 and 800 x 900 (both grown with a
// larger font; no upper bound on Wayland), within the screen's free area,
// without a maximise button. It tells when it is on screen and when it
// closes, so the shell can keep the application state and save the sets.
class EditorWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit EditorWindow(QWidget *parent = nullptr);

Q_SIGNALS:
    void appeared();
    void disappeared();
    void closing();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Sized to its content as it first opens.
    void fitToContent();
    // Fitted again once the window manager has framed it.
    void refitInFrame();
    bool m_fitted = false;
};

// The Settings window, titled "Settings": as large as the pane it shows.
class SettingsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsWindow(QWidget *parent = nullptr);
    // The window's one content widget; `tallest` is the height its tallest
    // page asks for, so that the window opens where that page fits too.
    void setContent(QWidget *content, int tallest = 0);

protected:
    bool event(QEvent *event) override;

private:
    // Wayland: the size the window last gave itself, and the one the user
    // gave it (kept then as panes change, larger only where a pane needs).
    QSize m_asked;
    QSize m_userSize;
    bool m_resizing = false;
};

// The About window: "About <name>", 530 x 190 or what its layout asks for
// when more, centred, with a close button but no minimise or maximise
// button. Of a fixed size where the window manager allows one; on Wayland
// free (no title bar there, and a compositor's maximise must be taken).
class AboutWindow : public QWidget
{
    Q_OBJECT
public:
    explicit AboutWindow(QWidget *parent = nullptr);
    void setContent(QWidget *content);
};

// Places a window in the middle of the screen it is on; with `height`, as
// though its content were that tall.
void centreOnScreen(QWidget *window, int height = 0);

// Runs `action` once `window` is on screen (its native window exposed), at
// once when it already is; after `timeoutMs` it runs anyway. Nothing runs
// when `context` is gone by then.
void whenExposed(QWidget *window, QObject *context, std::function<void()> action, int timeoutMs = 3000);
