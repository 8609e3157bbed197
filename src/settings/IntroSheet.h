#pragma once

#include "LoginItemStatusBox.h"

#include <QDialog>
#include <QStringList>

class LoginItemStatusBox;
class QLabel;
class QPushButton;
class UserDefaults;
class QWidget;

// The five-page introduction, shown as a sheet over the Editor. Skipping or
// finishing it records that it was seen and, when Brisvane's login item is
// enabled by then, withdraws the request for approval.
class IntroSheet : public QDialog
{
    Q_OBJECT
public:
    struct Page
    {
        QString symbol; // icon theme name
        QString title;  // shown verbatim
        QStringList paragraphs; // **bold** parts rendered, the rest plain
        bool showsLoginItemStatus = false;
    };

    IntroSheet(UserDefaults *defaults, LoginItemHooks hooks, QWidget *parent = nullptr);

    // `waylandSession`: the Items page says what Wayland does not allow.
    static QList<Page> makePages(const QString &appName, bool waylandSession = false);

    int pageIndex() const { return m_pageIndex; }
    int pageCount() const { return int(m_pages.size()); }
    const QList<Page> &pages() const { return m_pages; }
    void setPageIndex(int index);

    QLabel *titleLabel() const { return m_title; }
    QList<QLabel *> paragraphLabels() const { return m_paragraphs; }
    QPushButton *skipButton() const { return m_skip; }
    QPushButton *backButton() const { return m_back; }
    QPushButton *nextButton() const { return m_next; }
    // The box of page 4; null on the other pages.
    LoginItemStatusBox *statusBox() const { return m_statusBox; }
    QList<QWidget *> indicatorDots() const { return m_dots; }

    // Ends the introduction ("Skip" and "Get Started").
    void finish();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    class PageScroller;

    void showPage();
    // The next page, from the Right key; nothing on the last.
    void forward();

    UserDefaults *m_defaults;
    LoginItemHooks m_hooks;
    QList<Page> m_pages;
    int m_pageIndex = 0;
    QLabel *m_symbol;
    QLabel *m_title;
    QWidget *m_paragraphBox;
    QList<QLabel *> m_paragraphs;
    LoginItemStatusBox *m_statusBox = nullptr;
    QWidget *m_statusHolder;
    PageScroller *m_scroller = nullptr;
    QList<QWidget *> m_dots;
    QPushButton *m_skip;
    QPushButton *m_back;
    QPushButton *m_next;
};
