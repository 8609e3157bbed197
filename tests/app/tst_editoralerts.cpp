#include <core/AlertFlags.h>
#include <app/AppDelegate.h>
#include <app/EditorAlerts.h>
#include <platform/fake/FakeAlertPresenter.h>
#include <core/JsonCoding.h>
#include <core/LoginsStore.h>
#include <core/SetsFiles.h>
#include <support/TestHome.h>
#include <platform/UserDefaults.h>
#include <platform/fake/VirtualClock.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <chrono>
#include <support/ClockedStore.h>

using namespace std::chrono_literals;
using velmora::test::TestHome;

namespace {

struct Fixture
{
    explicit Fixture(int itemsInSelectedSet = -1)
        : defaults(TestHome::path() + QStringLiteral("/alerts-%1.conf").arg(++counter))
        , store(defaults)
    {
        if (itemsInSelectedSet >= 0) {
            LoginSet set;
            set.name = QStringLiteral("Work");
            for (int i = 0; i < itemsInSelectedSet; ++i) {
                LoginItem item;
                item.name = QStringLiteral("item %1").arg(i);
                set.loginItems.append(item);
            }
            store.setLoginSets({set});
            store.setSelectedSet(set);
        }
        AppDelegate::Services services;
        services.defaults = &defaults;
        services.quitApplication = [this] { calls << QStringLiteral("quit"); };
        delegate = std::make_unique<AppDelegate>(false, services);
        alerts = std::make_unique<EditorAlerts>(delegate.get(), &flags, &store, &presenter, &clock, &system);
        QObject *context = alerts.get();
        QObject::connect(alerts.get(), &EditorAlerts::startupAppsSettingsRequested, context,
                         [this] { calls << QStringLiteral("settings"); });
        QObject::connect(alerts.get(), &EditorAlerts::moveToApplicationsRequested, context,
                         [this] { calls << QStringLiteral("move"); });
        QObject::connect(alerts.get(), &EditorAlerts::quitRequested, context,
                         [this] { calls << QStringLiteral("quit button"); });
        alerts->setEditorOpen(true);
    }

    // Records what the alerts start on the system.
    struct System : EditorAlertServices
    {
        explicit System(Fixture &f)
            : f(f)
        {
        }
        QCoro::Task<> removeOwnSystemLoginItems() override
        {
            f.calls << QStringLiteral("remove own");
            co_return;
        }
        QCoro::Task<bool> exportToSystem(QList<LoginItem> items) override
        {
            f.calls << QStringLiteral("export %1").arg(items.size());
            co_return f.exportWorks;
        }
        QCoro::Task<QStringList> importSystemItems() override
        {
            f.calls << QStringLiteral("import");
            co_return QStringList(f.leftByImport); // a copy: the task takes what it returns
        }
        QCoro::Task<EditorAlerts::UninstallResult> uninstall() override
        {
            f.calls << QStringLiteral("uninstall");
            f.savingDuringUninstall = f.store.allowSave();
            co_return f.uninstallResult;
        }
        QString loginItemsSettingsName() const override { return QStringLiteral("Startup Applications"); }
        Fixture &f;
    };

    void settle() { VirtualClock::settle(); }

    static inline int counter = 0;
    UserDefaults defaults;
    velmora::test::RealClockStore store;
    AlertFlags flags;
    FakeAlertPresenter presenter;
    VirtualClock clock;
    QStringList calls;
    EditorAlerts::UninstallResult uninstallResult{true, std::nullopt};
    bool exportWorks = true;
    QStringList leftByImport;
    std::optional<bool> savingDuringUninstall;
    System system{*this};
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<EditorAlerts> alerts;
};

QStringList buttonTexts(const AlertRequest &request)
{
    QStringList texts;
    for (const AlertButton &b : request.buttons)
        texts << b.text;
    return texts;
}

} // namespace

