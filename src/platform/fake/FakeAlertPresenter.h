#pragma once

#include <platform/AlertPresenter.h>

#include <QList>

// Answers every alert with the next scripted button index (or the fallback)
// and records what was shown.
class FakeAlertPresenter : public AlertPresenter
{
public:
    int runModal(const AlertRequest &request) override;
    void present(const AlertRequest &request, std::function<void(int)> done) override;

    QList<int> answers; // consumed front to back
    int fallbackAnswer = 0;
    QList<AlertRequest> shown;

private:
    int nextAnswer();
};
