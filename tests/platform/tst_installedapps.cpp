// The installed applications the + button offers: what the desktop's menus
// show (GIO's view of the desktop entries in the data folders), by name and
// icon, searchable, in the order people read names.
#include <support/TestHome.h>

#include <platform/InstalledApps.h>

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

QString applications()
{
    return velmora::test::TestHome::path() + QStringLiteral("/.local/share/applications");
}

// Writes the group header and the type before the body, so a body starts directly with its keys.
// QVERIFY returns from the function it stands in: a failed open ends this helper and marks the
// test failed, but the caller goes on.
void writeEntry(const QString &file, const QByteArray &body)
{
    QDir().mkpath(applications());
    QFile entry(applications() + QLatin1Char('/') + file);
    QVERIFY(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
    entry.write("[Desktop Entry]\nType=Application\n" + body);
}

// The pointer leads into the caller's list, so that list has to be a local that outlives it, not a
// temporary. An unknown id gives null.
const InstalledApp *find(const QList<InstalledApp> &apps, const QString &id)
{
    const auto it = std::find_if(apps.cbegin(), apps.cend(), [&id](const InstalledApp &a) { return a.id == id; });
    return it == apps.cend() ? nullptr : &*it;
}

} // namespace

class TestInstalledApps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this once before the other slots, which then only read the entries. Four of the
    // eight are visible: an entry added here that the menus would show must also be added to the
    // list in sortedByName.
    void initTestCase()
    {
        // Written before GIO first reads the folders (it watches them after).
        qputenv("XDG_DATA_DIRS", QFile::encodeName(velmora::test::TestHome::path() + QStringLiteral("/no-system-data")));
        // OnlyShowIn is matched against this variable. Left set by a KDE session, it would make
        // "Only KDE" appear.
        qunsetenv("XDG_CURRENT_DESKTOP");
        writeEntry(QStringLiteral("test-writer.desktop"),
                   "Name=Zebra Writer\nGenericName=Word Processor\nComment=Write letters\nKeywords=text;document;\n"
                   "Exec=/bin/true %F\nIcon=accessories-text-editor\n");
        writeEntry(QStringLiteral("test-alpha.desktop"), "Name=alpha Notes\nExec=/bin/true\nIcon=/opt/icons/alpha.png\n");
        writeEntry(QStringLiteral("test-10.desktop"), "Name=Tool 10\nExec=/bin/true\n");
        writeEntry(QStringLiteral("test-9.desktop"), "Name=Tool 9\nExec=/bin/true\n");
        writeEntry(QStringLiteral("test-nodisplay.desktop"), "Name=Helper\nExec=/bin/true\nNoDisplay=true\n");
        writeEntry(QStringLiteral("test-hidden.desktop"), "Name=Gone\nExec=/bin/true\nHidden=true\n");
        writeEntry(QStringLiteral("test-elsewhere.desktop"), "Name=Only KDE\nExec=/bin/true\nOnlyShowIn=KDE;\n");
        // writeEntry has already put in Type=Application, so this entry has two Type keys. The key
        // file parser keeps the last one, which makes it a link and not an application.
        writeEntry(QStringLiteral("test-link.desktop"), "Name=Web Page\nType=Link\nURL=https://example.org\n");
    }

    void listsWhatTheMenusShow()
    {
        const QList<InstalledApp> apps = InstalledApps::list();
        const InstalledApp *writer = find(apps, QStringLiteral("test-writer.desktop"));
        QVERIFY(writer);
        QCOMPARE(writer->name, QStringLiteral("Zebra Writer"));
        QCOMPARE(writer->genericName, QStringLiteral("Word Processor"));
        QCOMPARE(writer->comment, QStringLiteral("Write letters"));
        // The semicolon that ends "text;document;" must not yield a third, empty keyword.
        QCOMPARE(writer->keywords, (QStringList{QStringLiteral("text"), QStringLiteral("document")}));
        QCOMPARE(writer->icon, QStringLiteral("accessories-text-editor"));
        QCOMPARE(writer->filePath, applications() + QStringLiteral("/test-writer.desktop"));
        QCOMPARE(find(apps, QStringLiteral("test-alpha.desktop"))->icon, QStringLiteral("/opt/icons/alpha.png"));
        for (const char *absent : {"test-nodisplay.desktop", "test-hidden.desktop", "test-elsewhere.desktop",
                                   "test-link.desktop"})
            QVERIFY2(!find(apps, QString::fromLatin1(absent)), absent);
    }

    // Compares the whole list, so an application from outside the test home would fail it as well.
    // Plain character order would give "Tool 10", "Tool 9", "Zebra Writer", "alpha Notes":
    // capitals before small letters, and 1 before 9.
    void sortedByName()
    {
        QStringList names;
        for (const InstalledApp &app : InstalledApps::list())
            names.append(app.name);
        // Letter case aside, numbers by value.
        QCOMPARE(names, (QStringList{QStringLiteral("alpha Notes"), QStringLiteral("Tool 9"), QStringLiteral("Tool 10"),
                                     QStringLiteral("Zebra Writer")}));
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::newRow("name") << QStringLiteral("zebra") << true;
        QTest::newRow("generic name") << QStringLiteral("processor") << true;
        QTest::newRow("keyword") << QStringLiteral("DOCUMENT") << true;
        // Each word may be found in a different field: "writer" is in the name, "letters" in the
        // comment.
        QTest::newRow("two words") << QStringLiteral("writer letters") << true;
        // One word found is not enough; "spreadsheet" occurs in no field of the entry.
        QTest::newRow("one word missing") << QStringLiteral("writer spreadsheet") << false;
        // An empty search matches, so the list is complete before anything is typed.
        QTest::newRow("nothing typed") << QString() << true;
    }
    void search()
    {
        QFETCH(QString, text);
        QFETCH(bool, found);
        const QList<InstalledApp> apps = InstalledApps::list();
        const InstalledApp *writer = find(apps, QStringLiteral("test-writer.desktop"));
        QVERIFY(writer);
        QCOMPARE(writer->matches(text), found);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestInstalledApps)
#include "tst_installedapps.moc"
