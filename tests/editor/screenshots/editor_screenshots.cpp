// Renders the Editor window with every kind of item, a locked set, a skipped
// item, a running executable, the lock popup, the arguments sheet and the
// startup-times sheet, one PNG each, into the folder given as argument.
#include <editor/ArgumentsSheet.h>
#include <editor/CommandActions.h>
#include <editor/DetailView.h>
#include <app/AppWindows.h>
#include <editor/EditorView.h>
#include <editor/ItemActions.h>
#include <editor/ItemListModel.h>
#include <editor/ItemListView.h>
#include <editor/ItemSortProxy.h>
#include <editor/LockPopover.h>

#include <core/AlertFlags.h>
#include <core/AppState.h>
#include <core/DefaultsCoding.h>
#include <core/ItemRecords.h>
#include <core/IconCache.h>
#include <core/LoginsStore.h>
#include <core/PersistenceManager.h>
#include <core/system/SystemBridge.h>
#include <support/EditorWorld.h>
#include <engine/NetworkMonitor.h>
#include <engine/ProcessManager.h>
#include <platform/UserDefaults.h>

#include <platform/fake/FakeAlertPresenter.h>
#include <platform/fake/FakeFileDialogs.h>
#include <platform/fake/FakeWorkspace.h>

#include <QApplication>
#include <QFont>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Set once in main() before the first shoot(), which builds its file paths from it.
QString g_out;

// Runs an event loop for the given time rather than sleeping, so that windows go on being laid out
// and painted and processes can report back.
void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void shoot(const QString &name)
{
    // Gives a window or popup just opened time to appear before the picture is taken.
    wait(400);
    // Takes the whole screen, since menus, popups and sheets are windows of their own that a grab
    // of the Editor window would leave out.
    const QPixmap pixmap = QGuiApplication::primaryScreen()->grabWindow(0);
    const QString path = QDir(g_out).filePath(name + QStringLiteral(".png"));
    pixmap.save(path);
    qInfo("wrote %s", qPrintable(path));
}

LoginItem item(LoginItemKind kind, const QString &name, const QString &path, double delay = 0)
{
    LoginItem i;
    i.kind = kind;
    i.name = name;
    i.path = path;
    i.delay = delay;
    return i;
}

QString someDesktopEntry()
{
    // Sorted by name, so repeated calls give the same entry as long as the folder does not change;
    // with no entries, a made-up path stands in for it.
    const QStringList entries = QDir(QStringLiteral("/usr/share/applications"))
                                    .entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
    return entries.isEmpty() ? QStringLiteral("/usr/share/applications/missing.desktop")
                             : QStringLiteral("/usr/share/applications/") + entries.first();
}

} // namespace

