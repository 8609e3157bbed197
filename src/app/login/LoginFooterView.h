#pragma once

#include <QWidget>

class QLabel;
class QToolButton;
class UserDefaults;
class Workspace;

// The Login window's last line: copyright, version and build, and a small
// cup button that opens the donation page in the default browser.
class LoginFooterView : public QWidget
{
    Q_OBJECT
public:
    LoginFooterView(Workspace *workspace, const UserDefaults *defaults, QWidget *parent = nullptr);

    // "<copyright> - Version <version> (<build>)"
    static QString footerText();
    QLabel *label() const { return m_label; }
    QToolButton *donationButton() const { return m_button; }

private:
    Workspace *m_workspace;
    const UserDefaults *m_defaults;
    QLabel *m_label;
    QToolButton *m_button;
};
