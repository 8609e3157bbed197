/*
 * Checks the login-item status box, the five-page introduction sheet and the About view against
 * real files in a temporary folder. init() builds a new helper script, autostart service and
 * settings store before each test, so the tests share members but no state. hooks() gives the
 * widgets callbacks that register through that service and count what was opened or reported
 * enabled. The tests then click, press keys or edit the entry file, and compare the widgets with
 * what landed on disk or in the settings. Where the moment in the middle of a registration
 * matters, a gate holds the coroutine until the test emits its signal.
 */
#include "SettingsTestSupport.h"
#include <core/Settings.h>

#include <support/FocusPixels.h>
#include <support/TabWalk.h>
#include <support/TestHome.h>

#include <core/AppInfo.h>
#include <core/Constants.h>
#include <platform/fake/FakeWorkspace.h>
#include <platform/AutostartLoginItemService.h>
#include <settings/AboutView.h>
#include <settings/IntroSheet.h>
#include <settings/LoginItemStatusBox.h>

#include <QApplication>
#include <QCoroSignal>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QtTest>

namespace {

// Holds a registration until the test lets it go on.
class Gate : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    // Emitted by the tests themselves. The coroutine must already be waiting for it: a signal sent
    // before the wait begins is not remembered, and the registration would hang.
    void opened();
};

// A registration without an error does not yet count as registered: the status is read back
// afterwards, and whatever is not Enabled becomes requiresApproval().
LoginItemRegistrationOutcome outcomeFor(LoginItemService &service)
{
    // registerItem() returns an optional error, so a value means failure. The tests below write
    // QVERIFY(!registerItem()) for success for the same reason.
    if (const auto error = service.registerItem())
        return LoginItemRegistrationOutcome::failed(LoginItemRegistrationError::serviceError(*error));
    return service.status() == LoginItemStatus::Enabled ? LoginItemRegistrationOutcome::registered()
                                                         : LoginItemRegistrationOutcome::requiresApproval();
}

// The box polls once a second; a machine loaded by parallel or sanitized
// runs may deliver that tick late.
constexpr int kPollWaitMs = 10000;

// Places of another desktop system that a Linux user would not find.
bool namesForeignPlaces(const QString &text)
{
    // Static, so the pattern is compiled once. The lookbehind lets "KDE System Settings" pass
    // while a bare "System Settings" matches, and the word boundaries keep "Docker" or "Machine"
    // from counting as "Dock" or "Mac".
    static const QRegularExpression foreign(
        QStringLiteral("(?<!KDE )System Settings|\\bFinder\\b|\\bDock\\b|\\bMac\\b|Login Items & Extensions|"
                       "menu bar icon|contextual menu"));
    return foreign.match(text).hasMatch();
}

} // namespace

