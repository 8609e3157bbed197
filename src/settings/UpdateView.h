#pragma once

#include "SettingsPane.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class UpdaterModel;

// The third pane: automatic update checks and their interval, and a check
// made now. The options are the update checker's own stored settings; the
// pane reads them when it appears and writes only what the user changes.
class UpdateView : public SettingsPane
{
    Q_OBJECT
public:
    explicit UpdateView(UpdaterModel &model, QWidget *parent = nullptr);

    int paneHeight() const override { return 260; }

    QCheckBox *automaticChecksToggle() const { return m_automaticChecks; }
    QComboBox *intervalPicker() const { return m_interval; }
    QPushButton *checkNowButton() const { return m_checkNow; }
    QLabel *statusNote() const { return m_note; }

    // The picker's fixed choices, in seconds.
    static QList<double> intervalChoices();
    // "Every 2 hours" and the like, for an interval that is no choice.
    static QString intervalText(double seconds);

    // Copies the checker's options into the controls (without writing them).
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showInterval(double seconds);

    UpdaterModel *m_model;
    QCheckBox *m_automaticChecks;
    QComboBox *m_interval;
    QPushButton *m_checkNow;
    QLabel *m_note;
};
