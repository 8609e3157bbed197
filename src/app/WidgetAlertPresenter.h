#pragma once

#include "AlertPresenter.h"

#include <QPointer>

class QWidget;

// Message boxes for the alert seam. Texts are shown as plain text: set and
// item names are not HTML; an "&" in a button text is a character, not a
// shortcut. Every box has an escape button.
class WidgetAlertPresenter : public AlertPresenter
{
public:
    explicit WidgetAlertPresenter(QWidget *parent = nullptr);

    int runModal(const AlertRequest &request) override;
    void present(const AlertRequest &request, std::function<void(int)> done) override;

    void setParentWindow(QWidget *parent) { m_parent = parent; }

    // The button that Escape and closing the box stand for.
    static int escapeIndex(const QList<AlertButton> &buttons);

private:
    QPointer<QWidget> m_parent;
};
