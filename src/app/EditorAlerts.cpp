/*
 * Turns raised flags and store problems into alerts over the Editor, one at a time. A change in
 * the delegate, the flags or the store queues evaluate(), which looks at the conditions in a fixed
 * order, shows the first that holds and returns. The answer lowers that condition, acts on it and
 * queues evaluate() again, so waiting alerts follow one another until none is left. Longer work,
 * such as exporting, importing and uninstalling, runs in coroutines that check after a wait
 * whether this object still exists. An uninstall ends by asking the delegate to quit.
 */
#include "EditorAlerts.h"

#include <platform/AutostartLoginItemService.h>

#include <core/AlertFlags.h>
#include <platform/AlertPresenter.h>
#include "AppDelegate.h"
#include <core/AppInfo.h>
#include <platform/Clock.h>
#include <core/Log.h>
#include <core/LoginsStore.h>

#include <QTimer>

#include <chrono>

using namespace std::chrono_literals;

// Only changes are listened to here: a flag already up at construction is first seen when
// setEditorOpen(true) queues a pass. Evaluation needs the delegate, flags, store and presenter;
// the services and the clock may be null, and the steps that use them are then left out.
EditorAlerts::EditorAlerts(AppDelegate *delegate, AlertFlags *flags, LoginsStore *store, AlertPresenter *presenter,
                           Clock *clock, EditorAlertServices *services, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_flags(flags)
    , m_store(store)
    , m_presenter(presenter)
    , m_clock(clock)
    , m_services(services)
{
    // Queued, so that a flag raised inside a menu action is shown after it.
    const auto later = [this] { QTimer::singleShot(0, this, &EditorAlerts::evaluate); };
    // Several changes in one go queue several passes. That does no harm: the first one shows an
    // alert, and the later ones find m_showing set and return.
    if (m_delegate) {
        connect(m_delegate, &AppDelegate::loginItemNeedsApprovalChanged, this, later);
        connect(m_delegate, &AppDelegate::needsMoveToApplicationsChanged, this, later);
    }
    if (m_flags) {
        connect(m_flags, &AlertFlags::showUninstallAlertChanged, this, later);
        connect(m_flags, &AlertFlags::showImportAlertChanged, this, later);
        connect(m_flags, &AlertFlags::showInLoginItemsAlertChanged, this, later);
        connect(m_flags, &AlertFlags::showRestoreAlertChanged, this, later);
        // The end of the introduction has to start a pass too: the keyring, approval and move
        // alerts are held back while it is up, and nothing else would bring them out afterwards.
        connect(m_flags, &AlertFlags::showIntroChanged, this, later);
        connect(m_flags, &AlertFlags::passwordsNotStoredChanged, this, later);
    }
    if (m_store)
        connect(m_store, &LoginsStore::problemChanged, this, later);
}

namespace {

// Quotes each name on its own, so that a list joined with commas stays readable even when a name
// has a comma or a space in it.
QStringList quoted(const QStringList &names)
{
    QStringList result;
    for (const QString &name : names)
        result.append(QStringLiteral("“%1”").arg(name));
    return result;
}

} // namespace

// Builds the text from its arguments alone and shows nothing. Two kinds are complete in themselves
// and return from the switch; the other three leave in `kept` the sentence on where the sets are
// now, which the end of the function may replace before adding it.
AlertRequest EditorAlerts::storeProblemAlert(const LoginsStore::Problem &problem, const QString &appName)
{
    AlertRequest alert;
    alert.warning = true;
    alert.selectableText = true;
    QString kept;
    switch (problem.kind) {
    case LoginsStore::Problem::Kind::Replaced:
        alert.title = EditorAlerts::tr("Your Login Sets were changed elsewhere");
        // All three values go into one arg() call, which fills the places in a single pass.
        // Chained calls would take a “%2” inside a file name for a place still to be filled.
        alert.message = EditorAlerts::tr("Another %1 (in another session, say) saved your sets since this one read "
                                         "them. The sets shown here are saved now; the ones it had saved are kept "
                                         "at “%2”. To use them, quit %1 and copy that file over “%3”.")
                            .arg(appName, problem.keptIn, problem.file);
        return alert;
    case LoginsStore::Problem::Kind::PasswordsRemoved:
        alert.title = EditorAlerts::tr("Passwords removed from your Login Sets");
        alert.message = EditorAlerts::tr("These items held a password in their address or name:\n%1\n\n%2 keeps "
                                         "no password in its files, so it saved them without it; the user names "
                                         "stay. A volume's password goes to your keyring. A web link opens without "
                                         "it, and your browser asks for it or fills it in.")
                            .arg(problem.items.join(QLatin1Char('\n')), appName);
        // The sentence about the copy is added only when there is one; otherwise it would point to
        // an empty path.
        if (!problem.keptIn.isEmpty()) {
            alert.message += QLatin1Char(' ')
                + EditorAlerts::tr("The sets as they were, each password shown as ***, are kept at “%1”.")
                      .arg(problem.keptIn);
        }
        return alert;
    case LoginsStore::Problem::Kind::Unreadable:
        alert.title = EditorAlerts::tr("Your Login Sets could not be read");
        alert.message = EditorAlerts::tr("“%1” cannot be read: %2.").arg(problem.file, problem.reason);
        kept = EditorAlerts::tr("%1 keeps your sets in “%2” until that file can be written again.")
                   .arg(appName, problem.keptIn);
        break;
    case LoginsStore::Problem::Kind::Undecodable:
        alert.title = EditorAlerts::tr("Your Login Sets could not be read");
        alert.message = EditorAlerts::tr("“%1” holds no sets %2 can read: %3.").arg(problem.file, appName, problem.reason);
        kept = EditorAlerts::tr("A copy of them is kept at “%1”.").arg(problem.keptIn);
        break;
    case LoginsStore::Problem::Kind::NotSaved:
        alert.title = EditorAlerts::tr("Your Login Sets could not be saved");
        alert.message = EditorAlerts::tr("Writing “%1” failed: %2.").arg(problem.file, problem.reason);
        kept = EditorAlerts::tr("Your sets are kept in “%1” until that file can be written again.").arg(problem.keptIn);
        break;
    }
    // With no path in keptIn, the sentence set in the switch would name an empty file, so another
    // takes its place.
    if (problem.kind == LoginsStore::Problem::Kind::NotSaved && problem.keptIn.isEmpty())
        kept = EditorAlerts::tr("Your sets have not changed since they were read.");
    // Tested last because it overrides both earlier choices: once keeping the sets elsewhere has
    // failed too, a sentence saying where they are kept would be untrue.
    if (!problem.keptError.isEmpty()) {
        kept = EditorAlerts::tr("They could not be kept elsewhere either (%1); changes you make now are lost when "
                                "%2 quits.")
                   .arg(problem.keptError, appName);
    }
    alert.message += QLatin1Char(' ') + kept;
    return alert;
}

// Closing the Editor only stops new alerts. Flags raised meanwhile stay up, and the pass queued at
// the next opening finds them.
void EditorAlerts::setEditorOpen(bool open)
{
    m_editorOpen = open;
    if (open)
        QTimer::singleShot(0, this, &EditorAlerts::evaluate);
}

// Every alert that evaluate() puts up goes through here, so m_showing covers the whole time from
// the question to its answer.
void EditorAlerts::show(const AlertRequest &request, std::function<void(AlertAnswer)> done)
{
    m_showing = true;
    m_presenter->present(request, [this, done](AlertAnswer answer) {
        // Cleared before `done` runs, and the next pass is queued rather than called: by the time
        // it looks, `done` has lowered the flag just answered, so the same alert does not come
        // straight back.
        m_showing = false;
        done(answer);
        QTimer::singleShot(0, this, &EditorAlerts::evaluate);
    });
}

// The order of the blocks is the order of precedence. Each block must return after show() and
// lower its own condition in the answer; without that, the next pass would show the same alert
// again and those below it would never get their turn.
void EditorAlerts::evaluate()
{
    if (!m_editorOpen || m_showing || !m_presenter || !m_delegate || !m_flags || !m_store)
        return;
    const QString appName = AppInfo::appName();

    // Problems with the sets come first and do not wait for the introduction. Whatever the answer,
    // the problem is acknowledged, so the next pass can move on.
    if (const std::optional<LoginsStore::Problem> problem = m_store->problem()) {
        show(EditorAlerts::storeProblemAlert(*problem, appName), [this](AlertAnswer) {
            if (m_store)
                m_store->acknowledgeProblem();
        });
        return;
    }
    // After the introduction, like the other sheets.
    if (const QStringList volumes = m_flags->passwordsNotStored(); !volumes.isEmpty() && !m_flags->showIntro()) {
        AlertRequest alert;
        alert.caption = tr("Keyring");
        alert.warning = true;
        const QString names = quoted(volumes).join(QStringLiteral(", "));
        // One volume named Data gives “The password of “Data” could not be stored”; with Data and
        // Music the plural form lists “Data”, “Music”.
        alert.title = volumes.size() == 1 ? tr("The password of %1 could not be stored").arg(names)
                                          : tr("The passwords of these volumes could not be stored: %1").arg(names);
        alert.message = volumes.size() == 1
            ? tr("No keyring took it, and %1 keeps no password in its files: it is used until %1 quits, and "
                 "asked for at the next mount.")
                  .arg(appName)
            : tr("No keyring took them, and %1 keeps no password in its files: they are used until %1 quits, and "
                 "asked for at the next mount.")
                  .arg(appName);
        show(alert, [this](AlertAnswer) {
            if (m_flags)
                m_flags->clearPasswordsNotStored();
        });
        return;
    }
    if (m_delegate->loginItemNeedsApproval() && !m_flags->showIntro()) {
        AlertRequest alert;
        alert.caption = tr("Start at Login");
        alert.title = tr("%1 needs approval to start at login").arg(appName);
        // The button names what it opens: the desktop's tool, or the folder.
        const QString place = m_services ? m_services->loginItemsSettingsName() : QStringLiteral("Autostart Folder");
        const QString entry = AutostartLoginItemService::entryFileName();
        // The wording hangs on this exact, untranslated name, which is also the fallback without
        // services. For the folder the user is told which file and line to edit; for a desktop
        // tool, which switch to turn on. A change to the name here must be made in the fallback
        // above as well.
        alert.message = place == QLatin1String("Autostart Folder")
            ? tr("%1 starts at login through its autostart entry \u201c%2\u201d, and that entry is switched off. "
                 "To switch it on, open the autostart folder and remove the line \u201cHidden=true\u201d (or "
                 "\u201cX-GNOME-Autostart-enabled=false\u201d) from that file, so %1 can launch automatically at "
                 "login.")
                  .arg(appName, entry)
            : tr("%1 starts at login through its autostart entry, and that entry is switched off. To switch it on, "
                 "open %2 and turn on \u201c%1\u201d, so %1 can launch automatically at login.")
                  .arg(appName, place);
        alert.buttons = {{tr("Open %1").arg(place), AlertAnswer::Open, AlertButton::Role::Default},
                         {tr("Later"), AlertAnswer::Later}};
        show(alert, [this](AlertAnswer answer) {
            // Lowered for either answer: “Later” puts the question off until the delegate raises
            // the flag again.
            m_delegate->setLoginItemNeedsApproval(false);
            if (answer == AlertAnswer::Open)
                Q_EMIT startupAppsSettingsRequested();
        });
        return;
    }
    // Like the approval, the move waits for the introduction: two sheets
    // over the Editor at once would hide one behind the other.
    if (m_delegate->needsMoveToApplications() && !m_flags->showIntro()) {
        AlertRequest alert;
        alert.caption = tr("Move %1").arg(appName);
        alert.title = tr("Application not in Applications folder");
        alert.message = tr("%1 can't reliably start at login while it runs from the Downloads folder, a temporary "
                           "folder or a read-only volume. Please move it to your Applications folder (~/Applications) "
                           "and relaunch.")
                            .arg(appName);
        alert.buttons = {{tr("Move to Applications"), AlertAnswer::Move, AlertButton::Role::Default},
                         {tr("Quit"), AlertAnswer::Quit}};
        // Both choices leave as signals, so moving the program and quitting are carried out by
        // whoever is connected, not here. The flag goes down first, and an answer other than these
        // two does nothing more.
        show(alert, [this](AlertAnswer answer) {
            m_delegate->setNeedsMoveToApplications(false);
            if (answer == AlertAnswer::Move)
                Q_EMIT moveToApplicationsRequested();
            else if (answer == AlertAnswer::Quit)
                Q_EMIT quitRequested();
        });
        return;
    }
    if (m_flags->showInLoginItemsAlert()) {
        AlertRequest alert;
        alert.caption = tr("System Login Items");
        alert.title = tr("Velmora (Korvel) is in the System Login Items. This prevents the proper functioning of Velmora");
        alert.message = tr("Shall I remove it from the System Login Items?");
        alert.warning = true;
        alert.buttons = {{tr("Yes"), AlertAnswer::Yes, AlertButton::Role::Default}, {tr("No"), AlertAnswer::No}};
        // The flag is lowered for “No” as well, so declining leaves the entry in place and ends
        // the question until the flag is raised again.
        show(alert, [this](AlertAnswer answer) {
            m_flags->setShowInLoginItemsAlert(false);
            if (answer == AlertAnswer::Yes && m_services)
                m_services->removeOwnSystemLoginItems();
        });
        return;
    }
    if (m_flags->showUninstallAlert()) {
        // Decides both the text and the buttons: an empty set has nothing to put back, so only
        // “Uninstall Only” and “Cancel” are offered; with items in it, “Restore & Uninstall” comes
        // before them.
        const bool empty = m_store->isSelectedSetEmpty();
        AlertRequest alert;
        alert.caption = tr("Uninstall %1").arg(appName);
        alert.title = tr("Completely remove %1 from your computer?").arg(appName);
        alert.warning = true;
        alert.message = empty ? tr("This action also removes all your settings.")
                              : tr("This action also removes all your settings. Do you want to put the items of set "
                                   "\"%1\" back into the System Login Items first?")
                                    .arg(m_store->selectedSetName());
        if (!empty)
            alert.buttons.append({tr("Restore & Uninstall"), AlertAnswer::Restore});
        alert.buttons.append({tr("Uninstall Only"), AlertAnswer::Uninstall, AlertButton::Role::Destructive});
        alert.buttons.append({tr("Cancel"), AlertAnswer::Cancel, AlertButton::Role::Cancel});
        show(alert, [this](AlertAnswer answer) {
            m_flags->setShowUninstallAlert(false);
            if (answer == AlertAnswer::Restore) {
                // Read when the answer arrives. An index outside the list, such as -1, or 2 with
                // two sets, gives an empty list instead of an access past the end.
                const int index = m_store->selectedIndex();
                const QList<LoginSet> sets = m_store->loginSets();
                const QList<LoginItem> items = index >= 0 && index < sets.size() ? sets.at(index).loginItems
                                                                                 : QList<LoginItem>();
                // The lambda captures nothing and takes all it needs as parameters: those are
                // copied into the coroutine's frame, while captures would go with the temporary
                // lambda object at the first suspension.
                [](EditorAlerts *self, QList<LoginItem> items) -> QCoro::Task<> {
                    QPointer<EditorAlerts> guard(self);
                    // Without services this is false as well, so the uninstall is cancelled just
                    // as after a failed export.
                    const bool exported = self->m_services && co_await self->m_services->exportToSystem(items);
                    if (!guard)
                        co_return;
                    if (!exported) {
                        // Uninstalling now would leave the set's items without
                        // anything to start them at the next login.
                        VLOG(Error, QStringLiteral("Restore before uninstall failed; nothing was uninstalled"));
                        AlertRequest failed;
                        failed.caption = tr("Uninstall %1").arg(AppInfo::appName());
                        failed.title = tr("Uninstall cancelled");
                        failed.message = tr("Not all items of the set could be put into the System Login Items, so "
                                            "nothing was removed.");
                        failed.warning = true;
                        guard->m_presenter->runModal(failed);
                        co_return;
                    }
                    // Reached only once the export has succeeded, so the items have their system
                    // entries before anything is removed.
                    co_await guard->performUninstall();
                }(this, items);
            } else if (answer == AlertAnswer::Uninstall) {
                performUninstall();
            }
        });
        return;
    }
    if (m_flags->showImportAlert()) {
        AlertRequest alert;
        alert.caption = tr("Import System Login Items");
        alert.title = tr("Are you sure you want to import all System Login Items?");
        alert.message = tr("All System Login Items will be removed after this action.");
        alert.warning = true;
        alert.buttons = {{tr("OK"), AlertAnswer::Ok, AlertButton::Role::Default},
                         {tr("Cancel"), AlertAnswer::Cancel, AlertButton::Role::Cancel}};
        show(alert, [this](AlertAnswer answer) {
            m_flags->setShowImportAlert(false);
            if (answer != AlertAnswer::Ok || !m_services)
                return;
            // Uses parameters instead of captures for the same reason as the restore before an
            // uninstall: the coroutine outlives the lambda object.
            [](EditorAlerts *self) -> QCoro::Task<> {
                QPointer<EditorAlerts> guard(self);
                const QStringList left = co_await self->m_services->importSystemItems();
                // An empty list means that no entry was left behind, and the import then ends
                // without a further message.
                if (!guard || left.isEmpty() || !guard->m_presenter)
                    co_return;
                // Nothing the user has to do, but what they see in their
                // startup applications afterwards must not surprise them.
                AlertRequest told;
                told.caption = tr("Import System Login Items");
                told.title = left.size() == 1 ? tr("One entry stays in the System Login Items")
                                              : tr("%1 entries stay in the System Login Items").arg(left.size());
                told.message = tr("Not imported, and left where they are:\n%1").arg(left.join(QLatin1Char('\n')));
                guard->m_presenter->present(told, {});
            }(this);
        });
        return;
    }
    // Must stand before the general restore question, which tests the same flag and would
    // otherwise catch this case first. The range checks come before isSelectedSetEmpty(), so this
    // text is used only for a set that exists.
    if (m_flags->showRestoreAlert() && m_store->selectedIndex() >= 0
        && m_store->selectedIndex() < m_store->loginSets().size() && m_store->isSelectedSetEmpty()) {
        // Asking first would promise a restore that does nothing.
        AlertRequest alert;
        alert.caption = tr("Restore to System Login Items");
        alert.title = tr("The set %1 has no items").arg(m_store->selectedSetName());
        alert.message = tr("There is nothing to put into the System Login Items.");
        show(alert, [this](AlertAnswer) { m_flags->setShowRestoreAlert(false); });
        return;
    }
    if (m_flags->showRestoreAlert()) {
        AlertRequest alert;
        alert.caption = tr("Restore to System Login Items");
        alert.title = m_store->exportToLoginItemsMessage();
        alert.message = tr("Not all items might be restored correctly.");
        alert.buttons = {{tr("OK"), AlertAnswer::Ok, AlertButton::Role::Default},
                         {tr("Cancel"), AlertAnswer::Cancel, AlertButton::Role::Cancel}};
        show(alert, [this](AlertAnswer answer) {
            m_flags->setShowRestoreAlert(false);
            if (answer != AlertAnswer::Ok)
                return;
            // The selection is looked up anew after the answer, with its range checked, because
            // the sets may have changed while the question was open.
            const int index = m_store->selectedIndex();
            const QList<LoginSet> sets = m_store->loginSets();
            if (index < 0 || index >= sets.size() || !m_services)
                return;
            m_services->exportToSystem(sets.at(index).loginItems);
        });
        return;
    }
}

// Runs after “Uninstall Only”, or after a successful restore. It stops saving, removes, then
// either pauses or reports the failure, and asks to quit in both cases; saving is not switched on
// again here.
QCoro::Task<> EditorAlerts::performUninstall()
{
    QPointer<EditorAlerts> self(this);
    // Off before anything is trashed: a save in flight must not write the
    // sets file back afterwards.
    if (m_store)
        m_store->setAllowSave(false);
    UninstallResult result;
    if (m_services)
        result = co_await m_services->uninstall();
    // The object may have been destroyed during the wait. `self` and `result` live in the
    // coroutine's frame and can still be used, but members cannot, so this check comes before the
    // next use of one.
    if (!self)
        co_return;
    if (result.ok) {
        // A pause of a second and a half before the quit, on success only; after a failure the
        // modal alert holds the quit back until it is answered.
        if (m_clock)
            co_await m_clock->sleep(1500ms);
    } else {
        VLOG(Error, QStringLiteral("Uninstall failed: ") + result.error.value_or(QString()));
        AlertRequest alert;
        alert.caption = tr("Uninstall %1").arg(AppInfo::appName());
        alert.title = tr("Uninstall incomplete");
        alert.message = tr("%1. Please move %2 to the Trash manually.")
                            .arg(result.error.value_or(tr("Unknown error")), AppInfo::appName());
        alert.warning = true;
        if (m_presenter)
            m_presenter->runModal(alert);
    }
    // Checked a second time because the pause and the modal alert both let events run, and either
    // may have seen this object go.
    if (!self || !m_delegate)
        co_return;
    // Set before the quit is requested, so that the delegate already knows of the uninstall when
    // it handles the request.
    m_delegate->isUninstalling = true;
    m_delegate->requestQuit(QuitOrigin::internal(QStringLiteral("uninstall")));
}
