/*
 * Drives the lock popup of a login set and the weekday selector inside it the way a user would,
 * through clicks, focus and Tab. Most cases fill a store through a fixture, open the popup for one
 * set, let it act and close it, then compare the `lockedTo` strings of all sets in store order.
 * Such a string is empty for no lock, "weekdays:" and day numbers for a weekday lock, or else a
 * network name. Many rules concern the other sets: a choice made for one set can shorten or clear
 * their locks. The remaining cases look at the widgets themselves, such as focus ring, label sizes
 * and accessible names.
 */
#include "EditorTestSupport.h"

#include <editor/LockPopover.h>
#include <editor/WeekdaySelector.h>
#include <support/ThemePalettes.h>
#include <widgets/ReadableColor.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Gives the locks in store order, so one comparison covers the edited set and the sets that had to
// stay as they were.
QStringList locks(const LoginsStore &store)
{
    QStringList result;
    for (const LoginSet &set : store.loginSets())
        result.append(set.lockedTo);
    return result;
}

// Opens the popup for a set, lets `change` act on it and closes it.
void openAndClose(EditorFixture &f, const QUuid &setId, const std::function<void(LockPopover &)> &change = {})
{
    // The popup works on the fixture's store and network through plain pointers, so the fixture
    // has to outlive it.
    auto *popover = new LockPopover(f.store.get(), f.network.get(), setId);
    popover->popUpBelow(QRect(100, 100, 16, 16));
    // An empty std::function tests false, so a call without `change` only opens and closes.
    if (change)
        change(*popover);
    // Callers compare the store right after this helper returns, without turning the event loop
    // themselves, so the popup's result has to be in the store by then.
    popover->close();
}

} // namespace

