#include <platform/CredentialMask.h>

#include <QElapsedTimer>
#include <QTest>

class TestCredentialMask : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void passwordsAreMasked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        QTest::newRow("smb address") << "smb://anna:secret@nas/share" << "smb://anna:***@nas/share";
        QTest::newRow("in a sentence") << "Invalid URL: https://u:p@example.org/x and more"
                                       << "Invalid URL: https://u:***@example.org/x and more";
        QTest::newRow("password with @ and /") << "smb://anna:p@ss/w@nas/share" << "smb://anna:***@nas/share";
        QTest::newRow("domain and user") << "smb://WORK;anna:pw@nas/s" << "smb://WORK;anna:***@nas/s";
        QTest::newRow("empty user") << "ftp://:pw@host" << "ftp://:***@host";
        QTest::newRow("mount-table form") << "//anna:pw@nas/share" << "//anna:***@nas/share";
        QTest::newRow("two addresses") << "smb://a:1@h/s smb://b:2@k/t" << "smb://a:***@h/s smb://b:***@k/t";
        QTest::newRow("user without password") << "smb://anna@nas/share" << "smb://anna@nas/share";
        QTest::newRow("no address") << "mail me: anna@example.org" << "mail me: anna@example.org";
        QTest::newRow("port, no user") << "http://host:8080/path" << "http://host:8080/path";
        // Passwords with blanks run to the last '@' of the address's line.
        QTest::newRow("password with blanks") << "smb://anna:my secret pass@nas/share failed"
                                              << "smb://anna:***@nas/share failed";
        QTest::newRow("blanks and @") << "smb://anna:p@ss w@rd@nas/share" << "smb://anna:***@nas/share";
        QTest::newRow("blanks, mount-table form") << "mount //anna:two words@nas/share" << "mount //anna:***@nas/share";
        QTest::newRow("blanks, then a second address") << "smb://a:x y@h/s then smb://b:2@k/t"
                                                       << "smb://a:***@h/s then smb://b:***@k/t";
        QTest::newRow("blanks end at the line") << "smb://anna:one two\nmail bob@example.org"
                                                << "smb://anna:one two\nmail bob@example.org";
        QTest::newRow("password with //") << "smb://anna:pa//ss@nas/share" << "smb://anna:***@nas/share";
        QTest::newRow("host and port, then a mail address") << "http://host:8080/path failed; ask admin@example.org"
                                                            << "http://host:***@example.org";
        QTest::newRow("colon then a blank") << "smb://nas: refused by anna@example.org"
                                            << "smb://nas: refused by anna@example.org";
        // Addresses without "//".
        QTest::newRow("smb: without //") << "smb:anna:secret@nas/share" << "smb:anna:***@nas/share";
        QTest::newRow("no scheme") << "anna:secret@nas/share" << "anna:***@nas/share";
        QTest::newRow("no scheme, in a sentence") << "Mounting anna:secret@nas failed" << "Mounting anna:***@nas failed";
        QTest::newRow("quoted") << "path \"smb:anna:s3@nas/x\"" << "path \"smb:anna:***@nas/x\"";
        QTest::newRow("key=value") << "URL=anna:secret@nas" << "URL=anna:***@nas";
        QTest::newRow("domain, no //") << "WORK;anna:pw@nas/s" << "WORK;anna:***@nas/s";
        QTest::newRow("backslashes") << "\\\\anna:pw@nas\\share" << "\\\\anna:***@nas\\share";
        QTest::newRow("scheme in capitals") << "SMB:anna:pw@nas" << "SMB:anna:***@nas";
        QTest::newRow("smb: user without password") << "smb:anna@nas/share" << "smb:anna@nas/share";
        QTest::newRow("mailto") << "mailto:anna@example.org" << "mailto:anna@example.org";
        QTest::newRow("sip") << "call sip:anna@example.org" << "call sip:anna@example.org";
        QTest::newRow("time of day") << "at 12:00 ask anna@example.org" << "at 12:00 ask anna@example.org";
    }
    void passwordsAreMasked()
    {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(CredentialMask::masked(text), masked);
    }

    // Text that is kept (an item's name) loses the same passwords, each with
    // its colon; the user name stays.
    void passwordsAreTakenOut_data() { passwordsAreMasked_data(); }
    void passwordsAreTakenOut()
    {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(CredentialMask::withoutPasswords(text), QString(masked).replace(QStringLiteral(":***"), QString()));
    }

    // Log lines may be huge and hostile: the mask stays linear in their size.
    void hostileTextIsMaskedInLinearTime_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("authorities in one word") << QStringLiteral("//a:");
        QTest::newRow("authorities, blanks") << QStringLiteral("//a:b ");
        QTest::newRow("bare addresses") << QStringLiteral("=a:");
        QTest::newRow("slashes") << QStringLiteral("/");
        QTest::newRow("schemes") << QStringLiteral("smb:");
    }
    void hostileTextIsMaskedInLinearTime()
    {
        QFETCH(QString, unit);
        const QString units = unit.repeated(4 * 1024 * 1024 / unit.size());
        QElapsedTimer clock;
        clock.start();
        // An '@' at the end (everything before it may be a password), and
        // one at the start only (nothing is).
        QVERIFY(CredentialMask::masked(units + QStringLiteral("x@y")).endsWith(QLatin1String("@y")));
        QCOMPARE(CredentialMask::masked(QStringLiteral("x@y ") + units).size(), units.size() + 4);
        // A quadratic scan of 4 MiB takes hours; a linear one well under a
        // second, and a few seconds in a sanitizer build on a busy machine.
        QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
    }

    void urlsLoseTheirPassword()
    {
        QCOMPARE(CredentialMask::masked(QUrl(QStringLiteral("smb://anna:secret@nas/share"))),
                 QStringLiteral("smb://anna:***@nas/share"));
        QCOMPARE(CredentialMask::masked(QUrl(QStringLiteral("https://example.org/a"))),
                 QStringLiteral("https://example.org/a"));
    }
};

QTEST_GUILESS_MAIN(TestCredentialMask)
#include "tst_credentialmask.moc"
