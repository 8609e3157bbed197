#pragma once

#include "RunState.h"

#include <QPixmap>
#include <QWidget>

class Clock;
class GlobalCounter;
class IconCache;
class QLabel;
class SecondEmitter;

// One tile of the run view: the item's icon with its name, or, while the
// item's delay has not run out, a sleeping countdown in place of the name. A
// green dot marks a tile whose wait is over. The tile reckons its countdown
// itself from the item's delay and the run's seconds counter.
class StartupIconView : public QWidget
{
    Q_OBJECT
public:
    StartupIconView(const ProcessInfoContainer &container, IconCache *icons, GlobalCounter *counter, Clock *clock,
                    QWidget *parent = nullptr);
    ~StartupIconView() override;

    const ProcessInfoContainer &container() const { return m_container; }
    // -1 not yet worked out, 0 nothing left to wait, else seconds to go.
    int timeToGo() const { return m_timeToGo; }
    // What the label shows: the name, or "💤 45s" / "💤 3m".
    QString labelText() const;
    bool showsDot() const { return m_timeToGo < 1; }
    static QString sleepText(int timeToGo);

    // One heartbeat; called by the tile's own SecondEmitter.
    void heartbeat();

    // The icon drawn for a tile image.
    static QIcon iconFor(const TileImage &image, IconCache *icons);

private:
    void refresh();

    ProcessInfoContainer m_container;
    GlobalCounter *m_counter;
    SecondEmitter *m_emitter;
    int m_timeToGo = -1;
    QLabel *m_label;
    QLabel *m_icon;
    QPixmap m_basePixmap;
};
