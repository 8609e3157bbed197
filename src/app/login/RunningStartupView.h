#pragma once

#include <core/LoginModel.h>
#include <engine/RunState.h>

#include <core/Settings.h>
#include <widgets/ElidedLabel.h>

#include <QHash>
#include <QUuid>
#include <QWidget>

#include <optional>

class Clock;
class GlobalCounter;
class IconCache;
class LoginRun;
class LoginsStore;
class NetworkMonitor;
class ProcessManager;
class UserDefaults;
class QHBoxLayout;
class QLabel;
class RunProgressBar;
class QScrollArea;
class SecondEmitter;
class StartupIconView;

// The Login window's run view: shows the login run's set, the Wi-Fi state, a
// status line, the item tiles and the progress, and the final check's outcome.
class RunningStartupView : public QWidget
{
    Q_OBJECT
public:
    // `icons` and `counter` may be null (no item icons, no tile countdown).
    RunningStartupView(LoginRun &run, ProcessManager &engine, LoginsStore &store, NetworkMonitor &network,
                       UserDefaults &defaults, Clock &clock, IconCache *icons, GlobalCounter *counter,
                       QWidget *parent = nullptr);
    ~RunningStartupView() override;

    // Runs once when the view is first shown: tells screen readers the run
    // has started.
    void appear();

    QString endText() const { return m_endText; }
    ProcessState lastState() const { return m_lastState; }
    QList<StartupIconView *> tiles() const;
    QString progressText() const;
    QLabel *headerLabel() const { return m_setName; }
    bool wifiSymbolShown() const;
    bool spinnerShown() const;
    QLabel *statusLabel() const { return m_status; }
    RunProgressBar *progressBar() const { return m_bar; }
    RunProgressBar *spinner() const { return m_spinner; }
    // The view's one-second heartbeat, which the tiles share.
    SecondEmitter *heartbeat() const { return m_emitter; }

    // "100%" without a total, else "66%" and "[2/3]".
    static QString progressLabel(const ProgressInfo &info);
    // The state's text; at the end, with how many starts failed, if any.
    static QString endText(ProcessState state, int failed);
    // Whether a waiting run still waits for delayed items to start itself:
    // items handed to detached starts are not waited for.
    static bool waitsForDelayedItems(const LoginSet &set, Settings::Seconds maxWaiting);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onProcessStateChange(ProcessState state);
    void onTick();
    void runPhaseChanged();
    void setEndText(const QString &text);
    void announceStart();
    void refreshHeader();
    void refreshProgress();
    void refreshTiles();
    void fitStrip();
    // Scrolls the strip to the first failed tile, else to the last one.
    void revealTile();
    void showOutcome(StartupIconView *tile, const QUuid &id);

    LoginRun &m_run;
    ProcessManager &m_engine;
    LoginsStore &m_store;
    NetworkMonitor &m_network;
    UserDefaults &m_defaults;
    IconCache *m_icons;
    GlobalCounter *m_counter;
    SecondEmitter *m_emitter;
    QString m_endText = QStringLiteral("…");
    ProcessState m_lastState = ProcessState::Idle;
    bool m_appeared = false;

    ElidedLabel *m_setName;
    QLabel *m_wifi;
    RunProgressBar *m_spinner;
    QLabel *m_status;
    QWidget *m_progressArea;
    QScrollArea *m_strip;
    QWidget *m_stripContent;
    QHBoxLayout *m_stripLayout;
    RunProgressBar *m_bar;
    QLabel *m_percent;
    QLabel *m_counts;
    QHash<QUuid, StartupIconView *> m_tiles;
    QList<QUuid> m_order;
};
