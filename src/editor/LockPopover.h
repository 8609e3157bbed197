#pragma once

#include <QFrame>
#include <QPointer>
#include <QSet>
#include <QUuid>

class LoginsStore;
class NetworkMonitor;
class QCheckBox;
class QLabel;
class QScrollArea;
class WeekdaySelector;

// The popup in which the user locks one Login Set to weekdays or to a Wi-Fi
// network. The choices live in the popup while it is open and are applied to
// the set, and to the other sets, when it closes; closing it without a
// change leaves every set as it was.
class LockPopover : public QFrame
{
    Q_OBJECT
public:
    static inline const QString noWifiText = QStringLiteral("No Wi-Fi connection");

    LockPopover(LoginsStore *store, NetworkMonitor *network, const QUuid &setId, QWidget *parent = nullptr);

    // Opens the popup below `anchor` (global coordinates of the lock button).
    void popUpBelow(const QRect &anchor);

    QSet<int> selectedDays() const { return m_days; }
    bool isWifiLockOn() const { return m_isOn; }
    QString networkId() const { return m_networkId; }
    WeekdaySelector *weekdaySelector() const { return m_selector; }
    QCheckBox *wifiToggle() const { return m_toggle; }

    // The day numbers of a weekday lock text: blanks trimmed, empty and
    // non-numeric pieces dropped, and only the weekdays 0...6 kept.
    static QSet<int> parseDays(const QString &lockText);
    // "weekdays:" and the days in ascending order.
    static QString weekdayLockText(const QSet<int> &days);

Q_SIGNALS:
    void closed();
    // "Open Settings" was clicked.
    void settingsRequested();

protected:
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void load();
    void apply();
    void buildUi();
    void refreshWifiTexts();

    QPointer<LoginsStore> m_store;
    QPointer<NetworkMonitor> m_network;
    QUuid m_setId;

    QSet<int> m_days;
    bool m_isOn = false;
    QString m_networkId;
    QString m_loadedLock;
    QSet<int> m_loadedDays;
    bool m_loadedIsOn = false;
    bool m_applied = false;

    WeekdaySelector *m_selector = nullptr;
    QCheckBox *m_toggle = nullptr;
    QLabel *m_toggleLabel = nullptr;
    QLabel *m_currentWifi = nullptr;
    QLabel *m_switchHint = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
};
