#pragma once

#include <engine/RunState.h>

#include <QCoroTask>
#include <QPixmap>
#include <QWidget>

class GlobalCounter;
class IconCache;
class QLabel;
class SecondEmitter;

// One tile of the run view: the item's icon with its name, or, while the
// item's delay has not run out, a sleeping countdown in place of the name. A
// green dot marks a tile whose wait is over; a red mark one whose start
// failed (without the dot: it did not start), with the reason as its
// tooltip; a greyed icon without a dot, with the note in words over it, one
// that needed no start (already running). The tile reckons its countdown
// itself from the item's delay and the run's seconds counter.
class StartupIconView : public QWidget
{
    Q_OBJECT
public:
    // `heartbeat` is the run view's one-second tick, shared by all tiles.
    StartupIconView(const ProcessInfoContainer &container, IconCache *icons, GlobalCounter *counter,
                    SecondEmitter *heartbeat, QWidget *parent = nullptr);
    ~StartupIconView() override;

    const ProcessInfoContainer &container() const { return m_container; }
    // -1 not yet worked out, 0 nothing left to wait, else seconds to go.
    int timeToGo() const { return m_timeToGo; }
    // What the label shows: the name, or "💤 45s" / "💤 3m".
    QString labelText() const;
    // The dot says the wait is over and the item was started; an item that
    // needed no start (a note) or failed to start shows none.
    bool showsDot() const { return m_timeToGo < 1 && m_note.isEmpty() && m_failure.isEmpty(); }
    // The start failed: the mark shows, and the reason is told.
    void setFailure(const QString &reason);
    // A later outcome replaced the failure (a volume mounted after all).
    void clearFailure();
    bool showsFailure() const { return !m_failure.isEmpty(); }
    QString failure() const { return m_failure; }
    // "Failed to start: <reason>", as text.
    QString failureText() const;
    // The item needed no start ("Already running"): its icon is greyed, it
    // has no dot, and the tile tells the note.
    void setNote(const QString &note);
    QString note() const { return m_note; }
    static QString sleepText(int timeToGo);
    // What a screen reader reads for the label: always with the item's name.
    QString accessibleText() const;
    QLabel *label() const { return m_label; }
    QLabel *iconLabel() const { return m_icon; }
    // The note in words over the icon; hidden while there is none.
    QLabel *noteLabel() const { return m_noteLabel; }

    // One heartbeat; called by the shared SecondEmitter.
    void heartbeat();

    // The icon drawn for a tile image while its file icon is looked up (or
    // for good when it has none): the volume or link symbol, a generic file.
    static QIcon standInFor(TileImage::Kind kind);

private:
    void refresh();
    // The tile's tooltip and what a screen reader says of it, as text.
    void tell(const QString &told);
    // Looks the tile's image up on a worker (a volume's folder, a file's
    // icon); the stand-in shows meanwhile and stays when no answer comes.
    void lookUpIcon(IconCache *icons);
    void requestFileIcon(const QString &path, IconCache *icons);
    // Finding a volume's folder lists the GVfs mount, which can stall: off
    // the window's thread.
    QCoro::Task<> lookUpVolumeIcon(IconCache *icons);
    void setIcon(const QIcon &icon);

    ProcessInfoContainer m_container;
    GlobalCounter *m_counter;
    int m_timeToGo = -1;
    QLabel *m_label;
    int m_labelWidth = 68;
    QLabel *m_icon;
    QLabel *m_noteLabel;
    QPixmap m_basePixmap;
    QString m_failure;
    QString m_note;
};
