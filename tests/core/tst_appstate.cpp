/*
 * Checks that two state objects tell their observers about changes. Each flag row is driven by
 * property name through Qt's meta-object system, while the second test uses the C++ setters and
 * then reads the same values back by property name. Signal spies count the notifications, so a
 * setter that skipped equal values would fail here.
 */
#include <support/StoreLogCapture.h>
#include <support/TestHome.h>

#include <core/AlertFlags.h>
#include <core/AppState.h>

#include <QSignalSpy>

class TestAppState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void alertFlags_data()
    {
        QTest::addColumn<QByteArray>("flag");
        for (const char *name :
             {"showUninstallAlert", "showImportAlert", "showInLoginItemsAlert", "showRestoreAlert", "showIntro"})
            QTest::newRow(name) << QByteArray(name);
    }

    // All false at start; a flag stays set until a view clears it, and every
    // write notifies, also of an equal value.
    void alertFlags()
    {
        QFETCH(QByteArray, flag);
        AlertFlags flags;
        QCOMPARE(flags.property(flag.constData()).toBool(), false);
        // The flag's name is known only at run time, so its notify signal is looked up here
        // instead of being given as a member pointer.
        const QMetaProperty property = flags.metaObject()->property(flags.metaObject()->indexOfProperty(flag));
        QSignalSpy spy(&flags, property.notifySignal());
        QVERIFY(flags.setProperty(flag.constData(), true));
        QVERIFY(flags.setProperty(flag.constData(), true));
        QCOMPARE(spy.size(), 2);
        QCOMPARE(flags.property(flag.constData()).toBool(), true);
        for (int i = 0; i < flags.metaObject()->propertyCount(); ++i) {
            const QMetaProperty other = flags.metaObject()->property(i);
            // The type filter skips objectName, the string property inherited from QObject. A
            // setter wired to the wrong flag would show up in this loop.
            if (other.typeId() == QMetaType::Bool && other.name() != flag)
                QCOMPARE(other.read(&flags).toBool(), false);
        }
        QVERIFY(flags.setProperty(flag.constData(), false));
        QCOMPARE(flags.property(flag.constData()).toBool(), false);
    }

    void appState()
    {
        // The capture has to exist before the state, whose constructor writes the expected line.
        StoreLogCapture log;
        AppState state;
        QVERIFY(log.messages(StoreLogCapture::Info).contains(QStringLiteral("Initializing AppState")));
        QVERIFY(state.selectedItemIDs().isEmpty());
        QCOMPARE(state.isEditorWindowOpen(), false);

        QSignalSpy selection(&state, &AppState::selectedItemIDsChanged);
        QSignalSpy open(&state, &AppState::isEditorWindowOpenChanged);
        const QSet<QUuid> ids{QUuid::createUuid(), QUuid::createUuid()};
        state.setSelectedItemIDs(ids);
        // The same set again: it still notifies, hence two signals below.
        state.setSelectedItemIDs(ids);
        state.setEditorWindowOpen(true);
        QCOMPARE(selection.size(), 2);
        QCOMPARE(open.size(), 1);
        QCOMPARE(state.selectedItemIDs(), ids);
        QCOMPARE(state.property("isEditorWindowOpen").toBool(), true);
        QCOMPARE(state.property("selectedItemIDs").value<QSet<QUuid>>(), ids);
    }
};

VELMORA_TEST_GUILESS_MAIN(TestAppState)
#include "tst_appstate.moc"
