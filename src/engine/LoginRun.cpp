#include "LoginRun.h"

#include "NetworkMonitor.h"
#include "ProcessManager.h"
#include "TimeoutManager.h"

#include <core/LockText.h>
#include <core/Log.h>
#include <core/LoginsStore.h>
#include <platform/Clock.h>
#include <platform/UserDefaults.h>

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

std::optional<int> weekdayLockIndex(const QList<LoginSet> &sets, int day)
{
    // Day numbers of the lock, never digits inside a network name.
    for (qsizetype i = 0; i < sets.size(); ++i) {
        const QString &lock = sets.at(i).lockedTo;
        if (LockText::isWeekdayLock(lock) && LockText::weekdays(lock).contains(day))
            return int(i);
    }
    return std::nullopt;
}

std::optional<int> networkLockIndex(const QList<LoginSet> &sets, const std::optional<QString> &name)
{
    if (!name || name->isEmpty())
        return std::nullopt;
    const QString wanted = name->normalized(QString::NormalizationForm_D);
    for (qsizetype i = 0; i < sets.size(); ++i) {
        const QString &lock = sets.at(i).lockedTo;
        if (!lock.isEmpty() && lock.normalized(QString::NormalizationForm_D) == wanted)
            return int(i);
    }
    return std::nullopt;
}

std::optional<int> forcedIndex(const QList<LoginSet> &sets, const QString &forced)
{
    if (forced.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < sets.size(); ++i) {
        if (uuidText(sets.at(i).id) == forced)
            return int(i);
    }
    return std::nullopt;
}

// The sets are locked to networks unless one of them has a weekday lock (the
// store's lock mode, by the same rule).
bool usesNetworkLock(const QList<LoginSet> &sets)
{
    return std::none_of(sets.cbegin(), sets.cend(),
                        [](const LoginSet &set) { return LockText::isWeekdayLock(set.lockedTo); });
}

} // namespace

SetChoice chooseLoginSet(const SetChoiceInput &input)
{
    if (const std::optional<int> forced = forcedIndex(input.sets, input.forcedSet))
        return {SetChoice::Rule::Forced, forced};
    if (usesNetworkLock(input.sets)) {
        if (!input.checkForWifi)
            return {SetChoice::Rule::NetworkCheckOff, std::nullopt};
        return {SetChoice::Rule::NetworkLock, networkLockIndex(input.sets, input.networkName)};
    }
    return {SetChoice::Rule::WeekdayLock, weekdayLockIndex(input.sets, input.day)};
}

LoginRun::LoginRun(ProcessManager &engine, LoginsStore &store, NetworkMonitor &network, Clock &clock,
                   UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_store(store)
    , m_network(network)
    , m_clock(clock)
    , m_defaults(defaults)
    , m_countdown(new TimeoutManager(&clock, this))
    , m_today([] { return QDate::currentDate(); })
{
    connect(&m_network, &NetworkMonitor::ssidChanged, this, &LoginRun::networkNameChanged);
    connect(&m_engine, &ProcessManager::processStateChanged, this, &LoginRun::engineStateChanged);
    // The window shows the selection again whenever it changes.
    for (auto signal : {&LoginsStore::loginSetsChanged, &LoginsStore::selectedIndexChanged})
        connect(&m_store, signal, this, [this] { m_browsed.reset(); });
}

LoginRun::~LoginRun() = default;

bool LoginRun::isCounting() const
{
    return m_countdown->isCounting();
}

int LoginRun::countdownSeconds(Settings::Seconds initialDelay)
{
    return int(std::trunc(Settings::initialDelay.checked(initialDelay).count()));
}

bool LoginRun::checkForWifi() const
{
    return Settings::value(m_defaults, Settings::checkForWifiNetwork);
}

void LoginRun::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged(phase);
}

