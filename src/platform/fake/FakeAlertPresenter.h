#pragma once

#include <platform/AlertPresenter.h>

#include <QList>

#include <optional>

// Answers every alert with the next scripted answer (or the fallback) and
// records what was shown. An answer that none of the alert's buttons gives
// is answered as None, with a warning: a script written for another alert.
class FakeAlertPresenter : public AlertPresenter
{
public:
    AlertAnswer runModal(const AlertRequest &request) override;
    void present(const AlertRequest &request, std::function<void(AlertAnswer)> done) override;

    QList<AlertAnswer> answers; // consumed front to back
    // Once the script is used up; none: the first button's answer.
    std::optional<AlertAnswer> fallbackAnswer;
    QList<AlertRequest> shown;

private:
    AlertAnswer nextAnswer(const AlertRequest &request);
};
