#pragma once

#include <platform/FileDialogs.h>

#include <QList>

// File panels that a test answers. Requests are kept in order until the test
// answers them with answerSave() / answerOpen() (an empty answer cancels).
class FakeFileDialogs : public FileDialogs
{
public:
    bool hasMainWindow() const override { return m_hasMainWindow; }
    void setHasMainWindow(bool has) { m_hasMainWindow = has; }

    void beginSaveSheet(const SaveRequest &request, SaveCompletion completion) override;
    void beginOpenPanel(const OpenRequest &request, OpenCompletion completion) override;

    // Every request seen, answered or not.
    const QList<SaveRequest> &saveRequests() const { return m_saveRequests; }
    const QList<OpenRequest> &openRequests() const { return m_openRequests; }

    qsizetype pendingSaveCount() const { return m_pendingSaves.size(); }
    qsizetype pendingOpenCount() const { return m_pendingOpens.size(); }

    // Answers the oldest pending request; false when there is none.
    bool answerSave(const QString &path);
    bool answerOpen(const QStringList &paths);

private:
    bool m_hasMainWindow = true;
    QList<SaveRequest> m_saveRequests;
    QList<OpenRequest> m_openRequests;
    QList<SaveCompletion> m_pendingSaves;
    QList<OpenCompletion> m_pendingOpens;
};
