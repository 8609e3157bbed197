#pragma once

#include "UserWaits.h"

#include <platform/AlertPresenter.h>

#include <QPointer>

class QWidget;

// Message boxes for the alert seam. Texts are shown as plain text: set and
// item names are not HTML; an "&" in a button text is a character, not a
// shortcut. Every box has an escape button. A box belongs to the window it
// is asked for (the Editor): modal to that window only and centred on it.
class WidgetAlertPresenter : public AlertPresenter
{
public:
    explicit WidgetAlertPresenter(QWidget *parent = nullptr);

    AlertAnswer runModal(const AlertRequest &request) override;
    void present(const AlertRequest &request, std::function<void(AlertAnswer)> done) override;

    void setParentWindow(QWidget *parent) { m_parent = parent; }
    // Asked at each alert for the window it belongs to; null: none.
    void setParentProvider(std::function<QWidget *()> provider) { m_provider = std::move(provider); }
    QWidget *parentWindow() const;

    // The button that Escape and closing the box stand for.
    static int escapeIndex(const QList<AlertButton> &buttons);

    // The boxes open now: what they say must be seen before a quit that
    // nobody asked for (the one after a login run).
    UserWaits *openBoxes() { return &m_open; }
    // When `window` hides, the boxes it holds that nobody runs modally stay
    // on screen as windows of their own, unanswered: what they say must be
    // read (the Login window closes by itself after its run).
    static void keepBoxesWhenClosing(QWidget *window);

private:
    UserWaits m_open;
    QPointer<QWidget> m_parent;
    std::function<QWidget *()> m_provider;
};
