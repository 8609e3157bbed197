/*
 * Builds the update pane and ties its controls to the updater that the model hands out. The
 * constructor fills the rows first, then either disables them when there is no updater or connects
 * them. From then on user changes go straight to the updater, while refresh() copies the updater's
 * values back, at the end of construction and again at each show event. Signals are blocked during
 * that copying, so reading a setting does not write it.
 */
#include "UpdateView.h"

#include "SettingsWidgets.h"

#include <core/AppInfo.h>
#include <core/Settings.h>
#include <core/system/SoftwareUpdater.h>
#include <core/system/UpdaterModel.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <cmath>

UpdateView::UpdateView(UpdaterModel &model, QWidget *parent)
    : SettingsPane(parent)
    , m_model(&model)
{
    setObjectName(QStringLiteral("updateSettingsPane"));
    setAccessibleName(tr("Update"));

    auto *updates = new SettingsSection(tr("Updates"), this);
    updates->setObjectName(QStringLiteral("updatesSection"));
    const QString checksTitle = tr("Automatically check for updates");
    m_automaticChecks = new QCheckBox(updates);
    m_automaticChecks->setObjectName(QStringLiteral("automaticChecksToggle"));
    m_automaticChecks->setAccessibleName(checksTitle);
    updates->addRow(new SettingsLabel(checksTitle, QStringLiteral("view-refresh-symbolic"), QColor(0x0a, 0x84, 0xff)),
                    m_automaticChecks);
    const QString intervalTitle = tr("Update check interval");
    m_interval = new QComboBox(updates);
    m_interval->setObjectName(QStringLiteral("checkIntervalPicker"));
    m_interval->setAccessibleName(intervalTitle);
    const QStringList names{tr("Hourly"), tr("Daily"), tr("Weekly"), tr("Monthly")};
    const QList<double> choices = intervalChoices();
    // The two lists are paired by index and must stay equally long and in the same order. Each
    // entry carries its seconds as a double, which findData() and the activated handler rely on.
    for (qsizetype i = 0; i < choices.size(); ++i)
        m_interval->addItem(names.at(i), choices.at(i));
    // A starting value, which stays on show when there is no updater; otherwise refresh() replaces
    // it.
    m_interval->setCurrentIndex(m_interval->findData(Settings::updaterCheckInterval.defaultValue.count()));
    updates->addRow(new SettingsLabel(intervalTitle, QStringLiteral("document-open-recent-symbolic"),
                                      QColor(0x8e, 0x8e, 0x93)),
                    m_interval);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("updateNote"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    SettingsBinding::applyFooterStyle(m_note);
    updates->setFooter({});
    addSection(updates);

    auto *now = new SettingsSection({}, this);
    now->setObjectName(QStringLiteral("checkNowSection"));
    m_checkNow = new QPushButton(tr("Check Now"), now);
    m_checkNow->setObjectName(QStringLiteral("checkNowButton"));
    m_checkNow->setAccessibleName(tr("Check Now"));
    now->addRow(new SettingsLabel(tr("Check for updates"), QStringLiteral("folder-download-symbolic"),
                                  palette().color(QPalette::Highlight)),
                m_checkNow);
    addSection(now);
    addSection(m_note);
    addStretch();

    // All widgets must exist by now, since both paths below set the note and the controls' state.
    // The early return also leaves the controls unconnected.
    SoftwareUpdater *updater = m_model->updater();
    if (!updater) {
        // Without a feed there is no checker: nothing here would take effect.
        m_automaticChecks->setEnabled(false);
        m_interval->setEnabled(false);
        m_checkNow->setEnabled(false);
        m_note->setText(tr("Update checks are off: this installation has no update feed configured."));
        return;
    }
    // The checker only announces: it never downloads or installs, so there is
    // no automatic-download switch.
    m_note->setText(tr("Updates are only announced: %1 tells you about a new version and links to its release "
                       "page. Nothing is downloaded or installed automatically.")
                        .arg(AppInfo::appName()));

    connect(m_automaticChecks, &QCheckBox::toggled, this, [this](bool on) {
        // Asked for again at each signal instead of captured, so a null updater is handled here
        // too.
        SoftwareUpdater *updater = m_model->updater();
        if (!updater)
            return;
        // The option is set before any start. Switching on starts the updater only when the model
        // says that it cannot check yet.
        updater->setAutomaticallyChecksForUpdates(on);
        if (on && !m_model->canCheckForUpdates())
            updater->start();
    });
    // QComboBox emits activated for a user's choice only, so setCurrentIndex() in showInterval()
    // does not come back here as a write.
    connect(m_interval, &QComboBox::activated, this, [this](int index) {
        if (SoftwareUpdater *updater = m_model->updater())
            updater->setUpdateCheckInterval(m_interval->itemData(index).toDouble());
    });
    connect(m_checkNow, &QPushButton::clicked, this, [this] {
        if (SoftwareUpdater *updater = m_model->updater())
            updater->checkForUpdates();
    });
    // The signal connected next reports changes only, so the present state is set by hand.
    m_checkNow->setEnabled(m_model->canCheckForUpdates());
    connect(m_model, &UpdaterModel::canCheckForUpdatesChanged, m_checkNow, &QPushButton::setEnabled);
    refresh();
}

QList<double> UpdateView::intervalChoices()
{
    // An hour, a day, 7 days and 30 days. The order must match the names in the constructor, and
    // showInterval() takes the size as the index of the first extra entry.
    return {3600, 86400, 604800, 2592000};
}

QString UpdateView::intervalText(double seconds)
{
    // Zero, negative and non-finite values stop here, before the conversion to an integer below.
    if (!std::isfinite(seconds) || seconds <= 0)
        return tr("Every %1 seconds").arg(seconds);
    const double whole = std::round(seconds);
    // Only whole numbers up to 1e12 are converted, which fits a qint64 easily. A fraction such as
    // 90.5 falls through to the seconds text.
    if (whole == seconds && whole <= 1e12) {
        const auto value = qint64(whole);
        // The largest unit that divides evenly wins, so the order matters: 172800 gives "Every 2
        // days", not 48 hours, and 5400 gives "Every 90 minutes".
        if (value % 86400 == 0)
            return value == 86400 ? tr("Every day") : tr("Every %1 days").arg(value / 86400);
        if (value % 3600 == 0)
            return value == 3600 ? tr("Every hour") : tr("Every %1 hours").arg(value / 3600);
        if (value % 60 == 0)
            return value == 60 ? tr("Every minute") : tr("Every %1 minutes").arg(value / 60);
    }
    return tr("Every %1 seconds").arg(seconds);
}

void UpdateView::showEvent(QShowEvent *event)
{
    SettingsPane::showEvent(event);
    refresh();
}

void UpdateView::refresh()
{
    SoftwareUpdater *updater = m_model->updater();
    if (!updater)
        return;
    {
        // setChecked() emits toggled on a change; unblocked, it would write the option back and
        // might start the updater.
        const QSignalBlocker blocker(m_automaticChecks);
        m_automaticChecks->setChecked(updater->automaticallyChecksForUpdates());
    }
    showInterval(updater->updateCheckInterval());
    m_checkNow->setEnabled(m_model->canCheckForUpdates());
}

void UpdateView::showInterval(double seconds)
{
    const QSignalBlocker blocker(m_interval);
    // An interval set elsewhere that is none of the choices is shown as it is,
    // as an extra entry, rather than replaced by a choice it is not.
    for (int i = m_interval->count() - 1; i >= int(intervalChoices().size()); --i)
        m_interval->removeItem(i);
    // Only the fixed choices are left at this point. For 7200 nothing is found, so "Every 2 hours"
    // is added as index 4 and selected; the next call removes it again.
    int index = m_interval->findData(seconds);
    if (index < 0) {
        m_interval->addItem(intervalText(seconds), seconds);
        index = m_interval->count() - 1;
    }
    m_interval->setCurrentIndex(index);
}
