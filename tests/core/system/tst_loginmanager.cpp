/*
 * Checks when a login item is registered, re-registered or refused, and what happens to the older
 * autostart entry and the stored install path. Most tests set statuses and errors on a fake
 * service, run a registration to its end and then compare the outcome, the service calls, the
 * stored path and the log. That stored path links one start with the next: it tells whether an
 * enabled item belongs to the current install. Two tests use the real autostart service instead,
 * for a moved install and for an entry that cannot be written.
 */
#include <support/StoreLogCapture.h>
#include <support/FileSizeLimit.h>
#include <support/TestHome.h>
#include <core/Settings.h>

#include <platform/AutostartLoginItemService.h>
#include <platform/fake/FakeLoginItemService.h>
#include <platform/Journal.h>
#include <core/system/LoginManager.h>
#include <platform/UserDefaults.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSettings>
#include <QtTest>

namespace {

// Creates the older entry, or a file posing as one. The tests look only at whether it still
// exists.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Velmora\nExec=velmora\n");
}

} // namespace

class TestLoginManager : public QObject
{
    Q_OBJECT

private:
    StoreLogCapture m_log;
    QString m_prefix;
    QString m_legacyDir;
    std::unique_ptr<UserDefaults> m_defaults;
    FakeLoginItemService m_service;
    InstallLayout::Places m_places;

    // Each call builds a new manager, like a new start of the app. The service and the settings
    // are shared, so what one registration leaves behind is seen by the next. Changes to m_places
    // must be made before this call.
    std::unique_ptr<LoginManager> manager(const QString &prefix)
    {
        return std::make_unique<LoginManager>(&m_service, InstallLayout::fromPrefix(prefix), m_legacyDir,
                                              m_defaults.get(), m_places);
    }
    // Waits for the coroutine to end while the manager is still in scope, so the coroutine does
    // not outlive the object it works on.
    LoginItemRegistrationOutcome registerFrom(const QString &prefix)
    {
        auto m = manager(prefix);
        return QCoro::waitFor(m->registerLoginItem(QStringLiteral("fr.dovrekin.velmora")));
    }
    // The file name is the identifier that registerFrom() passes, plus ".desktop"; the two have to
    // stay in step.
    QString legacyPath() const { return m_legacyDir + QStringLiteral("/fr.dovrekin.velmora.desktop"); }
    bool logged(const QString &part) const { return !m_log.matching(part).isEmpty(); }

private Q_SLOTS:

    // Runs before each test and each data row. Only the "case" folder is emptied, so a test that
    // writes elsewhere in the home has to tidy up itself.
    void init()
    {
        const QString home = velmora::test::TestHome::path();
        QDir(home + QStringLiteral("/case")).removeRecursively();
        m_prefix = home + QStringLiteral("/case/Velmora");
        QDir().mkpath(m_prefix + QStringLiteral("/bin"));
        m_legacyDir = home + QStringLiteral("/case/autostart");
        QDir().mkpath(m_legacyDir);
        // QSettings caches files by name for the whole process: a fresh name per case.
        static int round = 0;
        m_defaults = std::make_unique<UserDefaults>(home + QStringLiteral("/velmora-%1.conf").arg(++round));
        // Assigning a new fake drops the recorded calls, statuses and errors of the previous case
        // in one step.
        m_service = FakeLoginItemService();
        // The list of temporary folders starts empty; a test that needs one adds it.
        m_places = {home + QStringLiteral("/Downloads"), {}};
        m_log.clear();
    }

