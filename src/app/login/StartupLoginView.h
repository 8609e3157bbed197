#pragma once

#include "LoginWidgets.h"

#include <QWidget>

class LoginRun;
class LoginsStore;
class NetworkMonitor;
class QComboBox;
class SetPicker;
class QLabel;
class QPushButton;
class TimeoutManager;
class UserDefaults;

// The Login window's start: shows the network state and, with two or more
// sets, the login run's countdown and the set it chose, so the user can pick
// another set or go on with Return. The run decides; the view calls it.
class StartupLoginView : public QWidget
{
    Q_OBJECT
public:

    StartupLoginView(LoginRun &run, LoginsStore &store, NetworkMonitor &network, UserDefaults &defaults,
                     QWidget *parent = nullptr);
    ~StartupLoginView() override;

    TimeoutManager *timeoutManager() const;

    // Runs once when the view is first shown. The run itself is begun by
    // the Login window (LoginRun::begin()); the view follows its countdown.
    void appear();
    // The computer image and the network symbols; loaded right after the
    // view is first shown.
    void loadImages();
    // The user picked the set at `index` in the picker.
    void pick(int index);

    // Widgets, for tests and the window's focus.
    QPushButton *continueButton() const { return m_continue; }
    SetPicker *picker() const { return m_picker; }
    QLabel *countdownLabel() const { return m_countdown; }
    QLabel *hintLabel() const { return m_hint; }
    // The red of the seconds and the blue of the hint, in shades that read
    // on this window's background.
    QColor countdownColor() const;
    QColor hintColor() const;
    QLabel *wifiLabel() const { return m_wifiText; }
    QLabel *networkLabel() const { return m_networkText; }
    QLabel *networkIcon() const { return m_networkIcon; }
    QLabel *wifiIcon() const { return m_wifiIcon; }
    QLabel *computerImage() const { return m_computer; }
    // The countdown sentence as plain text, as screen readers get it.
    QString countdownText() const;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void countdownStarted();
    void refreshStatus();
    void refreshPicker();
    void refreshCountdown();
    void refreshColors();
    bool checkForWifi() const;

    LoginRun &m_run;
    LoginsStore &m_store;
    NetworkMonitor &m_network;
    UserDefaults &m_defaults;
    bool m_appeared = false;
    bool m_imagesLoaded = false;

    QWidget *m_wifiEntry = nullptr;
    QLabel *m_wifiIcon = nullptr;
    QLabel *m_wifiText = nullptr;
    QLabel *m_networkIcon = nullptr;
    QLabel *m_networkText = nullptr;
    QLabel *m_countdown = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_continue = nullptr;
    SetPicker *m_picker = nullptr;
    QWidget *m_pickerRow = nullptr;
    QLabel *m_computer = nullptr;
};