void LoginRun::prepare(bool startedByUser)
{
    VLOG(Default, QStringLiteral("LoginView.task started, startedByUser=%1, cancelProcess=%2")
                      .arg(boolText(startedByUser), boolText(m_store.cancelProcess())));
    if (startedByUser || !m_store.cancelProcess()) {
        Q_EMIT ready();
        return;
    }
    m_reloadCount = 0;
    // Sets stored without a selection (a settings file removed or moved
    // aside): the choice gives them one, which the reloads keep.
    chooseWhileWaiting();
    m_clock.singleShot(500ms, this, [this] { reloadStep(); });
}

void LoginRun::chooseWhileWaiting()
{
    if (m_store.selectedSet())
        return;
    const qsizetype count = m_store.loginSets().size();
    if (count == 1)
        selectFirstSet(); // nothing to choose between
    else if (count >= 2 && !m_choiceMade)
        chooseInitialSet();
}

void LoginRun::selectFirstSet()
{
    const LoginSet first = m_store.loginSets().constFirst();
    m_store.setSelectedSet(first);
    VLOG(Info, QStringLiteral("No set is selected and no lock chose one: running the first set '%1'").arg(first.name));
}

void LoginRun::reloadStep()
{
    // Sets that came with the last reload are chosen from before the next.
    chooseWhileWaiting();
    m_store.reload();
    ++m_reloadCount;
    if (m_store.cancelProcess() && m_reloadCount < 5) {
        m_clock.singleShot(500ms, this, [this] { reloadStep(); });
        return;
    }
    // The sets are there but the selection was lost with the settings, and
    // no lock chose a set: the first one runs rather than none.
    if (m_store.cancelProcess() && !m_store.loginSets().isEmpty() && !m_store.selectedSet()) {
        selectFirstSet();
        m_store.reload();
    }
    if (m_store.cancelProcess()) {
        VLOG(Error, QStringLiteral("No LoginSet configured after %1 retries — skipping login run").arg(m_reloadCount));
        Q_EMIT noSetToRun();
        return;
    }
    VLOG(Default, QStringLiteral("LoginSet became available after %1 %2 — continuing login run")
                      .arg(m_reloadCount)
                      .arg(m_reloadCount == 1 ? QStringLiteral("retry") : QStringLiteral("retries")));
    Q_EMIT ready();
}

void LoginRun::begin()
{
    // Once, and never after the run has gone on: a run past the choice does
    // not count down again.
    if (m_begun || m_phase != Phase::Choosing)
        return;
    m_begun = true;
    Settings::setValue(m_defaults, Settings::loginDate, QDateTime::currentDateTime());
    const qsizetype count = m_store.loginSets().size();
    if (count < 2) {
        VLOG(Default, QStringLiteral("Single Login Set, skipping initial delay"));
        startEngine();
        return;
    }
    if (!m_choiceMade)
        chooseInitialSet();
    const int seconds = countdownSeconds(Settings::value(m_defaults, Settings::initialDelay));
    VLOG(Default, QStringLiteral("Initial delay countdown started: %1s, sets=%2").arg(seconds).arg(count));
    // Counting already when the phase is told: the window shows the count.
    m_countdown->start(seconds, [this] { startNow(); });
    setPhase(Phase::CountingDown);
}

void LoginRun::chooseInitialSet()
{
    m_choiceMade = true;
    const QList<LoginSet> sets = m_store.loginSets();
    SetChoiceInput input;
    input.sets = sets;
    input.forcedSet = Settings::value(m_defaults, Settings::forcedSet);
    input.day = dayNumber(m_today());
    input.networkName = m_network.ssid();
    input.checkForWifi = checkForWifi();
    const SetChoice choice = chooseLoginSet(input);
    switch (choice.rule) {
    case SetChoice::Rule::Forced:
        // A set forced from the tray applies once.
        m_store.setSelectedSet(sets.at(*choice.index));
        Settings::remove(m_defaults, Settings::forcedSet);
        VLOG(Info, QStringLiteral("Forced set '%1' applied from modifier-click").arg(sets.at(*choice.index).name));
        return;
    case SetChoice::Rule::NetworkCheckOff:
        return;
    case SetChoice::Rule::NetworkLock:
        VLOG(Info, QStringLiteral("Use network lock"));
        m_networkChoiceOpen = true;
        applyNetworkLock();
        return;
    case SetChoice::Rule::WeekdayLock:
        VLOG(Info, QStringLiteral("Use day lock (today is day %1)").arg(input.day));
        if (choice.index)
            m_store.setSelectedSet(sets.at(*choice.index));
        return;
    }
}

