#pragma once

#include <core/system/LoginItemRegistrationOutcome.h>
#include <platform/LoginItemService.h>

#include <QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

// What the status box and the introduction need to know about and do with
// Brisvane's login item. The shell fills it with the autostart service, a
// LoginManager registration and the desktop's startup-applications settings.
struct LoginItemHooks
{
    std::shared_ptr<LoginItemService> service; // status reads
    std::function<QCoro::Task<LoginItemRegistrationOutcome>()> registerLoginItem;
    std::function<void()> openLoginItemsSettings;
    // Called by the introduction when it ends with the item enabled.
    std::function<void()> loginItemEnabled;
};

// Tells whether Brisvane starts at login and offers the one action that fits:
// register it, or open the desktop's settings where the user turns it on.
// While shown it reads the status once a second.
class LoginItemStatusBox : public QFrame
{
    Q_OBJECT
public:
    explicit LoginItemStatusBox(LoginItemHooks hooks, QWidget *parent = nullptr);
    ~LoginItemStatusBox() override;

    LoginItemStatus status() const { return m_status; }
    bool isRegistering() const { return m_registering; }
    bool unstableLocation() const { return m_unstableLocation; }
    QLabel *textLabel() const { return m_text; }
    QLabel *symbolLabel() const { return m_symbol; }
    QPushButton *setUpButton() const { return m_setUp; }
    QPushButton *openSettingsButton() const { return m_openSettings; }
    bool isPolling() const { return m_poll.isActive(); }
    QColor statusColor() const { return m_color; }

    // Reads the status now (the poll does it every second while shown).
    void refresh();
    // "Set Up": registers Brisvane, then reads the status again.
    void setUp();

    static constexpr int pollIntervalMs = 1000;

Q_SIGNALS:
    void statusChanged(LoginItemStatus status);
    void registrationFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> registerItem();
    void present();

    LoginItemHooks m_hooks;
    LoginItemStatus m_status = LoginItemStatus::NotFound;
    bool m_registering = false;
    bool m_unstableLocation = false;
    QColor m_color;
    QLabel *m_symbol;
    QLabel *m_text;
    QPushButton *m_setUp;
    QPushButton *m_openSettings;
    QTimer m_poll;
    // Lets a registration that returns after the box is gone see that.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
