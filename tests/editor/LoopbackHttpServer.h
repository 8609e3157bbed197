/*
 * Answers real HTTP requests within the test's own process. The constructor's handler adopts each
 * new connection, serve() gathers the request head, logs it and picks the scripted answer by path,
 * and respond() writes head and body and closes the connection. An answer is looked up once the
 * head is complete, so a test scripts it with answer() before sending the request. Sockets and
 * timers work through signals, so an event loop has to run for anything to be served.
 */
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>

// A small HTTP/1.1 server on 127.0.0.1 for tests of downloads: each path has
// a scripted answer (status, headers, body), which can be sent slowly, be
// endless, or redirect.
class LoopbackHttpServer : public QObject
{
public:
    struct Answer
    {
        Answer(int status = 200, QByteArray contentType = "text/html", QByteArray body = {})
            : status(status)
            , contentType(std::move(contentType))
            , body(std::move(body))
        {
        }
        int status = 200;
        QByteArray contentType = "text/html";
        QByteArray body;
        QByteArray location;    // a redirect's target
        // Takes precedence over endlessBytes, as respond() returns from the trickling branch
        // before it reaches the filler.
        int chunkDelayMs = 0;   // > 0: the body trickles out one chunk at a time
        int chunkSize = 1;
        qint64 endlessBytes = 0; // > 0: this many bytes of filler follow the body, without a length
        int headDelayMs = 0;     // > 0: the server thinks this long before it answers at all
    };

    LoopbackHttpServer()
    {
        // Port 0 lets the system choose a free port, so servers can run side by side; url() puts
        // the chosen port into the address.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Sockets live as long as this object, even once disconnected, so a socket's
                // address stays a unique key in m_buffers.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }

    bool isListening() const { return m_server.isListening(); }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    // The path is given without a query, since serve() cuts that off before the look-up; a second
    // answer for the same path replaces the first.
    void answer(const QString &path, const Answer &answer) { m_answers.insert(path, answer); }

    QStringList requests; // "GET /path?query", in order
    // Body and filler bytes handed to the sockets, without the heads; a reader may have received
    // fewer.
    qint64 bytesSent = 0;

private:
    void serve(QTcpSocket *socket)
    {
        // A head may arrive in several pieces, so each socket keeps what has come so far until the
        // blank line that ends the head.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        // "GET /a?b=1 HTTP/1.1" is logged as "GET /a?b=1", and its answer is looked up under "/a".
        const QByteArray requestLine = buffer.left(buffer.indexOf("\r\n"));
        buffer.clear();
        requests << QString::fromLatin1(requestLine.left(requestLine.lastIndexOf(' ')));
        const QString target = QString::fromLatin1(requestLine.split(' ').value(1));
        const QString path = target.section(QLatin1Char('?'), 0, 0);
        const Answer answer = m_answers.value(path, Answer{404, "text/html", "<title>Not found</title>"});
        if (answer.headDelayMs > 0) {
            Answer later = answer;
            later.headDelayMs = 0;
            QTimer::singleShot(answer.headDelayMs, socket, [this, socket, later] { respond(socket, later); });
            return;
        }
        respond(socket, answer);
    }

    void respond(QTcpSocket *socket, const Answer &answer)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\nConnection: close\r\n";
        if (!answer.contentType.isEmpty())
            head += "Content-Type: " + answer.contentType + "\r\n";
        if (!answer.location.isEmpty())
            head += "Location: " + answer.location + "\r\n";
        // An endless answer has no length to announce; the closing of the connection marks its
        // end.
        if (answer.endlessBytes == 0)
            head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        head += "\r\n";
        socket->write(head);

        if (answer.chunkDelayMs > 0) {
            auto *timer = new QTimer(socket);
            auto offset = std::make_shared<qsizetype>(0);
            const QByteArray body = answer.body;
            const int size = answer.chunkSize;
            connect(timer, &QTimer::timeout, socket, [this, timer, socket, offset, body, size] {
                // The connection closes one tick after the last chunk: 3 bytes in chunks of 2 take
                // two ticks to send, and the third tick closes.
                if (socket->state() != QAbstractSocket::ConnectedState || *offset >= body.size()) {
                    timer->stop();
                    socket->disconnectFromHost();
                    return;
                }
                const QByteArray chunk = body.mid(*offset, size);
                *offset += chunk.size();
                bytesSent += socket->write(chunk);
            });
            timer->start(answer.chunkDelayMs);
            return;
        }
        bytesSent += socket->write(answer.body);
        if (answer.endlessBytes > 0) {
            // Written in pieces as the socket drains, so a reader that stops
            // early stops the flow too.
            auto left = std::make_shared<qint64>(answer.endlessBytes);
            // Runs again on each bytesWritten, topping the socket's buffer up to about 256 KiB in
            // pieces of at most 64 KiB; 100 KiB of filler goes out as 64 and 36.
            auto pump = [this, socket, left] {
                while (*left > 0 && socket->bytesToWrite() < 256 * 1024
                       && socket->state() == QAbstractSocket::ConnectedState) {
                    const qint64 n = qMin<qint64>(*left, 64 * 1024);
                    bytesSent += socket->write(QByteArray(n, 'x'));
                    *left -= n;
                }
                if (*left == 0)
                    socket->disconnectFromHost();
            };
            connect(socket, &QTcpSocket::bytesWritten, socket, pump);
            pump();
            return;
        }
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
