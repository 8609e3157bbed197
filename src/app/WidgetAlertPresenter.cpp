#include "WidgetAlertPresenter.h"

#include <core/AppInfo.h>
#include "MnemonicText.h"
#include <widgets/WindowFit.h>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>

namespace {

// Closing the box (its window button, a quit) presses its escape button, so
// that whoever waits for the answer hears which one; QMessageBox would report
// no button to the finished() signal and set it only afterwards.
class AlertBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    // QMessageBox gives itself a fixed size whenever it lays itself out. A
    // compositor's maximise of a fixed size is a protocol error that ends
    // the program on Wayland, and a size beyond a small screen hides the
    // buttons: that size is its least, within the screen's free area, and
    // it has no greatest.
    bool event(QEvent *event) override
    {
        // A deferred delete frees the box inside the call.
        const bool deleting = event->type() == QEvent::DeferredDelete;
        const bool handled = QMessageBox::event(event);
        if (!deleting && isVisible() && minimumSize() == maximumSize()) {
            const QSize least = minimumSize();
            setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            WindowFit::setLeastSize(this, least);
        }
        return handled;
    }

    void closeEvent(QCloseEvent *event) override
    {
        if (QAbstractButton *escape = escapeButton(); escape && isVisible() && !clickedButton()) {
            event->accept();
            escape->click();
            return;
        }
        QMessageBox::closeEvent(event);
    }
};

QMessageBox *makeBox(const AlertRequest &request, QWidget *parent, QList<QAbstractButton *> *buttons)
{
    auto *box = new AlertBox(parent);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(request.warning ? QMessageBox::Warning : QMessageBox::Information);
    // The icon is the box's only sign of a warning: screen readers get it in words.
    if (auto *icon = box->findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label")))
        icon->setAccessibleName(request.warning ? QObject::tr("Warning") : QObject::tr("Information"));
    box->setText(request.title);
    // The informative text has no format setting of its own: text that Qt
    // would take for markup (a name with "<b>") is escaped into plain text.
    box->setInformativeText(Qt::mightBeRichText(request.message) ? Qt::convertFromPlainText(request.message)
                                                                 : request.message);
    if (request.selectableText)
        box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The title bar holds a few words; the question itself is the box's text.
    box->setWindowTitle(request.caption.isEmpty() ? AppInfo::appName() : request.caption);
    // Each button gets an access key of its own (Alt+letter, as Qt's
    // dialogs have); the texts themselves may hold a "&" to show.
    QSet<QChar> taken;
    if (request.buttons.isEmpty()) {
        QPushButton *ok = box->addButton(QMessageBox::Ok);
        ok->setText(withAccessKey(QObject::tr("OK"), &taken));
        buttons->append(ok);
        box->setEscapeButton(buttons->first());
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
        QPushButton *button = box->addButton(withAccessKey(spec.text, &taken), role);
        buttons->append(button);
        if (spec.role == AlertButton::Role::Default)
            box->setDefaultButton(button);
    }
    if (!box->defaultButton() && !buttons->isEmpty()) {
        // A confirmation of something destructive answers Return with its
        // Cancel button, never with the destructive one.
        QPushButton *fallback = qobject_cast<QPushButton *>(buttons->first());
        bool destructive = false;
        for (qsizetype i = 0; i < request.buttons.size(); ++i)
            destructive = destructive || request.buttons.at(i).role == AlertButton::Role::Destructive;
        for (qsizetype i = 0; destructive && i < request.buttons.size(); ++i) {
            if (request.buttons.at(i).role == AlertButton::Role::Cancel)
                fallback = qobject_cast<QPushButton *>(buttons->at(i));
        }
        box->setDefaultButton(fallback);
    }
    box->setEscapeButton(buttons->at(WidgetAlertPresenter::escapeIndex(request.buttons)));
    return box;
}

} // namespace

WidgetAlertPresenter::WidgetAlertPresenter(QWidget *parent)
    : m_parent(parent)
{
}

QWidget *WidgetAlertPresenter::parentWindow() const
{
    if (m_provider) {
        if (QWidget *window = m_provider())
            return window->window();
    }
    return m_parent ? m_parent->window() : nullptr;
}

namespace {

// The answer of the button that ended the box; None when none did.
AlertAnswer answerOf(const AlertRequest &request, const QList<QAbstractButton *> &buttons, QAbstractButton *clicked)
{
    const qsizetype index = buttons.indexOf(clicked);
    if (index < 0)
        return AlertAnswer::None;
    return request.buttons.isEmpty() ? AlertAnswer::Ok : request.buttons.at(index).answer;
}

} // namespace

AlertAnswer WidgetAlertPresenter::runModal(const AlertRequest &request)
{
    QList<QAbstractButton *> buttons;
    QWidget *parent = parentWindow();
    QMessageBox *box = makeBox(request, parent, &buttons);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    m_open.opened();
    box->exec();
    m_open.closed();
    const AlertAnswer answer = answerOf(request, buttons, box->clickedButton());
    delete box;
    return answer;
}

void WidgetAlertPresenter::present(const AlertRequest &request, std::function<void(AlertAnswer)> done)
{
    auto buttons = std::make_shared<QList<QAbstractButton *>>();
    QWidget *parent = parentWindow();
    QMessageBox *box = makeBox(request, parent, buttons.get());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    m_open.opened();
    // However it ends: answered, or gone with the window it belongs to.
    QObject::connect(box, &QObject::destroyed, &m_open, &UserWaits::closed);
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, done, request] {
        if (done)
            done(answerOf(request, *buttons, box->clickedButton()));
    });
    box->open();
}

int WidgetAlertPresenter::escapeIndex(const QList<AlertButton> &buttons)
{
    // Escape and the window's close button must always end the box (a box
    // that refuses to close also refuses a quit): the Cancel button; else the
    // last plain one ("Later", "No"); else the first that destroys nothing.
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        if (buttons.at(i).role == AlertButton::Role::Cancel)
            return int(i);
    }
    for (qsizetype i = buttons.size() - 1; i >= 0; --i) {
        if (buttons.at(i).role == AlertButton::Role::Normal)
            return int(i);
    }
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        if (buttons.at(i).role != AlertButton::Role::Destructive)
            return int(i);
    }
    return 0;
}

namespace {

class BoxKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && watched == parent()) {
            // By now the window's boxes are hidden with it, not gone.
            const QList<QMessageBox *> boxes =
                static_cast<QWidget *>(watched)->findChildren<QMessageBox *>(Qt::FindDirectChildrenOnly);
            for (QMessageBox *box : boxes) {
                if (!box->testAttribute(Qt::WA_DeleteOnClose))
                    continue; // run modally: its caller's
                box->setParent(nullptr, box->windowFlags());
                box->setWindowModality(Qt::ApplicationModal);
                box->show();
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void WidgetAlertPresenter::keepBoxesWhenClosing(QWidget *window)
{
    window->installEventFilter(new BoxKeeper(window));
}
