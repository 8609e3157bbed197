#include <support/TestHome.h>

#include <platform/DesktopEntryInfo.h>
#include <platform/MimeDetector.h>
#include <platform/XdgPaths.h>

#include <QDir>
#include <QFile>

using velmora::test::TestHome;


class TestDesktopEntryInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheKeys()
    {
        const QString path = TestHome::writeFile(QStringLiteral(".local/share/applications/org.example.Editor.desktop"),
                                   "[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Name=Editor\n"
                                   "Name[fr]=Éditeur\n"
                                   "Exec=\"/opt/My Editor/bin/editor\" --new-window %U\n"
                                   "TryExec=/opt/My Editor/bin/editor\n"
                                   "Icon=accessories-text-editor\n"
                                   "NoDisplay=true\n"
                                   "Comment=line\\nbreak\n");
        const auto entry = DesktopEntryInfo::read(path);
        QVERIFY(entry.has_value());
        QVERIFY(entry->isApplication());
        QCOMPARE(entry->desktopFileId, QStringLiteral("org.example.Editor"));
        QCOMPARE(entry->name, QStringLiteral("Editor"));
        QCOMPARE(entry->exec, QStringLiteral("\"/opt/My Editor/bin/editor\" --new-window %U"));
        QCOMPARE(entry->tryExec, QStringLiteral("/opt/My Editor/bin/editor"));
        QCOMPARE(entry->icon, QStringLiteral("accessories-text-editor"));
        QVERIFY(entry->noDisplay);
        QVERIFY(!entry->hidden);
    }

    void desktopFileIds_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("id");
        QTest::newRow("top level") << ".local/share/applications/org.gnome.Calculator.desktop" << "org.gnome.Calculator";
        QTest::newRow("subfolder") << ".local/share/applications/kde4/konsole.desktop" << "kde4-konsole";
        QTest::newRow("elsewhere") << "Desktop/sub/tool.desktop" << "tool";
    }

    void desktopFileIds()
    {
        QFETCH(QString, relative);
        QFETCH(QString, id);
        QCOMPARE(DesktopEntryInfo::desktopFileIdFor(TestHome::path() + QLatin1Char('/') + relative), id);
    }

    void rejectsWhatIsNoDesktopEntry()
    {
        QVERIFY(!DesktopEntryInfo::read(TestHome::path() + QStringLiteral("/missing.desktop")).has_value());
        QVERIFY(!DesktopEntryInfo::read(TestHome::writeFile(QStringLiteral("plain.desktop"), "just text\n")).has_value());
        QVERIFY(!DesktopEntryInfo::read(TestHome::writeFile(QStringLiteral("group.desktop"), "[Other]\nType=Application\n")).has_value());
    }

    void internetShortcuts()
    {
        QCOMPARE(DesktopEntryInfo::internetShortcutUrl(
                     TestHome::writeFile(QStringLiteral("a.url"), "[InternetShortcut]\r\nURL=https://example.com/\r\nIconIndex=0\r\n")),
                 std::optional<QString>(QStringLiteral("https://example.com/")));
        QVERIFY(!DesktopEntryInfo::internetShortcutUrl(TestHome::writeFile(QStringLiteral("b.url"), "[InternetShortcut]\n")).has_value());
    }

    void contentTypes_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("type");
        QTest::newRow("desktop entry") << "x.desktop" << QByteArray("[Desktop Entry]\nType=Application\n") << "application/x-desktop";
        QTest::newRow("shell script by content") << "runme" << QByteArray("#!/bin/sh\necho\n") << "application/x-shellscript";
        QTest::newRow("url") << "y.url" << QByteArray("[InternetShortcut]\nURL=https://a\n") << "application/x-mswinurl";
        QTest::newRow("webloc") << "z.webloc" << QByteArray("<?xml version=\"1.0\"?><plist/>") << MimeDetector::weblocType;
        QTest::newRow("applescript") << "s.scpt" << QByteArray("compiled") << MimeDetector::appleScriptType;
        QTest::newRow("plain text") << "n.txt" << QByteArray("notes\n") << "text/plain";
    }

    void contentTypes()
    {
        QFETCH(QString, relative);
        QFETCH(QByteArray, content);
        QFETCH(QString, type);
        const QString path = TestHome::writeFile(QStringLiteral("types/") + relative, content);
        QCOMPARE(MimeDetector::contentType(path), type);
        QVERIFY(!MimeDetector::description(type).isEmpty());
    }

    void foldersAndMissingFiles()
    {
        QCOMPARE(MimeDetector::contentType(TestHome::path()), QStringLiteral("inode/directory"));
        QCOMPARE(MimeDetector::contentType(TestHome::path() + QStringLiteral("/nothing-here")), QString());
    }
};

VELMORA_TEST_GUILESS_MAIN(TestDesktopEntryInfo)
#include "tst_desktopentryinfo.moc"
