#pragma once

#include <QList>
#include <QString>

#include <functional>

// What the user chose in an alert, named by what the button does, so that
// callers read the answer without counting buttons.
enum class AlertAnswer {
    None, // closed without a choice (no button stands for that)
    Ok,   // also the implicit button of an alert that names none
    Cancel,
    Yes,
    No,
    Open,
    Later,
    Close,
    Quit,
    Move,
    Delete,
    Restore,
    Uninstall,
};

// The seam for message boxes: the application implements it with widgets,
// tests answer it without blocking.
struct AlertButton
{
    enum class Role { Normal, Default, Cancel, Destructive };

    // Every button names its answer: two buttons of one alert answer differently.
    AlertButton(QString text, AlertAnswer answer, Role role = Role::Normal)
        : text(std::move(text))
        , answer(answer)
        , role(role)
    {
    }

    QString text;
    AlertAnswer answer;
    Role role = Role::Normal;
};

struct AlertRequest
{
    QString title;   // the question or statement, shown in large type
    QString message;
    QList<AlertButton> buttons; // none: a single default "OK" button (AlertAnswer::Ok)
    bool warning = false;        // the warning icon: for questions that delete or remove something
    QString caption; // the title bar: a few words; empty: the application's name
    bool selectableText = false; // the texts can be selected and copied (a path to open another way)
};

class AlertPresenter
{
public:
    virtual ~AlertPresenter() = default;

    // Runs the alert to completion and returns the chosen button's answer
    // (closing the box chooses its escape button; None when no button was
    // chosen at all).
    virtual AlertAnswer runModal(const AlertRequest &request) = 0;

    // Shows the alert without blocking; `done` receives the chosen answer.
    virtual void present(const AlertRequest &request, std::function<void(AlertAnswer)> done) = 0;
};
