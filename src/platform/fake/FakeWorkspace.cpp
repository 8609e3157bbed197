/*
 * Plays a desktop in memory: launches add to the running list, queries read it and terminations
 * take from it. Requests to open, show, hide or start something are recorded and answered from
 * fields. A launched application can stay invisible for a set number of queries, which lets tests
 * drive code that polls for it.
 */
#include "FakeWorkspace.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>

LaunchResult FakeWorkspace::launchApplication(const QString &desktopEntryPath,
                                              const QString &bundleIdentifier)
{
    launched.append(desktopEntryPath);
    if (!launchSucceeds)
        return {false, 0, QStringLiteral("Failed to launch %1").arg(desktopEntryPath)};
    QString id = bundleIdentifier;
    // An explicit identifier wins, then the one listed for the path, then the file name without
    // its last suffix: "/a/org.demo.Edit.desktop" gives "org.demo.Edit".
    if (id.isEmpty())
        id = applications.value(desktopEntryPath, QFileInfo(desktopEntryPath).completeBaseName());
    // Success with pid 0: the launch worked but no process is known, and nothing is added to
    // running.
    if (!launchStartsProcess)
        return {true, 0, {}};
    const RunningApplication app = addRunning(id);
    // Set by launches only, so an application added directly with addRunning() starts no new
    // delay. A further launch restarts the count.
    m_pollsUntilVisible = appearAfterPolls;
    return {true, app.pid, {}};
}

RunningApplication FakeWorkspace::addRunning(const QString &bundleIdentifier)
{
    const RunningApplication app{bundleIdentifier, m_nextPid++};
    running.append(app);
    return app;
}

QList<RunningApplication> FakeWorkspace::runningApplications()
{
    ++runningQueries;
    // The delay hides the whole list, not just the new application. With appearAfterPolls at 2,
    // the first two queries after a launch return nothing and the third returns all.
    if (m_pollsUntilVisible > 0) {
        --m_pollsUntilVisible;
        return {};
    }
    // Sorts a copy, since tests can fill running directly in any order.
    QList<RunningApplication> sorted = running;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RunningApplication &a, const RunningApplication &b) { return a.pid < b.pid; });
    return sorted;
}

QList<RunningApplication> FakeWorkspace::runningInstances(const QString &bundleIdentifier)
{
    QList<RunningApplication> result;
    // Counts as a query but uses up none of the remaining polls, as runningApplications() is not
    // reached.
    if (bundleIdentifier.isEmpty()) {
        ++runningQueries;
        return result;
    }
    // The query is counted inside this call, so it must not be counted here as well.
    for (const RunningApplication &app : runningApplications()) {
        if (app.bundleIdentifier == bundleIdentifier)
            result.append(app);
    }
    return result;
}

std::optional<QList<quint64>> FakeWorkspace::windowsOnScreen()
{
    ++windowQueries;
    return windows;
}

bool FakeWorkspace::hideApplication(const LaunchedApplication &launch, QString *error)
{
    hidden.append(launch);
    if (!hideSucceeds && error)
        *error = QStringLiteral("Hiding other applications is not possible on this desktop");
    return hideSucceeds;
}

bool FakeWorkspace::terminateApplication(const RunningApplication &app)
{
    terminated.append(app);
    // False means the application was not running. True means only that the request was delivered:
    // with terminateEndsProcess off, it stays in the list, so callers can be led on to
    // forceTerminateApplication().
    if (!running.contains(app))
        return false;
    if (terminateEndsProcess)
        running.removeAll(app);
    return true;
}

bool FakeWorkspace::forceTerminateApplication(const RunningApplication &app)
{
    forceTerminated.append(app);
    // Ignores terminateEndsProcess: a listed application always goes.
    return running.removeAll(app) > 0;
}

OpenResult FakeWorkspace::openUrl(const QUrl &url)
{
    // Refused addresses are not recorded, so openedUrls holds only links that passed the check.
    if (!isWebLinkUrl(url))
        return {false, {}, QStringLiteral("Refused to open %1").arg(url.toString())};
    openedUrls.append(url);
    return openUrlResult;
}

OpenResult FakeWorkspace::openDocument(const QString &path)
{
    openedDocuments.append(path);
    return openDocumentResult;
}

void FakeWorkspace::showFolder(const QString &path, OpenCallback done)
{
    shownFolders.append(path);
    if (done) {
        // Copied now, so a later change to showFolderResult does not reach this callback, which
        // runs from the event loop after the call has returned.
        const OpenResult result = showFolderResult;
        QTimer::singleShot(0, [done = std::move(done), result] { done(result); });
    }
}

void FakeWorkspace::showItem(const QString &path, OpenCallback done)
{
    shownItems.append(path);
    if (done) {
        const OpenResult result = showFolderResult;
        QTimer::singleShot(0, [done = std::move(done), result] { done(result); });
    }
}

bool FakeWorkspace::startDetached(const DetachedStart &start, QString *error)
{
    detachedStarts.append(start);
    // The attempt is recorded above even when it fails; the error text is written only on failure.
    if (!startDetachedSucceeds && error)
        *error = QStringLiteral("No such file or directory");
    return startDetachedSucceeds;
}