class TestIntroduction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row. If a QVERIFY
    // fails here, the test function is not run.
    void init()
    {
        // Replacing the pointer destroys the folder of the test before, along with its helper and
        // its autostart entry.
        m_dir = std::make_unique<QTemporaryDir>();
        m_brisvane = m_dir->filePath(QStringLiteral("libexec/velmora/brisvane"));
        // QFile::open() does not create missing parent folders, so they are made first.
        QDir().mkpath(QFileInfo(m_brisvane).path());
        QFile helper(m_brisvane);
        QVERIFY(helper.open(QIODevice::WriteOnly));
        helper.write("#!/bin/sh\nexit 0\n");
        helper.close();
        // setPermissions() replaces the whole set, so reading and writing are named again beside
        // the execute bit.
        helper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Just the path: the folder is not created here. failedRegistrationOffersSetUpAgain()
        // depends on that, as it puts a plain file in this place.
        m_autostart = m_dir->filePath(QStringLiteral("autostart"));
        m_service = std::make_shared<AutostartLoginItemService>(m_brisvane, m_autostart);
        m_opened = 0;
        m_enabledCalls = 0;
        m_defaults = freshDefaults();
    }

    // --- Status box ------------------------------------------------------

    void notRegisteredThenSetUp()
    {
        LoginItemStatusBox box(hooks());
        box.show();
        QCOMPARE(box.status(), LoginItemStatus::NotRegistered);
        QVERIFY(box.textLabel()->text().endsWith(QStringLiteral(" isn't set up to start at login yet.")));
        QVERIFY(box.setUpButton()->isVisible());
        QVERIFY(!box.openSettingsButton()->isVisible());
        QSignalSpy done(&box, &LoginItemStatusBox::registrationFinished);
        box.setUpButton()->click();
        // The registration may end within click() or later from the event loop. The size covers
        // the first case, wait() the second; wait() alone would miss a signal already sent and run
        // into its 30 seconds.
        QVERIFY(done.size() == 1 || done.wait(30000));
        QCOMPARE(box.status(), LoginItemStatus::Enabled);
        // Looks at the disk as well, so a box that merely claims success does not pass.
        QVERIFY(QFile::exists(m_service->entryPath()));
        QVERIFY(box.textLabel()->text().endsWith(QStringLiteral(" is allowed to start at login. You're all set.")));
        QVERIFY(!box.setUpButton()->isVisible());
    }

    // Stops the registration at the gate to look at the box between click and result. QCoro tasks
    // start at once, so click() brings the coroutine to its co_await before the test emits
    // opened().
    void setUpIsDisabledWhileRegistering()
    {
        Gate gate;
        LoginItemHooks h = hooks();
        // The coroutine reaches its captures through the closure, not through its own frame, so
        // both the closure called and the gate must last until the wait is over.
        h.registerLoginItem = [this, &gate]() -> QCoro::Task<LoginItemRegistrationOutcome> {
            co_await qCoro(&gate, &Gate::opened);
            co_return outcomeFor(*m_service);
        };
        LoginItemStatusBox box(h);
        box.show();
        box.setUpButton()->click();
        QVERIFY(box.isRegistering());
        QVERIFY(!box.setUpButton()->isEnabled());
        box.setUpButton()->click(); // ignored while one runs
        Q_EMIT gate.opened();
        // Runs the event loop while it waits, so a result that arrives by a posted event is seen
        // too.
        QTRY_VERIFY(!box.isRegistering());
        QCOMPARE(box.status(), LoginItemStatus::Enabled);
    }

    // Changing the page destroys the box while its registration waits at the gate. The entry must
    // be written all the same, which is why the end is read from the service and not from a box.
    void registrationOutlivesItsBox()
    {
        Gate gate;
        LoginItemHooks h = hooks();
        h.registerLoginItem = [this, &gate]() -> QCoro::Task<LoginItemRegistrationOutcome> {
            co_await qCoro(&gate, &Gate::opened);
            co_return outcomeFor(*m_service);
        };
        IntroSheet sheet(m_defaults.get(), h);
        sheet.show();
        // Index 3 is the "At login" page, the one that has a status box; on the other pages
        // statusBox() is null.
        sheet.setPageIndex(3);
        sheet.statusBox()->setUpButton()->click();
        QVERIFY(sheet.statusBox()->isRegistering());
        sheet.setPageIndex(4); // the box goes while its registration runs
        QVERIFY(!sheet.statusBox());
        Q_EMIT gate.opened();
        QTRY_COMPARE(m_service->status(), LoginItemStatus::Enabled);
    }

    void missingBrisvaneIsShown()
    {
        QFile::remove(m_brisvane); // brisvane gone between the read and the click
        LoginItemHooks h = hooks();
        // This path was never created, and that is what gives NotFound. The register hook still
        // holds m_service, but with Set Up hidden nothing here calls it.
        h.service = std::make_shared<AutostartLoginItemService>(m_dir->filePath(QStringLiteral("elsewhere")), m_autostart);
        LoginItemStatusBox box(h);
        box.show();
        QCOMPARE(box.status(), LoginItemStatus::NotFound);
        QVERIFY(box.textLabel()->text().startsWith(QStringLiteral("The Brisvane is missing from the app")));
        QVERIFY(!box.setUpButton()->isVisible());
        QVERIFY(!box.openSettingsButton()->isVisible());
        QCOMPARE(box.statusColor(), QColor(0xff, 0x3b, 0x30));
    }

    // Runs two registrations on one box: the first fails and must leave it as it was, ready for
    // another try; the second succeeds once the obstacle is removed. The spy counts both, so it
    // reads 1 and then 2.
    void failedRegistrationOffersSetUpAgain()
    {
        // A file where the autostart folder should be: writing the entry
        // fails (for root as well, unlike a folder without write access).
        QFile blocker(m_autostart);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LoginItemStatusBox box(hooks());
        box.show();
        QCOMPARE(box.status(), LoginItemStatus::NotRegistered);
        QSignalSpy done(&box, &LoginItemStatusBox::registrationFinished);
        box.setUpButton()->click();
        QTRY_COMPARE(done.size(), 1);
        // The blocker is still a plain file: the service did not replace it with a folder to get
        // its way.
        QVERIFY(!QFileInfo(m_autostart).isDir());
        QCOMPARE(box.status(), LoginItemStatus::NotRegistered);
        QVERIFY(!box.isRegistering());
        // Keeps an ordinary failure apart from the unsupportedLocation() outcome, which hides Set
        // Up instead of offering it again.
        QVERIFY(!box.unstableLocation());
        QVERIFY(box.textLabel()->text().endsWith(QStringLiteral(" isn't set up to start at login yet.")));
        QVERIFY(box.setUpButton()->isVisible());
        QVERIFY(box.setUpButton()->isEnabled());

        // Once the cause is gone, the offered Set Up works.
        QVERIFY(QFile::remove(m_autostart));
        box.setUpButton()->click();
        QTRY_COMPARE(done.size(), 2);
        QCOMPARE(box.status(), LoginItemStatus::Enabled);
        QVERIFY(QFile::exists(m_service->entryPath()));
        QVERIFY(!box.setUpButton()->isVisible());
    }

    void unsupportedLocationAsksToMove()
    {
        LoginItemHooks h = hooks();
        // The outcome is made up and nothing is registered, so the service keeps saying
        // NotRegistered. The request to move can come from the box's own memory of the outcome
        // alone.
        h.registerLoginItem = []() -> QCoro::Task<LoginItemRegistrationOutcome> {
            co_return LoginItemRegistrationOutcome::unsupportedLocation();
        };
        LoginItemStatusBox box(h);
        box.show();
        QSignalSpy done(&box, &LoginItemStatusBox::registrationFinished);
        box.setUpButton()->click();
        QTRY_COMPARE(done.size(), 1);
        QVERIFY(box.unstableLocation());
        QCOMPARE(box.status(), LoginItemStatus::NotRegistered);
        QVERIFY(box.textLabel()->text().contains(QStringLiteral("Move it to your Applications folder")));
        QVERIFY(!box.setUpButton()->isVisible());
        // Reading the status again gives NotRegistered, which would normally bring Set Up back.
        // The remembered location must outweigh it.
        box.refresh();
        QVERIFY(!box.setUpButton()->isVisible());
    }

    // Either key is enough to switch an entry off, so each gets a row of its own.
    void switchedOffOffersTheDesktopSettings_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("Hidden") << QStringLiteral("Hidden=true");
        QTest::newRow("GNOME switch") << QStringLiteral("X-GNOME-Autostart-enabled=false");
    }
    void switchedOffOffersTheDesktopSettings()
    {
        QFETCH(QString, key);
        QVERIFY(!m_service->registerItem());
        // Must follow registerItem(), as it edits the file that call wrote. The box is built
        // afterwards and finds the entry already switched off.
        appendToEntry(key);
        LoginItemStatusBox box(hooks());
        box.show();
        QCOMPARE(box.status(), LoginItemStatus::RequiresApproval);
        QVERIFY(box.openSettingsButton()->isVisible());
        QVERIFY(!box.setUpButton()->isVisible());
        QVERIFY(box.textLabel()->text().contains(QStringLiteral("<b>Brisvane</b>")));
        QVERIFY2(!namesForeignPlaces(box.textLabel()->text()), qPrintable(box.textLabel()->text()));
        box.openSettingsButton()->click();
        QCOMPARE(m_opened, 1);
    }

    void pollFollowsTheEntryWhileShown()
    {
        QVERIFY(!m_service->registerItem());
        appendToEntry(QStringLiteral("Hidden=true"));
        LoginItemStatusBox box(hooks());
        // Polling is tied to being shown: off after construction, on after show(), off again after
        // hide().
        QVERIFY(!box.isPolling());
        box.show();
        QVERIFY(box.isPolling());
        QCOMPARE(box.status(), LoginItemStatus::RequiresApproval);
        // The user turns it on in the desktop's settings: the box follows
        // within about a second, without a click.
        QVERIFY(!m_service->unregisterItem());
        // Taking the entry away and registering anew drops the Hidden=true added above, so the
        // status goes from RequiresApproval to Enabled behind the box's back.
        QVERIFY(!m_service->registerItem());
        QTRY_COMPARE_WITH_TIMEOUT(box.status(), LoginItemStatus::Enabled, kPollWaitMs);
        QVERIFY(QFile::remove(m_service->entryPath()));
        QTRY_COMPARE_WITH_TIMEOUT(box.status(), LoginItemStatus::NotRegistered, kPollWaitMs);
        box.hide();
        QVERIFY(!box.isPolling());
    }

    // --- Introduction ----------------------------------------------------

    void pagesAndTheirTexts()
    {
        const QList<IntroSheet::Page> pages = IntroSheet::makePages(QStringLiteral("Velmora"));
        QCOMPARE(pages.size(), 5);
        const QStringList titles{QStringLiteral("Welcome to Velmora"), QStringLiteral("Sets"), QStringLiteral("Items"),
                                 QStringLiteral("At login"), QStringLiteral("Tips")};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(pages.at(i).title, titles.at(i));
            // The flag belongs to index 3 alone; the sheet's status box in navigation() appears on
            // the same index.
            QCOMPARE(pages.at(i).showsLoginItemStatus, i == 3);
        }
        QCOMPARE(pages.at(0).paragraphs.first(),
                 QStringLiteral("Velmora opens your apps, documents, folders, scripts, web links and network volumes "
                                "when you log in."));
        QVERIFY(pages.at(4).paragraphs.first().contains(QStringLiteral("**\u2630 \u203a Import System Login Items**")));
        QVERIFY(pages.at(4).paragraphs.first().contains(QStringLiteral("don't")));
        QVERIFY(pages.at(4).paragraphs.at(1).contains(QStringLiteral("**Show tray icon**")));
        // A session the desktop saves at log-out brings the apps back before
        // the Set runs: the login page says what to switch off.
        QVERIFY(pages.at(3).paragraphs.last().contains(QStringLiteral("**Automatically save session on logout**")));
        QVERIFY(pages.at(3).paragraphs.last().contains(QStringLiteral("**Save session for future logins**")));
        // Unticking them leaves the session saved before, which Xfce restores.
        QVERIFY(pages.at(3).paragraphs.last().contains(QStringLiteral("**Clear saved sessions**")));
        // On Wayland the Items page, which offers hiding, says that it
        // cannot be done there.
        const QList<IntroSheet::Page> onWayland = IntroSheet::makePages(QStringLiteral("Velmora"), true);
        // The second argument adds exactly one paragraph. It stands at index 2, right behind the
        // one about hiding at index 1.
        QCOMPARE(onWayland.at(2).paragraphs.size(), pages.at(2).paragraphs.size() + 1);
        QVERIFY(onWayland.at(2).paragraphs.at(1).contains(QStringLiteral("**hidden**")));
        QVERIFY(onWayland.at(2).paragraphs.at(2).startsWith(QStringLiteral("Wayland does not let one application hide")));
        for (const IntroSheet::Page &page : pages) {
            for (const QString &paragraph : page.paragraphs)
                QVERIFY2(!namesForeignPlaces(paragraph), qPrintable(paragraph));
        }
    }

    // Keyboard users learn how to open the lock: the Sets page says so.
    void setsPageNamesTheLockKey()
    {
        const QList<IntroSheet::Page> pages = IntroSheet::makePages(QStringLiteral("Velmora"));
        QCOMPARE(pages.at(1).title, QStringLiteral("Sets"));
        // The paragraphs are joined first, so the key may be named in whichever of them suits.
        QVERIFY(pages.at(1).paragraphs.join(QLatin1Char(' ')).contains(QStringLiteral("**Ctrl+L**")));
    }

    // Walks forward with Return, back with Left and the Back button, and forward again with Right,
    // then finishes. The seen setting must stay unset until that last Return.
    void navigation()
    {
        IntroSheet sheet(m_defaults.get(), hooks());
        sheet.show();
        QCOMPARE(sheet.pageIndex(), 0);
        QVERIFY(sheet.skipButton()->isVisible());
        QVERIFY(!sheet.backButton()->isVisible());
        QCOMPARE(sheet.nextButton()->text(), QStringLiteral("Next"));
        QCOMPARE(sheet.titleLabel()->text(), QStringLiteral("Welcome to ") + AppInfo::appName());
        // There is no page before the first, so Left must leave the index at 0.
        QTest::keyClick(&sheet, Qt::Key_Left);
        QCOMPARE(sheet.pageIndex(), 0);
        // Four presses lead from page 0 to page 4; the status box must exist on page 3 and be gone
        // again on page 4.
        for (int page = 1; page < 5; ++page) {
            QTest::keyClick(&sheet, Qt::Key_Return);
            QCOMPARE(sheet.pageIndex(), page);
            QCOMPARE(sheet.statusBox() != nullptr, page == 3);
        }
        QVERIFY(!sheet.skipButton()->isVisible());
        QVERIFY(sheet.backButton()->isVisible());
        QCOMPARE(sheet.nextButton()->text(), QStringLiteral("Get Started"));
        QTest::keyClick(&sheet, Qt::Key_Left);
        QCOMPARE(sheet.pageIndex(), 3);
        // A QPointer turns null when its object is destroyed. The check after the Back click runs
        // without the event loop in between, so the box must be deleted at once, not merely hidden
        // or left to deleteLater().
        QPointer<LoginItemStatusBox> box = sheet.statusBox();
        QVERIFY(box && box->isPolling());
        sheet.backButton()->click();
        // Leaving page 4 ends the box and its poll.
        QVERIFY(!box);
        QVERIFY(!m_defaults->contains(QString(Settings::hasSeenIntro.key)));
        // Right goes on as Left goes back, and stops at the last page.
        QCOMPARE(sheet.pageIndex(), 2);
        QTest::keyClick(&sheet, Qt::Key_Right);
        QCOMPARE(sheet.pageIndex(), 3);
        // On this page a control may hold the focus, and a real key press would go there first.
        // Right has to turn the page from there as well.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &sheet, Qt::Key_Right);
        QCOMPARE(sheet.pageIndex(), 4);
        // Right stops at the last page without closing the sheet; finishing takes Return or the
        // button.
        QTest::keyClick(&sheet, Qt::Key_Right);
        QCOMPARE(sheet.pageIndex(), 4);
        QVERIFY(sheet.isVisible());
        QSignalSpy finished(&sheet, &QDialog::finished);
        QTest::keyClick(&sheet, Qt::Key_Return);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(m_defaults->value(QString(Settings::hasSeenIntro.key)).toBool(), true);
    }

    // Tab visits the controls each page shows, every one once, and no stop
    // that shows nothing (a scroll area round the page's text).
    void tabVisitsOnlyTheControls()
    {
        IntroSheet sheet(m_defaults.get(), hooks());
        sheet.show();
        sheet.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        for (int page = 0; page < sheet.pageCount(); ++page) {
            sheet.setPageIndex(page);
            // Each walk starts from Next, because that button is there on all pages while Skip and
            // Back come and go.
            sheet.nextButton()->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(sheet.nextButton()->hasFocus());
            const QList<QWidget *> stops = velmora::test::tabWalk(true);
            const QString names = velmora::test::stopNames(stops).join(QLatin1String(", "));
            QSet<QWidget *> once;
            for (QWidget *stop : stops) {
                QVERIFY2(!velmora::test::invisibleStop(stop), qPrintable(QStringLiteral("page %1: %2").arg(page).arg(names)));
                QVERIFY2(stop->isVisible(), qPrintable(names));
                QVERIFY2(!once.contains(stop), qPrintable(names));
                once.insert(stop);
            }
            // Holds in both directions: a visible button must be a stop, and a hidden one must not
            // be.
            QVERIFY2(stops.contains(sheet.skipButton()) == sheet.skipButton()->isVisible(), qPrintable(names));
            QVERIFY2(stops.contains(sheet.backButton()) == sheet.backButton()->isVisible(), qPrintable(names));
        }
        // "Next", the default button, shows the focus: a ring round its face.
        sheet.setPageIndex(1);
        const velmora::test::FocusPixels focus = velmora::test::focusPixels(sheet.backButton(), sheet.nextButton());
        QVERIFY(focus.reached);
        // Width plus height is half the outline of the button, so a face of 80 by 24 needs at
        // least 104 ring pixels. A faint or broken line fails.
        QVERIFY2(focus.ring >= focus.width + focus.height, qPrintable(QString::number(focus.ring)));
    }

    void finishClearsTheApprovalOnlyWhenEnabled_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<int>("cleared");
        QTest::newRow("enabled") << true << QString() << 1;
        QTest::newRow("switched off") << true << QStringLiteral("Hidden=true") << 0;
        QTest::newRow("not registered") << false << QString() << 0;
    }
    // Skipping counts as finishing: the seen setting is stored in all three rows, while the hook
    // for an enabled login item runs just in the row whose entry is really on.
    void finishClearsTheApprovalOnlyWhenEnabled()
    {
        QFETCH(bool, registered);
        QFETCH(QString, extra);
        QFETCH(int, cleared);
        if (registered)
            QVERIFY(!m_service->registerItem());
        // Needs the entry file, so a row with extra text must also have registered set.
        if (!extra.isEmpty())
            appendToEntry(extra);
        IntroSheet sheet(m_defaults.get(), hooks());
        sheet.show();
        sheet.skipButton()->click();
        QVERIFY(!sheet.isVisible());
        QCOMPARE(m_enabledCalls, cleared);
        QCOMPARE(m_defaults->value(QString(Settings::hasSeenIntro.key)).toBool(), true);
    }

    void closingOtherwiseLeavesTheSettingAlone()
    {
        IntroSheet sheet(m_defaults.get(), hooks());
        sheet.show();
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QVERIFY(!sheet.isVisible());
        // Asks for the key and not its value: a stored false would read the same as an unset one.
        QVERIFY(!m_defaults->contains(QString(Settings::hasSeenIntro.key)));
        QCOMPARE(m_enabledCalls, 0);
    }

    // --- About -----------------------------------------------------------

    void aboutTexts()
    {
        QCOMPARE(AboutView::versionText(QStringLiteral("No version"), QStringLiteral("No build version")),
                 QStringLiteral("Version No version (No build version)"));
        FakeWorkspace workspace;
        AboutView view(&workspace, m_defaults.get());
        QCOMPARE(view.nameLabel()->text(), AppInfo::appName());
        QCOMPARE(view.versionLabel()->text(), AboutView::versionText(AppInfo::version(), AppInfo::build()));
        QCOMPARE(view.copyrightLabel()->text(), AppInfo::copyright());
        QVERIFY(view.buildInfoLabel()->text().startsWith(QStringLiteral("Built with Qt 6")));
    }

    // Three clicks, three dismiss requests, but one opened address: the name and the bare view
    // merely close, and the button does both.
    void aboutClicksCloseAndTheButtonOpensTheSite()
    {
        FakeWorkspace workspace;
        AboutView view(&workspace, m_defaults.get());
        view.resize(530, 190);
        view.show();
        QSignalSpy dismissed(&view, &AboutView::dismissRequested);
        QTest::mouseClick(view.nameLabel(), Qt::LeftButton);
        QCOMPARE(dismissed.size(), 1);
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(dismissed.size(), 2);
        QVERIFY(workspace.openedUrls.isEmpty());
        QTest::mouseClick(view.websiteButton(), Qt::LeftButton);
        QCOMPARE(workspace.openedUrls, QList<QUrl>{Constants::websiteURL(*m_defaults)});
        QCOMPARE(dismissed.size(), 3);
    }

