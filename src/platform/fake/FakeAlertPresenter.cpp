/*
 * Records each alert and answers it from the script, through nextAnswer() for both ways of showing
 * one. present() calls its callback before it returns, not from the event loop.
 */
#include "FakeAlertPresenter.h"

#include <QDebug>

#include <algorithm>

AlertAnswer FakeAlertPresenter::nextAnswer(const AlertRequest &request)
{
    const AlertAnswer first = request.buttons.isEmpty() ? AlertAnswer::Ok : request.buttons.first().answer;
    // A scripted answer is used up even when the check below turns it down, so one mismatch does
    // not shift the answers of later alerts.
    const AlertAnswer answer = !answers.isEmpty() ? answers.takeFirst() : fallbackAnswer.value_or(first);
    // None needs no matching button and gives no warning.
    if (answer == AlertAnswer::None)
        return answer;
    // An alert without buttons offers Ok alone.
    const bool offered = request.buttons.isEmpty()
        ? answer == AlertAnswer::Ok
        : std::any_of(request.buttons.cbegin(), request.buttons.cend(),
                      [answer](const AlertButton &button) { return button.answer == answer; });
    if (!offered) {
        qWarning("FakeAlertPresenter: answer %d is none of the buttons of \"%s\"", int(answer),
                 qPrintable(request.title));
        return AlertAnswer::None;
    }
    return answer;
}

AlertAnswer FakeAlertPresenter::runModal(const AlertRequest &request)
{
    shown.append(request);
    return nextAnswer(request);
}

void FakeAlertPresenter::present(const AlertRequest &request, std::function<void(AlertAnswer)> done)
{
    shown.append(request);
    const AlertAnswer answer = nextAnswer(request);
    if (done)
        done(answer);
}
