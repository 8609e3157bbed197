#include <platform/DBusReply.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>

#include <QCoroTask>

class TestDBusReply : public QObject
{
    Q_OBJECT

private:
    static QDBusMessage busCall(const QString &method)
    {
        return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                              QStringLiteral("org.freedesktop.DBus"), method);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
    }

    // The answer arrives later than the call: the coroutine waits for it.
    void waitsForTheAnswer_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("type");
        QTest::newRow("answer") << QStringLiteral("GetId") << int(QDBusMessage::ReplyMessage);
        QTest::newRow("error") << QStringLiteral("NoSuchMethod") << int(QDBusMessage::ErrorMessage);
    }

    void waitsForTheAnswer()
    {
        QFETCH(QString, method);
        QFETCH(int, type);
        const QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(busCall(method), 5000);
        const QDBusMessage reply = QCoro::waitFor(dbusReply(call));
        QCOMPARE(int(reply.type()), type);
        if (type == int(QDBusMessage::ReplyMessage))
            QVERIFY(!reply.arguments().value(0).toString().isEmpty());
    }

    // A call answered before it is awaited gives its answer at once.
    void anAnsweredCallGivesItsAnswer()
    {
        QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(busCall(QStringLiteral("GetId")), 5000);
        call.waitForFinished();
        const QDBusMessage reply = QCoro::waitFor(dbusReply(call));
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.arguments().value(0).toString(), call.reply().arguments().value(0).toString());
    }
};

QTEST_GUILESS_MAIN(TestDBusReply)
#include "tst_dbusreply.moc"
