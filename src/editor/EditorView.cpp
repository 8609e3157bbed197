#include "EditorView.h"

EditorView::EditorView(const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("editorView"));
}
