/*
 * Checks how SMB shares are identified, mounted and listed through GIO, without needing a share or
 * a server. An address becomes an SmbShareKey, the key finds a kept log-in in SmbAnswerCache, and
 * the GError of a mount attempt is turned into a VolumeResult. Listings are checked from three
 * inputs: a mount table file, a list of root URIs, and the monitor of the machine itself. Each
 * test builds its own objects, so the tests share no state and can run in any order.
 */
#include <platform/GioVolumeMounter.h>
#include <platform/fake/VirtualClock.h>
#include <support/TestHome.h>

#include <gio/gio.h>

#include <cerrno>

#include <QCoroTask>
#include <QFile>

using namespace std::chrono_literals;
using velmora::test::TestHome;

// QtTest runs the private slots as tests; a slot named like another with _data added fills the
// table of rows for it, and the test then runs once per row.
class TestGioVolumeMounter : public QObject
{
    Q_OBJECT
private:
    // Turns the volume monitor off, so a listing depends on the given mount table alone. Otherwise
    // a share mounted on the desktop of whoever runs the tests could join the lists that are
    // compared exactly.
    static GioVolumeMounter::Options fixtureOptions(const QString &mountInfo)
    {
        GioVolumeMounter::Options options;
        options.mountInfoPath = mountInfo;
        options.useVolumeMonitor = false;
        return options;
    }

private Q_SLOTS:
    // The answer an attempt gave before it ran out of time goes to the
    // retries of the same share for the same user only, and leaves memory
    // once its two minutes are over.
    void aKeptAnswerIsTheUsersAndExpires_data()
    {
        QTest::addColumn<QString>("keptFor");
        QTest::addColumn<QString>("askedFor");
        QTest::addColumn<bool>("given");
        QTest::newRow("the same user") << "smb://ann@nas/media" << "smb://ann@nas/media/music" << true;
        // Server and share are matched without regard to letter case, while the kept address and
        // the asked one may differ below the share: the row above finds "media" from
        // "media/music".
        QTest::newRow("the share in other case") << "smb://ann@nas/media" << "smb://ann@NAS/Media" << true;
        QTest::newRow("another user") << "smb://ann@nas/media" << "smb://bob@nas/media" << false;
        // A missing user is not a wildcard in either direction. An answer kept for ann is not
        // given when no user is named, and the next row asks the same the other way round.
        QTest::newRow("no user named") << "smb://ann@nas/media" << "smb://nas/media" << false;
        QTest::newRow("a user where none was named") << "smb://nas/media" << "smb://ann@nas/media" << false;
        QTest::newRow("another share") << "smb://ann@nas/media" << "smb://ann@nas/photos" << false;
        QTest::newRow("another port") << "smb://ann@nas/media" << "smb://ann@nas:1445/media" << false;
    }

    void aKeptAnswerIsTheUsersAndExpires()
    {
        QFETCH(QString, keptFor);
        QFETCH(QString, askedFor);
        QFETCH(bool, given);
        VirtualClock clock;
        // The cache works with a pointer to the clock, so the clock is declared first: locals are
        // destroyed in reverse order, and the clock outlives the cache.
        SmbAnswerCache cache(&clock);
        const SmbCredentials answer{QStringLiteral("ann"), QString(), QStringLiteral("secret")};
        // The key is taken out of the optional unchecked, so each row must hold a valid SMB
        // address that names a share.
        cache.keep(*SmbShareKey::fromAddress(keptFor), answer);
        QCOMPARE(cache.find(*SmbShareKey::fromAddress(askedFor)).has_value(), given);
        // Asked again under its own key, after a lookup that may have missed: a miss for another
        // user or share must leave the kept answer in place.
        QCOMPARE(cache.find(*SmbShareKey::fromAddress(keptFor)), std::optional<SmbCredentials>(answer));

        // Kept again, its time starts again.
        clock.advance(SmbAnswerCache::keptFor / 2);
        // Kept for the second time at one minute. The next step moves the clock to 1 ms short of
        // three minutes, where the answer must still be found; counted from the first keep it
        // would have ended at two minutes.
        cache.keep(*SmbShareKey::fromAddress(keptFor), answer);
        clock.advance(SmbAnswerCache::keptFor - 1ms);
        QVERIFY(cache.find(*SmbShareKey::fromAddress(keptFor)));
        // Exactly the full time has now passed since the second keep. The limit itself already
        // counts as expired.
        clock.advance(1ms);
        QVERIFY2(!cache.find(*SmbShareKey::fromAddress(keptFor)), "an answer is given past its two minutes");
        QCOMPARE(cache.size(), 0); // gone from memory, not only from the answers
        QCOMPARE(clock.pendingCount(), 0);

        // Turned down by the server: dropped at once.
        cache.keep(*SmbShareKey::fromAddress(keptFor), answer);
        cache.drop(*SmbShareKey::fromAddress(keptFor));
        QCOMPARE(cache.size(), 0);
        // The clock has not moved since the answer was kept, so nothing can have run out by
        // itself: dropping an answer must also cancel its pending expiry.
        QCOMPARE(clock.pendingCount(), 0);
    }

