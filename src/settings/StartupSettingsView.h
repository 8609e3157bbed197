/*
 * Declares the pane for login pacing and shell output. It works on settings, a store and a
 * workspace handed to its constructor, and keeps a pointer to each control. The public getters
 * hand out those same pointers, so a caller that changes a control changes the live pane.
 */
#pragma once

#include "SettingsPane.h"

#include <functional>

class InfoPopoverButton;
class LoginsStore;
class QCheckBox;
class QLabel;
class QToolButton;
class SettingsLabel;
class SettingsSection;
class StepSlider;
class UserDefaults;
class Workspace;

// The second pane: how a login run paces itself (speed, countdown, how long
// it watches delayed items) and how Unix executables run inside Velmora.
// Every control shows what the program uses for an unset key.
class StartupSettingsView : public SettingsPane
{
    Q_OBJECT
    Q_PROPERTY(int tortoiseBounceValue READ tortoiseBounceValue)
    Q_PROPERTY(int hareBounceValue READ hareBounceValue)
public:
    // From 1 to 17 in steps of 4 the stops are 1, 5, 9, 13 and 17. The span of 16 is a whole
    // multiple of the step; keep it so when changing one of the three, or the maximum is no longer
    // a stop.
    static constexpr double speedMinimum = 1;
    static constexpr double speedMaximum = 17;
    static constexpr double speedStep = 4;
    static constexpr double minimumUpdateInterval = 5;

    StartupSettingsView(UserDefaults *defaults, LoginsStore *store, Workspace *workspace, QWidget *parent = nullptr);

    int paneHeight() const override;

    StepSlider *speedSlider() const { return m_speed; }
    QToolButton *tortoiseButton() const { return m_tortoise; }
    QToolButton *hareButton() const { return m_hare; }
    QWidget *delayRow() const { return m_delayRow; }
    StepSlider *delaySlider() const { return m_delay; }
    QLabel *delayText() const { return m_delayText; }
    SettingsLabel *maxWaitingLabel() const { return m_maxWaitingLabel; }
    StepSlider *maxWaitingSlider() const { return m_maxWaiting; }
    QCheckBox *shellOutputToggle() const { return m_shellOutput; }
    SettingsLabel *timeOutLabel() const { return m_timeOutLabel; }
    StepSlider *timeOutSlider() const { return m_timeOut; }
    SettingsSection *speedSection() const { return m_speedSection; }
    InfoPopoverButton *infoButton() const { return m_info; }

    // Read by the two properties above, which name no notify signal: a watcher has to poll for
    // changes.
    int tortoiseBounceValue() const { return m_tortoiseBounce; }
    int hareBounceValue() const { return m_hareBounce; }

    void slowDown();
    void speedUp();

    // The explanation of the information button (rich text).
    static QString unixExecutableExplanation(const UserDefaults &defaults);

private:
    void setCountDependentParts();
    double storedSpeed() const;

    // These pointers have no initialisers, so the constructor must set each one before a getter
    // may be used.
    UserDefaults *m_defaults;
    LoginsStore *m_store;
    Workspace *m_workspace;
    SettingsSection *m_speedSection;
    StepSlider *m_speed;
    QToolButton *m_tortoise;
    QToolButton *m_hare;
    QWidget *m_delayRow;
    StepSlider *m_delay;
    QLabel *m_delayText;
    SettingsLabel *m_maxWaitingLabel;
    StepSlider *m_maxWaiting;
    QCheckBox *m_shellOutput;
    SettingsLabel *m_timeOutLabel;
    StepSlider *m_timeOut;
    InfoPopoverButton *m_info;
    int m_tortoiseBounce = 0;
    int m_hareBounce = 0;
};
