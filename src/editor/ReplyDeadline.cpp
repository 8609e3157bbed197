/*
 * Holds both limits in one single-shot timer owned by the reply, started with the queue limit and
 * restarted with the other at the first sign of sending.
 */
#include "ReplyDeadline.h"

#include <QNetworkReply>
#include <QTimer>

#include <memory>

namespace ReplyDeadline {

void arm(QNetworkReply *reply, int sentMs, int queuedMs, std::function<void()> expired)
{
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, std::move(expired));
    timer->start(queuedMs);
    // Shared by the copies of the function below, so that later signals, such as a readyRead for
    // each piece of data, do not push the deadline back.
    auto sent = std::make_shared<bool>(false);
    // The first sign that the request has left the queue starts the clock.
    const auto leftTheQueue = [timer, sent, sentMs] {
        if (*sent)
            return;
        *sent = true;
        timer->start(sentMs);
    };
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, timer, leftTheQueue);
    QObject::connect(reply, &QNetworkReply::requestSent, timer, leftTheQueue);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, leftTheQueue);
    QObject::connect(reply, &QNetworkReply::readyRead, timer, leftTheQueue);
}

} // namespace ReplyDeadline
