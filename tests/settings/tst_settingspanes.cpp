/*
 * Checks the Settings window with its General, Startup, Update and Donation panes, and the rows,
 * labels and sliders they are built from. Most tests fill a new settings store, build a pane on it
 * and compare what it shows with what is stored. The rule behind many of them is that showing a
 * pane writes nothing, while a user's action writes at once; the short countdown raised for the
 * Wi-Fi check is the exception. A fake workspace records the addresses that clicks would open. The
 * tests on appearance grab widgets as images and measure the contrast of single pixels.
 */
#include "SettingsTestSupport.h"
#include <core/Settings.h>

#include <support/ThemePalettes.h>
#include <support/ClockedStore.h>
#include <support/TestHome.h>

#include <core/AppInfo.h>
#include <core/Constants.h>
#include <core/LoginsStore.h>
#include <core/system/SoftwareUpdater.h>
#include <core/system/UpdaterModel.h>
#include <engine/ProcessManager.h>
#include <platform/fake/FakeUpdateFeed.h>
#include <platform/fake/FakeWorkspace.h>
#include <settings/DonationView.h>
#include <settings/GeneralSettingsView.h>
#include <settings/SettingsView.h>
#include <settings/SettingsWidgets.h>
#include <settings/StartupSettingsView.h>
#include <settings/UpdateView.h>
#include <widgets/InfoPopoverButton.h>
#include <widgets/ReadableColor.h>

#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QStyleOptionButton>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QAbstractScrollArea>
#include <QPushButton>
#include <QVBoxLayout>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrlQuery>
#include <support/TestUpdater.h>

#include <QtTest/QtTest>

using velmora::test::RealClockStore;

namespace {

// Every widget of the pane that a user can act on has a name and an accessible name.
void checkNamed(QWidget *pane)
{
    // Searches the whole tree below the pane, at any depth, but not the pane itself.
    const auto controls = pane->findChildren<QWidget *>();
    for (QWidget *w : controls) {
        // Qt's own parts (scroll bars, the tab bar's scroll buttons) aside.
        if (qobject_cast<QScrollBar *>(w) || qobject_cast<QTabBar *>(w->parentWidget())
            || qobject_cast<QComboBox *>(w->parentWidget()) || w->inherits("QComboBoxPrivateContainer"))
            continue;
        // Matching by base class takes in check boxes, tool buttons and sliders of any kind. It
        // also matches a QScrollBar, which is a QAbstractSlider, and a tab bar's scroll buttons,
        // so the skip above has to come first.
        if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QAbstractSlider *>(w) || qobject_cast<QComboBox *>(w)
            || qobject_cast<SettingsLinkRow *>(w)) {
            // A failure here is recorded but returns from this helper alone; the calling test runs
            // on to its next line.
            QVERIFY2(!w->objectName().isEmpty(), qPrintable(w->metaObject()->className()));
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        }
    }
}

} // namespace

