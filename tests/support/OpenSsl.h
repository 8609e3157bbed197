#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::test {

// Runs the real openssl tool: enc -aes-128-cbc with the key the set files
// form from `passPhrase` (its first 16 UTF-8 bytes) and a zero IV, on the
// command line only; encrypts `input`, or with `decrypt` decrypts it. None
// when openssl is missing or fails.
inline std::optional<QByteArray> openSsl(const QString &passPhrase, const QByteArray &input, bool decrypt)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        return std::nullopt;
    QStringList args{QStringLiteral("enc"), QStringLiteral("-aes-128-cbc"), QStringLiteral("-K"),
                     QString::fromLatin1(passPhrase.toUtf8().left(16).toHex()), QStringLiteral("-iv"),
                     QStringLiteral("00000000000000000000000000000000")};
    if (decrypt)
        args << QStringLiteral("-d");
    QProcess process;
    process.start(openssl, args);
    if (!process.waitForStarted())
        return std::nullopt;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

} // namespace velmora::test