private:
    // The closures that count hold this, so widgets made with these hooks must not outlive the
    // test object. The counters are reset by init().
    LoginItemHooks hooks()
    {
        LoginItemHooks h;
        h.service = m_service;
        // Holds its own shared pointer to the service. Without a co_await the coroutine runs to
        // its end within the call, so the closure need not outlast it.
        h.registerLoginItem = [service = m_service]() -> QCoro::Task<LoginItemRegistrationOutcome> {
            co_return outcomeFor(*service);
        };
        h.openLoginItemsSettings = [this] { ++m_opened; };
        h.loginItemEnabled = [this] { ++m_enabledCalls; };
        return h;
    }

    // Rewrites the entry with one more line at its end. The opposite settings are taken out first,
    // so a key is not left in the file with two values. The entry must exist; a QVERIFY failing
    // here is recorded but leaves just this helper, not the calling test.
    void appendToEntry(const QString &line)
    {
        QFile entry(m_service->entryPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(entry.readAll());
        entry.close();
        text.remove(QStringLiteral("X-GNOME-Autostart-enabled=true\n"));
        text.remove(QStringLiteral("Hidden=false\n"));
        text += line + QLatin1Char('\n');
        QVERIFY(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is closed and flushed when entry goes out of scope, before the caller builds a
        // box that reads it.
        entry.write(text.toUtf8());
    }

    // Declared first and so destroyed last: the folder is still there while the service that works
    // in it goes.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_brisvane;
    QString m_autostart;
    // Shared with the hooks, so a registration can hold on to the service by itself.
    std::shared_ptr<AutostartLoginItemService> m_service;
    std::unique_ptr<UserDefaults> m_defaults;
    int m_opened = 0;
    int m_enabledCalls = 0;
};

// The moc file is included below because Gate and the test class declare Q_OBJECT in a source
// file, not in a header.
VELMORA_TEST_MAIN(TestIntroduction)
#include "tst_introduction.moc"
