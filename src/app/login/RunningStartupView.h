#pragma once

#include <engine/AppContext.h>
#include <core/LoginModel.h>
#include <engine/RunState.h>

#include <core/Settings.h>

#include <QHash>
#include <QUuid>
#include <QWidget>

#include <optional>

class GlobalCounter;
class IconCache;
class QHBoxLayout;
class QLabel;
class RunProgressBar;
class QScrollArea;
class SecondEmitter;
class StartupIconView;

// The Login window's run view: starts the run of the selected set, shows the
// set, the Wi-Fi state, a status line, the item tiles and the progress, makes
// the final check when the run is done and then reports finalCheckOver().
class RunningStartupView : public QWidget
{
    Q_OBJECT
public:
    RunningStartupView(const AppContext &context, IconCache *icons, GlobalCounter *counter,
                       QWidget *parent = nullptr);
    ~RunningStartupView() override;

    // Runs once when the view is first shown; starts the run when the state
    // is start (a view re-created later in a run starts nothing).
    void startLoginRun();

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

Q_SIGNALS:
    // The final check is over: the window may finish.
    void finalCheckOver();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onProcessStateChange(ProcessState state);
    void onTick();
    void finalCheck();
    void setEndText(const QString &text);
    void announceStart();
    void refreshHeader();
    void refreshProgress();
    void refreshTiles();

    AppContext m_context;
    IconCache *m_icons;
    GlobalCounter *m_counter;
    SecondEmitter *m_emitter;
    QString m_endText = QStringLiteral("…");
    ProcessState m_lastState = ProcessState::Idle;
    bool m_appeared = false;

    QLabel *m_setName;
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
