/*
 * Table-driven check of Workspace::isWebLinkUrl: each row of webLinks_data pairs a link text with
 * the expected verdict, and webLinks runs once per row, parsing the text to a QUrl first.
 */
#include <support/TestHome.h>

#include <platform/Workspace.h>

// Which links a web-link item may open: outside text (set files, dropped
// internet-location files) must not reach a handler of any other scheme.
class TestWorkspaceLinks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds this table by name, so the slot must stay the test's name plus "_data".
    void webLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << QStringLiteral("https://example.org/path?q=1#f") << true;
        // QUrl lowercases the scheme while parsing, so this arrives as "http".
        QTest::newRow("http upper case") << QStringLiteral("HTTP://EXAMPLE.ORG") << true;
        QTest::newRow("ftp") << QStringLiteral("ftp://files.example.org/pub") << true;
        QTest::newRow("sftp") << QStringLiteral("sftp://me@host/home") << true;
        QTest::newRow("smb") << QStringLiteral("smb://server/share") << true;
        QTest::newRow("file") << QStringLiteral("file:///home/me/Notes.txt") << true;
        QTest::newRow("mailto") << QStringLiteral("mailto:me@example.org") << true;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("data") << QStringLiteral("data:text/plain,hi") << false;
        QTest::newRow("custom scheme") << QStringLiteral("x-tool://run?cmd=rm") << false;
        QTest::newRow("desktop application scheme") << QStringLiteral("application:///tool.desktop") << false;
        // Parses with scheme http, an empty host and path /local/path: an accepted scheme alone is
        // not enough.
        QTest::newRow("http without host") << QStringLiteral("http:/local/path") << false;
        // Here the host is "otherhost"; the accepted file row above has an empty one.
        QTest::newRow("remote file") << QStringLiteral("file://otherhost/share/x") << false;
        QTest::newRow("relative") << QStringLiteral("www.example.org") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void webLinks()
    {
        QFETCH(QString, text);
        QFETCH(bool, allowed);
        // StrictMode leaves malformed text an invalid URL, where the default TolerantMode would
        // try to repair it.
        QCOMPARE(Workspace::isWebLinkUrl(QUrl(text, QUrl::StrictMode)), allowed);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestWorkspaceLinks)
#include "tst_workspacelinks.moc"
