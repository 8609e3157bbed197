#pragma once

#include <QList>
#include <QString>

#include <functional>

// The seam for message boxes: the application implements it with widgets,
// tests answer it without blocking.
struct AlertButton
{
    enum class Role { Normal, Default, Cancel, Destructive };
    QString text;
    Role role = Role::Normal;
};

struct AlertRequest
{
    QString title;   // the question or statement, shown in large type
    QString message;
    QList<AlertButton> buttons; // none: a single default "OK" button
    bool warning = false;        // the warning icon: for questions that delete or remove something
    QString caption; // the title bar: a few words; empty: the application's name
    bool selectableText = false; // the texts can be selected and copied (a path to open another way)
};

class AlertPresenter
{
public:
    virtual ~AlertPresenter() = default;

    // Runs the alert to completion and returns the index of the chosen
    // button (0 for the implicit OK button; -1 when closed otherwise).
    virtual int runModal(const AlertRequest &request) = 0;

    // Shows the alert without blocking; `done` receives the chosen index.
    virtual void present(const AlertRequest &request, std::function<void(int)> done) = 0;
};
