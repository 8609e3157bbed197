#pragma once

#include <app/AppContext.h>

#include <QWidget>

// The content of the Settings window: its panes.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsView(const AppContext &context, QWidget *parent = nullptr);

private:
    AppContext m_context;
};
