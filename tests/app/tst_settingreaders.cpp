// Every part of the program that reads a stored setting gets the same answer
// for the same stored value: the Settings pane shows what the run uses, and a
// time-out handed on to the in-app runner obeys the same rule as the read.
#include <support/ClockedStore.h>
#include <support/DesktopServices.h>
#include <support/TestHome.h>

#include <core/LoginsStore.h>
#include <core/Settings.h>
#include <engine/ProcessManager.h>
#include <engine/ShellManager.h>
#include <platform/fake/FakeProcessRunner.h>
#include <platform/fake/FakeWorkspace.h>
#include <platform/UserDefaults.h>
#include <settings/SettingsWidgets.h>
#include <settings/StartupSettingsView.h>

#include <QCoroTask>
#include <QtTest/QtTest>

#include <cmath>
#include <limits>
#include <memory>

using velmora::test::RealClockStore;

using velmora::test::TestHome;
using namespace std::chrono_literals;

// Writes one raw value into a fresh settings file, then asks each reader for the time it makes of
// it and compares the answers with one expected value. The script time-out is read through the
// engine, through a run started in the in-app runner and from the Settings pane's label; the
// longest wait through the engine and the pane. Both tests share one table of stored values, in
// which negative expectations are markers that each test turns into its own answer.
class TestSettingReaders : public QObject
{
    Q_OBJECT

    int m_file = 0;

    // The counter goes on across data rows, since Qt Test runs them all on one object:
    // readers-1.conf, readers-2.conf and so on. No row finds a value an earlier one stored.
    std::unique_ptr<UserDefaults> defaultsHolding(const QVariant &stored, const QString &key)
    {
        auto defaults = std::make_unique<UserDefaults>(TestHome::path()
                                                       + QStringLiteral("/readers-%1.conf").arg(++m_file));
        defaults->setValue(key, stored);
        return defaults;
    }

    velmora::test::DesktopServices m_desktop;

    // The manager is handed plain pointers to the workspace, the defaults and the runner, so the
    // caller must keep all three alive as long as the result.
    std::unique_ptr<ProcessManager> engine(UserDefaults &defaults, FakeWorkspace &workspace,
                                                  FakeProcessRunner &runner)
    {
        ProcessManager::Dependencies deps = m_desktop.engine(&workspace, &defaults);
        deps.processRunner = &runner;
        deps.shellOutputDirectory = TestHome::path() + QStringLiteral("/shell-output");
        return std::make_unique<ProcessManager>(deps);
    }

    static QString secondsShown(const QString &title)
    {
        // A lower-case word between the asterisks is captured too, so a title without a number
        // shows that word in the failed comparison. With no match the result is empty and equals
        // no number.
        static const QRegularExpression number(QStringLiteral("\\*\\*(-?[0-9]+|[a-z]+)\\*\\*"));
        return number.match(title).captured(1);
    }

    static void rows()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("expected");
        QTest::newRow("30") << QVariant(30.0) << 30.0;
        QTest::newRow("an hour") << QVariant(3600.0) << 3600.0;
        QTest::newRow("two hours") << QVariant(7200.0) << -1.0;
        QTest::newRow("zero") << QVariant(0.0) << -2.0;
        QTest::newRow("negative") << QVariant(-3.0) << -1.0;
        QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << -1.0;
        QTest::newRow("huge") << QVariant(1e30) << -1.0;
        QTest::newRow("word") << QVariant(QStringLiteral("soon")) << -1.0;
        QTest::newRow("NaN") << QVariant(QStringLiteral("nan")) << -1.0;
    }

private Q_SLOTS:
    // -1 in the table: the setting's default. -2: zero where the setting
    // allows it, else the default.
    void scriptTimeOutIsTheSameEverywhere_data()
    {
        // Must come first: it adds the columns that the rows below fill.
        rows();
        // Too short for any script: every one would be stopped at its start.
        QTest::newRow("1e-300") << QVariant(1e-300) << -1.0;
        // Together with the next row this pins the lower limit as inclusive: 0.09 falls back to
        // the default, 0.1 is kept.
        QTest::newRow("below a tenth") << QVariant(0.09) << -1.0;
        QTest::newRow("a tenth") << QVariant(0.1) << 0.1;
    }
    void scriptTimeOutIsTheSameEverywhere()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, expected);
        // Both markers end in the default here, so a stored zero does too.
        const Settings::Seconds answer =
            expected >= 0 ? Settings::Seconds(expected) : Settings::timeOutForScript.defaultValue;
        auto defaults = defaultsHolding(stored, QString(Settings::timeOutForScript.key));

        // The run.
        FakeWorkspace workspace;
        FakeProcessRunner runner;
        QCOMPARE(engine(*defaults, workspace, runner)->timeOutForScript(), answer);

        // The in-app runner, handed the stored number as it stands.
        ProcessResult exited;
        exited.outcome = ProcessOutcome::Exited;
        runner.queuedResults = {exited};
        LoginItem item;
        item.id = QUuid::createUuid();
        item.kind = LoginItemKind::UnixExecutable;
        item.path = QStringLiteral("/bin/true");
        ShellManager shell(runner, *defaults);
        bool numeric = false;
        // "soon" does not parse and is handed on as NaN; "nan" parses and arrives as NaN by
        // itself.
        const double number = stored.toString().toDouble(&numeric);
        QCoro::waitFor(shell.runProcessWithTimeoutAsync(item, Settings::Seconds(numeric ? number : std::nan(""))));
        // The engine above was given the same runner, so a count of one also shows that asking it
        // for the time-out started nothing.
        QCOMPARE(runner.requests.size(), 1);
        // Rounded up to whole milliseconds: 0.1 s must arrive as 100 ms.
        QCOMPARE(runner.requests.first().timeout, std::chrono::ceil<std::chrono::milliseconds>(answer));

        // The Settings pane.
        RealClockStore store(*defaults);
        StartupSettingsView pane(defaults.get(), &store, nullptr);
        // The cast drops the fraction, so for 0.1 the label is expected to show 0.
        QCOMPARE(secondsShown(pane.timeOutLabel()->title()), QString::number(qint64(answer.count())));
    }

    void maxWaitingTimeIsTheSameEverywhere_data() { rows(); }
    void maxWaitingTimeIsTheSameEverywhere()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, expected);
        // Unlike the script time-out, a stored zero (-2) stays zero here; only -1 gives the
        // default.
        const Settings::Seconds answer = expected >= 0 ? Settings::Seconds(expected)
                                         : expected == -2 ? Settings::Seconds(0)
                                                          : Settings::maxWaitingTime.defaultValue;
        auto defaults = defaultsHolding(stored, QString(Settings::maxWaitingTime.key));

        FakeWorkspace workspace;
        FakeProcessRunner runner;
        QCOMPARE(engine(*defaults, workspace, runner)->maxWaiting(), answer);

        RealClockStore store(*defaults);
        StartupSettingsView pane(defaults.get(), &store, nullptr);
        QCOMPARE(secondsShown(pane.maxWaitingLabel()->title()), QString::number(qint64(answer.count())));
    }
};

VELMORA_TEST_MAIN(TestSettingReaders)
#include "tst_settingreaders.moc"
