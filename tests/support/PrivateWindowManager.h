#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QtTest/QTest>

namespace velmora::test {

// A window manager (Openbox, or xfwm4) on a test's own display, for tests of what one
// does to Velmora's windows: stacking, focus, iconified windows.
class PrivateWindowManager
{
public:
    PrivateWindowManager() = default;
    PrivateWindowManager(const PrivateWindowManager &) = delete;
    PrivateWindowManager &operator=(const PrivateWindowManager &) = delete;
    ~PrivateWindowManager() { stop(); }

    // Starts `program` (Openbox or xfwm4) on `display`; true once it
    // manages the screen (it announces itself on the root window), within
    // `timeoutMs`. xfwm4 leaves its announcement behind when it ends: after
    // it, a display of its own for the next window manager.
    bool start(const QString &program, const QString &display, int timeoutMs)
    {
        // No session manager; xfwm4 also without its compositor, which Xvfb
        // cannot serve.
        const QStringList arguments = program.endsWith(QLatin1String("xfwm4"))
            ? QStringList{QStringLiteral("--compositor=off"), QStringLiteral("--sm-client-disable")}
            : QStringList{QStringLiteral("--sm-disable")};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(program, arguments);
        if (!m_process.waitForStarted())
            return false;
        return QTest::qWaitFor(
            [&] {
                QProcess xprop;
                xprop.setProcessEnvironment(env);
                xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                if (!xprop.waitForFinished(timeoutMs))
                    xprop.kill();
                return QString::fromUtf8(xprop.readAllStandardOutput()).contains(QStringLiteral("window id"));
            },
            timeoutMs);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }

private:
    QProcess m_process;
};

} // namespace velmora::test
