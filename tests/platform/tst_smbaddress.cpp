/*
 * Checks the text handling of SmbAddress: bringing an item's path into address form, validating an
 * address before it is mounted, finding the share's name in several notations, and comparing such
 * names. No server or mount is involved. Three of the four tests are tables, where a _data slot
 * supplies the rows and the slot of the same name runs once for each.
 */
#include <platform/SmbAddress.h>
#include <support/TestHome.h>

class TestSmbAddress : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void itemPathBecomesAnAddress_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("address");
        // Text that already has the scheme, in whatever case, comes back unchanged; lower-casing
        // is left to validated().
        QTest::newRow("already an address") << QStringLiteral("smb://host/share") << QStringLiteral("smb://host/share");
        QTest::newRow("scheme in capitals") << QStringLiteral("SMB://host/share") << QStringLiteral("SMB://host/share");
        QTest::newRow("mixed case") << QStringLiteral("Smb://host/share") << QStringLiteral("Smb://host/share");
        // Only "smb:" goes in front, as the two slashes are already there.
        QTest::newRow("mount table form") << QStringLiteral("//ann@host/share") << QStringLiteral("smb://ann@host/share");
        // The result has no "//" and therefore no host, and validated() refuses just this form
        // below ("no host").
        QTest::newRow("no slashes") << QStringLiteral("host/share") << QStringLiteral("smb:host/share");
        // A doubled prefix is undone: the inner address is returned with its capitals kept.
        QTest::newRow("prefix put in front twice") << QStringLiteral("smb:SMB://host/share")
                                                   << QStringLiteral("SMB://host/share");
    }
    void itemPathBecomesAnAddress()
    {
        QFETCH(QString, path);
        QFETCH(QString, address);
        QCOMPARE(SmbAddress::fromItemPath(path), address);
    }

    void onlySmbUrlsWithAHostAreMounted_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("validated"); // empty: refused
        QTest::newRow("plain") << QStringLiteral("smb://host/share") << QStringLiteral("smb://host/share");
        QTest::newRow("capital scheme") << QStringLiteral("SMB://Host/Share") << QStringLiteral("smb://host/Share");
        QTest::newRow("user and domain") << QStringLiteral("smb://WORK;ann@host/share")
                                         << QStringLiteral("smb://WORK;ann@host/share");
        QTest::newRow("blank encoded") << QStringLiteral("smb://host/My Share") << QStringLiteral("smb://host/My%20Share");
        // The quote is encoded as %22, while the semicolon may stand in a URL path and stays as it
        // is.
        QTest::newRow("quote and semicolon stay data")
            << QStringLiteral("smb://host/a\";b") << QStringLiteral("smb://host/a%22;b");
        QTest::newRow("command substitution stays data")
            << QStringLiteral("smb://host/$(touch x)") << QStringLiteral("smb://host/$(touch%20x)");
        // Without "//" a URL has no host part; "host/share" is all path here.
        QTest::newRow("no host") << QStringLiteral("smb:host/share") << QString();
        QTest::newRow("other scheme") << QStringLiteral("file:///etc/passwd") << QString();
        // The scheme at the very start decides, so an smb address further inside does not count.
        QTest::newRow("smb inside another scheme") << QStringLiteral("http://smb://host/share") << QString();
        // Handed to a program as an argument, this would be read as an option instead of an
        // address.
        QTest::newRow("an option") << QStringLiteral("-u") << QString();
        // A line break is refused outright, not encoded as the blank above is.
        QTest::newRow("line break") << QStringLiteral("smb://host/share\n-u") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void onlySmbUrlsWithAHostAreMounted()
    {
        QFETCH(QString, address);
        QFETCH(QString, validated);
        const std::optional<QString> result = SmbAddress::validated(address);
        // A refusal has no value and becomes the empty string that marks it in the table.
        QCOMPARE(result.value_or(QString()), validated);
    }

    void shareNameIsTheOneNameOfAVolume_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("share");
        QTest::newRow("address") << QStringLiteral("smb://server/Share") << QStringLiteral("Share");
        QTest::newRow("capital scheme") << QStringLiteral("SMB://server/Share") << QStringLiteral("Share");
        // In an address the first part of the path is the share; what follows is a folder in it.
        QTest::newRow("folder inside the share") << QStringLiteral("smb://server/Share/Sub/Dir")
                                                 << QStringLiteral("Share");
        QTest::newRow("trailing slash") << QStringLiteral("smb://server/Share/") << QStringLiteral("Share");
        // The name comes back decoded, the reverse of what validated() does to a blank.
        QTest::newRow("encoded blank") << QStringLiteral("smb://server/My%20Share") << QStringLiteral("My Share");
        QTest::newRow("user in the address") << QStringLiteral("//GUEST:@server._smb._tcp.local/Share")
                                             << QStringLiteral("Share");
        // The server's name must not be taken for a share.
        QTest::newRow("server only") << QStringLiteral("smb://server") << QString();
        QTest::newRow("a bare name") << QStringLiteral("Backup") << QStringLiteral("Backup");
        QTest::newRow("name with a slash") << QStringLiteral("Share/") << QStringLiteral("Share");
        QTest::newRow("a single slash") << QStringLiteral("/") << QString();
        QTest::newRow("empty") << QString() << QString();
        // For a local path it is the last part that counts, unlike in an address.
        QTest::newRow("mount point") << QStringLiteral("/media/ann/Backup") << QStringLiteral("Backup");
        // A GVfs folder names its share after "share=", so the result is "media" and not the last
        // part, "Films".
        QTest::newRow("GVfs folder") << QStringLiteral("/run/user/1000/gvfs/smb-share:server=nas,share=media/Films")
                                     << QStringLiteral("media");
    }
    void shareNameIsTheOneNameOfAVolume()
    {
        QFETCH(QString, text);
        QFETCH(QString, share);
        QCOMPARE(SmbAddress::shareName(text), share);
    }

    void shareNamesIgnoreCase()
    {
        QVERIFY(SmbAddress::sameShare(QStringLiteral("Media"), QStringLiteral("media")));
        QVERIFY(!SmbAddress::sameShare(QStringLiteral("Media"), QStringLiteral("Media2")));
        // Two empty names are not the same share. shareName() gives an empty name when it finds
        // none, so two addresses without a share would otherwise match each other.
        QVERIFY(!SmbAddress::sameShare(QString(), QString()));
    }
};

VELMORA_TEST_GUILESS_MAIN(TestSmbAddress)
#include "tst_smbaddress.moc"