// The lock popup and its weekday selector.
class TestLockPopover : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Days run from 0 for Sunday to 6 for Saturday.
    void parseDays_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QList<int>>("days");
        QTest::newRow("two days") << "weekdays:1,3" << QList<int>{1, 3};
        // Blanks round a number are ignored, and an entry that is no number is skipped without
        // spoiling those after it.
        QTest::newRow("blanks and junk") << "weekdays: 2, x,4" << QList<int>{2, 4};
        // A sign is accepted when the value fits: "+5" gives 5 and "-0" gives 0. In the next row
        // "-1" is dropped for its value, not for its sign.
        QTest::newRow("signs") << "weekdays:+5,-0" << QList<int>{0, 5};
        QTest::newRow("outside 0 to 6 dropped") << "weekdays:0,7,9,-1,6" << QList<int>{0, 6};
        QTest::newRow("no days") << "weekdays:" << QList<int>{};
        // Without the "weekdays:" prefix the text is a network name. The result is then the same
        // empty set as for no lock, so an empty result alone does not tell the kinds of lock
        // apart.
        QTest::newRow("network") << "Office" << QList<int>{};
        QTest::newRow("none") << "" << QList<int>{};
    }

    void parseDays()
    {
        QFETCH(QString, lock);
        QFETCH(QList<int>, days);
        // Compared as sets, so neither the order of the days nor a repeated day matters.
        QCOMPARE(LockPopover::parseDays(lock), QSet<int>(days.cbegin(), days.cend()));
    }

    // Opening and closing without a change leaves every set as it was.
    void openAndCloseWithoutAChangeChangesNothing_data()
    {
        QTest::addColumn<QStringList>("before");
        // An index into `before`: the set whose popup is opened.
        QTest::addColumn<int>("opened");
        QTest::newRow("unlocked set beside a network lock") << QStringList{"", "HomeNet", "weekdays:1"} << 0;
        // Two oddities must survive here: day 9 lies outside the week, and day 1 is held by two
        // sets. Opening the popup must not tidy up either of them.
        QTest::newRow("weekday set beside other locks") << QStringList{"weekdays:1,9", "HomeNet", "weekdays:1,2"} << 0;
        // The opened set is locked to HomeNet while Office is the current network, so merely
        // looking at it must not move the lock to Office.
        QTest::newRow("network set") << QStringList{"weekdays:3", "HomeNet", ""} << 1;
    }

    void openAndCloseWithoutAChangeChangesNothing()
    {
        QFETCH(QStringList, before);
        QFETCH(int, opened);
        EditorFixture f;
        f.setSsid(QStringLiteral("Office"));
        QList<QUuid> ids;
        for (const QString &lock : before)
            ids.append(f.addSet(QStringLiteral("S"), {}, lock));
        // Made after the sets are added, so the signals of the setup are not counted.
        QSignalSpy changed(f.store.get(), &LoginsStore::loginSetsChanged);
        openAndClose(f, ids.at(opened));
        QCOMPARE(locks(*f.store), before);
        // Writing back the same strings would pass the comparison above; the signal count also
        // catches a store that announces a change when nothing differs.
        QCOMPARE(changed.count(), 0);
    }

    // A day belongs to one set at a time once it is chosen. A takes 6 and 0: B shrinks from "0,3"
    // to "3", and C loses its only day and ends up unlocked, not with a bare "weekdays:".
    void weekdaysAreTakenFromTheOtherSets()
    {
        EditorFixture f;
        const QUuid a = f.addSet(QStringLiteral("A"));
        f.addSet(QStringLiteral("B"), {}, QStringLiteral("weekdays:0,3"));
        f.addSet(QStringLiteral("C"), {}, QStringLiteral("weekdays:6"));
        f.addSet(QStringLiteral("D"), {}, QStringLiteral("HomeNet"));
        // A failing QVERIFY or QCOMPARE in such a lambda returns from the lambda only; the popup
        // is still closed and the checks after it still run.
        openAndClose(f, a, [](LockPopover &p) {
            QVERIFY(!p.wifiToggle()); // no network name known
            // Day 6 is clicked before day 0, yet the lock is expected as "0,6": days are written
            // in ascending order, not in the order of the clicks.
            p.weekdaySelector()->dayButton(6)->click();
            p.weekdaySelector()->dayButton(0)->click();
        });
        // A network lock holds no days: it becomes empty, as at login a
        // weekday lock anywhere leaves network locks unused.
        QCOMPARE(locks(*f.store), (QStringList{"weekdays:0,6", "weekdays:3", "", ""}));
    }

    // Choosing days clears every other set's network lock, also one whose
    // name is made of digits (it is not read as days); the chosen set's own
    // network lock gives way to its days.
    void choosingDaysClearsTheOtherNetworkLocks_data()
    {
        // The lock of the set being edited. `expected` lists that set first and then the sets of
        // `others` in their order.
        QTest::addColumn<QString>("ownLock");
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<QStringList>("expected");
        // Day 1 is the one chosen. "1,2" has no prefix, so it is a network name and is cleared,
        // while "weekdays:2,5" does not hold day 1 and stays whole.
        QTest::newRow("unlocked set") << QString() << QStringList{"HomeNet", "1,2", "weekdays:2,5"}
                                      << QStringList{"weekdays:1", "", "", "weekdays:2,5"};
        // The new day joins the set's own: 3 and 1 give "weekdays:1,3". The other weekday set held
        // only day 1 and is left empty.
        QTest::newRow("weekday set") << "weekdays:3" << QStringList{"12", "weekdays:1"}
                                     << QStringList{"weekdays:1,3", "", ""};
        // This set is locked to the current network, so its switch starts on and has to be turned
        // off before a day can be chosen.
        QTest::newRow("network set") << "Office" << QStringList{"weekdays:4"} << QStringList{"weekdays:1", "weekdays:4"};
    }

    void choosingDaysClearsTheOtherNetworkLocks()
    {
        QFETCH(QString, ownLock);
        QFETCH(QStringList, others);
        QFETCH(QStringList, expected);
        EditorFixture f;
        // With a network name known the popup has a Wi-Fi switch, which the lambda below uses
        // without a null check.
        f.setSsid(QStringLiteral("Office"));
        const QUuid a = f.addSet(QStringLiteral("A"), {}, ownLock);
        for (const QString &lock : others)
            f.addSet(QStringLiteral("S"), {}, lock);
        openAndClose(f, a, [](LockPopover &p) {
            // The day buttons are disabled while the network lock is on, and click() does nothing
            // on a disabled button, so the switch has to go off first.
            if (p.wifiToggle()->isChecked())
                p.wifiToggle()->click();
            p.weekdaySelector()->dayButton(1)->click();
        });
        QCOMPARE(locks(*f.store), expected);
    }

    // Taking away the last day must store an empty lock. A leftover "weekdays:" would still carry
    // the prefix of a weekday lock while naming no day.
    void aSetWithNoDayLeftIsUnlocked()
    {
        EditorFixture f;
        const QUuid a = f.addSet(QStringLiteral("A"), {}, QStringLiteral("weekdays:2"));
        openAndClose(f, a, [](LockPopover &p) {
            // The selection starts from the stored lock, so the click below removes day 2 instead
            // of adding it.
            QCOMPARE(p.selectedDays(), QSet<int>{2});
            p.weekdaySelector()->dayButton(2)->click();
        });
        QCOMPARE(f.store->set(a)->lockedTo, QString());
    }

    // A network lock stands alone: turning it on replaces the set's own weekday lock and empties
    // every other set, whether that one held days or a network.
    void networkLockClearsEveryOtherLock()
    {
        EditorFixture f;
        f.setSsid(QStringLiteral("Office"));
        const QUuid a = f.addSet(QStringLiteral("A"), {}, QStringLiteral("weekdays:1"));
        f.addSet(QStringLiteral("B"), {}, QStringLiteral("weekdays:2"));
        f.addSet(QStringLiteral("C"), {}, QStringLiteral("HomeNet"));
        openAndClose(f, a, [](LockPopover &p) {
            QVERIFY(p.wifiToggle());
            QVERIFY(!p.wifiToggle()->isChecked());
            // While the set has no network lock, the label offers the current network, and its
            // name is set in bold by markup.
            QCOMPARE(p.findChild<QLabel *>(QStringLiteral("wifiLockLabel"))->text(),
                     QStringLiteral("Lock Set to Wi-Fi <b>Office</b>"));
            p.wifiToggle()->click();
            // The selector is disabled as soon as the switch goes on, not only when the choice is
            // stored at closing.
            QVERIFY(!p.weekdaySelector()->isEnabled());
        });
        QCOMPARE(locks(*f.store), (QStringList{"Office", "", ""}));
    }

    // The set is locked to one network while another is current. The popup must speak of the
    // locked one and name the current one separately; both names hold markup characters to show
    // that they are not interpreted.
    void lockedNetworkIsKeptAndExplained()
    {
        EditorFixture f;
        f.setSsid(QStringLiteral("Office <i>&</i>"));
        const QUuid a = f.addSet(QStringLiteral("A"), {}, QStringLiteral("Home<b>"));
        f.addSet(QStringLiteral("B"), {}, QStringLiteral("weekdays:1"));
        auto *p = new LockPopover(f.store.get(), f.network.get(), a);
        p->popUpBelow(QRect(100, 100, 16, 16));
        QVERIFY(p->wifiToggle()->isChecked());
        QVERIFY(!p->weekdaySelector()->isEnabled());
        // networkId() gives the name as stored. Escaping belongs to the label only: an escaped
        // name in the store would no longer match the network.
        QCOMPARE(p->networkId(), QStringLiteral("Home<b>"));
        // Names are text, not markup.
        QCOMPARE(p->findChild<QLabel *>(QStringLiteral("wifiLockLabel"))->text(),
                 QStringLiteral("Set is locked to Wi-Fi <b>Home&lt;b&gt;</b>"));
        // This label shows plain text, so the name goes in unescaped; escaping it here would make
        // the entities visible.
        QCOMPARE(p->findChild<QLabel *>(QStringLiteral("currentWifiLabel"))->text(), QStringLiteral("Office <i>&</i>"));
        QCOMPARE(p->findChild<QLabel *>(QStringLiteral("currentWifiLabel"))->textFormat(), Qt::PlainText);
        // Off and on again in one opening keeps the locked name: a change
        // that ends where it began is no change.
        p->wifiToggle()->click();
        p->wifiToggle()->click();
        p->close();
        // The other set's weekday lock shows that nothing was written: a network lock taken as new
        // would have cleared it.
        QCOMPARE(locks(*f.store), (QStringList{"Home<b>", "weekdays:1"}));
    }

    // "Turn it off and on again" shows under a network lock while another
    // network, or none, is current.
    void switchHint_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QString>("current"); // "": no network name
        QTest::addColumn<bool>("shown");
        QTest::newRow("locked to another network") << "HomeNet" << "Office" << true;
        QTest::newRow("locked to this network") << "HomeNet" << "HomeNet" << false;
        QTest::newRow("locked, no network now") << "HomeNet" << "" << true;
        QTest::newRow("not locked") << "" << "Office" << false;
        QTest::newRow("weekday lock") << "weekdays:1" << "Office" << false;
    }

    void switchHint()
    {
        QFETCH(QString, lock);
        QFETCH(QString, current);
        QFETCH(bool, shown);
        EditorFixture f;
        // An empty cell stands for no network and is passed as nullopt, not as a network with an
        // empty name.
        f.setSsid(current.isEmpty() ? std::nullopt : std::optional<QString>(current));
        const QUuid a = f.addSet(QStringLiteral("A"), {}, lock);
        auto *p = new LockPopover(f.store.get(), f.network.get(), a);
        p->popUpBelow(QRect(100, 100, 16, 16));
        // Found by its wording, since the test knows no object name for it. The label has to exist
        // in every row, also where it is hidden, so a changed text fails at the check for null and
        // not as a wrong visibility.
        QLabel *hint = nullptr;
        for (QLabel *label : p->findChildren<QLabel *>()) {
            if (label->text() == QStringLiteral("Turn it off and on again to switch to the current Wi-Fi"))
                hint = label;
        }
        QVERIFY(hint);
        QCOMPARE(hint->isVisible(), shown);
        if (shown) {
            // Off, it is no lock to switch; on again, it is.
            p->wifiToggle()->click();
            QVERIFY(!hint->isVisible());
            p->wifiToggle()->click();
            // The set was locked to another network when the popup opened, and turning the switch
            // off and on does not settle that while the popup is still open.
            QVERIFY(hint->isVisible());
            // The current network becoming the locked one ends it.
            f.setSsid(lock);
            QVERIFY(!hint->isVisible());
        }
        p->close();
    }

    // With no network name there is nothing to lock to, so the popup shows a fixed text in place
    // of the name and a button that asks for the settings. The popup only emits a signal; whoever
    // listens opens them.
    void openSettingsWithoutANetworkName()
    {
        EditorFixture f;
        const QUuid a = f.addSet(QStringLiteral("A"));
        int opened = 0;
        auto *p = new LockPopover(f.store.get(), f.network.get(), a);
        // The popup is also the context object, so the connection goes away with it.
        QObject::connect(p, &LockPopover::settingsRequested, p, [&opened] { ++opened; });
        p->popUpBelow(QRect(0, 0, 16, 16));
        QCOMPARE(p->networkId(), LockPopover::noWifiText);
        p->findChild<QPushButton *>(QStringLiteral("openSettingsButton"))->click();
        QCOMPARE(opened, 1);
        p->close();
    }

    void weekdaySelectorButtons()
    {
        WeekdaySelector selector;
        QSignalSpy changed(&selector, &WeekdaySelector::selectedDaysChanged);
        auto *all = selector.findChild<QToolButton *>(QStringLiteral("allDaysButton"));
        auto *none = selector.findChild<QToolButton *>(QStringLiteral("noDaysButton"));
        // Each of the two buttons is enabled only while it would change something: with no day
        // chosen, All is on offer and None is not.
        QVERIFY(all->isEnabled());
        QVERIFY(!none->isEnabled());
        all->click();
        QCOMPARE(selector.selectedDays().size(), 7);
        QVERIFY(!all->isEnabled());
        QVERIFY(none->isEnabled());
        selector.dayButton(3)->click();
        // Six of seven days are left, so All has something to add again.
        QVERIFY(all->isEnabled());
        QVERIFY(!selector.dayButton(3)->isChecked());
        none->click();
        QVERIFY(selector.selectedDays().isEmpty());
        // One signal for each click: All, day 3, None. Choosing or clearing several days at once
        // counts as a single change.
        QCOMPARE(changed.count(), 3);
        // Tuesday and Thursday share a letter; names tell them apart.
        QCOMPARE(selector.dayButton(2)->text(), selector.dayButton(4)->text());
        QCOMPARE(selector.dayButton(2)->toolTip(), QStringLiteral("Tuesday"));
        QCOMPARE(selector.dayButton(4)->toolTip(), QStringLiteral("Thursday"));
        // Day 8 is outside 0 to 6 and is dropped, while the valid day 1 beside it is kept.
        selector.setSelectedDays({1, 8});
        QCOMPARE(selector.selectedDays(), QSet<int>{1});

        selector.setEnabled(false);
        for (int day = 0; day < 7; ++day)
            QVERIFY(!selector.dayButton(day)->isEnabled());
        // Disabling changes what can be clicked, not what is chosen, so the days are still there
        // when the selector is enabled again.
        QCOMPARE(selector.selectedDays(), QSet<int>{1});
    }

    // A focused day shows a ring that stands out (3:1) on what it is drawn
    // over, chosen or not, light palette or dark.
    void weekdayFocusRingStandsOut_data()
    {
        // The rows must bring the columns "window", "base" and "text", which the test fetches by
        // these names.
        velmora::test::addThemePaletteRows();
    }
    void weekdayFocusRingStandsOut()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, base);
        QFETCH(QColor, text);
        for (const bool chosen : {false, true}) {
            // A new window for each pass, so no focus or selection carries over. The widgets below
            // are its children and go with it at the end of the pass.
            QWidget holder;
            QPalette palette = holder.palette();
            palette.setColor(QPalette::Window, window);
            palette.setColor(QPalette::Base, base);
            palette.setColor(QPalette::Button, window);
            palette.setColor(QPalette::WindowText, text);
            palette.setColor(QPalette::ButtonText, text);
            palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
            holder.setPalette(palette);
            auto *layout = new QVBoxLayout(&holder);
            // Somewhere else for the focus to be, so that the first picture shows the day without
            // it.
            auto *field = new QLineEdit(&holder);
            layout->addWidget(field);
            auto *selector = new WeekdaySelector(&holder);
            layout->addWidget(selector);
            selector->setSelectedDays(chosen ? QSet<int>{3} : QSet<int>{});
            holder.show();
            holder.activateWindow();
            // Widgets get keyboard focus only in the active window, so the focus checks below
            // would time out without this wait.
            QVERIFY(QTest::qWaitForWindowActive(&holder));
            QToolButton *day = selector->dayButton(3);
            field->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(field->hasFocus());
            // As the window shows it, over its background.
            const QRect area(day->mapTo(&holder, QPoint(0, 0)), day->size());
            // The pictures are of the same area, before and after the focus moves, and the choice
            // is the same in both. Whatever differs between them is therefore what the focus
            // draws.
            const QImage before = holder.grab(area).toImage();
            day->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(day->hasFocus());
            const QImage after = holder.grab(area).toImage();
            // Counts pixels whose contrast with the same pixel of the first picture is at least
            // 3:1, so a ring too faint against what lay beneath it adds nothing.
            qsizetype ring = 0;
            for (int y = 0; y < after.height(); ++y)
                for (int x = 0; x < after.width(); ++x)
                    if (ReadableColor::contrast(after.pixelColor(x, y), before.pixelColor(x, y)) >= 3.0)
                        ++ring;
            // Round the circle: at least its width and height in pixels.
            QVERIFY2(ring >= after.width() + after.height(),
                     qPrintable(QStringLiteral("%1: %2 pixels stand out").arg(chosen ? "chosen" : "not chosen").arg(ring)));
        }
    }

    // Tab goes from top to bottom, left to right: All, None, the days from
    // Sunday, then the Wi-Fi control.
    void tabFollowsTheLayout_data()
    {
        QTest::addColumn<bool>("wifi");
        // The object name of the control that ends the order; which one exists depends on whether
        // a network name is known.
        QTest::addColumn<QString>("last");
        QTest::newRow("connected") << true << QStringLiteral("wifiLockToggle");
        QTest::newRow("no Wi-Fi") << false << QStringLiteral("openSettingsButton");
    }

    void tabFollowsTheLayout()
    {
        QFETCH(bool, wifi);
        QFETCH(QString, last);
        EditorFixture f;
        if (wifi)
            f.setSsid(QStringLiteral("Office"));
        // One day chosen: "All" and "None" both take the focus.
        const QUuid id = f.addSet(QStringLiteral("S"), {}, QStringLiteral("weekdays:1"));
        // Made by the Editor, whose widgets are in the focus chain too.
        QWidget editor;
        // These buttons put widgets of the parent window into play, so the test would notice if
        // Tab led out of the popup before its last control.
        auto *editorLayout = new QVBoxLayout(&editor);
        editorLayout->addWidget(new QPushButton(QStringLiteral("before"), &editor));
        editorLayout->addWidget(new QPushButton(QStringLiteral("after"), &editor));
        editor.show();
        auto *popover = new LockPopover(f.store.get(), f.network.get(), id, &editor);
        popover->popUpBelow(QRect(100, 100, 16, 16));
        QStringList order{QStringLiteral("allDaysButton"), QStringLiteral("noDaysButton")};
        for (int day = 0; day < 7; ++day)
            order.append(QStringLiteral("day%1").arg(day));
        order.append(last);
        // The order is checked here as a whole through the helper, and below once more with real
        // key presses.
        QCOMPARE(tabOrderOf(popover, order), order);
        // As the keys go: from the first control, Tab by Tab.
        popover->findChild<QWidget *>(order.first())->setFocus(Qt::TabFocusReason);
        QStringList visited;
        // Ten steps: All, None, seven days and one Wi-Fi control. The focus is noted before each
        // press, so the place the last Tab leads to is not looked at.
        for (qsizetype step = 0; step < order.size(); ++step) {
            visited.append(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(visited, order);
        popover->close();
    }

    // Every wrapped text gets the lines it needs, the explanations of the
    // Wi-Fi lock included, and the popup stays on the screen.
    void textsAreWhole_data()
    {
        // An optional, so a row can say that there is no network, which differs from a network
        // with an empty name.
        QTest::addColumn<std::optional<QString>>("ssid");
        QTest::addColumn<QString>("lock");
        QTest::newRow("no Wi-Fi") << std::optional<QString>() << QString();
        QTest::newRow("connected") << std::optional<QString>(QStringLiteral("Office")) << QString();
        QTest::newRow("locked elsewhere") << std::optional<QString>(QStringLiteral("Office"))
                                          << QStringLiteral("A network with a rather long name");
    }

    void textsAreWhole()
    {
        QFETCH(std::optional<QString>, ssid);
        QFETCH(QString, lock);
        EditorFixture f;
        f.setSsid(ssid);
        const QUuid id = f.addSet(QStringLiteral("S"), {}, lock);
        auto *popover = new LockPopover(f.store.get(), f.network.get(), id);
        popover->popUpBelow(QRect(100, 100, 16, 16));
        // The labels have their real sizes only once the popup is laid out and on the screen, so
        // nothing is measured before that.
        QVERIFY(QTest::qWaitForWindowExposed(popover));
        for (QLabel *label : popover->findChildren<QLabel *>()) {
            // Labels hidden inside the popup are left out, and so are those that do not wrap, as
            // they have no height that depends on the width.
            if (!label->isVisibleTo(popover) || !label->wordWrap())
                continue;
            // heightForWidth() tells the height the text needs at the width the label really got.
            // If a text wraps to three lines at that width, a label two lines high would cut it
            // off.
            QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                     qPrintable(label->text() + QStringLiteral(": %1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
            // A label can be high enough and still reach past the edge, so its rectangle is also
            // checked in the popup's own coordinates.
            QVERIFY(popover->rect().contains(QRect(label->mapTo(popover, QPoint(0, 0)), label->size())));
        }
        // Both rectangles are in screen coordinates, and the available area leaves out space
        // reserved for panels.
        QVERIFY(popover->screen()->availableGeometry().contains(popover->frameGeometry()));
        popover->close();
    }

    // Two days can show the same letter, so the accessible name has to be the full name.
    // fullNames() is indexed by the day number, so its order must begin with Sunday like the
    // buttons.
    void controlsAreNamedForScreenReaders()
    {
        WeekdaySelector selector;
        selector.show();
        for (int day = 0; day < 7; ++day) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(selector.dayButton(day));
            QVERIFY(iface);
            QCOMPARE(iface->text(QAccessible::Name), WeekdaySelector::fullNames().at(day));
            // Either role will do, as long as the checkable state below is reported; without it a
            // screen reader could not present the day as something to switch on and off.
            QVERIFY(iface->role() == QAccessible::Button || iface->role() == QAccessible::CheckBox);
            QVERIFY(iface->state().checkable);
        }
    }
};

// The moc include after this line is needed because the Q_OBJECT class is declared in a source
// file and not in a header.
VELMORA_TEST_MAIN(TestLockPopover)
#include "tst_lockpopover.moc"