int main(int argc, char **argv)
{
    // Declared before everything that uses the folder, so it is removed last. The environment is
    // set before QApplication exists, so that Qt and the Editor look for settings in here and not
    // in the user's home.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(home.path() + QStringLiteral("/etc")));
    QApplication app(argc, argv);
    // VELMORA_SHOT_POINTS=16: the windows as at a 16 pt interface font.
    if (const double points = qEnvironmentVariable("VELMORA_SHOT_POINTS").toDouble(); points > 0) {
        // An unset or unreadable variable converts to 0 and leaves the font alone. The font is set
        // before any window exists, so the layouts are made for it from the start.
        QFont font = QApplication::font();
        font.setPointSizeF(points);
        QApplication::setFont(font);
    }
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(g_out);

    const QString docs = home.path() + QStringLiteral("/Documents");
    QDir().mkpath(docs);
    const QString script = docs + QStringLiteral("/backup.sh");
    QFile f(script);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    // Writing the file does not make it executable; the owner's permission is added to those it
    // already has.
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);

    UserDefaults defaults(home.path() + QStringLiteral("/velmora.conf"));
    defaults.setValue(QStringLiteral("_hasSeenIntro"), true);
    defaults.setValue(QStringLiteral("_checkForWifiNetwork"), true);
    defaults.setValue(QStringLiteral("_timeOutForScript"), 30.0);
    defaults.setValue(QStringLiteral("_showShellOutputInEditor"), false);

    LoginSet work;
    work.name = QStringLiteral("Work & Focus");
    work.lockedTo = QStringLiteral("weekdays:1,2,3,4,5");
    LoginItem application = item(LoginItemKind::Application, QStringLiteral("Calculator"), someDesktopEntry(), 0);
    application.bundleIdentifier = QStringLiteral("org.example.Calculator");
    LoginItem editorApp = item(LoginItemKind::Application, QStringLiteral("Text Editor"), someDesktopEntry(), 2);
    editorApp.bundleIdentifier = QStringLiteral("org.example.TextEditor");
    editorApp.hide = true;
    LoginItem volume = item(LoginItemKind::Volume, QStringLiteral("projects"), QStringLiteral("smb://nas.local/projects"), 5);
    LoginItem url = item(LoginItemKind::Url, QStringLiteral("Team calendar <b>&</b> notes"),
                         QStringLiteral("https://calendar.example.org/team"), 10);
    LoginItem folder = item(LoginItemKind::Folder, QStringLiteral("Documents"), docs, 0);
    LoginItem shell = item(LoginItemKind::Script, QStringLiteral("backup.sh"), script, 3);
    LoginItem apple = item(LoginItemKind::AppleScript, QStringLiteral("Arrange windows.scpt"),
                           docs + QStringLiteral("/Arrange windows.scpt"), 4);
    LoginItem unix = item(LoginItemKind::UnixExecutable, QStringLiteral("sleep"), QStringLiteral("/bin/sleep"), 1);
    LoginItem terminal = item(LoginItemKind::UnixExecutable, QStringLiteral("htop"), QStringLiteral("/usr/bin/htop"), 0);
    LoginItem document = item(LoginItemKind::Document, QStringLiteral("report.final.pdf"),
                              docs + QStringLiteral("/report.final.pdf"), 45);
    LoginItem unknown = item(LoginItemKind::Unknown, QStringLiteral("notes"), docs + QStringLiteral("/notes"), 600);
    unknown.skip = true;
    // The list takes copies, so changes to an item such as hide or skip have to come before this
    // line. The copies keep their ids, which is why unix.id and the others still find them further
    // down.
    work.loginItems = {application, editorApp, volume, url, folder, shell, apple, unix, terminal, document, unknown};
    LoginSet weekend;
    weekend.name = QStringLiteral("Weekend");
    weekend.lockedTo = QStringLiteral("HomeNet");
    weekend.loginItems = {url};
    LoginSet plain;
    plain.name = QStringLiteral("Default_2");
    // The order matters below: openLockPopover(0) means the set locked to weekdays and
    // openLockPopover(1) the one locked to a network name.
    DefaultsCoding::saveObject(defaults, QList<LoginSet>{work, weekend, plain}, LoginsStore::SetsKey);
    defaults.setValue(LoginsStore::SelectedSetIndexKey, 1);
    // Records of this kind are stored apart from the sets, each under a key made from the item's
    // id.
    DefaultsCoding::saveObject(defaults, UnixExec{QStringLiteral("20"), true}, ItemRecords::unixExecKey(unix.id));
    DefaultsCoding::saveObject(defaults, UnixExec{QString(), false}, ItemRecords::unixExecKey(terminal.id));
    DefaultsCoding::saveObject(defaults,
                               QList<StartupDelta>{{application.id, 830}, {url.id, 120}, {shell.id, 2400}},
                               ItemRecords::durationsKey(work.id));

    defaults.sync(); // the Editor reads these through an object of its own
    velmora::test::EditorWorld editor(defaults.filePath());
    // The same identifier as editorApp's, which makes that item the one whose application is
    // running.
    editor.workspace.addRunning(QStringLiteral("org.example.TextEditor"));
    editor.bridge.setSystemItemPaths({QStringLiteral("https://calendar.example.org/team")});
    CommandActions commands(&editor.store, &editor.flags, &editor.persistence);

    // As the application opens it: at its usual size, larger where a larger
    // font needs it.
    EditorWindow window;
    // The window is declared after the editor world and the commands, so it goes first and takes
    // the view with it while the objects the view uses still exist.
    auto *view = new EditorView(editor.services, &commands, &window);
    window.setCentralWidget(view);
    window.show();
    window.move(40, 40);
    wait(300);

    // A running in-app execution shows its spinner; the web link is also a
    // System Login Item (a double entry).
    editor.processes.executeUnixCommand(unix);
    wait(300);
    editor.bridge.setSystemItemPaths({QStringLiteral("https://calendar.example.org/team")});
    shoot(QStringLiteral("01-editor"));

    view->openLockPopover(0);
    shoot(QStringLiteral("02-lock-popover-weekdays"));
    // The popover may be gone already, hence the check; it is closed so that the next picture
    // shows only its own.
    if (view->lockPopover())
        view->lockPopover()->close();
    view->openLockPopover(1);
    shoot(QStringLiteral("03-lock-popover-wifi"));
    if (view->lockPopover())
        view->lockPopover()->close();

    DetailView *detail = view->detailView();
    QMenu *menu = detail->actions()->buildMenu(unix.id, detail);
    // popup() returns at once, where exec() would block until the menu closed and no picture could
    // be taken. The row is looked up through the sort proxy, as its place in the list depends on
    // the sorting.
    menu->popup(detail->list()->viewport()->mapToGlobal(
        detail->list()->visualRect(detail->sortProxy()->indexOf(unix.id)).center()));
    shoot(QStringLiteral("04-context-menu"));
    menu->close();

    QWidget *menuButton = detail->findChild<QWidget *>(QStringLiteral("commandsMenuButton"));
    // The button's lower left corner, so the menu hangs below it as after a click.
    detail->commandsMenu()->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
    shoot(QStringLiteral("10-commands-menu"));
    detail->commandsMenu()->close();

    auto *sheet = new ArgumentsSheet(unix, &editor.store.records(), &window);
    // open() does not wait for the sheet to be closed, so the picture can be taken while it is up.
    sheet->open();
    shoot(QStringLiteral("05-arguments-sheet"));
    sheet->close();

    detail->showStartupTimes();
    shoot(QStringLiteral("06-startup-times"));
    // No pointer to the startup-times sheet is at hand here, so every visible top-level widget but
    // the Editor window is closed.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != &window && w->isVisible())
            w->close();
    }

    // Selected before sorting, so the picture shows what becomes of the selection when the rows
    // move.
    detail->setSelectedIds({application.id});
    // Emits the header's own signal for its first column in place of a mouse click; on the GUI
    // thread the call runs at once.
    QMetaObject::invokeMethod(detail, [&] { detail->list()->header()->sectionClicked(0); });
    wait(100);
    shoot(QStringLiteral("07-sorted-selected"));

    view->setSelectedIndex(std::nullopt);
    shoot(QStringLiteral("08-no-selection"));
    // The list is read anew on each pass because every deletion changes it; the loop ends when no
    // set is left.
    while (!editor.store.loginSets().isEmpty())
        editor.store.deleteSet(editor.store.loginSets().first());
    shoot(QStringLiteral("09-no-sets"));
    // Comes after the last picture, as the execution started above may have left output files. No
    // app.exec() is needed, since the loops in wait() have handled the events.
    editor.processes.removeShellOutputFiles();
    return 0;
}
