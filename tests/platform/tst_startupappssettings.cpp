/*
 * Checks which tool is opened for managing startup programs on a given desktop, and that the
 * autostart folder is shown when no tool fits. Each case fills a temporary directory with fake
 * tools, builds hooks that search only there, and calls open(). A fake tool leaves its command
 * line in a record file, while the folder hook notes its argument in m_shown, so each case can
 * tell which path was taken.
 */
#include <support/TestHome.h>

#include <platform/StartupAppsSettings.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QtTest>

// Qt Test runs the private slots as tests; the helpers in the plain private section are not run by
// themselves.
class TestStartupAppsSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and every data row, so no row sees tools, records or folders
    // left by the one before.
    void init()
    {
        m_bin = std::make_unique<QTemporaryDir>();
        m_shown.clear();
    }

    void choosesTheDesktopsTool_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("program"); // empty: the autostart folder
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("place"); // what a button that opens it says
        const QStringList kcm{QStringLiteral("kcm_autostart")};
        // Several tools are installed here to pin the order of preference: kcmshell6 wins over
        // systemsettings, and gnome-tweaks is ignored on KDE.
        QTest::newRow("KDE 6") << "KDE" << QStringList{"kcmshell6", "systemsettings", "gnome-tweaks"} << "kcmshell6" << kcm
                               << "Autostart Settings";
        QTest::newRow("KDE system settings") << "KDE" << QStringList{"systemsettings"} << "systemsettings" << kcm
                                             << "Autostart Settings";
        QTest::newRow("KDE 5") << "KDE" << QStringList{"kcmshell5"} << "kcmshell5" << kcm << "Autostart Settings";
        QTest::newRow("GNOME") << "GNOME" << QStringList{"gnome-tweaks", "kcmshell6"} << "gnome-tweaks" << QStringList{}
                               << "Tweaks";
        QTest::newRow("GNOME session properties") << "GNOME" << QStringList{"gnome-session-properties"}
                                                  << "gnome-session-properties" << QStringList{}
                                                  << "Startup Applications";
        // The desktop may be a colon-separated list; the GNOME entry in "ubuntu:GNOME" is enough
        // to choose Tweaks.
        QTest::newRow("Ubuntu") << "ubuntu:GNOME" << QStringList{"gnome-tweaks"} << "gnome-tweaks" << QStringList{}
                                << "Tweaks";
        QTest::newRow("Xfce") << "XFCE" << QStringList{"xfce4-session-settings"} << "xfce4-session-settings"
                              << QStringList{} << "Session and Startup";
        // Another desktop's tool is no substitute: with only kcmshell6 installed, GNOME gets the
        // folder.
        QTest::newRow("GNOME without Tweaks") << "GNOME" << QStringList{"kcmshell6"} << QString() << QStringList{}
                                              << "Autostart Folder";
        QTest::newRow("unknown desktop") << "Sway" << QStringList{"gnome-tweaks", "kcmshell6"} << QString()
                                         << QStringList{} << "Autostart Folder";
        QTest::newRow("no desktop") << "" << QStringList{"gnome-tweaks"} << QString() << QStringList{}
                                    << "Autostart Folder";
    }
    void choosesTheDesktopsTool()
    {
        QFETCH(QString, desktop);
        QFETCH(QStringList, installed);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, place);
        const QString record = m_bin->filePath(QStringLiteral("started"));
        for (const QString &name : installed)
            install(name, record);

        StartupAppsSettings settings(hooks(desktop));
        const auto tool = settings.desktopTool();
        QCOMPARE(tool.has_value(), !program.isEmpty());
        QCOMPARE(settings.placeName(), place);
        QString error;
        QVERIFY(settings.open(&error));
        if (program.isEmpty()) {
            // The directory is fresh for this row, so the folder exists only because open() made
            // it.
            QCOMPARE(m_shown, QStringList{autostartDir()});
            QVERIFY(QFileInfo(autostartDir()).isDir());
            return;
        }
        // The earlier has_value() check ends the test on a mismatch, so tool holds a value here.
        QCOMPARE(tool->program, m_bin->filePath(program));
        QCOMPARE(tool->arguments, arguments);
        QVERIFY(m_shown.isEmpty());
        // The real program ran with exactly its argument list.
        QTRY_VERIFY(QFile::exists(record));
        // Written to a side file and renamed: once there, it is complete.
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // For "KDE 6" the record reads "kcmshell6 kcm_autostart". Without arguments the script
        // leaves a space after the name, which trimmed() removes along with the newline.
        QCOMPARE(QString::fromUtf8(file.readAll()).trimmed(), (QStringList{program} + arguments).join(QLatin1Char(' ')));
    }

    void folderFailureIsReported()
    {
        // No tool is installed and the desktop is unknown, so open() must go through showFolder
        // and pass on its result and message.
        StartupAppsSettings::Hooks h = hooks(QStringLiteral("Sway"));
        h.showFolder = [](const QString &, QString *error) {
            *error = QStringLiteral("no file manager");
            return false;
        };
        QString error;
        QVERIFY(!StartupAppsSettings(h).open(&error));
        QCOMPARE(error, QStringLiteral("no file manager"));
    }

private:
    QString autostartDir() const { return m_bin->filePath(QStringLiteral("config/autostart")); }

    StartupAppsSettings::Hooks hooks(const QString &desktop)
    {
        StartupAppsSettings::Hooks h = StartupAppsSettings::Hooks::standard();
        h.currentDesktop = desktop;
        const QString bin = m_bin->path();
        // Only the temporary directory is searched, so tools installed on the machine cannot
        // change the result.
        h.findExecutable = [bin](const QString &name) { return QStandardPaths::findExecutable(name, {bin}); };
        // Captures this, so the hooks must not outlive the test object.
        h.showFolder = [this](const QString &folder, QString *) {
            m_shown << folder;
            return true;
        };
        h.autostartDir = autostartDir();
        return h;
    }

    void install(const QString &name, const QString &record)
    {
        QFile script(m_bin->filePath(name));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$(basename \"$0\") $*\" > '%1.tmp' && mv '%1.tmp' '%1'\n")
                         .arg(record)
                         .toUtf8());
        script.close();
        // findExecutable() accepts only executable files, so without ExeOwner the tool would count
        // as not installed.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    std::unique_ptr<QTemporaryDir> m_bin;
    // Folders given to the showFolder hook, in call order; empty when a tool was started instead.
    QStringList m_shown;
};

VELMORA_TEST_MAIN(TestStartupAppsSettings)
#include "tst_startupappssettings.moc"
