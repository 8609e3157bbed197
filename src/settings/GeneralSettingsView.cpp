/*
 * Builds the pane of two switches and a mail link, binds the switches to stored settings and acts
 * on their values. A click changes the setting, and the setting's change notice, not the click,
 * calls wifiChanged or menuBarChanged. The first show calls both as well, so the stored values
 * take effect without a click. Whether the tray switch can be used is a separate matter:
 * refreshTray asks the check function at each show and when a new one is set.
 */
#include "GeneralSettingsView.h"

#include "SettingsWidgets.h"

#include <core/AppInfo.h>
#include <platform/UserDefaults.h>
#include <platform/Workspace.h>

#include <QCheckBox>
#include <QLabel>
#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>

namespace {

const char kBuiltInSupportAddress[] = "velmora@dovrekin.fr";

// The box carries no text of its own, since its title stands in a separate label; the accessible
// name is what tells a screen reader which switch this is.
QCheckBox *makeToggle(const QString &name, const QString &accessibleName, QWidget *parent)
{
    auto *box = new QCheckBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(accessibleName);
    return box;
}

} // namespace

GeneralSettingsView::GeneralSettingsView(UserDefaults *defaults, Workspace *workspace, QWidget *parent)
    : SettingsPane(parent)
    , m_defaults(defaults)
    , m_workspace(workspace)
{
    setObjectName(QStringLiteral("generalSettingsPane"));
    setAccessibleName(tr("General"));

    m_toggles = new SettingsSection({}, this);
    m_toggles->setObjectName(QStringLiteral("generalTogglesSection"));
    const QString wifiTitle = tr("Check the Wi-Fi network");
    m_wifi = makeToggle(QStringLiteral("checkWifiToggle"), wifiTitle, m_toggles);
    m_toggles->addRow(new SettingsLabel(wifiTitle, QStringLiteral("network-wireless-signal-excellent-symbolic"),
                                        QColor(0x0a, 0x84, 0xff), m_toggles),
                      m_wifi);
    const QString menuBarTitle = tr("Show tray icon");
    m_menuBar = makeToggle(QStringLiteral("menuBarIconToggle"), menuBarTitle, m_toggles);
    m_menuBarLabel = new SettingsLabel(menuBarTitle, QStringLiteral("view-app-grid-symbolic"), QColor(0x8e, 0x8e, 0x93),
                                       m_toggles);
    m_toggles->addRow(m_menuBarLabel, m_menuBar);
    m_toggles->setFooter(
        tr("Check the Wi-Fi network when you use your computer on several Wi-Fi networks, so you can link a Login Set "
           "to a network. The network name comes from NetworkManager. With the tray icon, %1 runs in the "
           "background: it keeps running when its windows are closed and you open the editor from its icon in the "
           "panel.")
            .arg(AppInfo::appName()));
    // Shown where nothing would show the icon (stock GNOME, say): the switch
    // would promise a background that never comes.
    m_noTray = new QLabel(tr("This desktop shows no tray icons: %1 quits when its last window closes.")
                              .arg(AppInfo::appName()),
                          this);
    m_noTray->setObjectName(QStringLiteral("noTrayNote"));
    m_noTray->setTextFormat(Qt::PlainText);
    m_noTray->setWordWrap(true);
    m_noTray->setAccessibleName(m_noTray->text());
    SettingsBinding::applyFooterStyle(m_noTray);
    // Stays hidden until refreshTray finds that there is no tray.
    m_noTray->hide();
    addSection(m_toggles);
    addSection(m_noTray);

    auto *links = new SettingsSection({}, this);
    links->setObjectName(QStringLiteral("generalLinksSection"));
    m_bugReport = new SettingsLinkRow(
        tr("Report a Bug or Wish"), new SettingsIcon(QStringLiteral("dialog-warning-symbolic"), QColor(0xff, 0x3b, 0x30)),
        [this] {
            // The address is worked out at each click, so a changed support setting counts at
            // once.
            const QUrl url = bugReportUrl(supportMailAddress(m_defaults));
            if (url.isValid() && m_workspace)
                m_workspace->openUrl(url);
        },
        links);
    m_bugReport->setObjectName(QStringLiteral("bugReportRow"));
    links->addWidget(m_bugReport);
    addSection(links);
    addStretch();

    SettingsBinding::bindToggle(m_wifi, m_defaults, Settings::checkForWifiNetwork);
    SettingsBinding::bindToggle(m_menuBar, m_defaults, Settings::showMenuBarExtra);
    // The handlers follow the settings, also when another part of the program
    // changes them (the tray icon removed from the panel writes false).
    Settings::connectChanged(m_defaults, Settings::checkForWifiNetwork, this, [this] {
        // Changes that come before the first show are left alone here: showEvent reads the values
        // itself when that moment comes.
        if (m_appeared && isVisible())
            wifiChanged(Settings::value(*m_defaults, Settings::checkForWifiNetwork));
    });
    Settings::connectChanged(m_defaults, Settings::showMenuBarExtra, this, [this] {
        if (m_appeared && isVisible())
            menuBarChanged(Settings::value(*m_defaults, Settings::showMenuBarExtra));
    });
}

