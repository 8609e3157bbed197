/*
 * Builds a small fake file system root in a temporary folder, points SystemInfo at it and compares
 * the MachineInfo it yields with values worked out by hand. One test supplies the usual proc and
 * sys files, and another leaves some out so that other sources must serve. The last one reads the
 * real machine and can therefore check only plausibility.
 */
#include <support/TestHome.h>

#include <core/system/SystemInfo.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

void put(const QString &root, const QString &relative, const QByteArray &content)
{
    const QString path = root + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class TestSystemInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsProcAndSys()
    {
        QTemporaryDir root;
        // Three processor entries give a cpuCount of 3, while the model name they repeat must come
        // out once.
        put(root.path(), QStringLiteral("proc/cpuinfo"),
            "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz\n\n"
            "processor\t: 1\nmodel name\t: Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz\n\n"
            "processor\t: 2\nmodel name\t: Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz\n");
        // 16777216 kB / 1024 / 1024 is exactly 16, so an exact comparison works below.
        put(root.path(), QStringLiteral("proc/meminfo"), "MemTotal:       16777216 kB\nMemFree:         1000 kB\n");
        put(root.path(), QStringLiteral("proc/stat"), "cpu  1 2 3\nctxt 99\nbtime 1700000000\nprocesses 5\n");
        put(root.path(), QStringLiteral("sys/class/dmi/id/product_name"), "ThinkPad X1 Carbon\n");

        const MachineInfo info = SystemInfo(root.path()).info;
        QCOMPARE(info.cpuCount, 3);
        QCOMPARE(info.memoryGB, 16.0);
        QCOMPARE(info.cpu, QStringLiteral("Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz"));
        QCOMPARE(info.modelIdentifier, QStringLiteral("ThinkPad X1 Carbon"));
        QCOMPARE(info.bootTime, QDateTime::fromSecsSinceEpoch(1700000000));
        QVERIFY(info.osVersion.contains(QSysInfo::kernelVersion()));
    }

    void unreadableValuesStayEmpty()
    {
        QTemporaryDir root;
        put(root.path(), QStringLiteral("proc/meminfo"), "MemTotal:        7812500 kB\n");
        put(root.path(), QStringLiteral("proc/uptime"), "3600.50 100.00\n");
        // The explicit length 23 keeps the trailing zero byte: 22 characters of text plus the
        // terminator, which must not reach modelIdentifier.
        put(root.path(), QStringLiteral("proc/device-tree/model"), QByteArray("Raspberry Pi 4 Model B\0", 23));

        const QDateTime before = QDateTime::currentDateTime();
        const MachineInfo info = SystemInfo(root.path()).info;
        // 7812500 / 1048576 = 7.4505806, which has no short decimal form, hence the tolerance.
        QVERIFY(qAbs(info.memoryGB - 7.45058) < 1e-5);
        QVERIFY(info.cpu.isEmpty());
        QCOMPARE(info.modelIdentifier, QStringLiteral("Raspberry Pi 4 Model B"));
        QVERIFY(info.cpuCount >= 1);
        // There is no proc/stat here, so the boot time has to come from the uptime: now minus 3600
        // seconds, with two seconds of slack for rounding and the running time.
        QVERIFY(qAbs(info.bootTime.secsTo(before.addSecs(-3600))) <= 2);
    }

    void kernelStringStopsAtZeroAndReplacesBadBytes()
    {
        QTemporaryDir root;
        // The literal is split because "\xffc" would be read as one hex escape. The 9 bytes are A,
        // b, 0xff, c, zero and "tail".
        put(root.path(), QStringLiteral("value"), QByteArray("Ab\xff" "c\0tail", 9));
        QCOMPARE(SystemInfo::kernelString(root.path() + QStringLiteral("/value")), QStringLiteral("Ab\uFFFDc"));
        QCOMPARE(SystemInfo::kernelString(root.path() + QStringLiteral("/missing")), QString());
    }

    void readsTheRealMachine()
    {
        const MachineInfo info = SystemInfo().info;
        QVERIFY(info.cpuCount >= 1);
        QVERIFY(info.memoryGB > 0);
        QVERIFY(info.bootTime.isValid());
        QVERIFY(info.bootTime < QDateTime::currentDateTime());
    }
};

VELMORA_TEST_GUILESS_MAIN(TestSystemInfo)
#include "tst_systeminfo.moc"
