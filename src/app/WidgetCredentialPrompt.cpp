#include "WidgetCredentialPrompt.h"

#include <widgets/FocusRing.h>
#include <widgets/WindowFit.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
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
    setWindowFlag(Qt::WindowStaysOnTopHint);
    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setWordWrap(true);
    m_prompt->setText(QStringLiteral("Enter the user name and password for the share “%1” on “%2”.")
                          .arg(request.share, request.server));
    m_password->setEchoMode(QLineEdit::Password);
    m_remember->setEnabled(request.canRemember);

    auto *form = new QFormLayout;
    // Labels above their fields where the window is narrow.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->addRow(QStringLiteral("User name:"), m_user);
    form->addRow(QStringLiteral("Domain:"), m_domain);
    form->addRow(QStringLiteral("Password:"), m_password);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton *connectButton = buttons->addButton(QStringLiteral("Connect"), QDialogButtonBox::AcceptRole);
    connectButton->setDefault(true);
    FocusRing::install(connectButton);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The fields scroll where a small screen at a large font has no room
    // for them; the buttons stay in view.
    auto *fields = new QWidget;
    auto *fieldsLayout = new QVBoxLayout(fields);
    fieldsLayout->setContentsMargins(0, 0, 0, 0);
    fieldsLayout->addWidget(m_prompt);
    fieldsLayout->addLayout(form);
    fieldsLayout->addWidget(m_remember);
    fieldsLayout->addStretch(1);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("credentialFields"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a Tab stop of its own: Tab goes from field to field, and the area
    // scrolls to the one that has the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(fields);
    scroll->setMinimumHeight(2 * fontMetrics().height());

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addWidget(buttons);
    // 380 wide for the usual font, the fields whole where the screen has room.
    const int width = std::max(380, fields->sizeHint().width() + layout->contentsMargins().left()
                                        + layout->contentsMargins().right());
    QSize preferred(width, 0);
    preferred.setHeight(fields->heightForWidth(width - layout->contentsMargins().left()
                                               - layout->contentsMargins().right())
                        + layout->spacing() + buttons->sizeHint().height() + layout->contentsMargins().top()
                        + layout->contentsMargins().bottom());
    WindowFit::followLayout(this, QSize(380, 0), preferred);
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
    m_open.opened();
    // Also when the wait is dropped with its frame: a count left behind
    // would keep the quit after the login run waiting for a window long gone.
    const auto closed = qScopeGuard([this] { m_open.closed(); });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    co_await DialogDoneAwaiter{&done};
    co_return done.reply;
}