    void unsupportedLocationTouchesNothing_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("reason");
        QTest::newRow("downloads") << QStringLiteral("Downloads/Velmora") << QStringLiteral("the Downloads folder");
        QTest::newRow("temporary") << QStringLiteral("scratch/Velmora") << QStringLiteral("a temporary folder");
    }
    void unsupportedLocationTouchesNothing()
    {
        QFETCH(QString, relative);
        QFETCH(QString, reason);
        const QString home = velmora::test::TestHome::path();
        // Makes "scratch" a temporary folder for the second row. For the first row the Downloads
        // folder set in init() decides.
        m_places.temporaryDirs = {home + QStringLiteral("/scratch")};
        const QString prefix = home + QLatin1Char('/') + relative;
        QDir().mkpath(prefix + QStringLiteral("/bin"));
        touch(legacyPath());
        // With the main app registered as well, an empty call list also shows that the location is
        // checked before that registration is withdrawn.
        m_service.mainStatus = LoginItemStatus::Enabled;

        QCOMPARE(registerFrom(prefix), LoginItemRegistrationOutcome::unsupportedLocation());
        QVERIFY(m_service.calls.isEmpty());
        QVERIFY(!m_defaults->contains(QString(Settings::brisvaneRegisteredPath.key)));
        QVERIFY(QFile::exists(legacyPath()));
        QVERIFY(logged(QStringLiteral("Not registering login item helper: app is running from ") + reason));
        // The log names the canonical path, followed by a closing bracket.
        QVERIFY(logged(QFileInfo(prefix).canonicalFilePath() + QLatin1Char(')')));
        // These folders lie outside "case", so init() would not remove them.
        QDir(prefix).removeRecursively();
    }

    void siblingOfDownloadsIsSupported()
    {
        // "Downloads2" begins with the text "Downloads" but is another folder, so comparing plain
        // path prefixes would wrongly refuse it.
        const QString prefix = velmora::test::TestHome::path() + QStringLiteral("/Downloads2/Velmora");
        QDir().mkpath(prefix + QStringLiteral("/bin"));
        QDir().mkpath(velmora::test::TestHome::path() + QStringLiteral("/Downloads"));
        QCOMPARE(registerFrom(prefix), LoginItemRegistrationOutcome::registered());
    }

    void enabledFromSamePathOnlyRemovesLegacyEntry()
    {
        m_service.itemStatus = LoginItemStatus::Enabled;
        // The stored value has to be the prefix as InstallLayout gives it, since the manager
        // compares it with its own layout's prefix.
        m_defaults->setValue(QString(Settings::brisvaneRegisteredPath.key), InstallLayout::fromPrefix(m_prefix).prefix());
        touch(legacyPath());

        QCOMPARE(registerFrom(m_prefix), LoginItemRegistrationOutcome::registered());
        // Enabled and registered from the same path: the service is left alone, and only the older
        // entry goes.
        QVERIFY(m_service.calls.isEmpty());
        QVERIFY(!QFile::exists(legacyPath()));
        QVERIFY(logged(QStringLiteral("Removed legacy autostart entry at ") + legacyPath()));
    }

    void enabledFromOtherOrUnknownPathReregisters_data()
    {
        QTest::addColumn<QVariant>("stored");
        // An invalid QVariant means that no path is stored; the log then says "unknown".
        QTest::newRow("unknown") << QVariant();
        QTest::newRow("moved") << QVariant(QStringLiteral("/somewhere/else"));
    }
    void enabledFromOtherOrUnknownPathReregisters()
    {
        QFETCH(QVariant, stored);
        if (stored.isValid())
            m_defaults->setValue(QString(Settings::brisvaneRegisteredPath.key), stored);
        m_service.itemStatus = LoginItemStatus::Enabled;
        m_service.unregisterError = QStringLiteral("busy"); // logged, and the registration goes on

        QCOMPARE(registerFrom(m_prefix), LoginItemRegistrationOutcome::registered());
        // The fake records the failed unregister too, so this shows both the order and that the
        // error did not stop the second call.
        QCOMPARE(m_service.calls, QStringList({QStringLiteral("unregister"), QStringLiteral("register")}));
        // The new prefix replaces the old one, so the next start finds a matching path.
        QCOMPARE(m_defaults->stringValue(QString(Settings::brisvaneRegisteredPath.key)), InstallLayout::fromPrefix(m_prefix).prefix());
        QVERIFY(logged(QStringLiteral("registered from: ") + (stored.isValid() ? stored.toString() : QStringLiteral("unknown"))));
        QVERIFY(logged(QStringLiteral("re-registering")));
        QVERIFY(logged(QStringLiteral("Error unregistering login item helper before re-registering: busy")));
        QVERIFY(logged(QStringLiteral("Registered login item helper: fr.dovrekin.velmora.Brisvane")));
    }

    void notRegisteredRegistersWithoutUnregistering()
    {
        touch(legacyPath());
        QCOMPARE(registerFrom(m_prefix), LoginItemRegistrationOutcome::registered());
        // The item was not enabled before, so there is nothing to unregister first.
        QCOMPARE(m_service.calls, QStringList{QStringLiteral("register")});
        QVERIFY(!QFile::exists(legacyPath()));
    }

    void approvalKeepsLegacyEntryUntilEnabled()
    {
        touch(legacyPath());
        m_service.statusAfterRegister = LoginItemStatus::RequiresApproval;
        QCOMPARE(registerFrom(m_prefix), LoginItemRegistrationOutcome::requiresApproval());
        // The new item does not start anything until it is approved, so removing the older entry
        // now would leave the user without autostart.
        QVERIFY(QFile::exists(legacyPath()));
        // The path is stored although approval is pending. Without it the next start would see an
        // unknown path and register again.
        QVERIFY(m_defaults->contains(QString(Settings::brisvaneRegisteredPath.key)));
        QVERIFY(logged(QStringLiteral("requires approval")));

        // The user turns it on; the next start leaves the registration alone.
        m_service.itemStatus = LoginItemStatus::Enabled;
        // Forgets the first registration, so the check below sees only what the second start does.
        m_service.calls.clear();
        QCOMPARE(registerFrom(m_prefix), LoginItemRegistrationOutcome::registered());
        QVERIFY(m_service.calls.isEmpty());
        QVERIFY(!QFile::exists(legacyPath()));
    }

    void failuresBecomeOutcomes()
    {
        m_service.registerError = QStringLiteral("disk full");
        QCOMPARE(registerFrom(m_prefix),
                 LoginItemRegistrationOutcome::failed(LoginItemRegistrationError::serviceError(QStringLiteral("disk full"))));
        QVERIFY(logged(QStringLiteral("Error registering login item helper: disk full")));
        // After a failure no path is stored, so a later start cannot take this install for the
        // registered one.
        QVERIFY(!m_defaults->contains(QString(Settings::brisvaneRegisteredPath.key)));

        // The error has to go first, or register() would fail again before its status is looked
        // at.
        m_service.registerError.reset();
        // The enum has no name for 7, so the number itself has to appear in the message.
        m_service.statusAfterRegister = static_cast<LoginItemStatus>(7);
        QCOMPARE(registerFrom(m_prefix), LoginItemRegistrationOutcome::failed(
                                             LoginItemRegistrationError::unexpectedStatus(QStringLiteral("unknown(7)"))));
        QVERIFY(logged(QStringLiteral("Login item helper has unexpected status after register(): unknown(7)")));
        QVERIFY(!m_defaults->contains(QString(Settings::brisvaneRegisteredPath.key)));
    }

    void mainAppRegistrationIsWithdrawnFirst()
    {
        // A main app registration that still awaits approval is withdrawn too, not just an enabled
        // one.
        m_service.mainStatus = LoginItemStatus::RequiresApproval;
        QCOMPARE(registerFrom(m_prefix), LoginItemRegistrationOutcome::registered());
        QCOMPARE(m_service.calls, QStringList({QStringLiteral("unregisterMainApp"), QStringLiteral("register")}));
        QVERIFY(logged(QStringLiteral("Unregistered SMAppService login item")));
    }

    void legacyRemovalOnlyTouchesItsOwnFile()
    {
        auto m = manager(m_prefix);
        // No entry: nothing is logged.
        QCoro::waitFor(m->removeLegacyLaunchAgentIfNeeded(QStringLiteral("fr.dovrekin.velmora")));
        QVERIFY(m_log.lines().isEmpty());
        // An identifier that would leave the folder is refused.
        touch(velmora::test::TestHome::path() + QStringLiteral("/case/evil.desktop"));
        // Joined to the autostart folder, "../evil" plus ".desktop" would lead to
        // case/evil.desktop, the file created above.
        QCoro::waitFor(m->removeLegacyLaunchAgentIfNeeded(QStringLiteral("../evil")));
        QCoro::waitFor(m->removeLegacyLaunchAgentIfNeeded(QString()));
        QVERIFY(QFile::exists(velmora::test::TestHome::path() + QStringLiteral("/case/evil.desktop")));
    }

    void aMovedInstallIsRegisteredAgainForReal()
    {
        // The real autostart entry: registered from one install, then from a moved copy.
        const QString home = velmora::test::TestHome::path();
        const QString autostart = home + QStringLiteral("/case/real-autostart");
        // Registers one install with the real service and returns the outcome and the entry's
        // path. Service and manager are new for each call, while m_defaults is shared and carries
        // the first install's path to the second call.
        const auto registerReal = [&](const QString &prefix) {
            const InstallLayout layout = InstallLayout::fromPrefix(prefix);
            QFile brisvane(layout.brisvanePath());
            QDir().mkpath(QFileInfo(brisvane).absolutePath());
            // Creates an empty, executable helper so that the install has a program to register.
            if (!brisvane.exists()) {
                brisvane.open(QIODevice::WriteOnly);
                brisvane.close();
                brisvane.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
            AutostartLoginItemService service(layout.brisvanePath(), autostart);
            LoginManager m(&service, layout, m_legacyDir, m_defaults.get(), m_places);
            return std::make_pair(QCoro::waitFor(m.registerLoginItem(QStringLiteral("fr.dovrekin.velmora"))),
                                  service.entryPath());
        };
        const auto exec = [](const QString &entry) {
            // A desktop entry has the layout of an INI file, so QSettings can read it: the group
            // is "Desktop Entry" and the key is Exec.
            QSettings file(entry, QSettings::IniFormat);
            return file.value(QStringLiteral("Desktop Entry/Exec")).toString();
        };
        const QString first = home + QStringLiteral("/case/first/Velmora");
        const QString second = home + QStringLiteral("/case/second/Velmora");
        auto [outcome, entry] = registerReal(first);
        QCOMPARE(outcome, LoginItemRegistrationOutcome::registered());
        QVERIFY(exec(entry).startsWith(QFileInfo(first).canonicalFilePath()));
        std::tie(outcome, entry) = registerReal(second);
        QCOMPARE(outcome, LoginItemRegistrationOutcome::registered());
        // Both installs use the same autostart folder, so the command must now point to the second
        // copy and no longer to the first.
        QVERIFY(exec(entry).startsWith(QFileInfo(second).canonicalFilePath()));
        QCOMPARE(m_defaults->stringValue(QString(Settings::brisvaneRegisteredPath.key)), QFileInfo(second).canonicalFilePath());
        QVERIFY(logged(QStringLiteral("re-registering")));
    }

    // Brisvane's real entry on a full disk: the registration is a failure
    // with the system's reason, never "registered" with an entry cut short.
    void aRegistrationThatCannotBeWrittenIsAFailure()
    {
        const QString autostart = velmora::test::TestHome::path() + QStringLiteral("/case/real-autostart");
        const InstallLayout layout = InstallLayout::fromPrefix(m_prefix);
        QFile brisvane(layout.brisvanePath());
        QVERIFY(QDir().mkpath(QFileInfo(brisvane).absolutePath()));
        QVERIFY(brisvane.open(QIODevice::WriteOnly));
        brisvane.close();
        // The helper exists and is executable, so a missing program cannot be the cause of the
        // failure expected below.
        QVERIFY(brisvane.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        AutostartLoginItemService service(layout.brisvanePath(), autostart);
        LoginManager m(&service, layout, m_legacyDir, m_defaults.get(), m_places);
        // Starts as a success, so the comparison with the failure can pass only if the
        // registration really returned one.
        LoginItemRegistrationOutcome outcome = LoginItemRegistrationOutcome::registered();
        {
            // The limit is kept to this block, so that the checks and the test's own output are
            // not affected by it.
            FileSizeLimit full(48);
            // Without a working limit the write would succeed and the test would prove nothing.
            QVERIFY(full.active());
            outcome = QCoro::waitFor(m.registerLoginItem(QStringLiteral("fr.dovrekin.velmora")));
        }
        QCOMPARE(outcome,
                 LoginItemRegistrationOutcome::failed(LoginItemRegistrationError::serviceError(FileSizeLimit::reason())));
        QVERIFY(logged(QStringLiteral("Error registering login item helper: ") + FileSizeLimit::reason()));
        QVERIFY(!m_defaults->contains(QString(Settings::brisvaneRegisteredPath.key)));
        // No partly written entry may remain, since the desktop could read it at the next login.
        QVERIFY(!QFile::exists(service.entryPath()));
    }

    void statusTexts()
    {
        QCOMPARE(LoginManager::statusText(LoginItemStatus::NotRegistered), QStringLiteral("notRegistered"));
        QCOMPARE(LoginManager::statusText(LoginItemStatus::Enabled), QStringLiteral("enabled"));
        QCOMPARE(LoginManager::statusText(LoginItemStatus::RequiresApproval), QStringLiteral("requiresApproval"));
        QCOMPARE(LoginManager::statusText(LoginItemStatus::NotFound), QStringLiteral("notFound"));
        // A number outside the enum is put into the text, so logs and errors still show what the
        // service returned.
        QCOMPARE(LoginManager::statusText(static_cast<LoginItemStatus>(42)), QStringLiteral("unknown(42)"));
    }
};

VELMORA_TEST_GUILESS_MAIN(TestLoginManager)
#include "tst_loginmanager.moc"
