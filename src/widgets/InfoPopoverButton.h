#pragma once

#include <QFrame>
#include <QPointer>
#include <QToolButton>

#include <functional>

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

// An information symbol in the accent colour that opens a popup with the
// caller's content and closes it when clicked again. The content is built
// each time it opens.
class InfoPopoverButton : public QToolButton
{
    Q_OBJECT
public:
    // The edge of the button the popup sits at.
    enum class Edge { Top, Leading, Bottom, Trailing };
    using ContentFactory = std::function<QWidget *()>;

    InfoPopoverButton(Edge arrowEdge, ContentFactory content, QWidget *parent = nullptr);

    bool isPresented() const { return m_popup && m_popup->isVisible(); }
    AnchoredPopup *popup() const { return m_popup; }
    void setPresented(bool presented);
    void toggle() { setPresented(!isPresented()); }

protected:
    void changeEvent(QEvent *event) override;

private:
    void open();
    void paintSymbol();

    Edge m_edge;
    ContentFactory m_content;
    QPointer<AnchoredPopup> m_popup;
};
