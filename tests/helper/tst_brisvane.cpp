#include <helper/BrisvaneLocation.h>
#include <helper/JournalEntry.h>
#include <support/TestHome.h>

#include <QDir>
#include <QFile>
#include <QProcess>

using velmora::test::TestHome;

namespace {

// Lays out <prefix>/libexec/velmora/brisvane (the real one) and, when asked,
// a stand-in <prefix>/bin/velmora that records its arguments and environment.
QString makePrefix(const QString &name, bool withVelmora)
{
    const QString prefix = TestHome::path() + QLatin1Char('/') + name;
    QDir().mkpath(prefix + QStringLiteral("/libexec/velmora"));
    QDir().mkpath(prefix + QStringLiteral("/bin"));
    const QString brisvane = prefix + QStringLiteral("/libexec/velmora/brisvane");
    QFile::remove(brisvane);
    if (!QFile::copy(TestHome::buildDir() + QStringLiteral("/libexec/velmora/brisvane"), brisvane))
        qFatal("cannot copy brisvane");
    if (withVelmora) {
        QFile script(prefix + QStringLiteral("/bin/velmora"));
        if (!script.open(QIODevice::WriteOnly))
            qFatal("cannot write the stand-in");
        script.write("#!/bin/sh\n"
                     "out=\"$(dirname \"$0\")/../launched\"\n"
                     "printf '%s\\n' \"$@\" > \"$out.tmp\"\n"
                     "printf 'velmora=%s\\n' \"$velmora\" >> \"$out.tmp\"\n"
                     "mv \"$out.tmp\" \"$out\"\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return prefix;
}

} // namespace

class TestBrisvane : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Brisvane writes its journal entries itself: each field in the binary
    // form, whatever bytes its value holds.
    void journalFieldsAreBinarySafe_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("plain") << QByteArray("Brisvane started, pid=42");
        QTest::newRow("newline") << QByteArray("first line\nMESSAGE=forged");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("long") << QByteArray(300, 'x');
    }
    void journalFieldsAreBinarySafe()
    {
        QFETCH(QByteArray, value);
        const std::string datagram = journalDatagram({{"MESSAGE", value.toStdString()}, {"PRIORITY", "3"}});
        QByteArray expected("MESSAGE\n");
        for (int i = 0; i < 8; ++i)
            expected.append(char((quint64(value.size()) >> (8 * i)) & 0xff));
        expected += value + "\nPRIORITY\n" + QByteArray("\x01\0\0\0\0\0\0\0", 8) + "3\n";
        QCOMPARE(QByteArray::fromStdString(datagram), expected);
    }

    void findsVelmoraFromItsOwnFolder_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("expected");
        QTest::newRow("install") << "/usr/libexec/velmora" << "/usr/bin/velmora";
        QTest::newRow("home prefix") << "/home/u/.local/libexec/velmora" << "/home/u/.local/bin/velmora";
        QTest::newRow("top level") << "/libexec/velmora" << "/bin/velmora";
        QTest::newRow("unknown") << "" << "";
    }
    void findsVelmoraFromItsOwnFolder()
    {
        QFETCH(QString, directory);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(velmoraPathFrom(directory.toStdString())), expected);
    }

    void startsVelmoraInLoginMode()
    {
        const QString prefix = makePrefix(QStringLiteral("ok"), true);
        QProcess brisvane;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("velmora"), QStringLiteral("false"));
        brisvane.setProcessEnvironment(environment);
        brisvane.start(prefix + QStringLiteral("/libexec/velmora/brisvane"), {});
        QVERIFY(brisvane.waitForFinished(10000));
        QCOMPARE(brisvane.exitStatus(), QProcess::NormalExit);
        QCOMPARE(brisvane.exitCode(), 0);

        QFile launched(prefix + QStringLiteral("/launched"));
        QTRY_VERIFY_WITH_TIMEOUT(launched.exists(), 10000);
        QVERIFY(launched.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(launched.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines, (QStringList{QStringLiteral("-ApplePersistenceIgnoreState"), QStringLiteral("YES"),
                                     QStringLiteral("velmora=true")}));
    }

    void exitsWithZeroWhenVelmoraIsMissing()
    {
        const QString prefix = makePrefix(QStringLiteral("missing"), false);
        QProcess brisvane;
        brisvane.start(prefix + QStringLiteral("/libexec/velmora/brisvane"), {});
        QVERIFY(brisvane.waitForFinished(10000));
        QCOMPARE(brisvane.exitStatus(), QProcess::NormalExit);
        QCOMPARE(brisvane.exitCode(), 0);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestBrisvane)
#include "tst_brisvane.moc"
