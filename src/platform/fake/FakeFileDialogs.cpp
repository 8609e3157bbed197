/*
 * Queues each panel request with its completion, which runs only when the test answers, oldest
 * first. Save and open panels have separate queues, so a test may answer the two kinds in any
 * order.
 */
#include "FakeFileDialogs.h"

void FakeFileDialogs::beginSaveSheet(const SaveRequest &request, SaveCompletion completion)
{
    m_saveRequests.append(request);
    m_pendingSaves.append(std::move(completion));
}

void FakeFileDialogs::beginOpenPanel(const OpenRequest &request, OpenCompletion completion)
{
    m_openRequests.append(request);
    m_pendingOpens.append(std::move(completion));
}

bool FakeFileDialogs::answerSave(const QString &path)
{
    if (m_pendingSaves.isEmpty())
        return false;
    // Taken off the queue first: the completion may start another panel.
    SaveCompletion completion = m_pendingSaves.takeFirst();
    // A request without a completion still counts as answered and leaves the queue.
    if (completion)
        completion(path);
    return true;
}

bool FakeFileDialogs::answerOpen(const QStringList &paths)
{
    if (m_pendingOpens.isEmpty())
        return false;
    OpenCompletion completion = m_pendingOpens.takeFirst();
    if (completion)
        completion(paths);
    return true;
}