void LoginRun::applyNetworkLock()
{
    const QList<LoginSet> sets = m_store.loginSets();
    const std::optional<int> index = networkLockIndex(sets, m_network.ssid());
    if (!index)
        return;
    m_store.setSelectedSet(sets.at(*index));
    VLOG(Info, QStringLiteral("Set '%1' chosen by its network lock").arg(sets.at(*index).name));
}

void LoginRun::networkNameChanged()
{
    // The network name often arrives after the window: choose again while the
    // reloads wait for a set or the countdown runs, and the user has not picked.
    if (!m_networkChoiceOpen || !checkForWifi())
        return;
    if (m_phase == Phase::Choosing || (m_phase == Phase::CountingDown && m_countdown->isCounting()))
        applyNetworkLock();
}

void LoginRun::pick(int index)
{
    const QList<LoginSet> sets = m_store.loginSets();
    if (m_countdown->remainingSeconds() <= 0 || index < 0 || index >= sets.size())
        return;
    m_networkChoiceOpen = false;
    m_store.setSelectedIndex(index);
    m_store.setSelectedSet(sets.at(index));
    startEngine();
}

void LoginRun::browse(int index)
{
    if (m_phase == Phase::CountingDown)
        m_browsed = index;
}

void LoginRun::startNow()
{
    // Only the count's own choice: before it runs there is no set to go on
    // with yet, after it the run has started.
    if (m_phase != Phase::CountingDown)
        return;
    const QList<LoginSet> sets = m_store.loginSets();
    const int shown = m_browsed.value_or(m_store.selectedIndex());
    if (m_phase < Phase::Running && shown >= 0 && shown < sets.size() && shown != m_store.selectedIndex()) {
        m_networkChoiceOpen = false;
        m_store.setSelectedIndex(shown);
        m_store.setSelectedSet(sets.at(shown));
    }
    startEngine();
}

void LoginRun::startEngine()
{
    if (m_phase >= Phase::Running)
        return;
    m_networkChoiceOpen = false;
    VLOG(Default, QStringLiteral("Initial delay ended with %1s left").arg(m_countdown->remainingSeconds()));
    m_countdown->stop();
    setPhase(Phase::Running);
    m_engine.setProcessState(ProcessState::Start);
    const std::optional<LoginSet> set = m_store.selectedSet();
    if (!set) {
        VLOG(Error, QStringLiteral("No LoginSet selected — aborting login run instead of hanging"));
        m_engine.setProcessState(ProcessState::Done);
        return;
    }
    m_engine.processItems(*set, &m_network);
}

void LoginRun::engineStateChanged()
{
    if (m_phase != Phase::Running || m_engine.processState() != ProcessState::Done)
        return;
    setPhase(Phase::FinalCheck);
    // After the listeners of the engine's done have run.
    QTimer::singleShot(0, this, [this] { finalCheck(); });
}

QCoro::Task<> LoginRun::finalCheck()
{
    QPointer<LoginRun> self(this);
    co_await m_engine.checkRunning();
    if (!self)
        co_return;
    // The window shows the full bar until it goes.
    m_engine.setProgressInfo(ProgressInfo{1.0, 0, 0});
    setPhase(Phase::Done);
    Q_EMIT finished(int(m_engine.startFailures().size()));
}
