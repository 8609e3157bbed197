#pragma once

#include <platform/Workspace.h>

#include <QHash>
#include <QList>
#include <QString>

// A scripted desktop for tests. Launching an entry listed in `applications`
// adds a running instance with a fresh pid (unless `launchStartsProcess` is
// false); everything else only records the call and answers from the fields.
class FakeWorkspace : public Workspace
{
public:
    LaunchResult launchApplication(const QString &desktopEntryPath,
                                   const QString &bundleIdentifier = {}) override;
    QList<RunningApplication> runningApplications() override;
    QList<RunningApplication> runningInstances(const QString &bundleIdentifier) override;
    std::optional<QList<quint64>> windowsOnScreen() override;
    bool hideApplication(const LaunchedApplication &launch, QString *error = nullptr) override;
    bool terminateApplication(const RunningApplication &app) override;
    bool forceTerminateApplication(const RunningApplication &app) override;
    OpenResult openUrl(const QUrl &url) override;
    OpenResult openDocument(const QString &path) override;
    void showFolder(const QString &path, OpenCallback done = {}) override;
    void showItem(const QString &path, OpenCallback done = {}) override;
    bool startDetached(const DetachedStart &start, QString *error = nullptr) override;

    // Adds a running instance with a fresh pid and returns it.
    RunningApplication addRunning(const QString &bundleIdentifier);

    // --- Script ---
    // Desktop entry path -> bundle identifier of the application it starts.
    QHash<QString, QString> applications;
    bool launchSucceeds = true;
    bool launchStartsProcess = true;
    // Number of runningInstances() calls that still answer "none" after a
    // launch, to model an application that takes a while to appear.
    int appearAfterPolls = 0;
    bool hideSucceeds = true;
    // What windowsOnScreen() answers.
    std::optional<QList<quint64>> windows = QList<quint64>{};
    bool terminateEndsProcess = true; // SIGTERM honoured
    OpenResult openUrlResult{true, QStringLiteral("Web Browser"), {}};
    OpenResult openDocumentResult{true, QStringLiteral("Text Editor"), {}};
    OpenResult showFolderResult{true, QStringLiteral("Files"), {}};
    bool startDetachedSucceeds = true;

    // --- State and records ---
    QList<RunningApplication> running; // kept in pid order
    QStringList launched;              // desktop entry paths
    QList<LaunchedApplication> hidden;
    int windowQueries = 0;
    QList<RunningApplication> terminated;
    QList<RunningApplication> forceTerminated;
    QList<QUrl> openedUrls;
    QStringList openedDocuments;
    QStringList shownFolders;
    QStringList shownItems; // answered with showFolderResult
    QList<DetachedStart> detachedStarts;
    int runningQueries = 0;

private:
    qint64 m_nextPid = 1000;
    int m_pollsUntilVisible = 0;
};
