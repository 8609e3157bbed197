#include "WidgetCredentialPrompt.h"

#include <widgets/WindowFit.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <coroutine>

CredentialDialog::CredentialDialog(const CredentialRequest &request, QWidget *parent)
    : QDialog(parent)
    , m_prompt(new QLabel(this))
    , m_user(new QLineEdit(request.user, this))
    , m_domain(new QLineEdit(request.domain, this))
    , m_password(new QLineEdit(this))
    , m_remember(new QCheckBox(QStringLiteral("Remember in the keyring"), this))
{
    setWindowTitle(QStringLiteral("Connect to Share"));
    setMinimumWidth(std::min(380, WindowFit::room(this).width()));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setWordWrap(true);
    m_prompt->setText(QStringLiteral("Enter the user name and password for the share “%1” on “%2”.")
                          .arg(request.share, request.server));
    m_password->setEchoMode(QLineEdit::Password);
    m_remember->setEnabled(request.canRemember);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("User name:"), m_user);
    form->addRow(QStringLiteral("Domain:"), m_domain);
    form->addRow(QStringLiteral("Password:"), m_password);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton *connectButton = buttons->addButton(QStringLiteral("Connect"), QDialogButtonBox::AcceptRole);
    connectButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_prompt);
    layout->addLayout(form);
    layout->addWidget(m_remember);
    layout->addWidget(buttons);
    (request.user.isEmpty() ? m_user : m_password)->setFocus();
}

CredentialReply CredentialDialog::reply() const
{
    CredentialReply reply;
    reply.credentials.user = m_user->text().trimmed();
    reply.credentials.domain = m_domain->text().trimmed();
    reply.credentials.password = m_password->text();
    reply.remember = m_remember->isEnabled() && m_remember->isChecked();
    return reply;
}

namespace {

// Waits for the dialog to finish, or to be destroyed (the application
// quitting under it).
struct DialogDone
{
    QPointer<CredentialDialog> dialog;
    std::optional<CredentialReply> reply;
    std::coroutine_handle<> waiter;
    QMetaObject::Connection finished;
    QMetaObject::Connection destroyed;

    void resume()
    {
        QObject::disconnect(finished);
        QObject::disconnect(destroyed);
        if (std::coroutine_handle<> handle = std::exchange(waiter, {}))
            handle.resume();
    }
};

struct DialogDoneAwaiter
{
    DialogDone *done;
    bool await_ready() const noexcept { return !done->dialog; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        done->waiter = waiter;
        done->finished = QObject::connect(done->dialog, &QDialog::finished, [d = done](int result) {
            if (result == QDialog::Accepted && d->dialog)
                d->reply = d->dialog->reply();
            d->resume();
        });
        done->destroyed = QObject::connect(done->dialog, &QObject::destroyed, [d = done] { d->resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<std::optional<CredentialReply>> WidgetCredentialPrompt::ask(CredentialRequest request)
{
    auto *dialog = new CredentialDialog(request);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    DialogDone done{dialog, std::nullopt, {}, {}, {}};
    ++m_open;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    co_await DialogDoneAwaiter{&done};
    --m_open;
    co_return done.reply;
}
