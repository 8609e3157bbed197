// The Editor's volume rows and reveal: a volume's mounted state is found by
// its share and follows mounts and unmounts as the mounter announces them;
// "Show … in File Manager" selects the item in its folder.
#include "EditorTestSupport.h"

#include <editor/ItemActions.h>
#include <editor/ItemListModel.h>
#include <engine/VolumeManager.h>
#include <platform/Clock.h>
#include <platform/fake/FakeVolumeMounter.h>

#include <QAction>
#include <QMenu>

using namespace std::chrono_literals;

namespace {

// Compares the full label, so a lookup also pins the wording and the item name in it. It searches
// the menu's own actions, not those of submenus, and gives null when nothing matches.
QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The fixture's engine over a scripted mounter.
struct VolumeEditor
{
    // Members are destroyed in reverse order, so the fixture, declared first, outlives the volume
    // manager, which was given a pointer to the fixture's clock.
    EditorFixture f;
    std::shared_ptr<FakeVolumeMounter> mounter = std::make_shared<FakeVolumeMounter>();
    std::unique_ptr<VolumeManager> volumes;

    // Replaces the fixture's process manager with one that knows the volume manager. This has to
    // happen before a test builds its model or actions, because both are handed the process
    // manager that is current at that moment.
    VolumeEditor()
    {
        volumes = std::make_unique<VolumeManager>(mounter, &f.desktop.clock);
        ProcessManager::Dependencies deps = f.desktop.engine(&f.workspace, f.defaults.get());
        deps.volumes = volumes.get();
        f.processes = std::make_unique<ProcessManager>(deps);
    }
    // The process manager was given a raw pointer to the volume manager. Left to the default order
    // it would be destroyed after it, since it lives in the fixture, so it goes first here.
    ~VolumeEditor() { f.processes.reset(); }

    // Asks through the model's role, as a view would. A role without a value also reads as false,
    // which is why the tests that expect a change to false first wait for true.
    bool showsAsMounted(const ItemListModel &model, int row) const
    {
        return model.index(row, 0).data(ItemListModel::ShowsAsMountedRole).toBool();
    }
};

} // namespace

