// The display server goes away a moment after an edit (a compositor that
// crashed or was killed, an X server that ended): the toolkit ends Velmora
// at once, and the edit, due a second later, is on disk all the same, and
// the log says why Velmora ended. On weston without and with Qt's GTK
// platform theme (GTK then holds a display connection of its own, which may
// see the end first and end the process itself), and on X11 with the GTK
// theme (X11 without it: tst_e2e_session).
//
// The edit is the set picked in the tray's menu, which the Editor shows
// and keeps for the next start.

#include <core/JsonCoding.h>
#include <core/LoginModel.h>
#include <core/LoginsStore.h>
#include "PrivateDesktop.h"
#include <platform/UserDefaults.h>
#include <support/PrivateDisplay.h>
#include <support/TestHome.h>
#include <support/TrayMenu.h>
#include <support/VelmoraProcesses.h>
#include <support/VelmoraSettings.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <memory>

using velmora::test::TestHome;

namespace {

// Generous: a loaded machine or a sanitized build takes seconds for what
// takes milliseconds otherwise.
constexpr int kWaitMs = 60000;
const QString kBusName = QStringLiteral("e2e-displayloss");

bool mapsGtk(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libgtk-3.so");
}

std::optional<QList<LoginSet>> storedSets(const QString &home)
{
    QFile file(LoginsStore::setsFilePath(velmora::test::settingsFile(home)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return JsonCoding::decode<QList<LoginSet>>(file.readAll());
}

} // namespace

class TestE2eDisplayLoss : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void anEditJustBeforeTheDisplayGoesIsSaved_data();
    void anEditJustBeforeTheDisplayGoesIsSaved();

private:
    QString prepareHome(const QString &name);
    // A weston of its own on the test's X display; empty on success.
    QString startWeston(QProcess &weston, const QString &socket);

    velmora::test::PrivateDesktop m_desktop{{.waitMs = kWaitMs}}; // weston draws into its display
    velmora::test::FakeTrayWatcher m_watcher;
    QString m_xvfb;
    QString m_weston;
    QString m_velmora;
    QString m_runtime;
    QString m_currentHome;
    QByteArray m_storedBytes;
};

void TestE2eDisplayLoss::initTestCase()
{
    m_xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    m_weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    if (m_xvfb.isEmpty() || m_weston.isEmpty())
        QSKIP("needs Xvfb and weston");
    if (const QString why = m_desktop.skipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (!m_desktop.makeSupportedPrefix())
        QSKIP(qPrintable(m_desktop.supportedPrefixSkipReason()));
    m_velmora = m_desktop.velmora();

    LoginSet work;
    work.name = QStringLiteral("Work");
    LoginSet evening;
    evening.name = QStringLiteral("Evening");
    const std::optional<QByteArray> compact = JsonCoding::encode(QList<LoginSet>{work, evening});
    QVERIFY(compact.has_value());
    m_storedBytes = QJsonDocument::fromJson(*compact).toJson(QJsonDocument::Indented);

    const QString error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // A tray on the bus: Velmora shows its icon and menu there.
    const QString trayError = m_desktop.offerTray(m_watcher, kBusName);
    QVERIFY2(trayError.isEmpty(), qPrintable(trayError));

    // The compositors' sockets lie in a runtime folder of the test's own.
    m_runtime = TestHome::path() + QStringLiteral("/run");
    QDir().mkpath(m_runtime);
    QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestE2eDisplayLoss::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(kBusName);
    m_desktop.stop();
}

void TestE2eDisplayLoss::cleanup()
{
    if (QTest::currentTestFailed())
        velmora::test::printVelmoraOutput(m_currentHome);
    m_currentHome.clear();
}

QString TestE2eDisplayLoss::prepareHome(const QString &name)
{
    const QString home = velmora::test::makeVelmoraHome(QStringLiteral("displayloss-") + name);
    m_currentHome = home;
    velmora::test::writeSettings(home, {{QStringLiteral("_setsKey"), m_storedBytes},
                                        {QStringLiteral("_selectedSetIdx"), 1},
                                        {QStringLiteral("_showMenuBarExtra"), true}});
    return home;
}

QString TestE2eDisplayLoss::startWeston(QProcess &weston, const QString &socket)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), m_desktop.display().name());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    weston.setProcessEnvironment(env);
    weston.setProcessChannelMode(QProcess::MergedChannels);
    weston.setStandardOutputFile(TestHome::path() + QStringLiteral("/weston-%1.log").arg(socket));
    weston.start(m_weston, {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--width=1024"),
                            QStringLiteral("--height=768"), QStringLiteral("--socket=") + socket,
                            QStringLiteral("--idle-time=0"), QStringLiteral("--no-config")});
    if (!weston.waitForStarted(kWaitMs))
        return weston.errorString();
    const QString path = m_runtime + QLatin1Char('/') + socket;
    if (!QTest::qWaitFor([&] { return QFileInfo::exists(path) || weston.state() != QProcess::Running; }, kWaitMs)
        || weston.state() != QProcess::Running) {
        QFile log(TestHome::path() + QStringLiteral("/weston-%1.log").arg(socket));
        log.open(QIODevice::ReadOnly);
        return QStringLiteral("weston made no socket: ") + QString::fromLocal8Bit(log.readAll().right(2000));
    }
    return {};
}

