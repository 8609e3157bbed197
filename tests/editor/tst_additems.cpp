// The + button under the item list: a sheet over the Editor with the
// installed applications by name and icon and the mounted network shares,
// searchable, read off the GUI thread; or a file chooser for any file or
// folder instead, starting where the user last took something from.
#include "EditorTestSupport.h"
#include <support/FocusPixels.h>
#include <core/Settings.h>
#include <support/FifoReaderWatch.h>
#include <support/FileWorkersIdle.h>
#include <support/Heartbeat.h>
#include <support/ShownText.h>
#include <support/StallingFileSystem.h>

#include <editor/AddItemsSheet.h>
#include <editor/DetailView.h>
#include <editor/EditorView.h>
#include <editor/ItemDropHandler.h>
#include <platform/FileWorkers.h>

#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QToolButton>
#include <QElapsedTimer>
#include <QImage>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

QString desktopEntry(const QString &name)
{
    return velmora::test::TestHome::writeFile(QStringLiteral("apps/") + name.toLower().remove(QLatin1Char(' ')) + QStringLiteral(".desktop"),
                     "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=/bin/true\n");
}

InstalledApp app(const QString &name, const QString &keywords = {})
{
    InstalledApp a;
    a.name = name;
    a.id = name.toLower().remove(QLatin1Char(' ')) + QStringLiteral(".desktop");
    a.keywords = keywords.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    a.icon = QStringLiteral("application-x-executable");
    a.filePath = desktopEntry(name);
    return a;
}

struct Editor
{
    EditorFixture f{QStringLiteral("additems")};
    QMainWindow window;
    EditorView *view = nullptr;
    QUuid set;
    QThread *loadedOn = nullptr;
    QList<InstalledApp> apps;
    QList<AddItemsSheet::Share> shares;
    std::function<QList<AddItemsSheet::Share>()> listShares; // instead of `shares`

    // With a mount table of the test's own, the shares are those of its
    // mounts, read as the Editor reads them; without, `shares` are those of
    // one mount.
    explicit Editor(const QString &mountInfo = {})
    {
        f.defaults->setValue(QString(Settings::hasSeenIntro.key), true);
        set = f.addSet(QStringLiteral("S"));
        EditorServices services = f.services();
        if (!mountInfo.isEmpty())
            services.mountInfoPath = mountInfo;
        view = new EditorView(services, nullptr, &window);
        window.setCentralWidget(view);
        window.resize(600, 700);
        detail().setAddSources([this, ownMounts = !mountInfo.isEmpty()] {
            AddItemsSheet::Sources sources;
            sources.apps = [this] {
                loadedOn = QThread::currentThread();
                return apps;
            };
            if (ownMounts)
                return sources;
            const MountEntry mount{velmora::test::TestHome::path() + QStringLiteral("/gvfs-shares"),
                                   QStringLiteral("fuse.gvfsd-fuse"), QStringLiteral("gvfsd-fuse"), QStringLiteral("/")};
            sources.mounts = [mount] { return QList<MountEntry>{mount}; };
            sources.sharesOf = [this](const MountEntry &) { return listShares ? listShares() : shares; };
            return sources;
        });
        window.show();
        view->setSelectedIndex(0);
    }
    ~Editor()
    {
        window.hide();
        VELMORA_FILE_WORKERS_END();
    }

    DetailView &detail() { return *view->detailView(); }

    // Clicks + and waits for the sheet's lists.
    AddItemsSheet *openSheet()
    {
        QSignalSpy opened(&detail(), &DetailView::addItemsSheetOpened);
        detail().findChild<QToolButton *>(QStringLiteral("addItemsButton"))->click();
        if (opened.count() != 1)
            return nullptr;
        auto *sheet = opened.first().first().value<AddItemsSheet *>();
        if (!QTest::qWaitFor([sheet] { return sheet->isLoaded(); }, 5000))
            return nullptr;
        return sheet;
    }

    QStringList itemNames()
    {
        QStringList names;
        const std::optional<LoginSet> stored = f.store->set(set);
        for (const LoginItem &item : stored->loginItems)
            names << item.name;
        return names;
    }
    bool settled() { return detail().dropHandler()->pendingCount() == 0; }
};

