#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QtTest/QTest>

namespace velmora::test {

// A window manager (Openbox) on a test's own display, for tests of what one
// does to Velmora's windows: stacking, focus, iconified windows.
class PrivateWindowManager
{
public:
    PrivateWindowManager() = default;
    PrivateWindowManager(const PrivateWindowManager &) = delete;
    PrivateWindowManager &operator=(const PrivateWindowManager &) = delete;
    ~PrivateWindowManager() { stop(); }

    // Starts `program` on `display`; true once it manages the screen (it
    // announces itself on the root window), within `timeoutMs`. Openbox's
    // arguments unless others are given.
    bool start(const QString &program, const QString &display, int timeoutMs,
               const QStringList &arguments = {QStringLiteral("--sm-disable")})
    {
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