void TestE2eDisplayLoss::anEditJustBeforeTheDisplayGoesIsSaved_data()
{
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<bool>("gtkTheme");
    QTest::newRow("weston") << true << false;
    QTest::newRow("weston, GTK theme") << true << true;
    QTest::newRow("X11, GTK theme") << false << true;
}

void TestE2eDisplayLoss::anEditJustBeforeTheDisplayGoesIsSaved()
{
    QFETCH(bool, wayland);
    QFETCH(bool, gtkTheme);
    if (gtkTheme
        && !QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath)
                              + QStringLiteral("/platformthemes/libqgtk3.so")))
        QSKIP("Qt's GTK platform theme (qt6-gtk-platformtheme) is not installed");
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("\\W+")),
                                                                              QStringLiteral("-"));
    const QString home = prepareHome(name);

    // The display that goes away: a weston, or an X server, of this case's own.
    QProcess weston;
    velmora::test::PrivateDisplay x11;
    auto stopDisplay = qScopeGuard([&] {
        if (weston.state() != QProcess::NotRunning) {
            weston.kill();
            weston.waitForFinished();
        }
        x11.stop();
    });
    QProcessEnvironment env = velmora::test::velmoraEnvironment(home, QString(), m_desktop.bus().address());
    if (wayland) {
        const QString socket = QStringLiteral("velmora-") + name;
        const QString westonError = startWeston(weston, socket);
        QVERIFY2(westonError.isEmpty(), qPrintable(westonError));
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    } else {
        const QString displayError = x11.start(m_xvfb);
        QVERIFY2(displayError.isEmpty(), qPrintable(displayError));
        env.insert(QStringLiteral("DISPLAY"), x11.name());
    }
    // Qt takes GNOME's platform theme, GTK's, for this desktop.
    if (gtkTheme)
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));

    const qsizetype itemsBefore = m_watcher.items().size();
    QProcess velmora;
    velmora::test::startWithOutput(velmora, m_velmora, env, home);
    QVERIFY(velmora.waitForStarted(kWaitMs));
    auto guard = qScopeGuard([&velmora] {
        velmora.kill();
        velmora.waitForFinished();
    });
    const auto log = [&home] { return velmora::test::velmoraLog(home); };
    QTRY_VERIFY2_WITH_TIMEOUT(log().contains(QStringLiteral("openWindow(Editor) returned")), qPrintable(log()), kWaitMs);
    if (gtkTheme)
        QVERIFY2(mapsGtk(velmora.processId()), "Qt did not load its GTK platform theme");
    const QString settings = velmora::test::settingsFile(home);
    QCOMPARE(UserDefaults(settings).integerValue(QStringLiteral("_selectedSetIdx")), qint64(1));

    // The edit, due a second later; the display goes at once.
    const QString clicked = velmora::test::clickTrayItem(QDBusConnection::connectToBus(m_desktop.bus().address(), kBusName),
                                                         m_watcher, QStringLiteral("Evening"), itemsBefore, kWaitMs);
    QVERIFY2(clicked.isEmpty(), qPrintable(clicked));
    // The click is carried out from the event loop, a moment after its answer.
    QTRY_VERIFY2_WITH_TIMEOUT(log().contains(QStringLiteral("The tray's menu chose set 2 in the Editor")),
                              qPrintable(log()), kWaitMs);
    if (wayland) {
        ::kill(pid_t(weston.processId()), SIGKILL);
        weston.waitForFinished(kWaitMs);
    } else {
        x11.stop();
    }
    QVERIFY2(velmora.waitForFinished(kWaitMs), "Velmora did not end with its display");
    QCOMPARE(UserDefaults(settings).integerValue(QStringLiteral("_selectedSetIdx")), qint64(2));
    QVERIFY2(log().contains(QStringLiteral("Velmora is ending without a quit: its display went away")), qPrintable(log()));
    QVERIFY2(log().contains(QStringLiteral("what was due is saved")), qPrintable(log()));
    // The sets, moved from the settings file by that save, are whole.
    const std::optional<QList<LoginSet>> stored = storedSets(home);
    QVERIFY(stored.has_value());
    QCOMPARE(stored->size(), 2);
}

VELMORA_TEST_MAIN(TestE2eDisplayLoss)
#include "tst_e2e_displayloss.moc"