class TestSettingsPanes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each data row too, so no row sees the settings of another. The assignment
    // destroys the store of the test before.
    void init()
    {
        m_defaults = freshDefaults();
    }

    // A tab of -1 marks text that must not parse. Reading is case-sensitive: "General" with a
    // capital is refused just like an empty string.
    void tabRawValues_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("tab"); // -1: none
        QTest::newRow("general") << QStringLiteral("general") << int(SettingsTab::General);
        QTest::newRow("startup") << QStringLiteral("startup") << int(SettingsTab::Startup);
        QTest::newRow("update") << QStringLiteral("update") << int(SettingsTab::Update);
        QTest::newRow("donation") << QStringLiteral("donation") << int(SettingsTab::Donation);
        QTest::newRow("capital") << QStringLiteral("General") << -1;
        QTest::newRow("empty") << QString() << -1;
    }
    void tabRawValues()
    {
        QFETCH(QString, raw);
        QFETCH(int, tab);
        const std::optional<SettingsTab> parsed = settingsTabFromRawValue(raw);
        QCOMPARE(parsed.has_value(), tab >= 0);
        if (parsed) {
            QCOMPARE(int(*parsed), tab);
            // The way back must give the same text, so a tab stored by its raw value is read again
            // as the same tab.
            QCOMPARE(settingsTabRawValue(*parsed), raw);
        }
    }

    void viewShowsFourTabsAndFollowsThePaneSize()
    {
        // The store, the workspace and the updater are handed to the view by reference. They are
        // declared before it and so destroyed after it.
        RealClockStore store(*m_defaults);
        FakeWorkspace workspace;
        const auto updates = testUpdater(*m_defaults);
        SettingsView view(*m_defaults, store, workspace, *updates);
        QCOMPARE(view.tabs()->count(), 4);
        const QStringList titles{QStringLiteral("General"), QStringLiteral("Startup"), QStringLiteral("Update"),
                                 QStringLiteral("Donation")};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(view.tabs()->tabText(i), titles.at(i));
            QVERIFY(!view.tabs()->tabIcon(i).isNull());
        }
        // The width is the same constant for the window as for its panes; the height follows the
        // tab shown, which the Startup and Donation comparison checks.
        QCOMPARE(view.sizeHint().width(), SettingsPane::paneWidth);
        view.showTab(SettingsTab::Donation);
        // Taken while Donation is shown, since the next showTab() changes what sizeHint() returns.
        const int donation = view.sizeHint().height();
        view.showTab(SettingsTab::Startup);
        QVERIFY(view.sizeHint().height() > donation);
        QVERIFY(view.donationPane()->sizeHint().height() >= 200);
        QVERIFY(view.generalPane()->sizeHint().height() >= 251);
        QVERIFY(view.updatePane()->sizeHint().height() >= 260);
        // Building the window and going through its tabs must leave the settings empty. A default
        // written here would look like a choice the user had made.
        QVERIFY(m_defaults->keys().isEmpty());
        checkNamed(&view);
    }

    // Each pane fits the window sized by it, without a scroll bar, in every
    // style: their frames round the pages differ.
    void panesShowNoScrollBar_data()
    {
        QTest::addColumn<QString>("style");
        QTest::newRow("Fusion") << QStringLiteral("Fusion");
        QTest::newRow("Adwaita-Dark") << QStringLiteral("Adwaita-Dark");
    }
    void panesShowNoScrollBar()
    {
        QFETCH(QString, style);
        // create() returns null for a style the machine does not have, and the row is then skipped
        // instead of failed.
        QStyle *applied = QStyleFactory::create(style);
        if (!applied)
            QSKIP(qPrintable(style + QStringLiteral(" is not installed")));
        // Runs on an early return from a failed QVERIFY as well, so later tests get Fusion back.
        // It creates a new style object because setStyle() owns its style and deletes the one it
        // replaces. The guard is declared before the view, so the view is gone by then.
        auto restore = qScopeGuard([] { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); });
        QApplication::setStyle(applied);
        RealClockStore store(*m_defaults);
        FakeWorkspace workspace;
        const auto updates = testUpdater(*m_defaults);
        SettingsView view(*m_defaults, store, workspace, *updates);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (const SettingsTab tab : {SettingsTab::General, SettingsTab::Startup, SettingsTab::Update, SettingsTab::Donation}) {
            view.showTab(tab);
            // As the window does: it takes the size its content asks for.
            for (int i = 0; i < 3 && view.size() != view.sizeHint(); ++i) {
                // A new size can change the hint in turn, for example when text wraps differently.
                // Three rounds at most let the two settle, with the events handled in between so
                // that layouts catch up.
                view.resize(view.sizeHint());
                QCoreApplication::processEvents();
            }
            // The page of each tab must itself be the scroll area. Otherwise the cast gives null
            // and there would be no scroll bar to look at.
            auto *scroller = qobject_cast<QAbstractScrollArea *>(view.tabs()->currentWidget());
            QVERIFY(scroller);
            QVERIFY2(!scroller->verticalScrollBar()->isVisible(),
                     qPrintable(QStringLiteral("%1: %2 of %3").arg(view.tabs()->tabText(view.tabs()->currentIndex()))
                                    .arg(scroller->viewport()->height()).arg(scroller->verticalScrollBar()->maximum())));
        }
    }

    // --- General ---------------------------------------------------------

    void generalDefaultsWriteNothing()
    {
        FakeWorkspace workspace;
        // Collects each report of the tray setting in order, so a report too many shows up as well
        // as a missing one.
        QList<bool> policies;
        GeneralSettingsView pane(m_defaults.get(), &workspace);
        // Connected before show(), because the pane reports the current value when it appears and
        // that first false is part of what is expected.
        connect(&pane, &GeneralSettingsView::menuBarIconChanged, this, [&](bool on) { policies << on; });
        pane.show();
        QVERIFY(!pane.wifiToggle()->isChecked());
        QVERIFY(!pane.menuBarToggle()->isChecked());
        // One report, though nothing was changed and nothing is stored: whoever listens learns the
        // starting value this way.
        QCOMPARE(policies, QList<bool>{false});
        QVERIFY(m_defaults->keys().isEmpty());

        pane.menuBarToggle()->click();
        QCOMPARE(m_defaults->value(QString(Settings::showMenuBarExtra.key)).toBool(), true);
        // The click adds a single true to the report made on showing.
        QCOMPARE(policies, (QList<bool>{false, true}));
        pane.wifiToggle()->click();
        QCOMPARE(m_defaults->value(QString(Settings::checkForWifiNetwork.key)).toBool(), true);
        // Unset, the countdown is already 10: turning the check on needs no write.
        QVERIFY(!m_defaults->contains(QString(Settings::initialDelay.key)));
    }

    // The row with a tray has nothing stored. The two rows without one differ in the stored value,
    // to show that the pane neither hides nor changes it.
    void withoutATrayTheSwitchSaysSo_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("stored");
        QTest::newRow("tray") << true << false;
        QTest::newRow("no tray, off") << false << false;
        QTest::newRow("no tray, on") << false << true;
    }
    void withoutATrayTheSwitchSaysSo()
    {
        // Stock GNOME shows no tray icons: Velmora quits with its last window
        // whatever the switch says, and the pane must not promise otherwise.
        QFETCH(bool, tray);
        QFETCH(bool, stored);
        if (stored)
            m_defaults->setValue(QString(Settings::showMenuBarExtra.key), true);
        bool available = tray;
        GeneralSettingsView pane(m_defaults.get(), nullptr, {});
        // The closure reads the local variable by reference, so setting it to true further down
        // plays a tray that turns up while the pane exists.
        pane.setTrayCheck([&available] { return available; });
        pane.resize(pane.sizeHint());
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // Two separate rules: whether the switch can be used follows the tray, and whether it is
        // checked follows the setting. A stored true therefore stays checked but disabled where
        // there is no tray.
        QCOMPARE(pane.menuBarToggle()->isEnabled(), tray);
        QCOMPARE(pane.menuBarToggle()->isChecked(), stored);
        QCOMPARE(pane.noTrayNote()->isVisible(), !tray);
        if (!tray) {
            QVERIFY(pane.noTrayNote()->text().contains(QStringLiteral("no tray icons")));
            QVERIFY(pane.noTrayNote()->wordWrap());
            // The wrapped note needs room of its own; a pane hint below that of its layout would
            // cut it off.
            QVERIFY(pane.sizeHint().height() >= pane.layout()->sizeHint().height());
        }
        // A tray that turns up is noticed when the pane shows again.
        available = true;
        // The tray is looked for when the pane is shown, so hiding and showing it again is what
        // makes it notice the change.
        pane.hide();
        pane.show();
        QVERIFY(pane.menuBarToggle()->isEnabled());
        QVERIFY(!pane.noTrayNote()->isVisible());
        // The check box carries no text because its title is a label beside it. The accessible
        // name has to supply the title for a screen reader.
        QCOMPARE(pane.menuBarToggle()->text(), QString());
        QCOMPARE(pane.menuBarToggle()->accessibleName(), QStringLiteral("Show tray icon"));
    }

    // What is drawn, on a light and on dark palettes: an unchecked box's edge
    // stands out (3:1) on the panel, and a switched-off row's title is dimmer
    // than the others.
    void switchesAndTheirStateShowOnEveryPalette_data()
    {
        velmora::test::addThemePaletteRows();
    }
    void switchesAndTheirStateShowOnEveryPalette()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, base);
        QFETCH(QColor, text);
        const QPalette before = QApplication::palette();
        // The palette belongs to the whole application, so it is put back even when a check fails
        // halfway. The guard refers to before, which is declared ahead of it and still alive when
        // it runs.
        const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
        QPalette palette(text, window);
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::AlternateBase, window);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::Button, window);
        // Such themes keep disabled text as bright as the rest.
        palette.setColor(QPalette::Disabled, QPalette::WindowText, text);
        palette.setColor(QPalette::Disabled, QPalette::Text, text);
        QApplication::setPalette(palette);
        // In the Settings window, whose tabs have a style sheet of their own.
        UserDefaults defaults(QDir::home().filePath(QStringLiteral("palette-%1.conf").arg(QTest::currentDataTag())));
        RealClockStore store(defaults);
        FakeWorkspace workspace;
        const auto updates = testUpdater(defaults);
        SettingsView view(defaults, store, workspace, *updates);
        view.resize(view.sizeHint());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto &pane = *view.findChild<GeneralSettingsView *>();
        // Makes the tray row a disabled one on any machine, whatever its desktop offers.
        pane.setTrayCheck([] { return false; });
        QCheckBox *box = pane.wifiToggle();
        QVERIFY(!box->isChecked());
        QStyleOptionButton option;
        // Gives the option the box's size and state, from which the style works out where it draws
        // the indicator. The result is in the box's own coordinates, as is the grabbed image.
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        const QImage shot = box->grab().toImage();
        // Starts at 1, the lowest contrast ratio there is, and keeps the highest found. One pixel
        // of the indicator at 3:1 or more is enough to pass.
        double edge = 1;
        for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
            for (int x = indicator.left(); x <= indicator.right(); ++x)
                edge = std::max(edge, ReadableColor::contrast(shot.pixelColor(x, y), base));
        }
        // The value measured goes into the message, so a failing palette tells how far off it is.
        QVERIFY2(edge >= 3, qPrintable(QString::number(edge)));

        // "Show tray icon" where no tray shows it: its title drawn dimmer
        // than the Wi-Fi one.
        QVERIFY(!pane.menuBarToggle()->isEnabled());
        // Searches the whole label, whose strongest pixel lies in the core of a letter. Softened
        // edges give lower values and do not disturb the maximum.
        const auto strongest = [&base](QWidget *row) {
            const QImage image = row->grab().toImage();
            double best = 1;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    best = std::max(best, ReadableColor::contrast(image.pixelColor(x, y), base));
            }
            return best;
        };
        // The labels are found by their titles. If one is reworded, its pointer stays null and the
        // check below stops the test before it is used.
        const QList<SettingsLabel *> labels = pane.findChildren<SettingsLabel *>();
        SettingsLabel *wifi = nullptr;
        SettingsLabel *tray = nullptr;
        for (SettingsLabel *label : labels) {
            if (label->title() == QStringLiteral("Check the Wi-Fi network"))
                wifi = label;
            if (label->title() == QStringLiteral("Show tray icon"))
                tray = label;
        }
        QVERIFY(wifi && tray);
        const double enabled = strongest(wifi->textLabel());
        const double disabled = strongest(tray->textLabel());
        // The dimmer title must lose at least a fifth of the contrast: with 12 for the enabled
        // one, the disabled one has to stay below 9.6.
        QVERIFY2(disabled < enabled * 0.8, qPrintable(QStringLiteral("%1 vs %2").arg(disabled).arg(enabled)));
    }

    // An empty QVariant stands for a key that is not stored, both before and after. With the check
    // on, 2 is raised to 5 and 15 is kept; with it off, even 2 stays.
    void wifiCheckRaisesAShortCountdown_data()
    {
        QTest::addColumn<bool>("wifiStored");
        QTest::addColumn<QVariant>("delay");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("on, 2 raised on appear") << true << QVariant(2.0) << QVariant(5.0);
        QTest::newRow("on, 15 kept") << true << QVariant(15.0) << QVariant(15.0);
        QTest::newRow("on, unset stays unset") << true << QVariant() << QVariant();
        QTest::newRow("off, 2 kept") << false << QVariant(2.0) << QVariant(2.0);
    }
    void wifiCheckRaisesAShortCountdown()
    {
        QFETCH(bool, wifiStored);
        QFETCH(QVariant, delay);
        QFETCH(QVariant, expected);
        // Stored before the pane is built, so these rows test the raise made when the pane appears
        // and not the one made on a change.
        m_defaults->setValue(QString(Settings::checkForWifiNetwork.key), wifiStored);
        if (delay.isValid())
            m_defaults->setValue(QString(Settings::initialDelay.key), delay);
        GeneralSettingsView pane(m_defaults.get(), nullptr, {});
        pane.show();
        QCOMPARE(pane.wifiToggle()->isChecked(), wifiStored);
        // Whether the key exists is compared before its value. Reading an unset key gives a
        // fallback and would not show that the pane had written one.
        QCOMPARE(m_defaults->contains(QString(Settings::initialDelay.key)), expected.isValid());
        if (expected.isValid())
            QCOMPARE(m_defaults->doubleValue(QString(Settings::initialDelay.key)), expected.toDouble());
        // Turning the check off never touches the delay.
        if (wifiStored) {
            pane.wifiToggle()->click();
            QCOMPARE(m_defaults->contains(QString(Settings::initialDelay.key)), expected.isValid());
        }
    }

    // The pane listens to the settings while it is open, so changes that do not come from its own
    // switches must reach its controls, its reports and the countdown rule.
    void generalFollowsChangesMadeElsewhere()
    {
        QList<bool> policies;
        m_defaults->setValue(QString(Settings::showMenuBarExtra.key), true);
        GeneralSettingsView pane(m_defaults.get(), nullptr);
        connect(&pane, &GeneralSettingsView::menuBarIconChanged, this, [&](bool on) { policies << on; });
        pane.show();
        QVERIFY(pane.menuBarToggle()->isChecked());
        // The tray icon removed from the panel writes false.
        m_defaults->setValue(QString(Settings::showMenuBarExtra.key), false);
        QVERIFY(!pane.menuBarToggle()->isChecked());
        // The true was reported on showing, the false on the outside change. Updating the switch
        // must not send the report a second time.
        QCOMPARE(policies, (QList<bool>{true, false}));
        // The check is still off, so the 3 is left alone. Turning it on in the next line raises it
        // to 5.
        m_defaults->setValue(QString(Settings::initialDelay.key), 3);
        m_defaults->setValue(QString(Settings::checkForWifiNetwork.key), true);
        QVERIFY(pane.wifiToggle()->isChecked());
        QCOMPARE(m_defaults->doubleValue(QString(Settings::initialDelay.key)), 5.0);
    }

    // An empty stored text means the key is left unset. The last two rows hold values that are
    // more than one plain address: a question mark would start the mail's header fields, and a
    // comma would add a second recipient. Both give way to the built-in address.
    void bugReportComposesAMail_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("address");
        QTest::newRow("built in") << QString() << QStringLiteral("velmora@dovrekin.fr");
        QTest::newRow("stored") << QStringLiteral("help@example.org") << QStringLiteral("help@example.org");
        QTest::newRow("query smuggled in") << QStringLiteral("a@b.org?cc=x@y.org") << QStringLiteral("velmora@dovrekin.fr");
        QTest::newRow("two addresses") << QStringLiteral("a@b.org,c@d.org") << QStringLiteral("velmora@dovrekin.fr");
    }
    void bugReportComposesAMail()
    {
        QFETCH(QString, stored);
        QFETCH(QString, address);
        if (!stored.isEmpty())
            m_defaults->setValue(QString(Settings::supportMailAddress.key), stored);
        FakeWorkspace workspace;
        GeneralSettingsView pane(m_defaults.get(), &workspace, {});
        pane.resize(460, 251);
        pane.show();
        // A click between the title and the arrow counts.
        QTest::mouseClick(pane.bugReportRow(), Qt::LeftButton, {}, pane.bugReportRow()->rect().center());
        QCOMPARE(workspace.openedUrls.size(), 1);
        const QUrl url = workspace.openedUrls.first();
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        // In a mailto URL the path is the recipient, so nothing of a refused value may turn up
        // here.
        QCOMPARE(url.path(), address);
        // Fully decoded, so the comparison does not depend on how spaces and the slash are escaped
        // in the URL.
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                 QStringLiteral("Bug report / wish for Velmora"));
        checkNamed(&pane);
    }

    // --- Startup ---------------------------------------------------------

    void startupFreshInstallShowsWhatRunsUse()
    {
        RealClockStore store(*m_defaults);
        // The delay row appears with more than one set, so two are added to have its slider and
        // text on show. delayRowFollowsTheSetCount() tests that rule itself.
        store.addSet();
        store.addSet();
        StartupSettingsView pane(m_defaults.get(), &store, nullptr);
        pane.show();
        // The speed a run uses while the key is unset, on a step of the slider.
        QCOMPARE(pane.speedSlider()->stepValue(), Settings::loginSpeed.defaultValue);
        QCOMPARE(pane.delayText()->text(), QStringLiteral("10 secs"));
        QCOMPARE(pane.maxWaitingLabel()->title(), QStringLiteral("Handle delays for at most **15** secs"));
        // The title keeps the asterisks of its markup, while the label that draws it gets rich
        // text. Both forms are checked.
        QVERIFY(pane.maxWaitingLabel()->textLabel()->text().contains(QStringLiteral("<b>15</b>")));
        QVERIFY(pane.shellOutputToggle()->isChecked());
        QCOMPARE(pane.timeOutLabel()->title(), QStringLiteral("Timeout for unresponsive executables: **5** secs"));
        QCOMPARE(pane.timeOutSlider()->stepValue(), 5.0);
        QCOMPARE(pane.maxWaitingSlider()->stepValue(), 15.0);
        QCOMPARE(pane.delaySlider()->stepValue(), 10.0);
        QVERIFY(m_defaults->keys().isEmpty());
        checkNamed(&pane);
    }

    // The steps are 1, 5, 9, 13 and 17, and an unset speed counts as 5. A tap goes to the nearest
    // step beyond the stored value in its direction: from 10, faster gives 13 and slower gives 9.
    // At either end the value stays, so slower from 1 gives 1 again. A stored 20 lies past the
    // last step but is kept by a tap on faster, while slower brings it to 17.
    void speedButtons_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("faster");
        QTest::addColumn<QList<double>>("steps"); // stored value after each tap
        QTest::newRow("slower from default") << QVariant() << false << QList<double>{1, 1};
        QTest::newRow("faster from default") << QVariant() << true << QList<double>{9, 13, 17, 17};
        QTest::newRow("faster from 13") << QVariant(13.0) << true << QList<double>{17, 17};
        QTest::newRow("slower from 17") << QVariant(17.0) << false << QList<double>{13, 9};
        // Values off the steps, e.g. the 10 that earlier versions showed.
        QTest::newRow("faster from 10") << QVariant(10.0) << true << QList<double>{13, 17, 17};
        QTest::newRow("slower from 10") << QVariant(10.0) << false << QList<double>{9, 5, 1, 1};
        QTest::newRow("faster from 16.5") << QVariant(16.5) << true << QList<double>{17, 17};
        QTest::newRow("slower from 16.5") << QVariant(16.5) << false << QList<double>{13};
        QTest::newRow("faster from 20") << QVariant(20.0) << true << QList<double>{20};
        QTest::newRow("slower from 20") << QVariant(20.0) << false << QList<double>{17, 13};
        // Out of range: read as the default, 5.
        QTest::newRow("faster from 0.5") << QVariant(0.5) << true << QList<double>{9, 13};
    }
    void speedButtons()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, faster);
        QFETCH(QList<double>, steps);
        if (stored.isValid())
            m_defaults->setValue(QString(Settings::loginSpeed.key), stored);
        // Without a store of sets the pane still works; the speed depends on the settings alone.
        StartupSettingsView pane(m_defaults.get(), nullptr, nullptr);
        pane.show();
        QToolButton *button = faster ? pane.hareButton() : pane.tortoiseButton();
        int bounces = 0;
        // Falls back to the default when the key is unset, so that the first tap is compared with
        // the speed in force before it.
        double previous = m_defaults->doubleValue(QString(Settings::loginSpeed.key), Settings::loginSpeed.defaultValue);
        for (double expected : steps) {
            // Read before the click, since a tap that stores a value creates the key.
            const bool wasSet = m_defaults->contains(QString(Settings::loginSpeed.key));
            button->click();
            const double now = m_defaults->doubleValue(QString(Settings::loginSpeed.key), Settings::loginSpeed.defaultValue);
            QCOMPARE(now, expected);
            // What the buttons store, the slider shows.
            if (now != previous || !wasSet) {
                // Checked just for taps that took effect: a kept 20 lies above the slider's range,
                // so slider and setting could not agree there.
                QVERIFY(now >= StartupSettingsView::speedMinimum && now <= StartupSettingsView::speedMaximum);
                QCOMPARE(pane.speedSlider()->stepValue(), now);
                // Counts the taps that should make the button bounce. For slower from the default,
                // the first tap goes from 5 to 1 and counts; the second stays at 1 with the key
                // already set and does not, so one bounce is expected after two taps.
                ++bounces;
            }
            previous = now;
        }
        QCOMPARE(faster ? pane.hareBounceValue() : pane.tortoiseBounceValue(), bounces);
        // The button that was not tapped must not have moved.
        QCOMPARE(faster ? pane.tortoiseBounceValue() : pane.hareBounceValue(), 0);
    }

    // The slider goes to the nearest step and stays in its range. Speed 10 lies between 9 and 13
    // and shows as 9; 100 shows as 17, the top. A waiting time of 22.5 is halfway between 20 and
    // 25 and goes up. A delay of 2 is lifted to 5, the lowest step, and a timeout of 300 is cut to
    // 120.
    void slidersSnapWithoutWriting_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("shown");
        QTest::newRow("speed 10") << QString(Settings::loginSpeed.key) << 10.0 << 9.0;
        QTest::newRow("speed 100") << QString(Settings::loginSpeed.key) << 100.0 << 17.0;
        QTest::newRow("delay 12") << QStringLiteral("_initialDelay") << 12.0 << 10.0;
        QTest::newRow("delay 2") << QStringLiteral("_initialDelay") << 2.0 << 5.0;
        QTest::newRow("waiting 22.5") << QString(Settings::maxWaitingTime.key) << 22.5 << 25.0;
        QTest::newRow("timeout 300") << QString(Settings::timeOutForScript.key) << 300.0 << 120.0;
    }
    void slidersSnapWithoutWriting()
    {
        QFETCH(QString, key);
        QFETCH(double, stored);
        QFETCH(double, shown);
        m_defaults->setValue(key, stored);
        RealClockStore store(*m_defaults);
        store.addSet();
        store.addSet();
        StartupSettingsView pane(m_defaults.get(), &store, nullptr);
        pane.show();
        // Finds the slider by the row's key; a key that is none of the first three means the delay
        // slider.
        StepSlider *slider = key == QString(Settings::loginSpeed.key)        ? pane.speedSlider()
                             : key == QString(Settings::maxWaitingTime.key)  ? pane.maxWaitingSlider()
                             : key == QString(Settings::timeOutForScript.key) ? pane.timeOutSlider()
                                                                          : pane.delaySlider();
        QCOMPARE(slider->stepValue(), shown);
        // What is stored must not follow what is shown: looking at the pane would otherwise turn a
        // speed of 10 into 9.
        QCOMPARE(m_defaults->doubleValue(key), stored);
        // The row's own key is still the only one, so neither the other sliders nor the two added
        // sets left anything in the settings.
        QCOMPARE(m_defaults->keys(), QStringList{key});
    }

    // The labels cut off the fraction and do not round: 22.5 reads 22 and 12.7 reads 12. The
    // sliders snap instead, so the same 22.5 stands at 25 there.
    void labelsShowTheStoredWholeSeconds()
    {
        m_defaults->setValue(QString(Settings::maxWaitingTime.key), 22.5);
        m_defaults->setValue(QStringLiteral("_initialDelay"), 12.7);
        RealClockStore store(*m_defaults);
        store.addSet();
        store.addSet();
        StartupSettingsView pane(m_defaults.get(), &store, nullptr);
        // The pane is never shown in this test; its labels have to be right as soon as it is
        // constructed.
        QCOMPARE(pane.maxWaitingLabel()->title(), QStringLiteral("Handle delays for at most **22** secs"));
        // The countdown drops the fraction, so does its label.
        QCOMPARE(pane.delayText()->text(), QStringLiteral("12 secs"));
    }

    void slidersWriteStepsWhenMoved()
    {
        StartupSettingsView pane(m_defaults.get(), nullptr, nullptr);
        pane.show();
        // triggerAction() moves the slider as a key press would, so the pane takes it for the
        // user's doing and stores it. From the default of 15, one step of 5 gives 20.
        pane.maxWaitingSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(m_defaults->doubleValue(QString(Settings::maxWaitingTime.key)), 20.0);
        QCOMPARE(pane.maxWaitingLabel()->title(), QStringLiteral("Handle delays for at most **20** secs"));
        pane.timeOutSlider()->triggerAction(QAbstractSlider::SliderToMaximum);
        QCOMPARE(m_defaults->doubleValue(QString(Settings::timeOutForScript.key)), 120.0);
        pane.speedSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        // One step up from the default speed of 5, the same 9 that a tap on the faster button
        // gives.
        QCOMPARE(m_defaults->doubleValue(QString(Settings::loginSpeed.key)), 9.0);
        pane.shellOutputToggle()->click();
        // The toggle starts out checked with nothing stored, so the first click writes false.
        QCOMPARE(m_defaults->value(QString(Settings::showShellOutputInEditor.key)).toBool(), false);
        // A change from elsewhere moves the slider without a write of its own.
        QSignalSpy writes(m_defaults.get(), &UserDefaults::changed);
        m_defaults->setValue(QString(Settings::maxWaitingTime.key), 30);
        QCOMPARE(pane.maxWaitingSlider()->stepValue(), 30.0);
        QCOMPARE(writes.size(), 1);
    }

    void delayRowFollowsTheSetCount()
    {
        RealClockStore store(*m_defaults);
        store.addSet();
        StartupSettingsView pane(m_defaults.get(), &store, nullptr);
        pane.show();
        QVERIFY(!pane.delayRow()->isVisible());
        // One set, so the delay row is left out. With two sets the pane is 50 higher, 529, which
        // is the room for that row.
        QCOMPARE(pane.paneHeight(), 479);
        QCOMPARE(pane.speedSection()->headerLabel()->text(), QStringLiteral("Login Speed"));
        QCOMPARE(pane.speedSection()->footerLabel()->text(),
                 QStringLiteral("Login speed sets the pause before the next item starts."));
        // Whoever sizes the window depends on this signal, so a row that appears without it would
        // not fit. At least one is asked for, since growing may be reported in several steps.
        QSignalSpy grown(&pane, &SettingsPane::heightChanged);
        store.addSet();
        QVERIFY(pane.delayRow()->isVisible());
        QCOMPARE(pane.paneHeight(), 529);
        QVERIFY(grown.size() >= 1);
        QCOMPARE(pane.speedSection()->headerLabel()->text(), QStringLiteral("Login Speed and Delay"));
        QVERIFY(pane.speedSection()->footerLabel()->text().endsWith(
            QStringLiteral("you see it because you have more than one.")));
        // Back to a single set, the row must go again; the rule works in both directions while the
        // pane is open.
        store.deleteSet(store.loginSets().first());
        QVERIFY(!pane.delayRow()->isVisible());
        QVERIFY(m_defaults->keys().isEmpty());
    }

    void infoTextLinksToTheFaq()
    {
        FakeWorkspace workspace;
        const QString text = StartupSettingsView::unixExecutableExplanation(*m_defaults);
        QVERIFY(text.startsWith(QStringLiteral("When a Unix executable runs inside Velmora it will always be terminated")));
        // Compared in its fully encoded form, which is how the address stands in the text.
        QVERIFY(text.contains(Constants::faqShellURL(*m_defaults).toString(QUrl::FullyEncoded)));
        StartupSettingsView pane(m_defaults.get(), nullptr, &workspace);
        pane.show();
        // The first toggle opens the popover and the one at the end closes it. Its label is looked
        // up once the popover is open.
        pane.infoButton()->toggle();
        QVERIFY(pane.infoButton()->popup()->isVisible());
        auto *label = pane.infoButton()->popup()->findChild<QLabel *>(QStringLiteral("infoPopoverText"));
        QVERIFY(label);
        // Emitted by hand in place of a click on the link, whose position inside the text depends
        // on font and wrapping.
        Q_EMIT label->linkActivated(Constants::faqShellURL(*m_defaults).toString());
        QCOMPARE(workspace.openedUrls, QList<QUrl>{Constants::faqShellURL(*m_defaults)});
        pane.infoButton()->toggle();
        QVERIFY(!pane.infoButton()->isPresented());
    }

    // --- Update ----------------------------------------------------------

    void updateWithoutFeedSaysChecksAreOff()
    {
        // An empty feed address gives a model without an updater. The pane must cope with that
        // null: it explains itself and switches its controls off.
        auto model = testUpdater(*m_defaults, QString());
        QVERIFY(!model->updater());
        UpdateView pane(*model);
        pane.show();
        QVERIFY(pane.statusNote()->text().contains(QStringLiteral("Update checks are off")));
        QVERIFY(!pane.automaticChecksToggle()->isEnabled());
        QVERIFY(!pane.intervalPicker()->isEnabled());
        QVERIFY(!pane.checkNowButton()->isEnabled());
        // Even when disabled, the picker shows the default, 24 times 3600 seconds, which is the
        // "Daily" choice.
        QCOMPARE(pane.intervalPicker()->currentData().toDouble(), 86400.0);
        QVERIFY(m_defaults->keys().isEmpty());
    }

    void updateReadsAndWritesTheCheckerSettings()
    {
        auto model = testUpdater(*m_defaults, QStringLiteral("https://example.org/appcast.xml"));
        QVERIFY(model->updater());
        // Taken after the updater is made, so the comparison below concerns the pane alone,
        // whatever keys are there already.
        const QStringList before = m_defaults->keys();
        UpdateView pane(*model);
        pane.show();
        QVERIFY(!pane.automaticChecksToggle()->isChecked());
        QCOMPARE(pane.intervalPicker()->currentText(), QStringLiteral("Daily"));
        QCOMPARE(m_defaults->keys(), before);
        // Only announced: no switch for downloads.
        QVERIFY(pane.statusNote()->text().startsWith(QStringLiteral("Updates are only announced")));
        for (QCheckBox *box : pane.findChildren<QCheckBox *>())
            QVERIFY(!box->accessibleName().contains(QStringLiteral("download")));

        pane.automaticChecksToggle()->click();
        QCOMPARE(m_defaults->value(QString(Settings::updaterAutomaticChecks.key)).toBool(), true);
        QCOMPARE(model->updater()->automaticallyChecksForUpdates(), true);
        const int weekly = pane.intervalPicker()->findText(QStringLiteral("Weekly"));
        pane.intervalPicker()->setCurrentIndex(weekly);
        // setCurrentIndex() does not emit activated(), which QComboBox keeps for a choice made by
        // the user. The test sends it itself, and the pane then stores 604800, seven times 86400
        // seconds.
        Q_EMIT pane.intervalPicker()->activated(weekly);
        QCOMPARE(m_defaults->doubleValue(QString(Settings::updaterCheckInterval.key)), 604800.0);
    }

    // An interval that is not a built-in choice is named in the largest unit that divides it
    // evenly: 259200 is 3 times 86400 and reads as days, 7200 is 2 times 3600 and reads as hours.
    // 5400 is no whole number of hours and reads as 90 minutes, and 4000.5 is left in seconds.
    void intervalOutsideTheChoicesIsShownAsItIs_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("text");
        QTest::newRow("2 hours") << 7200.0 << QStringLiteral("Every 2 hours");
        QTest::newRow("90 minutes") << 5400.0 << QStringLiteral("Every 90 minutes");
        QTest::newRow("3 days") << 259200.0 << QStringLiteral("Every 3 days");
        QTest::newRow("odd seconds") << 4000.5 << QStringLiteral("Every 4000.5 seconds");
        QTest::newRow("weekly is a choice") << 604800.0 << QStringLiteral("Weekly");
    }
    void intervalOutsideTheChoicesIsShownAsItIs()
    {
        QFETCH(double, stored);
        QFETCH(QString, text);
        m_defaults->setValue(QString(Settings::updaterCheckInterval.key), stored);
        auto model = testUpdater(*m_defaults, QStringLiteral("https://example.org/appcast.xml"));
        UpdateView pane(*model);
        pane.show();
        QCOMPARE(pane.intervalPicker()->currentText(), text);
        QCOMPARE(pane.intervalPicker()->currentData().toDouble(), stored);
        // Showing an unusual interval must not move it to the nearest choice, so the stored number
        // is unchanged.
        QCOMPARE(m_defaults->doubleValue(QString(Settings::updaterCheckInterval.key)), stored);
        // The four built-in choices are there in any case. A fifth entry is added for a value that
        // is none of them, and not for 604800, which is "Weekly" already.
        QCOMPARE(pane.intervalPicker()->count(), stored == 604800.0 ? 4 : 5);
    }

    void checkNowFollowsTheChecker()
    {
        auto model = testUpdater(*m_defaults, QStringLiteral("ftp://example.org/appcast.xml"));
        // The address is accepted and an updater exists, unlike with an empty feed. The button is
        // off here because the checker is not ready, not because there is none.
        QVERIFY(model->updater());
        UpdateView pane(*model);
        pane.show();
        // A feed the checker cannot read: it never becomes ready.
        QVERIFY(!model->canCheckForUpdates());
        QVERIFY(!pane.checkNowButton()->isEnabled());
        // The model's signal is sent by hand, as this checker will not send it. It shows that the
        // button follows the signal both ways.
        Q_EMIT model->canCheckForUpdatesChanged(true);
        QVERIFY(pane.checkNowButton()->isEnabled());
        Q_EMIT model->canCheckForUpdatesChanged(false);
        QVERIFY(!pane.checkNowButton()->isEnabled());
    }

    // --- Donation --------------------------------------------------------

    void donationRowsOpenTheirPages()
    {
        FakeWorkspace workspace;
        // The pane reads the addresses from the settings it is given.
        m_defaults->setValue(QString(Settings::donationPageURL.key), QStringLiteral("https://example.org/coffee"));
        DonationView pane(&workspace, m_defaults.get());
        pane.resize(460, 200);
        pane.show();
        QVERIFY(pane.footerText().startsWith(AppInfo::appName() + QStringLiteral(" offers all functionality for free.")));
        QCOMPARE(pane.coffeeRow()->title(), QStringLiteral("Buy Me a Coffee"));
        QTest::mouseClick(pane.coffeeRow(), Qt::LeftButton, {}, pane.coffeeRow()->rect().center());
        // A point 30 pixels from the right end and near the top, away from the title, so the whole
        // row has to take clicks and not just its text.
        QTest::mouseClick(pane.payPalRow(), Qt::LeftButton, {}, QPoint(pane.payPalRow()->width() - 30, 5));
        // The list also fixes the order: the stored address comes from the first click, and the
        // built-in one from the second, whose key is unset.
        QCOMPARE(workspace.openedUrls, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/coffee")),
                                                  Constants::donationButtonURL(*m_defaults)}));
        QVERIFY(!DonationView::coffeeImage().isNull());
        checkNamed(&pane);
    }

    void rowBuildingBlocks()
    {
        // Text between double asterisks becomes bold, while angle brackets already in the text are
        // escaped. A title can therefore not bring in markup of its own.
        QCOMPARE(SettingsLabel::boldMarkup(QStringLiteral("a **5** <b>")), QStringLiteral("a <b>5</b> &lt;b&gt;"));
        SettingsIcon icon(QStringLiteral("no-such-symbol"), Qt::red);
        // A name that matches no symbol must still give an icon of full size, so the titles in a
        // column stay aligned.
        QCOMPARE(icon.size(), QSize(20, 20));
        int clicks = 0;
        SettingsLinkRow row(QStringLiteral("**as is**"), nullptr, [&] { ++clicks; });
        row.resize(300, 24);
        // A link row shows its title as it stands, asterisks included, unlike SettingsLabel, which
        // turns them into bold.
        QCOMPARE(row.findChild<QLabel *>()->text(), QStringLiteral("**as is**"));
        QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(150, 12));
        QCOMPARE(clicks, 1);
    }

    // A row with the keyboard focus draws the style's focus frame; without
    // the focus it draws none.
    // The row takes the keyboard focus and shows it: a ring that stands out
    // (3:1) on its background, on a light and on a dark palette.
    void linkRowShowsTheFocus_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::newRow("light") << QColor(Qt::white);
        QTest::newRow("dark") << QColor(0x1e, 0x1e, 0x1e);
    }
    void linkRowShowsTheFocus()
    {
        QFETCH(QColor, background);
        QWidget window;
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, background);
        palette.setColor(QPalette::Base, background);
        // darker(100) returns the colour unchanged, so the light row uses the plain highlight.
        // darker(160) divides its brightness by 1.6, which makes it harder to see on the dark
        // background and so the stricter case for the ring.
        palette.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6).darker(background.lightness() > 128 ? 100 : 160));
        window.setPalette(palette);
        auto *layout = new QVBoxLayout(&window);
        auto *before = new QPushButton(QStringLiteral("before"), &window);
        auto *row = new SettingsLinkRow(QStringLiteral("Website"), nullptr, [] {}, &window);
        row->setObjectName(QStringLiteral("row"));
        layout->addWidget(before);
        layout->addWidget(row);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Looks along the top edge, in pixel rows 1 and 2, where a ring runs and the title does
        // not reach. The result is the strongest contrast with the background, 1 if there is
        // nothing but background.
        const auto ring = [&] {
            const QImage image = row->grab().toImage();
            double best = 1;
            for (int x = 0; x < image.width(); ++x) {
                for (int y : {1, 2})
                    best = std::max(best, ReadableColor::contrast(image.pixelColor(x, y), background));
            }
            return best;
        };
        before->setFocus();
        // Measured while the other button has the focus, as the value the ring has to beat.
        const double unfocused = ring();
        // The focus comes by a real Tab, not by setFocus(), so the row must also accept being
        // reached by the keyboard.
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(row->hasFocus());
        const double focused = ring();
        // Both halves are needed: 3:1 makes the ring visible, and the comparison makes sure it is
        // the focus that brought it and not something the row draws anyway.
        QVERIFY2(focused >= 3 && focused > unfocused,
                 qPrintable(QStringLiteral("%1 with the focus, %2 without").arg(focused).arg(unfocused)));
    }

    // A check box or slider of a section shows the keyboard focus by a ring
    // that stands out (3:1) on the panel, and the focus makes the control
    // itself no fainter: nothing but the ring round it changes.
    void sectionControlsShowTheFocus_data()
    {
        velmora::test::addThemePaletteRows();
    }
    void sectionControlsShowTheFocus()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, base);
        QFETCH(QColor, text);
        QWidget holder;
        QPalette palette = holder.palette();
        // Set for the active and the inactive group alike, so the colours do not depend on whether
        // the window is active at the moment of the grab.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::Window, window);
            palette.setColor(group, QPalette::Base, base);
            palette.setColor(group, QPalette::Button, window);
            palette.setColor(group, QPalette::WindowText, text);
            palette.setColor(group, QPalette::Text, text);
            palette.setColor(group, QPalette::ButtonText, text);
            palette.setColor(group, QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
        }
        holder.setPalette(palette);
        auto *layout = new QVBoxLayout(&holder);
        auto *before = new QPushButton(QStringLiteral("before"), &holder);
        layout->addWidget(before);
        auto *section = new SettingsSection(QStringLiteral("Section"), &holder);
        auto *box = new QCheckBox(section);
        section->addRow(new QLabel(QStringLiteral("A choice")), box);
        // A range of 0 to 10 in steps of 1; the value plays no part here, as just the look is
        // compared.
        auto *slider = new StepSlider(0, 10, 1, section);
        section->addRow(new QLabel(QStringLiteral("An amount")), slider);
        layout->addWidget(section);
        holder.show();
        holder.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&holder));
        before->setFocus();
        QTRY_VERIFY(before->hasFocus());
        // The order must match the tab order, since each round presses Tab once and expects to
        // land on the next control. The slider's unfocused image is taken while the check box
        // still has the focus.
        for (QWidget *control : {static_cast<QWidget *>(box), static_cast<QWidget *>(slider)}) {
            const QRect area(control->mapTo(&holder, QPoint(0, 0)), control->size());
            // Grabs this area from the holder and not from the control, so that the panel behind
            // it and anything the section paints there are in the picture.
            const QImage unfocused = holder.grab(area).toImage();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_COMPARE(QApplication::focusWidget(), control);
            const QImage focused = holder.grab(area).toImage();
            const int w = focused.width();
            const int h = focused.height();
            qsizetype ring = 0;
            QStringList inside;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const QColor was = unfocused.pixelColor(x, y);
                    const QColor is = focused.pixelColor(x, y);
                    if (was == is)
                        continue;
                    // Each pixel is compared with itself before the focus came. That leaves out
                    // what the control draws in any case and counts just what the focus changed by
                    // 3:1 or more.
                    if (ReadableColor::contrast(is, was) >= 3.0)
                        ++ring;
                    // The smallest of the four distances tells how deep a pixel lies. Up to 4 it
                    // belongs to the band left for the ring; from 5 on it is the control itself,
                    // where no change is allowed. Five examples are enough for the message.
                    if (std::min({x, y, w - 1 - x, h - 1 - y}) > 4 && inside.size() < 5)
                        inside.append(QStringLiteral("(%1,%2) %3 -> %4").arg(x).arg(y).arg(was.name(), is.name()));
                }
            }
            const char *which = control == box ? "check box" : "slider";
            // Width plus height is half the outline, so a control of 100 by 24 needs 124 strong
            // pixels.
            QVERIFY2(ring >= w + h, qPrintable(QStringLiteral("%1: %2 pixels of the ring stand out").arg(which).arg(ring)));
            QVERIFY2(inside.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(which, inside.join(QLatin1String("; ")))));
        }
    }

private:
    // The panes and stores in the tests work on this object without owning it. They are locals of
    // a test and so are gone before init() replaces it.
    std::unique_ptr<UserDefaults> m_defaults;
};

VELMORA_TEST_MAIN(TestSettingsPanes)
#include "tst_settingspanes.moc"
