#pragma once

#include <QString>

#include <functional>

class AlertPresenter;
class QWidget;

// What the Editor asks of the application shell, which wires these when it
// builds the Editor window. Empty hooks do nothing.
struct EditorHooks
{
    // Opens a window by identifier ("about", "settings").
    std::function<void(const QString &identifier)> openWindow;
    // Brings a window that is open already to the front.
    std::function<void(const QString &identifier)> raiseWindow;
    // The System Login Items: the user's autostart folder.
    std::function<void()> openLoginItemsSettings;
    std::function<void()> openLogsFolder;
    // Asks the application to quit under its quit rules.
    std::function<void()> quit;
    // The footnote line with the start-up and last-login times.
    std::function<QWidget *(QWidget *parent)> makeLoginTimeView;
    // Presents the introduction sheet on the Editor window; it lowers
    // AlertFlags::showIntro when it closes.
    std::function<void(QWidget *window)> showIntroSheet;
    // Confirmations (window-modal message boxes in the application).
    AlertPresenter *alerts = nullptr;
};
