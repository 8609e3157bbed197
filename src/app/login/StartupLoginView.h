#pragma once

#include <engine/AppContext.h>
#include <core/LoginModel.h>
#include "LoginWidgets.h"

#include <core/Settings.h>

#include <QDate>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class SetPicker;
class QLabel;
class QPushButton;
class TimeoutManager;

// The Login window's start: stores the login date, chooses the set of this
// login, shows the network state and, with two or more sets, counts the
// initial delay down so the user can pick another set or go on with Return.
// The end of the count, "Continue" or a pick sets the run state to start.
class StartupLoginView : public QWidget
{
    Q_OBJECT
public:

    explicit StartupLoginView(const AppContext &context, QWidget *parent = nullptr);
    ~StartupLoginView() override;

    TimeoutManager *timeoutManager() const { return m_timeoutManager; }

    // The appearance step; runs once when the view is first shown.
    void appear();
    // The computer image and the network symbols; loaded right after the
    // view is first shown.
    void loadImages();
    // Ends the countdown and asks for the run to start.
    void showLogin();
    // Chooses the set of this login (forced set, network lock or weekday lock).
    void chooseInitialSet();
    // The user picked the set at `index` in the picker.
    void pick(int index);
    // Return, "Continue" or the end of the count: go on with the set the
    // picker shows (the user may have browsed to another one).
    void commitShownSet();

    // Today's day number, 0 for Sunday; tests fix the date.
    void setToday(std::function<QDate()> today) { m_today = std::move(today); }
    static int dayNumber(const QDate &date) { return date.dayOfWeek() % 7; }

    // The rules, free of the view: the first set whose weekday lock holds `day`,
    // and the first set locked to the network name (Unicode-equivalent names
    // are equal; no name matches nothing).
    static std::optional<int> weekdayLockIndex(const QList<LoginSet> &sets, int day);
    static std::optional<int> networkLockIndex(const QList<LoginSet> &sets, const std::optional<QString> &ssid);
    // The initial delay in whole seconds: the fraction dropped, not-finite
    // values as the default 10, negatives as 0, at most one hour.
    static int countdownSeconds(Settings::Seconds initialDelay);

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
    void applyNetworkLock();
    void networkNameChanged();
    void refreshStatus();
    void refreshPicker();
    void refreshCountdown();
    void refreshColors();
    bool checkForWifi() const;

    AppContext m_context;
    TimeoutManager *m_timeoutManager;
    std::function<QDate()> m_today;
    bool m_appeared = false;
    bool m_chosen = false;
    // The network lock may still choose: the network name can arrive during
    // the countdown; a forced set or the user's pick ends that.
    bool m_networkChoiceOpen = false;
    bool m_started = false;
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