QStringList shown(AddItemsSheet *sheet)
{
    QStringList names;
    QAbstractItemModel *model = sheet->list()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    return names;
}

} // namespace

class TestAddItems : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsApplicationsAndSharesOffTheGuiThread()
    {
        Editor e;
        e.apps = {app(QStringLiteral("Calculator")), app(QStringLiteral("Text Editor"), QStringLiteral("notes;write"))};
        const QString share = velmora::test::TestHome::writeFile(QStringLiteral("gvfs/smb-share:server=nas,share=media/.keep"), "");
        e.shares = {{QFileInfo(share).path(), QStringLiteral("smb://nas/media")}};
        AddItemsSheet *sheet = e.openSheet();
        QVERIFY(sheet);
        QVERIFY(e.loadedOn && e.loadedOn != QThread::currentThread());
        // A sheet of the Editor: modal to it alone.
        QCOMPARE(sheet->parentWidget(), &e.window);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QVERIFY(sheet->isVisible());
        QCOMPARE(shown(sheet), (QStringList{QStringLiteral("media on nas (network share)"), QStringLiteral("Calculator"),
                                             QStringLiteral("Text Editor")}));
        // Each with its icon.
        QCOMPARE(sheet->list()->model()->index(1, 0).data(Qt::DecorationRole).typeId(), int(QMetaType::QIcon));
        // Searching by name or keyword.
        QTest::keyClicks(sheet->searchField(), QStringLiteral("write"));
        QCOMPARE(shown(sheet), QStringList{QStringLiteral("Text Editor")});
        // The one match is chosen: Return adds it.
        QVERIFY(sheet->addButton()->isEnabled());
        QTest::keyClick(sheet->searchField(), Qt::Key_Return);
        QTRY_VERIFY(!sheet->isVisible());
        QTRY_COMPARE(e.itemNames(), QStringList{QStringLiteral("Text Editor")});
        QCOMPARE(e.f.store->set(e.set)->loginItems.first().kind, LoginItemKind::Application);
        QTRY_VERIFY(e.settled());
    }

    // Applications whose desktop entries name as their icon a FIFO, an image
    // on a share whose look-ups stall, and a good image: the sheet paints at
    // once with stand-ins, never opens the FIFO, and shows the good image
    // once it has been read.
    void iconFilesAreReadOffTheGuiThread()
    {
        Editor e; // gone last: the share is unmounted first, freeing its workers
        const QString stallReason = velmora::test::StallingFileSystem::unavailableReason();
        std::optional<velmora::test::StallingFileSystem> share;
        if (stallReason.isEmpty()) {
            share.emplace();
            QVERIFY2(share->mount(std::chrono::milliseconds(60000)), qPrintable(share->why()));
        } else {
            qInfo("without a stalling share: %s", qPrintable(stallReason));
        }
        const QString fifo = velmora::test::TestHome::path() + QStringLiteral("/icons/pipe.png");
        QDir().mkpath(QFileInfo(fifo).absolutePath());
        QFile::remove(fifo);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        FifoReaderWatch watch(fifo);
        const QString good = velmora::test::TestHome::path() + QStringLiteral("/icons/good.png");
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(good));

        InstalledApp pipe = app(QStringLiteral("Pipe"));
        pipe.icon = fifo;
        InstalledApp fine = app(QStringLiteral("Fine"));
        fine.icon = good;
        e.apps = {fine, pipe};
        if (share) {
            InstalledApp remote = app(QStringLiteral("Remote"));
            remote.icon = share->path(QStringLiteral("icons/remote.png"));
            e.apps.append(remote);
        }

        velmora::test::Heartbeat heartbeat;
        heartbeat.start();
        AddItemsSheet *sheet = e.openSheet();
        QVERIFY(sheet);
        QAbstractItemModel *rows = sheet->list()->model();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 2500) {
            sheet->list()->viewport()->repaint();
            for (int row = 0; row < rows->rowCount(); ++row)
                rows->index(row, 0).data(Qt::DecorationRole);
            QTest::qWait(20);
        }
        heartbeat.stop();
        QVERIFY2(heartbeat.longestGap() < velmora::test::kTolerableGuiBlockMs, qPrintable(QString::number(heartbeat.longestGap())));
        const QIcon shown = rows->index(0, 0).data(Qt::DecorationRole).value<QIcon>();
        QCOMPARE(shown.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
        QVERIFY2(!watch.readerCame(), "the FIFO was opened");
        sheet->reject();
    }

    void severalApplicationsAtOnce()
    {
        Editor e;
        e.apps = {app(QStringLiteral("Alpha")), app(QStringLiteral("Beta")), app(QStringLiteral("Gamma"))};
        AddItemsSheet *sheet = e.openSheet();
        QVERIFY(sheet);
        QItemSelectionModel *selection = sheet->list()->selectionModel();
        QAbstractItemModel *model = sheet->list()->model();
        selection->select(model->index(2, 0), QItemSelectionModel::ClearAndSelect);
        selection->select(model->index(0, 0), QItemSelectionModel::Select);
        sheet->addButton()->click();
        QTRY_COMPARE(e.itemNames(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Gamma")}));
        QTRY_VERIFY(e.settled());
    }

    // Tab follows the sheet as it reads: search, list, then the buttons from
    // left to right.
    void tabFollowsTheLayout()
    {
        Editor e;
        e.apps = {app(QStringLiteral("Alpha"))};
        AddItemsSheet *sheet = e.openSheet();
        QVERIFY(sheet);
        const QStringList order{QStringLiteral("addItemsSearch"),       QStringLiteral("addItemsList"),
                                QStringLiteral("chooseFilesButton"),    QStringLiteral("chooseFolderButton"),
                                QStringLiteral("addItemsCancelButton"), QStringLiteral("addItemsAddButton")};
        QCOMPARE(tabOrderOf(sheet, order), order);
        // "Add", the default button, shows the focus: a ring round its face.
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        auto *cancel = sheet->findChild<QWidget *>(QStringLiteral("addItemsCancelButton"));
        const velmora::test::FocusPixels focus = velmora::test::focusPixels(cancel, sheet->addButton());
        QVERIFY(focus.reached);
        QVERIFY2(focus.ring >= focus.width + focus.height, qPrintable(QString::number(focus.ring)));
    }

    void cancelAddsNothing()
    {
        Editor e;
        e.apps = {app(QStringLiteral("Alpha"))};
        AddItemsSheet *sheet = e.openSheet();
        QVERIFY(sheet);
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!sheet->isVisible());
        QVERIFY(e.itemNames().isEmpty());
        QCOMPARE(e.f.dialogs.pendingOpenCount(), 0);
    }

    void aFolderOrFilesInsteadStartWhereTheLastCameFrom()
    {
        Editor e;
        // A folder (a mounted share looks the same to the chooser).
        AddItemsSheet *sheet = e.openSheet();
        QVERIFY(sheet);
        sheet->folderButton()->click();
        QTRY_COMPARE(e.f.dialogs.pendingOpenCount(), 1);
        FileDialogs::OpenRequest request = e.f.dialogs.openRequests().last();
        QVERIFY(request.canChooseDirectories);
        QVERIFY(!request.canChooseFiles);
        QCOMPARE(request.directory, QDir::homePath());
        const QString folder = QFileInfo(velmora::test::TestHome::writeFile(QStringLiteral("work/projects/notes/.keep"), "")).path();
        QVERIFY(e.f.dialogs.answerOpen({folder}));
        QTRY_COMPARE(e.itemNames(), QStringList{QStringLiteral("notes")});
        QCOMPARE(e.f.store->set(e.set)->loginItems.first().kind, LoginItemKind::Folder);
        QTRY_VERIFY(e.settled());

        // Files next: the chooser opens beside that folder, several at once.
        sheet = e.openSheet();
        QVERIFY(sheet);
        sheet->filesButton()->click();
        QTRY_COMPARE(e.f.dialogs.pendingOpenCount(), 1);
        request = e.f.dialogs.openRequests().last();
        QVERIFY(request.canChooseFiles);
        QVERIFY(!request.canChooseDirectories);
        QVERIFY(request.allowsMultipleSelection);
        QCOMPARE(request.directory, QFileInfo(folder).path());
        const QString report = velmora::test::TestHome::writeFile(QStringLiteral("papers/report.pdf"), "%PDF-1.4\n");
        const QString script = velmora::test::TestHome::writeFile(QStringLiteral("papers/tidy.sh"), "#!/bin/sh\nexit 0\n");
        QVERIFY(e.f.dialogs.answerOpen({report, script}));
        QTRY_COMPARE(e.itemNames().size(), 3);
        QTRY_VERIFY(e.settled());
        QCOMPARE(e.f.defaults->stringValue(QString(Settings::lastAddItemsFolder.key)), QFileInfo(report).path());

        // A chooser cancelled changes nothing, not even where the next one opens.
        sheet = e.openSheet();
        QVERIFY(sheet);
        sheet->filesButton()->click();
        QTRY_COMPARE(e.f.dialogs.pendingOpenCount(), 1);
        QCOMPARE(e.f.dialogs.openRequests().last().directory, QFileInfo(report).path());
        QVERIFY(e.f.dialogs.answerOpen({}));
        QCOMPARE(e.itemNames().size(), 3);
        QCOMPARE(e.f.defaults->stringValue(QString(Settings::lastAddItemsFolder.key)), QFileInfo(report).path());

        // A chosen file that cannot be added is told of as chosen, not dropped.
        const QString pipe = velmora::test::TestHome::path() + QStringLiteral("/papers/pipe.url");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        sheet = e.openSheet();
        QVERIFY(sheet);
        sheet->filesButton()->click();
        QTRY_COMPARE(e.f.dialogs.pendingOpenCount(), 1);
        QVERIFY(e.f.dialogs.answerOpen({pipe}));
        QTRY_COMPARE(e.f.alerts.shown.size(), 1);
        QCOMPARE(e.f.alerts.shown.first().title, QStringLiteral("A chosen file cannot be added"));
        QCOMPARE(e.itemNames().size(), 3);
        QFile::remove(pipe);
    }

    // What an application's entry says and a share's address come from
    // outside: their tooltips show them as written, never as markup (an
    // image there would be loaded).
    void tipsShowOutsideTextAsText()
    {
        Editor e;
        InstalledApp named = app(QStringLiteral("<b>x</b>"));
        InstalledApp commented = app(QStringLiteral("Viewer"));
        commented.comment = QStringLiteral("Shows <img src=\"/dev/zero\">");
        e.apps = {named, commented};
        AddItemsSheet *sheet = e.openSheet();
        QVERIFY(sheet);
        QAbstractItemModel *model = sheet->list()->model();
        QCOMPARE(model->rowCount(), 2);
        QStringList tips;
        for (int row = 0; row < model->rowCount(); ++row) {
            const velmora::test::ShownText shown =
                velmora::test::shownText(model->index(row, 0).data(Qt::ToolTipRole).toString());
            QVERIFY(!shown.hasImage);
            QVERIFY(!shown.hasFormat);
            tips << shown.text;
        }
        tips.sort();
        QCOMPARE(tips, (QStringList{QStringLiteral("<b>x</b>"), commented.comment}));
        sheet->reject();
    }

    void nothingInstalledLeavesTheChoosers()
    {
        Editor e;
        AddItemsSheet *sheet = e.openSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->list()->model()->rowCount(), 0);
        QVERIFY(!sheet->addButton()->isEnabled());
        QVERIFY(sheet->filesButton()->isEnabled());
        QVERIFY(sheet->folderButton()->isEnabled());
        sheet->reject();
    }

    // The shares' list never answers (a GVfs that hangs): the applications
    // are listed all the same, and once the shares' deadline has passed the
    // sheet says so.
    void applicationsNeverWaitForShares()
    {
        auto release = std::make_shared<QSemaphore>();
        Editor e;
        auto freed = qScopeGuard([release] { release->release(100); });
        e.apps = {app(QStringLiteral("Calculator"))};
        e.listShares = [release] {
            release->acquire();
            return QList<AddItemsSheet::Share>();
        };
        QSignalSpy opened(&e.detail(), &DetailView::addItemsSheetOpened);
        e.detail().findChild<QToolButton *>(QStringLiteral("addItemsButton"))->click();
        QCOMPARE(opened.count(), 1);
        auto *sheet = opened.first().first().value<AddItemsSheet *>();
        QTRY_VERIFY2_WITH_TIMEOUT(shown(sheet) == QStringList{QStringLiteral("Calculator")},
                                  "the applications wait for the shares", 5000);
        QVERIFY(sheet->list()->isEnabled());
        QVERIFY(sheet->addButton()->isEnabled());
        QTRY_VERIFY2_WITH_TIMEOUT(sheet->isLoaded(), "the shares' list has no deadline", 10000);
        QCOMPARE(sheet->sharesStatus()->text(),
                 QStringLiteral("The mount %1/gvfs-shares does not answer; its network shares are not listed.")
                     .arg(velmora::test::TestHome::path()));
        QVERIFY(sheet->sharesStatus()->isVisibleTo(sheet));
        QCOMPARE(shown(sheet), QStringList{QStringLiteral("Calculator")});
        sheet->reject();
    }

    // One share answers, one does not (its folder lies on a share whose
    // look-ups stall): the one that answers is listed, the other is named.
    void aShareThatDoesNotAnswerIsNamed()
    {
        const QString reason = velmora::test::StallingFileSystem::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        Editor e; // gone last: the share is unmounted first, freeing its workers
        velmora::test::StallingFileSystem dead;
        QVERIFY2(dead.mount(std::chrono::milliseconds(-1), QStringLiteral("additems-dead")), qPrintable(dead.why()));
        e.apps = {app(QStringLiteral("Calculator"))};
        const QString live = velmora::test::TestHome::writeFile(QStringLiteral("gvfs-live/smb-share:server=nas,share=media/.keep"), "");
        // The dead one first: the live one answers while it is waited for.
        e.shares = {{dead.path(QStringLiteral("smb-share:server=nas,share=dead")), QStringLiteral("smb://nas/dead")},
                    {QFileInfo(live).path(), QStringLiteral("smb://nas/media")}};
        QSignalSpy opened(&e.detail(), &DetailView::addItemsSheetOpened);
        e.detail().findChild<QToolButton *>(QStringLiteral("addItemsButton"))->click();
        QCOMPARE(opened.count(), 1);
        auto *sheet = opened.first().first().value<AddItemsSheet *>();
        QTRY_VERIFY_WITH_TIMEOUT(sheet->areAppsLoaded(), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(sheet->isLoaded(), "the shares' look-ups have no deadline", 10000);
        QCOMPARE(shown(sheet), (QStringList{QStringLiteral("media on nas (network share)"), QStringLiteral("Calculator")}));
        QCOMPARE(sheet->sharesStatus()->text(),
                 QStringLiteral("The network share smb://nas/dead does not answer; it is not listed."));
        sheet->reject();
        dead.unmount();
    }

    // The Editor's own mount table, with a GVfs mount that does not answer
    // at all (its daemon hangs) before one that does and a kernel SMB
    // mount: each mount has its own deadline, so the stalled one is named
    // and the shares of the others are listed.
    void aMountThatDoesNotAnswerIsNamed()
    {
        const QString reason = velmora::test::StallingFileSystem::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        const QString home = velmora::test::TestHome::path();
        const QString table = home + QStringLiteral("/mountinfo-stalled-gvfs");
        Editor e(table); // gone last: the share is unmounted first, freeing its workers
        velmora::test::StallingFileSystem dead;
        QVERIFY2(dead.mount(std::chrono::milliseconds(-1), QStringLiteral("additems-stalled-mount")), qPrintable(dead.why()));
        const QString good = home + QStringLiteral("/gvfs-good");
        QVERIFY(QDir().mkpath(good + QStringLiteral("/smb-share:server=nas,share=media")));
        const QString kernelShare = home + QStringLiteral("/mnt-docs");
        QVERIFY(QDir().mkpath(kernelShare));
        const QString stalled = dead.path(QStringLiteral("gvfs"));
        QFile file(table);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                   + QFile::encodeName(QStringLiteral("22 21 0:40 / %1 rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
                                                      "23 21 0:41 / %2 rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
                                                      "24 21 0:42 / %3 rw - cifs //files/docs rw\n")
                                           .arg(stalled, good, kernelShare)));
        file.close();
        e.apps = {app(QStringLiteral("Calculator"))};
        QSignalSpy opened(&e.detail(), &DetailView::addItemsSheetOpened);
        e.detail().findChild<QToolButton *>(QStringLiteral("addItemsButton"))->click();
        QCOMPARE(opened.count(), 1);
        auto *sheet = opened.first().first().value<AddItemsSheet *>();
        QTRY_VERIFY2_WITH_TIMEOUT(sheet->isLoaded(), "the mounts' listings have no deadline", 10000);
        QCOMPARE(shown(sheet), (QStringList{QStringLiteral("media on nas (network share)"),
                                             QStringLiteral("docs on files (network share)"), QStringLiteral("Calculator")}));
        QCOMPARE(sheet->sharesStatus()->text(),
                 QStringLiteral("The mount %1 does not answer; its network shares are not listed.").arg(stalled));
        QVERIFY(sheet->sharesStatus()->isVisibleTo(sheet));
        sheet->reject();
        dead.unmount();
    }

    // GVfs's folder is read for names only: a share's folder that stalls
    // (here a link into a share whose look-ups stall) is named without
    // being looked up; kernel SMB mounts come from the table alone.
    void gvfsSharesAreListedByName()
    {
        const QString reason = velmora::test::StallingFileSystem::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        velmora::test::StallingFileSystem dead;
        QVERIFY2(dead.mount(std::chrono::milliseconds(-1), QStringLiteral("additems-names")), qPrintable(dead.why()));
        const QString gvfs = velmora::test::TestHome::path() + QStringLiteral("/gvfs-names");
        QDir(gvfs).removeRecursively();
        QVERIFY(QDir().mkpath(gvfs + QStringLiteral("/smb-share:server=nas,share=media")));
        QVERIFY(QDir().mkpath(gvfs + QStringLiteral("/sftp:host=box")));
        QVERIFY(QFile::link(dead.path(QStringLiteral("dead")), gvfs + QStringLiteral("/smb-share:server=nas,share=dead")));
        const QList<MountEntry> mounts = MountTable::parse(
            "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
            "22 21 0:40 / /mnt/docs rw - cifs //files/docs rw\n"
            + QFile::encodeName(QStringLiteral("23 21 0:41 / %1 rw - fuse.gvfsd-fuse gvfsd-fuse rw\n").arg(gvfs)));
        QList<AddItemsSheet::Share> shares;
        QThread *reader = QThread::create([&] { shares = AddItemsSheet::mountedShares(mounts); });
        reader->start();
        const bool ended = reader->wait(QDeadlineTimer(10000));
        if (!ended)
            dead.unmount(); // frees the reader before the test ends
        reader->wait();
        delete reader;
        QVERIFY2(ended, "a share's folder was looked up");
        QStringList addresses;
        for (const AddItemsSheet::Share &share : std::as_const(shares))
            addresses << share.address;
        addresses.sort();
        QCOMPARE(addresses, (QStringList{QStringLiteral("smb://files/docs"), QStringLiteral("smb://nas/dead"),
                                         QStringLiteral("smb://nas/media")}));
    }

    void mountedSharesComeFromTheMountTable()
    {
        // The test's own table, never the machine's: only SMB shares come
        // out, each with its address.
        const QList<AddItemsSheet::Share> shares =
            AddItemsSheet::mountedShares(MountTable::read(velmora::test::TestHome::fixture(QStringLiteral("mounts/mountinfo-smb.txt"))));
        QCOMPARE(shares.size(), 3);
        for (const AddItemsSheet::Share &share : shares) {
            QVERIFY(share.address.startsWith(QStringLiteral("smb://")));
            QVERIFY(!share.path.isEmpty());
        }
    }
};

VELMORA_TEST_MAIN(TestAddItems)
#include "tst_additems.moc"
