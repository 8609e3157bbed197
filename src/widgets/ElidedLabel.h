#pragma once

#include <QLabel>

// A one-line label that never cuts its text off at the edges: what does not
// fit is elided with "…" (in the middle for paths), and the whole text stays
// in the tool tip and the accessible name.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_mode; }
    // True when what shows is shortened.
    bool isElided() const { return text() != m_fullText; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    QString m_fullText;
    Qt::TextElideMode m_mode = Qt::ElideRight;
};
