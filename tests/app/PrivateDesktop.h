#pragma once

// What an end-to-end test runs the real program among: a session bus, an
// Xvfb display, where the test asks Openbox managing it, and a private
// install prefix. Started bus first; stopped in the reverse order.

#include "PrivatePrefix.h"

#include <support/PrivateDisplay.h>
#include <support/PrivateSessionBus.h>
#include <support/PrivateWindowManager.h>
#include <support/TestHome.h>
#include <support/VelmoraProcesses.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <memory>

namespace velmora::test {

class PrivateDesktop
{
public:
    struct Needs
    {
        bool windowManager = false;
        bool brisvane = false;
        // How long the window manager and the X clients of run() may take.
        int waitMs = 60000;
    };

    explicit PrivateDesktop(Needs needs)
        : m_needs(needs)
    {
    }
    PrivateDesktop(const PrivateDesktop &) = delete;
    PrivateDesktop &operator=(const PrivateDesktop &) = delete;
    ~PrivateDesktop() { stop(); }

    // Why a test must skip on this machine (empty: it need not): a program
    // the desktop is made of is not installed, or the build lacks velmora
    // (and Brisvane, where asked for).
    QString skipReason() const
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return QStringLiteral("Xvfb is not installed");
        if (m_needs.windowManager && QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            return QStringLiteral("openbox is not installed");
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return QStringLiteral("dbus-daemon is not installed");
        if (!velmoraIsBuilt(TestHome::buildDir(), m_needs.brisvane))
            return m_needs.brisvane ? QStringLiteral("velmora and brisvane are not built")
                                    : QStringLiteral("velmora is not built");
        return {};
    }

    // A prefix Velmora starts from without first asking to be moved; false
    // when no place here is one (whyNoSupportedPrefix() says why).
    bool makeSupportedPrefix()
    {
        m_supported = std::make_unique<SupportedPrefix>(TestHome::buildDir());
        if (!m_supported->isValid())
            return false;
        m_prefix = m_supported->prefix();
        return true;
    }
    bool hasSupportedPrefix() const { return m_supported && m_supported->isValid(); }
    QString whyNoSupportedPrefix() const { return m_supported ? m_supported->whyNot() : QString(); }
    QString supportedPrefixSkipReason() const { return m_supported ? m_supported->skipReason() : QString(); }
    // A prefix in the test's home, where Velmora may first ask to be moved;
    // false when the build could not be copied there.
    bool makePlainPrefix()
    {
        const QString prefix = TestHome::path() + QStringLiteral("/prefix");
        if (!makePrivatePrefix(TestHome::buildDir(), prefix))
            return false;
        m_prefix = prefix;
        return true;
    }

    QString prefix() const { return m_prefix; }
    QString velmora() const { return m_prefix + QStringLiteral("/bin/velmora"); }
    QString brisvane() const { return m_prefix + QStringLiteral("/libexec/velmora/brisvane"); }

    // Starts the bus (which also offers the services of `busServiceFiles`),
    // then the display and its window manager; empty once all are up, else
    // what did not start.
    QString start(const QStringList &busServiceFiles = {})
    {
        const QString busError = m_bus.start({}, busServiceFiles);
        if (!busError.isEmpty())
            return busError;
        return startDisplay();
    }
    // The display and its window manager alone, for a test that starts the
    // bus itself.
    QString startDisplay()
    {
        const QString displayError = m_display.start(QStandardPaths::findExecutable(QStringLiteral("Xvfb")));
        if (!displayError.isEmpty())
            return displayError;
        if (m_needs.windowManager
            && !m_windowManager.start(QStandardPaths::findExecutable(QStringLiteral("openbox")), m_display.name(),
                                      m_needs.waitMs))
            return QStringLiteral("openbox does not manage the display");
        return {};
    }
    void stop()
    {
        m_windowManager.stop();
        m_display.stop();
        m_bus.stop();
        m_supported.reset();
    }

    // Offers `watcher`, a tray host, on the bus through the connection
    // `connectionName` (the test disconnects it when done), unless a tray
    // host is there already; empty once there is one, else why not.
    QString offerTray(FakeTrayWatcher &watcher, const QString &connectionName) const
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), connectionName);
        if (!bus.isConnected())
            return QStringLiteral("no connection to the test's bus");
        if (bus.interface()->isServiceRegistered(FakeTrayWatcher::service))
            return {};
        if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher, QDBusConnection::ExportAllContents))
            return QStringLiteral("the tray host's object cannot be registered");
        if (!bus.registerService(FakeTrayWatcher::service))
            return QStringLiteral("the tray host's name cannot be registered");
        return {};
    }

    PrivateSessionBus &bus() { return m_bus; }
    const PrivateSessionBus &bus() const { return m_bus; }
    PrivateDisplay &display() { return m_display; }
    const PrivateDisplay &display() const { return m_display; }

    // What the X client `program` prints on the display.
    QString run(const QString &program, const QStringList &arguments) const
    {
        return m_display.run(program, arguments, m_needs.waitMs);
    }
    // The visible window of process `pid` titled `title`, as the window
    // manager shows it (framed windows are no children of the root); empty
    // while there is none.
    QString visibleWindowOf(qint64 pid, const QString &title) const
    {
        return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                               QString::number(pid), QStringLiteral("--name"),
                                               QLatin1Char('^') + title + QLatin1Char('$')})
            .trimmed()
            .section(QLatin1Char('\n'), 0, 0);
    }
    // Activates `window` and types `keys` into it (xdotool's key names).
    void type(const QString &window, const QStringList &keys) const
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("300")} + keys);
    }

private:
    Needs m_needs;
    PrivateSessionBus m_bus;
    PrivateDisplay m_display;
    PrivateWindowManager m_windowManager;
    std::unique_ptr<SupportedPrefix> m_supported;
    QString m_prefix;
};

} // namespace velmora::test
