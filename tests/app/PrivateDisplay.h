#pragma once

// An Xvfb display of the test's own, on the first free number from `first`
// on, for tests that run the real program in a real window.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTest>

namespace velmora::test {

class PrivateDisplay
{
public:
    PrivateDisplay() = default;
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;
    ~PrivateDisplay() { stop(); }

    // True once the server's socket exists (it may not accept clients yet).
    bool start(const QString &xvfb, int first)
    {
        int number = first;
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
               || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            ++number;
        m_name = QStringLiteral(":%1").arg(number);
        m_server.setProgram(xvfb);
        m_server.setArguments({m_name, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24"),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                               // No reset when the last client goes: the next one would find no server.
                               QStringLiteral("-noreset")});
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start();
        if (!m_server.waitForStarted())
            return false;
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        return QTest::qWaitFor([&socket] { return QFile::exists(socket); }, 10000);
    }

    void stop()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(3000))
            m_server.kill();
    }

    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

} // namespace velmora::test
