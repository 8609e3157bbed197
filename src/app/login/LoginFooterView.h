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

protected:
    void changeEvent(QEvent *event) override;

private:
    // The cup in the link blue, in a shade that reads on the window, and a
    // ring that shows where the keyboard focus is.
    void colourButton();

    Workspace *m_workspace;
    const UserDefaults *m_defaults;
    QLabel *m_label;
    QToolButton *m_button;
};