class TestEditorAlerts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void approvalWaitsForTheIntroduction()
    {
        Fixture f;
        f.presenter.fallbackAnswer = AlertAnswer::Later;
        f.flags.setShowIntro(true);
        f.delegate->setLoginItemNeedsApproval(true);
        f.settle();
        QVERIFY(f.presenter.shown.isEmpty());
        f.flags.setShowIntro(false);
        f.settle();
        QCOMPARE(f.presenter.shown.size(), 1);
        QCOMPARE(f.presenter.shown.first().title, QStringLiteral("Velmora needs approval to start at login"));
        QVERIFY(!f.delegate->loginItemNeedsApproval());
        QVERIFY(f.calls.isEmpty());
    }

    void moveWaitsForTheIntroduction()
    {
        // Both are sheets of the Editor: one at a time, the introduction first.
        Fixture f;
        f.presenter.fallbackAnswer = AlertAnswer::None;
        f.flags.setShowIntro(true);
        f.delegate->setNeedsMoveToApplications(true);
        f.settle();
        QVERIFY(f.presenter.shown.isEmpty());
        f.flags.setShowIntro(false);
        f.settle();
        QCOMPARE(f.presenter.shown.size(), 1);
        QCOMPARE(f.presenter.shown.first().title, QStringLiteral("Application not in Applications folder"));
    }

    // A share's password that no keyring took: once the Editor is open
    // (after the introduction), the user learns which shares will ask for
    // it at the next mount; told once.
    void passwordsNoKeyringTookAreNamedOnce()
    {
        Fixture f;
        f.alerts->setEditorOpen(false);
        f.flags.setShowIntro(true);
        f.flags.addPasswordNotStored(QStringLiteral("Media"));
        f.flags.addPasswordNotStored(QStringLiteral("dan@nas"));
        f.settle();
        QVERIFY(f.presenter.shown.isEmpty());
        f.alerts->setEditorOpen(true);
        f.settle();
        QVERIFY(f.presenter.shown.isEmpty());
        f.flags.setShowIntro(false);
        f.settle();
        QCOMPARE(f.presenter.shown.size(), 1);
        const AlertRequest &alert = f.presenter.shown.first();
        QCOMPARE(alert.title, QStringLiteral("The passwords of these volumes could not be stored: “Media”, “dan@nas”"));
        QVERIFY2(alert.message.contains(QStringLiteral("asked for at the next mount")), qPrintable(alert.message));
        QVERIFY(alert.warning);
        QVERIFY(f.flags.passwordsNotStored().isEmpty());
        f.alerts->evaluate();
        f.settle();
        QCOMPARE(f.presenter.shown.size(), 1);

        f.flags.addPasswordNotStored(QStringLiteral("Archive"));
        f.settle();
        QCOMPARE(f.presenter.shown.size(), 2);
        QCOMPARE(f.presenter.shown.last().title, QStringLiteral("The password of “Archive” could not be stored"));
    }

    void alertsWaitForTheEditorWindow()
    {
        Fixture f;
        f.alerts->setEditorOpen(false);
        f.flags.setShowImportAlert(true);
        f.settle();
        QVERIFY(f.presenter.shown.isEmpty());
        f.alerts->setEditorOpen(true);
        f.settle();
        QCOMPARE(f.presenter.shown.size(), 1);
        QCOMPARE(f.calls, QStringList{QStringLiteral("import")});
        QVERIFY(!f.flags.showImportAlert());
    }

    // What the import leaves in the System Login Items is named afterwards.
    void importNamesTheEntriesItLeaves()
    {
        Fixture f(1);
        f.presenter.answers = {AlertAnswer::Ok};
        f.leftByImport = {QStringLiteral("Notes (switched off: Hidden=true)"),
                          QStringLiteral("Dock (for another desktop only (OnlyShowIn or NotShowIn))")};
        f.flags.setShowImportAlert(true);
        f.settle();
        QCOMPARE(f.calls, QStringList{QStringLiteral("import")});
        QCOMPARE(f.presenter.shown.size(), 2);
        const AlertRequest &told = f.presenter.shown.last();
        QCOMPARE(told.title, QStringLiteral("2 entries stay in the System Login Items"));
        QVERIFY(told.message.contains(f.leftByImport.first()));
        QVERIFY(told.message.contains(f.leftByImport.last()));

        // Nothing left behind: nothing more to say.
        Fixture quiet(1);
        quiet.presenter.answers = {AlertAnswer::Ok};
        quiet.flags.setShowImportAlert(true);
        quiet.settle();
        QCOMPARE(quiet.calls, QStringList{QStringLiteral("import")});
        QCOMPARE(quiet.presenter.shown.size(), 1);
    }

    // A set without items has nothing to restore: no question that promises
    // a restore, but a word that there is nothing.
    void restoringAnEmptySetSaysSo()
    {
        Fixture f(0);
        f.presenter.fallbackAnswer = AlertAnswer::Ok;
        f.flags.setShowRestoreAlert(true);
        f.settle();
        QCOMPARE(f.presenter.shown.size(), 1);
        QCOMPARE(f.presenter.shown.first().title, QStringLiteral("The set Work has no items"));
        QCOMPARE(buttonTexts(f.presenter.shown.first()), QStringList());
        QVERIFY(f.calls.isEmpty());
        QVERIFY(!f.flags.showRestoreAlert());

        Fixture full(2);
        full.presenter.answers = {AlertAnswer::Ok};
        full.flags.setShowRestoreAlert(true);
        full.settle();
        QCOMPARE(full.calls, QStringList{QStringLiteral("export 2")});
    }

    void ownSystemLoginItemGoesOnlyAfterYes_data()
    {
        QTest::addColumn<AlertAnswer>("answer");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("yes") << AlertAnswer::Yes << QStringList{QStringLiteral("remove own")};
        QTest::newRow("no") << AlertAnswer::No << QStringList();
        QTest::newRow("closed") << AlertAnswer::None << QStringList();
    }
    void ownSystemLoginItemGoesOnlyAfterYes()
    {
        QFETCH(AlertAnswer, answer);
        QFETCH(QStringList, calls);
        Fixture f;
        f.presenter.answers = {answer};
        f.flags.setShowInLoginItemsAlert(true);
        f.settle();
        QCOMPARE(f.presenter.shown.size(), 1);
        QCOMPARE(f.calls, calls);
        QVERIFY(!f.flags.showInLoginItemsAlert());
    }

    void uninstallOffersARestoreOnlyForASetWithItems_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("message");
        QTest::newRow("no set") << -1 << QStringList{QStringLiteral("Uninstall Only"), QStringLiteral("Cancel")}
                                << QStringLiteral("This action also removes all your settings.");
        QTest::newRow("empty set") << 0 << QStringList{QStringLiteral("Uninstall Only"), QStringLiteral("Cancel")}
                                   << QStringLiteral("This action also removes all your settings.");
        QTest::newRow("set with items")
            << 2 << QStringList{QStringLiteral("Restore & Uninstall"), QStringLiteral("Uninstall Only"), QStringLiteral("Cancel")}
            << QStringLiteral("This action also removes all your settings. Do you want to put the items of set "
                              "\"Work\" back into the System Login Items first?");
    }
    void uninstallOffersARestoreOnlyForASetWithItems()
    {
        QFETCH(int, items);
        QFETCH(QStringList, buttons);
        QFETCH(QString, message);
        Fixture f(items);
        f.presenter.fallbackAnswer = AlertAnswer::Cancel;
        f.flags.setShowUninstallAlert(true);
        f.settle();
        QCOMPARE(f.presenter.shown.size(), 1);
        QCOMPARE(buttonTexts(f.presenter.shown.first()), buttons);
        QCOMPARE(f.presenter.shown.first().message, message);
        QVERIFY(f.calls.isEmpty());
        QVERIFY(!f.flags.showUninstallAlert());
    }

    void restoreAndUninstallExportsFirstThenQuitsWithoutSaving()
    {
        Fixture f(2);
        f.presenter.answers = {AlertAnswer::Restore};
        f.flags.setShowUninstallAlert(true);
        f.settle();
        QCOMPARE(f.calls, (QStringList{QStringLiteral("export 2"), QStringLiteral("uninstall")}));
        QVERIFY(!f.store.allowSave());
        f.clock.advance(1400ms);
        QVERIFY(!f.calls.contains(QStringLiteral("quit")));
        f.clock.advance(100ms);
        QVERIFY(f.delegate->isUninstalling);
        QCOMPARE(f.calls.last(), QStringLiteral("quit"));
    }

    void aFailedRestoreStopsTheUninstall()
    {
        Fixture f(2);
        f.exportWorks = false;
        f.presenter.answers = {AlertAnswer::Restore, AlertAnswer::Ok};
        f.flags.setShowUninstallAlert(true);
        f.settle();
        QCOMPARE(f.calls, QStringList{QStringLiteral("export 2")});
        QCOMPARE(f.presenter.shown.size(), 2);
        QCOMPARE(f.presenter.shown.at(1).title, QStringLiteral("Uninstall cancelled"));
        QVERIFY(f.store.allowSave());
        QVERIFY(!f.delegate->isUninstalling);
    }

    void failedUninstallIsReportedAndStillQuits()
    {
        Fixture f;
        f.uninstallResult = {false, std::nullopt};
        f.presenter.answers = {AlertAnswer::Uninstall, AlertAnswer::Ok};
        f.flags.setShowUninstallAlert(true);
        f.settle();
        QCOMPARE(f.presenter.shown.size(), 2);
        QCOMPARE(f.presenter.shown.at(1).title, QStringLiteral("Uninstall incomplete"));
        QCOMPARE(f.presenter.shown.at(1).message,
                 QStringLiteral("Unknown error. Please move Velmora to the Trash manually."));
        QCOMPARE(f.calls, (QStringList{QStringLiteral("uninstall"), QStringLiteral("quit")}));
    }

    // Nothing may write the sets once the uninstall has begun trashing them.
    void uninstallSwitchesSavingOffBeforeItBegins()
    {
        Fixture f;
        f.presenter.answers = {AlertAnswer::Uninstall};
        f.flags.setShowUninstallAlert(true);
        f.settle();
        QCOMPARE(f.calls.first(), QStringLiteral("uninstall"));
        QCOMPARE(f.savingDuringUninstall, std::optional<bool>(false));
        // The store's flag is the only one: an edit after it saves nothing.
        QVERIFY(!f.store.allowSave());
        f.store.addSet();
        QVERIFY(!f.store.hasPendingSave());
    }

    // Sets that cannot be saved: the Editor says which file, what is wrong
    // and where the sets are kept, once per problem.
    void aStoreProblemIsShownNamingTheFile()
    {
        Fixture f(1);
        const QString setsFile = f.store.setsFilePath();
        QFile::remove(setsFile);
        QVERIFY(QDir().mkpath(setsFile));
        f.presenter.answers = {AlertAnswer::Ok};
        QVERIFY(!f.store.save());
        f.settle();
        QCOMPARE(f.presenter.shown.size(), 1);
        const AlertRequest &alert = f.presenter.shown.first();
        QCOMPARE(alert.title, QStringLiteral("Your Login Sets could not be saved"));
        QVERIFY2(alert.message.contains(QStringLiteral("“") + setsFile + QStringLiteral("”")), qPrintable(alert.message));
        QVERIFY2(alert.message.contains(QStringLiteral("a folder, not a regular file")), qPrintable(alert.message));
        QVERIFY2(alert.message.contains(f.store.recoveryFilePath()), qPrintable(alert.message));
        QVERIFY(alert.warning);
        QVERIFY(!f.store.problem());

        // The same failure again is not shown again.
        QVERIFY(!f.store.save());
        f.settle();
        QCOMPARE(f.presenter.shown.size(), 1);
        QVERIFY(QDir(setsFile).removeRecursively());
    }

    // Two Editors of one user in two sessions: the save that replaces the
    // other's sets says so, and names the backup that holds them.
    void setsAnotherSessionSavedAreNamedWithTheirBackup()
    {
        Fixture f(1);
        QVERIFY(f.store.save());
        {
            UserDefaults theirDefaults(f.defaults.filePath());
            velmora::test::RealClockStore theirs(theirDefaults);
            QVERIFY(theirs.renameSet(theirs.loginSets().first().id, QStringLiteral("Theirs")));
            QVERIFY(theirs.save());
        }
        f.settle();
        QCOMPARE(f.presenter.shown.size(), 0);
        f.presenter.answers = {AlertAnswer::Ok};
        QVERIFY(f.store.renameSet(f.store.loginSets().first().id, QStringLiteral("Mine")));
        QVERIFY(f.store.save());
        f.settle();
        QCOMPARE(f.presenter.shown.size(), 1);
        const QStringList backups = SetsFiles::backups(f.store.setsFilePath());
        QCOMPARE(backups.size(), 1);
        const AlertRequest &alert = f.presenter.shown.first();
        QCOMPARE(alert.title, QStringLiteral("Your Login Sets were changed elsewhere"));
        QVERIFY2(alert.message.contains(QStringLiteral("“") + backups.first() + QStringLiteral("”")),
                 qPrintable(alert.message));
        QVERIFY(!f.store.problem());

        // Its own sets, unchanged on disk, are replaced without a word.
        QVERIFY(f.store.renameSet(f.store.loginSets().first().id, QStringLiteral("Mine again")));
        QVERIFY(f.store.save());
        f.settle();
        QCOMPARE(f.presenter.shown.size(), 1);
    }

    // Stored passwords leave with the Editor's save: it names the items
    // (never the password) and the masked copy.
    void passwordsRemovedAreNamedWithTheCopy()
    {
        const QString next = TestHome::path() + QStringLiteral("/alerts-%1.conf").arg(Fixture::counter + 1);
        LoginSet set;
        set.name = QStringLiteral("Web");
        LoginItem link;
        link.kind = LoginItemKind::Url;
        link.name = QStringLiteral("Intranet");
        link.path = QStringLiteral("https://ann:Web-secret@intranet.example.com/");
        set.loginItems.append(link);
        {
            QFile file(LoginsStore::setsFilePath(next));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(JsonCoding::encode(QList<LoginSet>{set}).value());
        }
        Fixture f;
        f.settle();
        QCOMPARE(f.presenter.shown.size(), 0);
        f.presenter.answers = {AlertAnswer::Ok};
        f.store.setSelectedSet(f.store.loginSets().first());
        QVERIFY(f.store.save());
        f.settle();
        QCOMPARE(f.presenter.shown.size(), 1);
        const AlertRequest &alert = f.presenter.shown.first();
        QCOMPARE(alert.title, QStringLiteral("Passwords removed from your Login Sets"));
        QVERIFY2(alert.message.contains(QStringLiteral("Intranet (https://ann:***@intranet.example.com/)")),
                 qPrintable(alert.message));
        QVERIFY(!alert.message.contains(QStringLiteral("Web-secret")));
        const QStringList backups = SetsFiles::backups(f.store.setsFilePath());
        QCOMPARE(backups.size(), 1);
        QVERIFY2(alert.message.contains(backups.first()), qPrintable(alert.message));
    }

    // A sets file that cannot be read is shown once the Editor opens.
    void anUnreadableSetsFileIsShownWhenTheEditorOpens()
    {
        const QString next = TestHome::path() + QStringLiteral("/alerts-%1.conf").arg(Fixture::counter + 1);
        const QString setsFile = LoginsStore::setsFilePath(next);
        QVERIFY(QDir().mkpath(setsFile));
        Fixture f;
        QCOMPARE(f.store.setsFilePath(), setsFile);
        f.settle();
        QCOMPARE(f.presenter.shown.size(), 1);
        const AlertRequest &alert = f.presenter.shown.first();
        QCOMPARE(alert.title, QStringLiteral("Your Login Sets could not be read"));
        QVERIFY2(alert.message.startsWith(QStringLiteral("“") + setsFile + QStringLiteral("” cannot be read: ")),
                 qPrintable(alert.message));
        QVERIFY2(alert.message.contains(f.store.recoveryFilePath()), qPrintable(alert.message));
        QVERIFY(QDir(setsFile).removeRecursively());
    }

    void restoreWithoutSetsDoesNothing()
    {
        Fixture f;
        f.presenter.answers = {AlertAnswer::Ok};
        f.flags.setShowRestoreAlert(true);
        f.settle();
        QCOMPARE(f.presenter.shown.first().title, QStringLiteral("Please create a set first."));
        QVERIFY(f.calls.isEmpty());
    }

    void restoreExportsTheSelectedSet()
    {
        Fixture f(3);
        f.presenter.answers = {AlertAnswer::Ok};
        f.flags.setShowRestoreAlert(true);
        f.settle();
        QCOMPARE(f.presenter.shown.first().title,
                 QStringLiteral("You are going to put all items from set Work into System Login Items"));
        QCOMPARE(f.calls, QStringList{QStringLiteral("export 3")});
    }

    void alertsSayWhatTheyDo_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<bool>("warning");
        QTest::newRow("approval") << QStringLiteral("approval")
                                  << QStringList{QStringLiteral("Open Startup Applications"), QStringLiteral("Later")}
                                  << false;
        QTest::newRow("own autostart entries")
            << QStringLiteral("inLoginItems")
            << QStringList{QStringLiteral("Yes"), QStringLiteral("No")} << true;
        QTest::newRow("import") << QStringLiteral("import")
                                << QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}
                                << true;
        QTest::newRow("uninstall") << QStringLiteral("uninstall")
                                   << QStringList{QStringLiteral("Uninstall Only"), QStringLiteral("Cancel")} << true;
    }
    void alertsSayWhatTheyDo()
    {
        QFETCH(QString, flag);
        QFETCH(QStringList, buttons);
        QFETCH(bool, warning);
        Fixture f;
        f.presenter.fallbackAnswer = AlertAnswer::None; // closed
        if (flag == QLatin1String("approval"))
            f.delegate->setLoginItemNeedsApproval(true);
        else if (flag == QLatin1String("inLoginItems"))
            f.flags.setShowInLoginItemsAlert(true);
        else if (flag == QLatin1String("import"))
            f.flags.setShowImportAlert(true);
        else
            f.flags.setShowUninstallAlert(true);
        f.settle();
        QCOMPARE(f.presenter.shown.size(), 1);
        const AlertRequest &alert = f.presenter.shown.first();
        QCOMPARE(buttonTexts(alert), buttons);
        // A question that removes something carries the warning sign.
        QCOMPARE(alert.warning, warning);
        // The title bar gets a few words, not the question.
        QVERIFY(!alert.caption.isEmpty());
        QVERIFY2(alert.caption.size() <= 30, qPrintable(alert.caption));
        QVERIFY(f.calls.isEmpty());
    }

    void moveAlertQuitButtonQuits()
    {
        Fixture f;
        f.presenter.answers = {AlertAnswer::Quit};
        f.delegate->setNeedsMoveToApplications(true);
        f.settle();
        QCOMPARE(f.calls, QStringList{QStringLiteral("quit button")});
        QVERIFY(!f.delegate->needsMoveToApplications());
    }
};

VELMORA_TEST_MAIN(TestEditorAlerts)
#include "tst_editoralerts.moc"
