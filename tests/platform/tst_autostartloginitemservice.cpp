#include <support/FileSizeLimit.h>
#include <support/TestHome.h>

#include <platform/AutostartLoginItemService.h>

#include <QDir>
#include <QFile>
#include <QtTest>

#include <gio/gdesktopappinfo.h>

class TestAutostartLoginItemService : public QObject
{
    Q_OBJECT

private:
    QString m_brisvane;
    QString m_autostart;

    static void writeFile(const QString &path, const QByteArray &data, QFile::Permissions permissions)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
        file.close();
        QVERIFY(file.setPermissions(permissions));
    }
    static QFile::Permissions executable()
    {
        return QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup;
    }
    QByteArray entry() const
    {
        QFile file(m_autostart + QLatin1Char('/') + AutostartLoginItemService::entryFileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void switchOff(const QByteArray &key)
    {
        QByteArray data = entry();
        data.replace("X-GNOME-Autostart-enabled=true\n", "");
        data += key + '\n';
        writeFile(m_autostart + QLatin1Char('/') + AutostartLoginItemService::entryFileName(), data,
                  QFile::ReadOwner | QFile::WriteOwner);
    }

private Q_SLOTS:
    void init()
    {
        const QString home = velmora::test::TestHome::path();
        QDir(home + QStringLiteral("/apps")).removeRecursively();
        // Blanks, quotes and a dollar sign must survive the Exec quoting.
        m_brisvane = home + QStringLiteral("/apps/My \"Apps\" $HOME/Vel'mora/libexec/velmora/brisvane");
        writeFile(m_brisvane, "#!/bin/sh\nexit 0\n", executable());
        m_autostart = home + QStringLiteral("/.config/autostart");
        QDir(m_autostart).removeRecursively();
    }

    void registersAnEntryThatStartsBrisvane()
    {
        AutostartLoginItemService service(m_brisvane, m_autostart);
        QCOMPARE(service.status(), LoginItemStatus::NotRegistered);
        QCOMPARE(service.registerItem(), std::nullopt);
        QCOMPARE(service.status(), LoginItemStatus::Enabled);
        QCOMPARE(service.entryPath(), m_autostart + QStringLiteral("/fr.dovrekin.velmora.Brisvane.desktop"));

        // What a session's autostart reads back: the exact program path.
        GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(QFile::encodeName(service.entryPath()).constData());
        QVERIFY(info);
        GError *error = nullptr;
        gchar **argv = nullptr;
        gint argc = 0;
        QVERIFY(g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info)), &argc, &argv, &error));
        QCOMPARE(argc, 1);
        QCOMPARE(QString::fromUtf8(argv[0]), m_brisvane);
        g_strfreev(argv);
        g_object_unref(info);
        QVERIFY(entry().contains("Type=Application"));

        // A percent sign is doubled so it is never read as a field code.
        const QString percent = QFileInfo(m_brisvane).absolutePath() + QStringLiteral("/100%/brisvane");
        writeFile(percent, "#!/bin/sh\n", executable());
        AutostartLoginItemService withPercent(percent, m_autostart);
        QCOMPARE(withPercent.registerItem(), std::nullopt);
        QVERIFY(entry().contains("/100%%/brisvane"));
        QVERIFY(entry().contains("X-GNOME-Autostart-enabled=true"));
    }

    void entryIsListedByStartupTools()
    {
        // GNOME's, Plasma's and Xfce's startup-applications tools leave out
        // entries that are not to be shown; the status box sends the user
        // there to turn Velmora on again, so it must be found there by name.
        AutostartLoginItemService service(m_brisvane, m_autostart);
        QCOMPARE(service.registerItem(), std::nullopt);
        GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(QFile::encodeName(service.entryPath()).constData());
        QVERIFY(info);
        QVERIFY(g_app_info_should_show(G_APP_INFO(info)));
        QVERIFY(!g_desktop_app_info_get_nodisplay(info));
        QCOMPARE(QString::fromUtf8(g_app_info_get_name(G_APP_INFO(info))), QStringLiteral("Velmora"));
        QVERIFY(QString::fromUtf8(g_app_info_get_description(G_APP_INFO(info))).contains(QStringLiteral("Velmora")));
        GIcon *icon = g_app_info_get_icon(G_APP_INFO(info));
        QVERIFY(icon);
        gchar *iconName = g_icon_to_string(icon);
        QCOMPARE(QString::fromUtf8(iconName), QStringLiteral("fr.dovrekin.velmora"));
        g_free(iconName);
        g_object_unref(info);
        QVERIFY(!entry().contains("NoDisplay"));
    }

    void switchedOffByTheUserNeedsApproval_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("hidden") << QByteArray("Hidden=true");
        QTest::newRow("gnome") << QByteArray("X-GNOME-Autostart-enabled=false");
    }
    void switchedOffByTheUserNeedsApproval()
    {
        QFETCH(QByteArray, key);
        AutostartLoginItemService service(m_brisvane, m_autostart);
        QCOMPARE(service.registerItem(), std::nullopt);
        switchOff(key);
        QCOMPARE(service.status(), LoginItemStatus::RequiresApproval);
        // Registering again refreshes the entry but keeps the user's choice.
        QCOMPARE(service.registerItem(), std::nullopt);
        QCOMPARE(service.status(), LoginItemStatus::RequiresApproval);
        QVERIFY(entry().contains(key));
    }

    // A full disk: the registration fails with the system's reason, and the
    // entry there (the user's choice to keep it off included) stays whole.
    void aRegistrationThatCannotBeWrittenFails()
    {
        AutostartLoginItemService service(m_brisvane, m_autostart);
        QCOMPARE(service.registerItem(), std::nullopt);
        switchOff("Hidden=true");
        const QByteArray before = entry();
        std::optional<QString> error;
        {
            FileSizeLimit full(48);
            QVERIFY(full.active());
            error = service.registerItem();
        }
        QVERIFY(error);
        QVERIFY2(error->contains(FileSizeLimit::reason()), qPrintable(*error));
        QCOMPARE(entry(), before);
        QCOMPARE(service.status(), LoginItemStatus::RequiresApproval);
    }

    void unregisterRemovesTheEntry()
    {
        AutostartLoginItemService service(m_brisvane, m_autostart);
        QVERIFY(service.unregisterItem().has_value()); // nothing to remove
        QCOMPARE(service.registerItem(), std::nullopt);
        QCOMPARE(service.unregisterItem(), std::nullopt);
        QCOMPARE(service.status(), LoginItemStatus::NotRegistered);
        QVERIFY(!QFile::exists(service.entryPath()));
    }

    void missingOrNotExecutableBrisvaneIsNotFound()
    {
        AutostartLoginItemService missing(m_brisvane + QStringLiteral("-gone"), m_autostart);
        QCOMPARE(missing.status(), LoginItemStatus::NotFound);
        QVERIFY(missing.registerItem().has_value());
        QVERIFY(!QFile::exists(missing.entryPath()));

        QVERIFY(QFile::setPermissions(m_brisvane, QFile::ReadOwner | QFile::WriteOwner));
        AutostartLoginItemService plain(m_brisvane, m_autostart);
        QCOMPARE(plain.status(), LoginItemStatus::NotFound);
    }

    void corruptEntryIsNotARegistration()
    {
        AutostartLoginItemService service(m_brisvane, m_autostart);
        writeFile(service.entryPath(), "this is not a key file\n\x01\x02", QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(service.status(), LoginItemStatus::NotRegistered);
        QCOMPARE(service.registerItem(), std::nullopt);
        QCOMPARE(service.status(), LoginItemStatus::Enabled);
    }

    void mainApplicationHasNoRegistration()
    {
        AutostartLoginItemService service(m_brisvane, m_autostart);
        QCOMPARE(service.mainAppStatus(), LoginItemStatus::NotRegistered);
        QCOMPARE(service.unregisterMainApp(), std::nullopt);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestAutostartLoginItemService)
#include "tst_autostartloginitemservice.moc"
