#pragma once

#include <app/AppContext.h>

#include <QWidget>

// The content of the Editor window: the sidebar of Login Sets and the detail
// of the set chosen in it.
class EditorView : public QWidget
{
    Q_OBJECT
public:
    explicit EditorView(const AppContext &context, QWidget *parent = nullptr);

private:
    AppContext m_context;
};
