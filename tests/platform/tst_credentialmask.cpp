#include "CredentialMask.h"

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
    }
    void passwordsAreMasked()
    {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(CredentialMask::masked(text), masked);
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