    void gioErrorsBecomeMountResults_data()
    {
        QTest::addColumn<int>("domain"); // 0: G_IO_ERROR, 1: another domain
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("refusedLogIn");
        QTest::addColumn<VolumeResult::Kind>("kind");
        using K = VolumeResult::Kind;
        // g_strerror gives its text in the language of the running locale. Building the messages
        // with the same call keeps the rows valid where that is not English.
        const QString enoent = QString::fromUtf8(g_strerror(ENOENT));
        const QString refused = QString::fromUtf8(g_strerror(ECONNREFUSED));
        const QString denied = QString::fromUtf8(g_strerror(EACCES));
        QTest::newRow("mounted already") << 0 << int(G_IO_ERROR_ALREADY_MOUNTED) << QString() << false << K::Done;
        QTest::newRow("not found") << 0 << int(G_IO_ERROR_NOT_FOUND) << QString() << false << K::NoSuchShare;
        // G_IO_ERROR_FAILED says nothing about the cause, so the kind has to be read from the
        // system error text at the end of the message. The same code with "odd" as its message
        // gives Failed.
        QTest::newRow("share missing, as GVfs says it")
            << 0 << int(G_IO_ERROR_FAILED) << QStringLiteral("Failed to mount Windows share: ") + enoent << false
            << K::NoSuchShare;
        QTest::newRow("connection refused, as GVfs says it")
            << 0 << int(G_IO_ERROR_FAILED) << QStringLiteral("Failed to mount Windows share: ") + refused << false
            << K::ServerUnreachable;
        QTest::newRow("host unreachable") << 0 << int(G_IO_ERROR_HOST_UNREACHABLE) << QString() << false
                                          << K::ServerUnreachable;
        QTest::newRow("permission denied") << 0 << int(G_IO_ERROR_PERMISSION_DENIED) << QString() << false
                                           << K::AccessDenied;
        QTest::newRow("access denied in the text")
            << 0 << int(G_IO_ERROR_FAILED) << QStringLiteral("Failed to mount Windows share: ") + denied << false
            << K::AccessDenied;
        QTest::newRow("every answer turned down") << 0 << int(G_IO_ERROR_FAILED_HANDLED)
                                                  << QStringLiteral("Password dialog cancelled") << true
                                                  << K::AccessDenied;
        QTest::newRow("given up") << 0 << int(G_IO_ERROR_CANCELLED) << QString() << false << K::TimedOut;
        QTest::newRow("anything else") << 0 << int(G_IO_ERROR_FAILED) << QStringLiteral("odd") << false << K::Failed;
        // Same code and text as the row before. Only the refused log-in differs, and it turns
        // Failed into AccessDenied.
        QTest::newRow("anything else after a refusal")
            << 0 << int(G_IO_ERROR_FAILED) << QStringLiteral("odd") << true << K::AccessDenied;
        // Error codes have a meaning only within their domain. This number is "not found" in
        // G_IO_ERROR, but from another domain it must not be taken for a missing share.
        QTest::newRow("another domain") << 1 << int(G_IO_ERROR_NOT_FOUND) << QStringLiteral("x") << false << K::Failed;
    }
    void gioErrorsBecomeMountResults()
    {
        QFETCH(int, domain);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(bool, refusedLogIn);
        QFETCH(VolumeResult::Kind, kind);
        GError *error = g_error_new_literal(domain == 0 ? G_IO_ERROR : G_KEY_FILE_ERROR, code,
                                            message.toUtf8().constData());
        const VolumeResult result = GioVolumeMounter::resultFromError(error, refusedLogIn);
        // The error stays the caller's to free. It is freed before the result is looked at, so the
        // message compared below must be a copy held by the result.
        g_error_free(error);
        QCOMPARE(result.kind, kind);
        if (kind != VolumeResult::Kind::Done)
            QCOMPARE(result.message, message);
        // No error means success, even if a log-in was refused on the way: the rows with
        // refusedLogIn set pass through here too.
        QCOMPARE(GioVolumeMounter::resultFromError(nullptr, refusedLogIn), VolumeResult::done());
    }

    void aShareKeyComesFromTheAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("share");
        QTest::addColumn<QString>("user");
        // The server is put in lower case, the share keeps the case it was written in, and the
        // folder below it ("Films") is left out. A port of -1 stands for none given.
        QTest::newRow("plain") << QStringLiteral("smb://NAS/Media/Films") << true << QStringLiteral("nas") << -1
                               << QStringLiteral("Media") << QString();
        // The share is percent-decoded, "My%20Docs" to "My Docs", and the user is cut off before
        // the password.
        QTest::newRow("user, password and port")
            << QStringLiteral("smb://ann:pw@nas:1445/My%20Docs") << true << QStringLiteral("nas") << 1445
            << QStringLiteral("My Docs") << QStringLiteral("ann");
        // What stands before the semicolon is the domain, which must not end up in the user:
        // "OFFICE;ann" gives "ann".
        QTest::newRow("domain and user") << QStringLiteral("smb://OFFICE;ann@nas/x") << true << QStringLiteral("nas")
                                         << -1 << QStringLiteral("x") << QStringLiteral("ann");
        QTest::newRow("no share") << QStringLiteral("smb://nas/") << false << QString() << -1 << QString() << QString();
        QTest::newRow("not smb") << QStringLiteral("https://nas/x") << false << QString() << -1 << QString()
                                 << QString();
    }
    void aShareKeyComesFromTheAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        const std::optional<SmbShareKey> key = SmbShareKey::fromAddress(address);
        QCOMPARE(key.has_value(), valid);
        // An invalid address has no key to look into, so the test ends before the dereferences
        // below.
        if (!valid)
            return;
        QFETCH(QString, server);
        QFETCH(int, port);
        QFETCH(QString, share);
        QFETCH(QString, user);
        QCOMPARE(key->server, server);
        QCOMPARE(key->port, port);
        QCOMPARE(key->share, share);
        QCOMPARE(key->user, user);
    }

    void smbSharesFromTheKernelMountTable()
    {
        GioVolumeMounter mounter(fixtureOptions(TestHome::fixture(QStringLiteral("mounts/mountinfo-smb.txt"))));
        const VolumeListing listing = mounter.mountedVolumes();
        QCOMPARE(listing.error, QString());
        // The order counts in this comparison. A mount table writes a space as \040, so "My
        // Photos" comes out right only if both name and path are decoded.
        const QList<MountedVolume> expected{
            {QStringLiteral("Media"), QStringLiteral("/mnt/media")},
            {QStringLiteral("My Photos"), QStringLiteral("/mnt/My Photos")},
            {QStringLiteral("Projects"), QStringLiteral("/mnt/projects")},
        };
        QCOMPARE(listing.volumes, expected);
    }

    void anUnreadableMountTableIsReported()
    {
        // A table that cannot be opened must not look like a machine without shares: the list is
        // empty, but the error names the file.
        GioVolumeMounter mounter(fixtureOptions(TestHome::path() + QStringLiteral("/no-mountinfo")));
        const VolumeListing listing = mounter.mountedVolumes();
        QVERIFY(listing.volumes.isEmpty());
        QVERIFY(listing.error.contains(QStringLiteral("no-mountinfo")));
    }

    void smbSharesAmongGioMounts()
    {
        const QStringList roots{
            QStringLiteral("smb://nas/media/"),   QStringLiteral("file:///media/ann/USB"),
            QStringLiteral("sftp://ann@host/"),   QStringLiteral("smb://nas/"),
            QStringLiteral("smb://nas/my%20docs/"),
        };
        const QList<MountedVolume> expected{
            {QStringLiteral("media"), QStringLiteral("smb://nas/media/")},
            {QStringLiteral("my docs"), QStringLiteral("smb://nas/my%20docs/")},
        };
        QCOMPARE(GioVolumeMounter::volumesFromRootUris(roots), expected);
    }

    void theRealVolumeMonitorCanBeAsked()
    {
        // No SMB share exists here; the call must simply work.
        const QStringList roots = GioVolumeMounter::volumeMonitorRootUris();
        for (const QString &root : roots)
            QVERIFY(!root.isEmpty());
        // Default options here, in contrast to the fixtures. What is mounted depends on the
        // machine, so only the absence of an error is checked.
        GioVolumeMounter mounter;
        const VolumeListing listing = mounter.mountedVolumes();
        QCOMPARE(listing.error, QString());
    }
};

VELMORA_TEST_GUILESS_MAIN(TestGioVolumeMounter)
#include "tst_giovolumemounter.moc"
