#include "WidgetAlertPresenter.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

QMessageBox *makeBox(const AlertRequest &request, QWidget *parent, QList<QAbstractButton *> *buttons)
{
    auto *box = new QMessageBox(parent);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(request.warning ? QMessageBox::Warning : QMessageBox::Information);
    // The icon is the box's only sign of a warning: screen readers get it in words.
    if (auto *icon = box->findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label")))
        icon->setAccessibleName(request.warning ? QObject::tr("Warning") : QObject::tr("Information"));
    box->setText(request.title);
    box->setInformativeText(request.message);
    box->setWindowTitle(request.title);
    if (request.buttons.isEmpty()) {
        buttons->append(box->addButton(QMessageBox::Ok));
        return box;
    }
    for (const AlertButton &spec : request.buttons) {
        QMessageBox::ButtonRole role = QMessageBox::ActionRole;
        switch (spec.role) {
        case AlertButton::Role::Default:
            role = QMessageBox::AcceptRole;
            break;
        case AlertButton::Role::Cancel:
            role = QMessageBox::RejectRole;
            break;
        case AlertButton::Role::Destructive:
            role = QMessageBox::DestructiveRole;
            break;
        case AlertButton::Role::Normal:
            break;
        }
        QPushButton *button = box->addButton(spec.text, role);
        buttons->append(button);
        if (spec.role == AlertButton::Role::Default)
            box->setDefaultButton(button);
        if (spec.role == AlertButton::Role::Cancel)
            box->setEscapeButton(button);
    }
    if (!box->defaultButton() && !buttons->isEmpty())
        box->setDefaultButton(qobject_cast<QPushButton *>(buttons->first()));
    return box;
}

} // namespace

WidgetAlertPresenter::WidgetAlertPresenter(QWidget *parent)
    : m_parent(parent)
{
}

int WidgetAlertPresenter::runModal(const AlertRequest &request)
{
    QList<QAbstractButton *> buttons;
    QMessageBox *box = makeBox(request, m_parent, &buttons);
    box->exec();
    const int index = buttons.indexOf(box->clickedButton());
    delete box;
    return index;
}

void WidgetAlertPresenter::present(const AlertRequest &request, std::function<void(int)> done)
{
    auto buttons = std::make_shared<QList<QAbstractButton *>>();
    QMessageBox *box = makeBox(request, m_parent, buttons.get());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(m_parent ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, done] {
        if (done)
            done(static_cast<int>(buttons->indexOf(box->clickedButton())));
    });
    box->open();
}
