#pragma once

#include <support/ClockedStore.h>
#include <support/DesktopServices.h>
#include <support/TestHome.h>

#include <editor/EditorServices.h>
#include <core/AlertFlags.h>
#include <core/AppState.h>
#include <core/IconCache.h>
#include <core/JsonCoding.h>
#include <core/LoginsStore.h>
#include <core/PersistenceManager.h>
#include <core/system/SystemBridge.h>
#include <core/system/SoftwareUpdater.h>
#include <core/system/UpdaterModel.h>
#include <engine/NetworkMonitor.h>
#include <engine/ProcessManager.h>
#include <platform/UserDefaults.h>
#include <platform/fake/FakeAlertPresenter.h>
#include <platform/fake/FakeFileDialogs.h>
#include <platform/fake/FakeLocationAuthorization.h>
#include <platform/fake/FakeNetworkStatus.h>
#include <platform/fake/FakeUpdateFeed.h>
#include <platform/fake/FakeWifiInfo.h>
#include <platform/fake/FakeWorkspace.h>

#include <QAbstractItemModel>
#include <QCoro/QCoroTask>
#include <QFile>

#include <memory>

// The shared objects of the Editor over a settings file of its own in the
// test's temporary home, a scripted desktop and a scripted network.
struct EditorFixture
{
    velmora::test::DesktopServices desktop; // the engine's clock, volumes and processes
    std::unique_ptr<UserDefaults> defaults;
    FakeWorkspace workspace;
    FakeFileDialogs dialogs;
    FakeAlertPresenter alerts;
    FakeWifiInfo *wifi = nullptr;
    FakeNetworkStatus *status = nullptr; // owned by the monitor
    std::unique_ptr<NetworkMonitor> network;
    std::unique_ptr<LoginsStore> store;
    std::unique_ptr<PersistenceManager> persistence;
    std::unique_ptr<ProcessManager> processes;
    std::unique_ptr<UpdaterModel> updates; // no feed: it never checks
    SystemBridge *bridge = nullptr;
    AlertFlags flags;
    AppState state;
    IconCache icons{[](const QString &) { return QIcon(); }};

    explicit EditorFixture(const QString &name = QStringLiteral("editor"))
    {
        const QString file = velmora::test::TestHome::path() + QLatin1Char('/') + name + QStringLiteral(".conf");
        QFile::remove(file);
        QFile::remove(LoginsStore::setsFilePath(file));
        defaults = std::make_unique<UserDefaults>(file);
        auto networkStatus = std::make_unique<FakeNetworkStatus>();
        status = networkStatus.get();
        auto wifiInfo = std::make_unique<FakeWifiInfo>();
        wifi = wifiInfo.get();
        network = std::make_unique<NetworkMonitor>(std::move(networkStatus), std::move(wifiInfo),
                                                   std::make_unique<FakeLocationAuthorization>());
        store = std::make_unique<velmora::test::RealClockStore>(*defaults);
        persistence = std::make_unique<PersistenceManager>(dialogs);
        processes = std::make_unique<ProcessManager>(desktop.engine(&workspace, defaults.get()));
        UpdaterModel::Options noFeed;
        noFeed.feed = std::make_unique<FakeUpdateFeed>();
        noFeed.defaults = defaults.get();
        noFeed.feedUrl = QString();
        noFeed.loginLaunch = false;
        updates = std::make_unique<UpdaterModel>(std::move(noFeed));
        // One bridge for the process: a read of the autostart folder that a
        // view started may end after the test that started it.
        static velmora::test::DesktopServices bridgeServices;
        static SystemBridge shared(bridgeServices.bridge());
        bridge = &shared;
        bridge->setSystemItemPaths({});
    }

    // Makes the network monitor know a Wi-Fi name (none: no name).
    void setSsid(const std::optional<QString> &ssid)
    {
        wifi->setSsid(ssid);
        QCoro::waitFor(network->updateSSID());
    }

    // What the application gives the Editor, with these objects (and
    // another updater or alert presenter when given).
    EditorServices services(UpdaterModel *updater = nullptr, AlertPresenter *presenter = nullptr)
    {
        return EditorServices{
            .store = *store,
            .defaults = *defaults,
            .appState = state,
            .processes = *processes,
            .system = *bridge,
            .network = *network,
            .workspace = workspace,
            .icons = icons,
            .updates = updater ? *updater : *updates,
            .persistence = *persistence,
            .fileDialogs = dialogs,
            .alerts = presenter ? *presenter : alerts,
            // Not the machine's: a share that hangs there holds no test.
            .mountInfoPath = velmora::test::TestHome::fixture(QStringLiteral("mounts/mountinfo-local.txt")),
        };
    }

    // The sets as saved on disk (nothing when none were saved or readable).
    std::optional<QList<LoginSet>> storedSets() const
    {
        QFile file(LoginsStore::setsFilePath(defaults->filePath()));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return JsonCoding::decode<QList<LoginSet>>(file.readAll());
    }

    // A set appended to the store with the given items; returns its id.
    QUuid addSet(const QString &name, const QList<LoginItem> &items = {}, const QString &lock = {})
    {
        store->addSet();
        const QUuid id = store->loginSets().last().id;
        store->renameSet(id, name);
        store->setItems(id, items);
        store->setLockedTo(id, lock);
        return id;
    }
};

// The object names of `names`' widgets in the order Tab visits them,
// starting from the first of them found in `window`'s focus chain.
inline QStringList tabOrderOf(QWidget *window, const QStringList &names)
{
    QStringList order;
    QWidget *start = window;
    QWidget *widget = start->nextInFocusChain();
    while (widget != start && order.size() < names.size()) {
        if (names.contains(widget->objectName()) && !order.contains(widget->objectName()))
            order.append(widget->objectName());
        widget = widget->nextInFocusChain();
    }
    return order;
}

// The titles of a model's rows, top to bottom.
inline QStringList shownNames(const QAbstractItemModel &model, int column = 0)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.index(row, column).data().toString());
    return names;
}

inline LoginItem makeItem(const QString &name, LoginItemKind kind = LoginItemKind::Document,
                          const QString &path = QString(), double delay = 0)
{
    LoginItem item;
    item.kind = kind;
    item.name = name;
    item.path = path.isEmpty() ? QStringLiteral("/tmp/") + name : path;
    item.delay = delay;
    return item;
}