// Qt Test runs each private slot as a test of its own. Each one builds a fresh VolumeEditor, so
// mounts, alerts and sets don't carry over, and declares it before the model and actions that
// refer to it.
class TestEditorVolumes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aRenamedVolumeIsFoundByItsShare()
    {
        VolumeEditor e;
        e.mounter->volumes = {{QStringLiteral("Media"), QStringLiteral("smb://nas/Media/")}};
        // Named by the user, not after its share.
        LoginItem volume = makeItem("Films at home", LoginItemKind::Volume, QStringLiteral("smb://nas/Media/Films"));
        const QUuid setId = e.f.addSet(QStringLiteral("S"), {volume});
        ItemListModel model(*e.f.store, *e.f.defaults, e.f.processes.get(), e.f.bridge, &e.f.workspace);
        model.setSetId(setId);
        QTRY_VERIFY_WITH_TIMEOUT(e.showsAsMounted(model, 0), 30000);

        // The row menu offers to unmount it, and does so by its share.
        ItemActions actions(&model, *e.f.processes, e.f.workspace, *e.f.bridge, e.f.store->records(), e.f.alerts, nullptr);
        std::unique_ptr<QMenu> menu(actions.buildMenu(model.itemAt(0).id, nullptr));
        QAction *unmount = actionNamed(menu.get(), QStringLiteral("Unmount Films at home"));
        QVERIFY(unmount);
        unmount->trigger();
        QTRY_COMPARE(e.mounter->unmounted.size(), 1);
        // The mounter must be given the share, Media, and not the item's name or the folder Films.
        QCOMPARE(e.mounter->unmounted.first().shareName, QStringLiteral("Media"));
        QTRY_VERIFY_WITH_TIMEOUT(!e.showsAsMounted(model, 0), 30000);
    }

    void mountFromTheRowMenuShowsOnceItEnds()
    {
        VolumeEditor e;
        e.mounter->mountMakesVisible = true;
        // The server takes its time to answer.
        e.mounter->held = true;
        LoginItem volume = makeItem("Team", LoginItemKind::Volume, QStringLiteral("smb://nas/team"));
        const QUuid setId = e.f.addSet(QStringLiteral("S"), {volume});
        ItemListModel model(*e.f.store, *e.f.defaults, e.f.processes.get(), e.f.bridge, &e.f.workspace);
        model.setSetId(setId);
        // Gives a first lookup time to run, as the row could read false simply because nothing had
        // been looked up yet.
        QTest::qWait(50);
        QVERIFY(!e.showsAsMounted(model, 0));

        ItemActions actions(&model, *e.f.processes, e.f.workspace, *e.f.bridge, e.f.store->records(), e.f.alerts, nullptr);
        std::unique_ptr<QMenu> menu(actions.buildMenu(model.itemAt(0).id, nullptr));
        QAction *mount = actionNamed(menu.get(), QStringLiteral("Mount Team"));
        QVERIFY(mount);
        mount->trigger();
        QTRY_COMPARE(e.mounter->mountAddresses, QStringList{QStringLiteral("smb://nas/team")});
        // The request has reached the mounter but is still held, so a row that turned mounted on
        // the click alone would be caught here.
        QTest::qWait(300);
        QVERIFY(!e.showsAsMounted(model, 0));
        e.mounter->release(0);
        // Nothing polls: only the mount's own end can show it.
        QTRY_VERIFY_WITH_TIMEOUT(e.showsAsMounted(model, 0), 30000);
    }

    void anUnmountBySomeoneElseDimsTheRow()
    {
        VolumeEditor e;
        // The mounted address ends in a slash and the item's does not; they must still match.
        e.mounter->volumes = {{QStringLiteral("team"), QStringLiteral("smb://nas/team/")}};
        LoginItem volume = makeItem("Team", LoginItemKind::Volume, QStringLiteral("smb://nas/team"));
        const QUuid setId = e.f.addSet(QStringLiteral("S"), {volume});
        ItemListModel model(*e.f.store, *e.f.defaults, e.f.processes.get(), e.f.bridge, &e.f.workspace);
        model.setSetId(setId);
        QTRY_VERIFY_WITH_TIMEOUT(e.showsAsMounted(model, 0), 30000);
        // Unmounted in the file manager: only the volume monitor tells.
        e.mounter->volumes.clear();
        // The list is emptied before the announcement, so whoever looks again in response finds
        // the share gone.
        e.mounter->announceChange();
        QTRY_VERIFY_WITH_TIMEOUT(!e.showsAsMounted(model, 0), 30000);
    }

    void revealSelectsTheItemInItsFolder()
    {
        VolumeEditor e;
        const QString path = velmora::test::TestHome::path() + QStringLiteral("/bin/tool");
        LoginItem tool = makeItem("tool", LoginItemKind::UnixExecutable, path);
        const QUuid setId = e.f.addSet(QStringLiteral("S"), {tool});
        ItemListModel model(*e.f.store, *e.f.defaults, e.f.processes.get(), e.f.bridge, &e.f.workspace);
        model.setSetId(setId);
        ItemActions actions(&model, *e.f.processes, e.f.workspace, *e.f.bridge, e.f.store->records(), e.f.alerts, nullptr);
        std::unique_ptr<QMenu> menu(actions.buildMenu(model.itemAt(0).id, nullptr));
        QAction *reveal = actionNamed(menu.get(), QStringLiteral("Show tool in File Manager"));
        QVERIFY(reveal);
        reveal->trigger();
        // Compared without waiting, so the hand-off must happen within the trigger itself. The
        // item's own path is passed, and the next check makes sure its folder was not opened
        // instead.
        QCOMPARE(e.f.workspace.shownItems, QStringList{path});
        QVERIFY(e.f.workspace.shownFolders.isEmpty());
    }

    // Nothing on this desktop shows files or opens documents: an alert says
    // what could not be opened, why, and where it is.
    void failedHandOffsShowAnAlert()
    {
        VolumeEditor e;
        const QString path = velmora::test::TestHome::path() + QStringLiteral("/bin/tool");
        const QString letter = velmora::test::TestHome::path() + QStringLiteral("/letter.txt");
        {
            // The inner scope closes the file, leaving an empty document on disk before the item
            // is used.
            QFile file(letter);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        LoginItem tool = makeItem("tool", LoginItemKind::UnixExecutable, path);
        LoginItem document = makeItem("letter", LoginItemKind::Document, letter);
        const QUuid setId = e.f.addSet(QStringLiteral("S"), {tool, document});
        ItemListModel model(*e.f.store, *e.f.defaults, e.f.processes.get(), e.f.bridge, &e.f.workspace);
        model.setSetId(setId);
        ItemActions actions(&model, *e.f.processes, e.f.workspace, *e.f.bridge, e.f.store->records(), e.f.alerts, nullptr);
        // Both refusals are in place before either action is triggered. Their texts are looked for
        // in the alerts below.
        e.f.workspace.showFolderResult = {false, {}, QStringLiteral("No application is registered as handling this file")};
        e.f.workspace.openDocumentResult = {false, {}, QStringLiteral("Unable to find terminal required for application")};

        std::unique_ptr<QMenu> menu(actions.buildMenu(model.itemAt(0).id, nullptr));
        actionNamed(menu.get(), QStringLiteral("Show tool in File Manager"))->trigger();
        QTRY_COMPARE(e.f.alerts.shown.size(), 1);
        // A copy, so these checks don't depend on the list that the second alert is added to.
        const AlertRequest shown = e.f.alerts.shown.first();
        QCOMPARE(shown.title, QStringLiteral("Velmora could not open the file manager for “tool”"));
        QVERIFY(shown.message.contains(QStringLiteral("No application is registered as handling this file")));
        QVERIFY(shown.message.contains(path));
        QVERIFY(shown.selectableText);

        // Row 1 is the document, second in the set. The new menu is built before the old one is
        // deleted, and actions taken from the old one are gone after this.
        menu.reset(actions.buildMenu(model.itemAt(1).id, nullptr));
        actionNamed(menu.get(), QStringLiteral("Open letter"))->trigger();
        // The count includes the file manager's alert, so 2 means that opening the document added
        // exactly one, read below with last().
        QTRY_COMPARE(e.f.alerts.shown.size(), 2);
        QCOMPARE(e.f.alerts.shown.last().title, QStringLiteral("Velmora could not open “letter”"));
        QVERIFY(e.f.alerts.shown.last().message.contains(letter));
        QVERIFY(e.f.alerts.shown.last().message.contains(QStringLiteral("Unable to find terminal")));
    }
};

VELMORA_TEST_MAIN(TestEditorVolumes)
#include "tst_editorvolumes.moc"
