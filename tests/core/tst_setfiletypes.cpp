#include <support/TestHome.h>

#include <core/PersistenceManager.h>
#include <core/SetFileFormat.h>

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QSettings>
#include <QtTest/QtTest>

using velmora::test::TestHome;

Q_DECLARE_METATYPE(FileDialogs::FileType)

// The packaged MIME types agree with the types the file panels ask for, and
// the desktop entry does not claim them.
class TestSetFileTypes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A data folder holding only our package, before the MIME database is
        // first used.
        const QString sourceDir = qEnvironmentVariable("VELMORA_SOURCE_DIR");
        QVERIFY(!sourceDir.isEmpty());
        const QString packages = QDir(TestHome::path()).filePath(QStringLiteral("share/mime/packages"));
        QVERIFY(QDir().mkpath(packages));
        QVERIFY(QFile::copy(sourceDir + QStringLiteral("/packaging/velmora.xml"), packages + QStringLiteral("/velmora.xml")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(QDir(TestHome::path()).filePath(QStringLiteral("share"))));
        m_desktopFile = sourceDir + QStringLiteral("/packaging/fr.dovrekin.velmora.desktop");
    }

    void typesAreKnownByTheirGlobs_data()
    {
        QTest::addColumn<FileDialogs::FileType>("type");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("velmora") << PersistenceManager::velmoraFileType() << QStringLiteral("2025-03-14_Work.velmora");
        QTest::newRow("korvel") << PersistenceManager::korvelFileType() << QStringLiteral("old set.korvel");
    }

    void typesAreKnownByTheirGlobs()
    {
        QFETCH(FileDialogs::FileType, type);
        QFETCH(QString, fileName);
        const QMimeDatabase db;
        const QMimeType mime = db.mimeTypeForName(type.mimeType);
        QVERIFY2(mime.isValid(), qPrintable(type.mimeType));
        QCOMPARE(mime.globPatterns(), type.globs);
        QCOMPARE(db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name(), type.mimeType);
        QCOMPARE(mime.comment(), type.description);
    }

    void desktopEntryDoesNotClaimSetFiles()
    {
        // Velmora takes no file arguments: set files are loaded from its File
        // menu. The entry must not offer to open them (a double-click would do
        // nothing); the types above still name and show them.
        QFile file(m_desktopFile);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList mimeTypes;
        QString exec;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.startsWith(QLatin1String("MimeType=")))
                mimeTypes = line.mid(9).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            else if (line.startsWith(QLatin1String("Exec=")))
                exec = line.mid(5);
        }
        QVERIFY(!mimeTypes.contains(QString::fromLatin1(SetFileTypes::velmoraMimeType)));
        QVERIFY(!mimeTypes.contains(QString::fromLatin1(SetFileTypes::korvelMimeType)));
        for (const char *code : {"%f", "%F", "%u", "%U"})
            QVERIFY2(!exec.contains(QLatin1String(code)), qPrintable(exec));
    }

private:
    QString m_desktopFile;
};

VELMORA_TEST_GUILESS_MAIN(TestSetFileTypes)
#include "tst_setfiletypes.moc"
