/*
 * Answers process requests without starting anything. While respond is set, queued results stay in
 * their queue.
 */
#include "FakeProcessRunner.h"

QCoro::Task<ProcessResult> FakeProcessRunner::run(ProcessRequest request)
{
    requests.append(request);
    if (respond)
        co_return respond(request);
    if (!queuedResults.isEmpty())
        co_return queuedResults.takeFirst();
    ProcessResult result;
    result.outcome = ProcessOutcome::Exited;
    result.exitCode = 0;
    co_return result;
}
