/*
 * Checks the writer of .desktop files by comparing quoted arguments as strings, and by writing
 * real files below the test home and reading their bytes back. The success cases cover an
 * application entry, a link entry and a hidden copy of an existing entry. The failure cases block
 * the target folder or limit the file size, and look at both the error text and what is left on
 * disk. Each test uses paths of its own, so none relies on another having run first.
 */
#include <platform/DesktopEntryWriter.h>
#include <support/FileSizeLimit.h>
#include <support/TestHome.h>

#include <QDir>
#include <QFile>

namespace {

// A file that cannot be opened reads as empty, just like an empty one. A check that some key is
// absent would then pass by itself, so callers pair it with a check that some text is present.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDesktopEntryWriter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void quotesExecArguments_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/tool") << QStringLiteral("/usr/bin/tool");
        QTest::newRow("blank") << QStringLiteral("/opt/my app/run") << QStringLiteral("\"/opt/my app/run\"");
        // Without the quotes an empty argument would vanish from the command line.
        QTest::newRow("empty") << QString() << QStringLiteral("\"\"");
        QTest::newRow("dollar") << QStringLiteral("$HOME") << QStringLiteral("\"\\$HOME\"");
        QTest::newRow("backtick and quote") << QStringLiteral("`a`\"") << QStringLiteral("\"\\`a\\`\\\"\"");
        // The C++ literals add a layer of escapes: the argument a\b has three characters, and the
        // result holds two backslashes between its quotes.
        QTest::newRow("backslash") << QStringLiteral("a\\b") << QStringLiteral("\"a\\\\b\"");
        QTest::newRow("single quote") << QStringLiteral("it's") << QStringLiteral("\"it's\"");
        // In an Exec line a percent sign starts a field code such as %f, so a literal one is
        // doubled. That alone calls for no quotes; in the next row the blank does.
        QTest::newRow("percent") << QStringLiteral("50%") << QStringLiteral("50%%");
        QTest::newRow("percent quoted") << QStringLiteral("5 %f") << QStringLiteral("\"5 %%f\"");
    }
    void quotesExecArguments()
    {
        QFETCH(QString, argument);
        QFETCH(QString, quoted);
        QCOMPARE(DesktopEntryWriter::quoteExecArgument(argument), quoted);
    }

    void writesAnApplicationEntryAtomically()
    {
        // The test does not make new/folder, so the writer has to create both levels.
        const QString path = velmora::test::TestHome::path() + QStringLiteral("/new/folder/app.desktop");
        DesktopEntryFields fields;
        fields.name = QStringLiteral("Brisvane");
        fields.exec = {QStringLiteral("/opt/Velmora 2/libexec/velmora/brisvane")};
        fields.gnomeAutostartEnabled = true;
        fields.noDisplay = true;
        QString error;
        QVERIFY2(DesktopEntryWriter::write(path, fields, &error), qPrintable(error));
        const QByteArray text = readAll(path);
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("Exec=\"/opt/Velmora 2/libexec/velmora/brisvane\"\n"));
        QVERIFY(text.contains("Type=Application\n"));
        QVERIFY(text.contains("NoDisplay=true\n"));
        QVERIFY(text.contains("X-GNOME-Autostart-enabled=true\n"));
        // A field left unset gives no key at all, rather than Hidden=false.
        QVERIFY(!text.contains("Hidden="));
        // QDir::Hidden counts dot files too, so a temporary file left beside the entry would make
        // this 2.
        QVERIFY(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden).size() == 1);
    }

    void writesALinkEntry()
    {
        const QString path = velmora::test::TestHome::path() + QStringLiteral("/link.desktop");
        DesktopEntryFields fields;
        fields.type = QStringLiteral("Link");
        fields.name = QStringLiteral("Site");
        // The blank must reach the file as it is, neither quoted nor percent-encoded.
        fields.url = QStringLiteral("https://example.org/a b");
        QVERIFY(DesktopEntryWriter::write(path, fields));
        const QByteArray text = readAll(path);
        QVERIFY(text.contains("URL=https://example.org/a b\n"));
        QVERIFY(!text.contains("Exec="));
    }

    void aHiddenCopyKeepsTheOtherKeys()
    {
        const QString source = velmora::test::TestHome::path() + QStringLiteral("/system.desktop");
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Exec holds a command with an option, which the copy must carry over as it stands;
        // quoting it again would turn it into one argument.
        file.write("[Desktop Entry]\nType=Application\nName=Sys\nName[fr]=Sys fr\nExec=tool --x\nX-Other=1\n");
        file.close();
        const QString copy = velmora::test::TestHome::path() + QStringLiteral("/user/system.desktop");
        QVERIFY(DesktopEntryWriter::writeHiddenCopy(source, copy));
        const QByteArray text = readAll(copy);
        // Hidden=true is the one line here that the source lacks.
        for (const QByteArray &line : {QByteArray("Hidden=true"), QByteArray("Name[fr]=Sys fr"),
                                       QByteArray("Exec=tool --x"), QByteArray("X-Other=1")})
            QVERIFY2(text.contains(line), line.constData());
        QString error;
        QVERIFY(!DesktopEntryWriter::writeHiddenCopy(source + QStringLiteral(".missing"), copy, &error));
        QVERIFY(!error.isEmpty());
    }

    void aFolderThatCannotBeMadeFails()
    {
        // A regular file stands where a folder is needed. Unlike a folder without write
        // permission, this stops root as well.
        const QString blocker = velmora::test::TestHome::path() + QStringLiteral("/blocker");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QString error;
        QVERIFY(!DesktopEntryWriter::writeFileAtomically(blocker + QStringLiteral("/x.desktop"), "x", &error));
        QVERIFY(!error.isEmpty());
    }

    // A full disk: each way of writing an entry fails with the system's
    // reason, and the entry that was there stays as it was.
    void aFullDiskKeepsTheOldEntry_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<int>("limit");
        for (const char *writer : {"write", "writeHiddenCopy", "writeCopyWithKeys", "writeFileAtomically"}) {
            // The writer's name picks the call in the test. Limit 0 refuses the first byte, while
            // 40 lets a write begin and then stops it.
            QTest::addRow("%s, nothing fits", writer) << QString::fromLatin1(writer) << 0;
            QTest::addRow("%s, cut partway", writer) << QString::fromLatin1(writer) << 40;
        }
    }
    void aFullDiskKeepsTheOldEntry()
    {
        QFETCH(QString, writer);
        QFETCH(int, limit);
        // A folder for each row, such as full-40write, keeps the file count at the end exact.
        const QString folder = velmora::test::TestHome::path() + QStringLiteral("/full-") + QString::number(limit) + writer;
        QVERIFY(QDir().mkpath(folder));
        const QString source = folder + QStringLiteral("/source.desktop");
        // These 101 bytes exceed the limit of 40, so a copy of them cannot fit.
        const QByteArray sourceText =
            "[Desktop Entry]\nType=Application\nName=Source entry with a long name\nExec=/usr/bin/source-tool --flag\n";
        {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(sourceText);
        }
        const QString path = folder + QStringLiteral("/entry.desktop");
        const QByteArray old = "[Desktop Entry]\nType=Application\nName=Old\nExec=/usr/bin/old\n";
        {
            // The scope closes the file, which flushes it to disk before the limit is set.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        DesktopEntryFields fields;
        fields.name = QStringLiteral("A new entry with a name longer than the limit");
        fields.exec = {QStringLiteral("/usr/bin/new-tool"), QStringLiteral("--an-argument")};
        QString error;
        // Starts as true, so only a false returned by the writer passes the check below.
        bool written = true;
        {
            // Lives only for this block, so the limit object is gone before the results are
            // checked.
            FileSizeLimit full{rlim_t(limit)};
            QVERIFY(full.active());
            // A name that matches no branch falls through to writeFileAtomically, so a new writer
            // needs a branch of its own as well as a row.
            if (writer == QLatin1String("write"))
                written = DesktopEntryWriter::write(path, fields, &error);
            else if (writer == QLatin1String("writeHiddenCopy"))
                written = DesktopEntryWriter::writeHiddenCopy(source, path, &error);
            else if (writer == QLatin1String("writeCopyWithKeys"))
                written = DesktopEntryWriter::writeCopyWithKeys(source, path, {{QStringLiteral("X-Key"), QStringLiteral("v")}},
                                                                &error);
            else
                written = DesktopEntryWriter::writeFileAtomically(path, sourceText, &error);
        }
        QVERIFY(!written);
        QCOMPARE(error, FileSizeLimit::reason());
        QCOMPARE(readAll(path), old);
        // Two files are expected, source.desktop and entry.desktop; a partly written temporary
        // file would be a third.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
};

// The moc include has to follow because the Q_OBJECT class is defined in this .cpp file and not in
// a header.
VELMORA_TEST_GUILESS_MAIN(TestDesktopEntryWriter)
#include "tst_desktopentrywriter.moc"
