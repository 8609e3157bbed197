#pragma once

#include <core/LoginModel.h>
#include <core/Settings.h>

#include <QCoroTask>
#include <QDate>
#include <QObject>

#include <functional>
#include <optional>

class Clock;
class LoginsStore;
class NetworkMonitor;
class ProcessManager;
class TimeoutManager;
class UserDefaults;

// What the set choice of a login looks at.
struct SetChoiceInput
{
    QList<LoginSet> sets;
    QString forcedSet;                  // a set's identifier from the tray, or empty
    int day = 0;                        // today, 0 for Sunday
    std::optional<QString> networkName; // the Wi-Fi name, when there is one
    bool checkForWifi = false;          // the network lock applies only with this setting
};

// The set a login starts with, and the rule that chose it.
struct SetChoice
{
    enum class Rule {
        Forced,          // the tray's forced set, which exists
        NetworkLock,     // no set has a weekday lock: the sets are locked to networks
        NetworkCheckOff, // network locks, but the Wi-Fi check is off: nothing chosen
        WeekdayLock,     // some set has a weekday lock
    };
    Rule rule = Rule::WeekdayLock;
    std::optional<int> index; // none: the restored selection stays

    bool operator==(const SetChoice &) const = default;
};

// The rules of the set choice, free of any object: a forced set that exists
// wins; else, when no set has a weekday lock, the first set locked to the
// network name (Unicode-equivalent names are equal, no name matches nothing),
// and only with the Wi-Fi check on; else the first set whose weekday lock
// holds the day.
SetChoice chooseLoginSet(const SetChoiceInput &input);

// The login run, from the set choice to the final check: chooses the set,
// counts the initial delay down when there is a choice to make, starts the
// engine with the chosen set and makes the final check when the engine is
// done. The Login window shows it and calls it. GUI thread only.
class LoginRun : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)

public:
    enum class Phase {
        Choosing,     // before the window has appeared
        CountingDown, // two or more sets: the user may pick another one
        Running,      // the engine starts the items
        FinalCheck,   // the engine is done; the items are looked at once more
        Done,
    };
    Q_ENUM(Phase)

    LoginRun(ProcessManager &engine, LoginsStore &store, NetworkMonitor &network, Clock &clock,
             UserDefaults &defaults, QObject *parent = nullptr);
    ~LoginRun() override;

    Phase phase() const { return m_phase; }
    // The one-second count the window shows.
    TimeoutManager &countdown() const { return *m_countdown; }
    bool isCounting() const;

    // Today's day number, 0 for Sunday; tests fix the date.
    void setToday(std::function<QDate()> today) { m_today = std::move(today); }
    static int dayNumber(const QDate &date) { return date.dayOfWeek() % 7; }
    // The initial delay in whole seconds: the fraction dropped, not-finite
    // values as the default 10, negatives as 0, at most one hour.
    static int countdownSeconds(Settings::Seconds initialDelay);

    // Before the run: at a login start with no set selected (the store's
    // cancelProcess) the store is read again every half second, five times
    // at most; then ready() or noSetToRun(). With two or more sets and none
    // selected, the set choice is made before a reload (the reload keeps the
    // selection it makes). Started by the user, or with a set, ready() at
    // once.
    void prepare(bool startedByUser);
    int reloadCount() const { return m_reloadCount; }

    // The window is on screen and prepare() said ready(): stores the login
    // date, chooses the set (unless the reloads' wait chose already) and,
    // with two or more sets, starts the count (else the run). Once, and only
    // while the run is Choosing. Never before ready(): a single set's start
    // would read the sets the reloads are waiting for.
    void begin();
    // The user picked the set at `index`: it is selected and the run starts.
    // Ignored unless the count runs, and for an index out of range.
    void pick(int index);
    // The window shows the set at `index` (browsed, not yet picked); the
    // store's selection is shown again whenever it changes. Only while
    // counting down.
    void browse(int index);
    // Return, "Continue" or the end of the count: the run starts with the set
    // the window shows. Ignored unless counting down.
    void startNow();

Q_SIGNALS:
    // There is a set to run (or the user started the program).
    void ready();
    // No set came within the reloads: nothing will run.
    void noSetToRun();
    void phaseChanged(LoginRun::Phase phase);
    // The final check is over; `failedStarts` starts of the run failed.
    void finished(int failedStarts);

private:
    void setPhase(Phase phase);
    void reloadStep();
    void chooseInitialSet();
    void chooseWhileWaiting();
    void selectFirstSet();
    void applyNetworkLock();
    void networkNameChanged();
    void startEngine();
    void engineStateChanged();
    QCoro::Task<> finalCheck();
    bool checkForWifi() const;

    ProcessManager &m_engine;
    LoginsStore &m_store;
    NetworkMonitor &m_network;
    Clock &m_clock;
    UserDefaults &m_defaults;
    TimeoutManager *m_countdown;
    std::function<QDate()> m_today;
    Phase m_phase = Phase::Choosing;
    bool m_begun = false;
    // The set choice is made once: while the reloads wait, or in begin().
    bool m_choiceMade = false;
    int m_reloadCount = 0;
    // The network lock may still choose: the network name can arrive during
    // the countdown; a forced set or the user's pick ends that.
    bool m_networkChoiceOpen = false;
    std::optional<int> m_browsed;
};
