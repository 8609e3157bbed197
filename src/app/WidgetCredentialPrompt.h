#pragma once

#include <platform/SmbCredentials.h>

#include "UserWaits.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

// The small window that asks for a share's user and password. It never
// blocks: it is shown, and it waits for the person (the mount's time-out
// stands still meanwhile); only an answer, Cancel or closing it ends it.
class CredentialDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CredentialDialog(const CredentialRequest &request, QWidget *parent = nullptr);

    CredentialReply reply() const;

    QLineEdit *userField() const { return m_user; }
    QLineEdit *domainField() const { return m_domain; }
    QLineEdit *passwordField() const { return m_password; }
    QCheckBox *rememberBox() const { return m_remember; }
    QLabel *promptLabel() const { return m_prompt; }

private:
    QLabel *m_prompt;
    QLineEdit *m_user;
    QLineEdit *m_domain;
    QLineEdit *m_password;
    QCheckBox *m_remember;
};

class WidgetCredentialPrompt : public CredentialPrompt
{
public:
    QCoro::Task<std::optional<CredentialReply>> ask(CredentialRequest request) override;
    // A password window is open: the quit after a login run waits for it.
    bool isAsking() const { return m_open.count() > 0; }
    UserWaits *openWindows() { return &m_open; }

private:
    UserWaits m_open;
};
