// The files that make Velmora a desktop application: the desktop entry, the
// AppStream metainfo and the application icon, as the build tree holds them
// and as `cmake --install` puts them into a prefix. Checked by the desktop's
// own validators.

#include <support/TestHome.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using velmora::test::TestHome;

namespace {

const QString kId = QStringLiteral("fr.dovrekin.velmora");

struct Run
{
    int exitCode = -1;
    QString output;
};

Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        result.output = QStringLiteral("did not finish");
        return result;
    }
    result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

// A key of the [Desktop Entry] group, read the way desktop entries are written
// (QSettings would take ";" for a comment).
QString entryValue(const QString &file, const QString &key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    bool inGroup = false;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line.trimmed() == QLatin1String("[Desktop Entry]");
        else if (inGroup && line.section(QLatin1Char('='), 0, 0).trimmed() == key)
            return line.section(QLatin1Char('='), 1).trimmed();
    }
    return QString();
}

QString tool(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

} // namespace

class TestDesktopIntegration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void filesValidate_data();
    void filesValidate();
    void desktopEntryNamesTheInstalledIcon();
    void desktopEntryOffersOnlyWhatTheProgramOpens();

private:
    QString m_installed;
    QTemporaryDir m_prefix;
};

void TestDesktopIntegration::initTestCase()
{
    // An install into a prefix of our own, as a packager would do it.
    QVERIFY(m_prefix.isValid());
    const QString cmake = tool(QStringLiteral("cmake"));
    if (cmake.isEmpty())
        QSKIP("cmake is not installed");
    const Run install = run(cmake, {QStringLiteral("--install"), TestHome::buildDir(), QStringLiteral("--prefix"),
                                    m_prefix.path()});
    QVERIFY2(install.exitCode == 0, qPrintable(install.output));
    m_installed = m_prefix.path();
}

void TestDesktopIntegration::filesValidate_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("validator");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("arguments");
    const QString desktop = QStringLiteral("share/applications/") + kId + QStringLiteral(".desktop");
    const QString metainfo = QStringLiteral("share/metainfo/") + kId + QStringLiteral(".metainfo.xml");
    // Offline: the metainfo names no web pages, and CI may have no network.
    const QStringList appstream{QStringLiteral("validate"), QStringLiteral("--no-net")};
    for (const QString &where : {QStringLiteral("build tree"), QStringLiteral("install")}) {
        const QString root = where == QLatin1String("build tree") ? TestHome::buildDir() : m_installed;
        QTest::addRow("desktop entry, %s", qPrintable(where))
            << root << QStringLiteral("desktop-file-validate") << desktop << QStringList();
        QTest::addRow("metainfo, %s", qPrintable(where)) << root << QStringLiteral("appstreamcli") << metainfo << appstream;
    }
}

void TestDesktopIntegration::filesValidate()
{
    QFETCH(QString, root);
    QFETCH(QString, validator);
    QFETCH(QString, file);
    QFETCH(QStringList, arguments);
    const QString program = tool(validator);
    if (program.isEmpty())
        QSKIP(qPrintable(validator + QStringLiteral(" is not installed")));
    const QString path = root + QLatin1Char('/') + file;
    QVERIFY2(QFile::exists(path), qPrintable(path));
    const Run check = run(program, arguments << path);
    QVERIFY2(check.exitCode == 0, qPrintable(check.output));
    // desktop-file-validate exits 0 on hints and warnings alike; a clean file
    // says nothing at all.
    if (validator == QLatin1String("desktop-file-validate"))
        QVERIFY2(check.output.trimmed().isEmpty(), qPrintable(check.output));
}

void TestDesktopIntegration::desktopEntryNamesTheInstalledIcon()
{
    for (const QString &root : {TestHome::buildDir(), m_installed}) {
        const QString file = root + QStringLiteral("/share/applications/") + kId + QStringLiteral(".desktop");
        const QString icon = entryValue(file, QStringLiteral("Icon"));
        QCOMPARE(icon, kId);
        QVERIFY2(QFile::exists(root + QStringLiteral("/share/icons/hicolor/scalable/apps/") + icon
                               + QStringLiteral(".svg")),
                 qPrintable(root));
        // One main category, so menus file it in one place.
        const QStringList main{QStringLiteral("AudioVideo"), QStringLiteral("Audio"), QStringLiteral("Video"),
                               QStringLiteral("Development"), QStringLiteral("Education"), QStringLiteral("Game"),
                               QStringLiteral("Graphics"), QStringLiteral("Network"), QStringLiteral("Office"),
                               QStringLiteral("Science"), QStringLiteral("Settings"), QStringLiteral("System"),
                               QStringLiteral("Utility")};
        const QStringList categories = entryValue(file, QStringLiteral("Categories"))
                                           .split(QLatin1Char(';'), Qt::SkipEmptyParts);
        const qsizetype mains = std::count_if(categories.cbegin(), categories.cend(),
                                              [&](const QString &c) { return main.contains(c); });
        QCOMPARE(mains, qsizetype(1));
    }
}

void TestDesktopIntegration::desktopEntryOffersOnlyWhatTheProgramOpens()
{
    // Velmora takes no files on its command line: an entry that offered to
    // open set files would let a double-click on one do nothing at all.
    for (const QString &root : {TestHome::buildDir(), m_installed}) {
        const QString entry = root + QStringLiteral("/share/applications/") + kId + QStringLiteral(".desktop");
        const QString exec = entryValue(entry, QStringLiteral("Exec"));
        QCOMPARE(exec, QStringLiteral("velmora"));
        QVERIFY2(entryValue(entry, QStringLiteral("MimeType")).isEmpty(), qPrintable(entry));
        QFile metainfo(root + QStringLiteral("/share/metainfo/") + kId + QStringLiteral(".metainfo.xml"));
        QVERIFY(metainfo.open(QIODevice::ReadOnly));
        QVERIFY2(!metainfo.readAll().contains("<mediatype>"), qPrintable(metainfo.fileName()));
        // The set files still get their type, and so their name and icon.
        QFile types(root + QStringLiteral("/share/mime/packages/velmora.xml"));
        QVERIFY(types.open(QIODevice::ReadOnly));
        const QByteArray definitions = types.readAll();
        QVERIFY(definitions.contains("type=\"application/x-velmora-set\""));
        QVERIFY(definitions.contains("type=\"application/x-korvel-set\""));
    }
}

VELMORA_TEST_MAIN(TestDesktopIntegration)
#include "tst_desktopintegration.moc"
