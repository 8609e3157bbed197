#include "FakeAlertPresenter.h"

int FakeAlertPresenter::nextAnswer()
{
    return answers.isEmpty() ? fallbackAnswer : answers.takeFirst();
}

int FakeAlertPresenter::runModal(const AlertRequest &request)
{
    shown.append(request);
    return nextAnswer();
}

void FakeAlertPresenter::present(const AlertRequest &request, std::function<void(int)> done)
{
    shown.append(request);
    const int answer = nextAnswer();
    if (done)
        done(answer);
}
