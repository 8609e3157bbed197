/*
 * Checks how mountinfo text becomes a list of mounts, and how a path is then matched to the mount
 * that serves it. Fixed tables go through MountTable::parse, and the entries are handed to
 * networkAddressForPath or entryFor, so those results don't depend on the machine; the last case
 * reads the live table instead. The order of lines in a table matters as much as the paths,
 * because a later mount can hide an earlier one.
 */
#include <support/TestHome.h>

#include <platform/MountTable.h>

#include <QDir>

class TestMountTable : public QObject
{
    Q_OBJECT

private:
    // Six lines, of which five must parse: the malformed one is dropped without ending the parse,
    // so the gvfs line after it still counts. Type, source and options follow the " - " separator.
    // The optional fields before it, such as shared:1, may be absent, so the type has no fixed
    // position in the line.
    static QByteArray sampleTable()
    {
        return QByteArrayLiteral(
            "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
            "30 22 0:26 / /mnt/My\\040Share rw,relatime shared:9 - cifs //nas.local/My\\040Share rw,vers=3.1.1\n"
            "31 22 0:27 / /mnt/media rw,relatime - smb3 //bob@10.0.0.5/media/ rw\n"
            "32 22 0:28 / /mnt/media/deep rw,relatime - ext4 /dev/sdb1 rw\n"
            "malformed line without separator\n"
            "40 22 0:50 / /run/user/1000/gvfs rw,nosuid,nodev,relatime shared:50 - fuse.gvfsd-fuse gvfsd-fuse rw,user_id=1000\n");
    }

private Q_SLOTS:
    void parsesFieldsAndDecodesEscapes()
    {
        const QList<MountEntry> entries = MountTable::parse(sampleTable());
        QCOMPARE(entries.size(), 5);
        QCOMPARE(entries.at(0).mountPoint, QStringLiteral("/"));
        QCOMPARE(entries.at(0).fsType, QStringLiteral("ext4"));
        QCOMPARE(entries.at(0).source, QStringLiteral("/dev/sda1"));
        // A space is written as \040 (octal) in the table and has to be decoded in both the mount
        // point and the source.
        QCOMPARE(entries.at(1).mountPoint, QStringLiteral("/mnt/My Share"));
        QCOMPARE(entries.at(1).source, QStringLiteral("//nas.local/My Share"));
        QVERIFY(entries.at(1).isSmb());
        QVERIFY(entries.at(2).isSmb());
        QVERIFY(!entries.at(0).isSmb());
    }

    // The address names the share and not the file, so whatever lies below the mount point is
    // dropped. An empty address means that the path is not on a network share.
    void networkAddressOfPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("address");
        QTest::newRow("cifs mount point") << "/mnt/My Share" << "smb://nas.local/My%20Share";
        QTest::newRow("inside cifs mount") << "/mnt/My Share/docs/a.txt" << "smb://nas.local/My%20Share";
        QTest::newRow("user dropped, trailing slash") << "/mnt/media/x" << "smb://10.0.0.5/media";
        QTest::newRow("local mount inside smb mount") << "/mnt/media/deep/x" << "";
        // The text starts with /mnt/media, but the path is not inside that folder. A match has to
        // end at a slash or at the end of the path; this one falls through to the ext4 mount on /.
        QTest::newRow("sibling with common prefix") << "/mnt/mediafiles" << "";
        QTest::newRow("local disk") << "/home/ann" << "";
        // The mount's own source is just gvfsd-fuse, so server and share have to come from the
        // first folder name below the mount point. The user and the Album folder are left out.
        QTest::newRow("gvfs share") << "/run/user/1000/gvfs/smb-share:server=nas,share=music,user=ann/Album"
                                    << "smb://nas/music";
        // The folder name is already percent-encoded: %20 must come out as %20, not encoded again
        // as %2520.
        QTest::newRow("gvfs escaped share") << "/run/user/1000/gvfs/smb-share:server=nas,share=my%20music"
                                            << "smb://nas/my%20music";
        QTest::newRow("gvfs other backend") << "/run/user/1000/gvfs/sftp:host=nas" << "";
    }

    void networkAddressOfPaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, address);
        QCOMPARE(MountTable::networkAddressForPath(path, MountTable::parse(sampleTable())), address);
    }

    // The mount a look-up really enters: a later mount on the same folder,
    // or on a folder above, hides what was mounted there before; a later one
    // inside is on top of the earlier.
    void entryForPicksTheMountReached_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fsType");
        const QByteArray root = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
        const QByteArray local = "30 22 8:17 / /mnt/data/local rw - ext4 /dev/sdb1 rw\n";
        // Mounted on the parent folder after the local disk, so /mnt/data/local is now looked up
        // inside the share and mount 30 can't be reached, although its mount point is the longer
        // match.
        const QByteArray shareOver = "31 22 0:40 / /mnt/data rw - cifs //nas/data rw\n";
        const QByteArray shareSame = "31 30 0:40 / /mnt/data/local rw - cifs //nas/data rw\n";
        // Goes before the local line in its row. That line still names 22 as its parent, so the
        // expected ext4 follows from the order of the lines.
        const QByteArray shareBelow = "29 22 0:40 / /mnt/data rw - cifs //nas/data rw\n";
        QTest::newRow("a share over a folder holding a local mount") << root + local + shareOver
                                                                     << "/mnt/data/local/a.sh" << "cifs";
        QTest::newRow("the hidden mount point itself") << root + local + shareOver << "/mnt/data/local" << "cifs";
        QTest::newRow("a share on the same folder") << root + local + shareSame << "/mnt/data/local/a.sh" << "cifs";
        QTest::newRow("a local mount inside a share") << root + shareBelow + local << "/mnt/data/local/a.sh" << "ext4";
        QTest::newRow("beside the mounts") << root + local + shareOver << "/home/ann" << "ext4";
        // This table has no line for /, so entryFor returns an empty optional, which the test
        // compares as an empty string.
        QTest::newRow("no mount holds it") << local << "/home/ann" << "";
    }

    void entryForPicksTheMountReached()
    {
        QFETCH(QByteArray, table);
        QFETCH(QString, path);
        QFETCH(QString, fsType);
        const auto entry = MountTable::entryFor(path, MountTable::parse(table));
        QCOMPARE(entry ? entry->fsType : QString(), fsType);
        // An address must be present exactly when the mount reached is cifs, so both look-ups have
        // to agree on hidden mounts.
        if (!fsType.isEmpty())
            QCOMPARE(MountTable::networkAddressForPath(path, MountTable::parse(table)).isEmpty(), fsType != "cifs");
    }

    void readsTheRealTable()
    {
        const QList<MountEntry> entries = MountTable::read();
        QVERIFY(!entries.isEmpty());
        const auto root = MountTable::entryFor(QDir::rootPath(), entries);
        QVERIFY(root.has_value());
        QCOMPARE(root->mountPoint, QStringLiteral("/"));
        QVERIFY(MountTable::read(QStringLiteral("/nonexistent/mountinfo")).isEmpty());
    }
};

VELMORA_TEST_GUILESS_MAIN(TestMountTable)
#include "tst_mounttable.moc"
