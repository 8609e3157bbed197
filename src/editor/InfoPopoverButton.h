#pragma once

#include <QFrame>
#include <QPointer>
#include <QToolButton>

#include <functional>

// In a namespace of its own: the Settings window has a simpler button of the
// same name for its rich-text hints, and both end up in one program.
namespace EditorWidgets {

// A popup frame attached to a button: a click on that button while the
// popup is open only closes it (instead of closing and reopening it).
class AnchoredPopup : public QFrame
{
    Q_OBJECT
public:
    explicit AnchoredPopup(QWidget *anchor, QWidget *parent = nullptr);

Q_SIGNALS:
    void closed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QWidget> m_anchor;
};

// An information symbol that opens a popup with the caller's content and
// closes it when clicked again. The content is built each time it opens.
class InfoPopoverButton : public QToolButton
{
    Q_OBJECT
public:
    enum class Edge { Top, Leading, Bottom, Trailing };
    using ContentFactory = std::function<QWidget *()>;

    InfoPopoverButton(Edge arrowEdge, ContentFactory content, QWidget *parent = nullptr);

    bool isPresented() const { return m_popup != nullptr; }
    AnchoredPopup *popup() const { return m_popup; }
    void setPresented(bool presented);

private:
    void open();

    Edge m_edge;
    ContentFactory m_content;
    QPointer<AnchoredPopup> m_popup;
};

} // namespace EditorWidgets