// An empty function is allowed and counts as "there is a tray". The check runs right away and
// again at each show, so what it captures must live as long as the pane.
void GeneralSettingsView::setTrayCheck(std::function<bool()> trayAvailable)
{
    m_trayAvailable = std::move(trayAvailable);
    refreshTray();
}

void GeneralSettingsView::refreshTray()
{
    const bool tray = !m_trayAvailable || m_trayAvailable();
    m_menuBar->setEnabled(tray);
    // The title is dimmed with its switch: the box alone barely changes.
    m_menuBarLabel->setEnabled(tray);
    m_noTray->setVisible(!tray);
    // The disabled switch explains itself with the same sentence as the note; with a tray the tool
    // tip is cleared again.
    m_menuBar->setToolTip(tray ? QString() : m_noTray->text());
    // Showing or hiding the note changes the height the pane needs, so both the layout and the
    // listeners of heightChanged are told.
    updateGeometry();
    Q_EMIT heightChanged();
}

void GeneralSettingsView::showEvent(QShowEvent *event)
{
    // A tray may have come or gone since the pane was last shown.
    refreshTray();
    SettingsPane::showEvent(event);
    // The tray is checked at every show, but the stored values are announced only at the first
    // one.
    if (m_appeared)
        return;
    m_appeared = true;
    wifiChanged(Settings::value(*m_defaults, Settings::checkForWifiNetwork));
    menuBarChanged(Settings::value(*m_defaults, Settings::showMenuBarExtra));
}

void GeneralSettingsView::wifiChanged(bool on)
{
    if (!on)
        return;
    // The user needs time to pick another set when Wi-Fi decides: a shorter
    // stored countdown is raised. An unset key already means 10 to its reader.
    if (Settings::value(*m_defaults, Settings::initialDelay) < minimumDelayWithWifi)
        Settings::setValue(*m_defaults, Settings::initialDelay, minimumDelayWithWifi);
}

void GeneralSettingsView::menuBarChanged(bool on)
{
    Q_EMIT menuBarIconChanged(on);
}

QString GeneralSettingsView::supportMailAddress(UserDefaults *defaults)
{
    // Exactly one "@" with something on both sides. The excluded characters have a meaning in a
    // mail link: "?" would begin the query and "," a second recipient. A host without a dot
    // passes.
    static const QRegularExpression plainAddress(QStringLiteral("^[^\\s@?&#/:,;<>\"]+@[^\\s@?&#/:,;<>\"]+$"));
    // Without defaults the string is empty, fails the match and so leads to the built-in address.
    const QString stored = defaults ? Settings::value(*defaults, Settings::supportMailAddress) : QString();
    if (plainAddress.match(stored).hasMatch())
        return stored;
    return QString::fromLatin1(kBuiltInSupportAddress);
}

QUrl GeneralSettingsView::bugReportUrl(const QString &address)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Bug report / wish for %1").arg(AppInfo::appName()));
    url.setQuery(query);
    // The empty address needs its own test, because a "mailto" link with only a subject still
    // counts as a valid URL. The caller gets an invalid URL and opens nothing.
    if (address.isEmpty() || !url.isValid())
        return {};
    return url;
}
