#pragma once

#include "AlertPresenter.h"

#include <QPointer>

class QWidget;

// Message boxes for the alert seam. Texts are shown as plain text: set and
// item names are not HTML.
class WidgetAlertPresenter : public AlertPresenter
{
public:
    explicit WidgetAlertPresenter(QWidget *parent = nullptr);

    int runModal(const AlertRequest &request) override;
    void present(const AlertRequest &request, std::function<void(int)> done) override;

    void setParentWindow(QWidget *parent) { m_parent = parent; }

private:
    QPointer<QWidget> m_parent;
};
