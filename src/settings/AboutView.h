#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class UserDefaults;
class Workspace;

// The content of the About window: an image, the name, version and build, how
// the program was built, a link to the web site and the copyright line. A
// click anywhere but on the button closes the window.
class AboutView : public QWidget
{
    Q_OBJECT
public:
    AboutView(Workspace *workspace, const UserDefaults *defaults, QWidget *parent = nullptr);

    QLabel *nameLabel() const { return m_name; }
    QLabel *versionLabel() const { return m_version; }
    QLabel *buildInfoLabel() const { return m_buildInfo; }
    QLabel *copyrightLabel() const { return m_copyright; }
    QPushButton *websiteButton() const { return m_website; }

    static QString versionText(const QString &version, const QString &build);
    static QString buildInfoText();

Q_SIGNALS:
    // The view asks its window to close.
    void dismissRequested();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Workspace *m_workspace;
    const UserDefaults *m_defaults;
    QLabel *m_name;
    QLabel *m_version;
    QLabel *m_buildInfo;
    QLabel *m_copyright;
    QPushButton *m_website;
};
