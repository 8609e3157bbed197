#pragma once

#include <QComboBox>
#include <QProgressBar>
#include <QWidget>

// Small widgets of the Login window that carry their own keyboard and
// screen-reader behaviour. installLoginAccessibility() registers their
// accessible interfaces (and the Login window's window role); every Login
// window calls it, repeated calls do nothing.
void installLoginAccessibility();

// Rich text of `plain` in which each emoji is drawn in the installed colour
// emoji font; empty when there is no such font. Text fonts that hold an
// outline emoji (DejaVu Sans) would otherwise win the glyph.
QString colourEmojiHtml(const QString &plain);

// The set picker. Arrow keys and the wheel on the closed picker only browse
// the sets; Return, a click in the list or a choice made through the
// accessibility interface commits the set shown (committed()).
class SetPicker : public QComboBox
{
    Q_OBJECT
public:
    explicit SetPicker(QWidget *parent = nullptr);

    void showPopup() override;
    void hidePopup() override;

Q_SIGNALS:
    void committed(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void browse(int step);
    void watchSelection();

    bool m_popupOpen = false;
    bool m_watching = false;
};

// The rounded box behind the network state. A plain group for screen
// readers, not a frame (a frame reads as a window of its own).
class StatusCapsule : public QWidget
{
    Q_OBJECT
public:
    explicit StatusCapsule(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A progress bar that screen readers read as a named progress indicator with
// its value as text; it offers nothing to increase or decrease.
class RunProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit RunProgressBar(QWidget *parent = nullptr);
    // What a screen reader reads as the value ("66%", or "busy").
    QString valueText() const;
};
