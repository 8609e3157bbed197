/*
 * Supplies an icon for a symbol, from the desktop theme where possible and from built-in line
 * drawings otherwise. icon() tries the names from themeNames() and ends in fallback(), which
 * renders drawSymbol() into pixmaps. tinted() turns the preference round: a symbol listed in
 * hasDrawing() is drawn in the wanted colour, and just the rest recolour what icon() returns. Its
 * results stay in a static cache without a lock, so it belongs on the GUI thread, as pixmaps do. A
 * new symbol needs a case in themeNames(), and a new drawing one in both drawSymbol() and
 * hasDrawing().
 */
#include "EditorIcons.h"

#include <widgets/PlainText.h>

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QTextDocument>

namespace EditorIcons {

// The order within a list is the order of preference: icon() stops at the first name the theme
// has. The switch has no default, so a compiler that checks enum switches can point out a symbol
// added without a case.
QStringList themeNames(Symbol symbol)
{
    switch (symbol) {
    case Symbol::Lock: return {QStringLiteral("changes-prevent"), QStringLiteral("system-lock-screen")};
    case Symbol::LockOpen: return {QStringLiteral("changes-allow")};
    case Symbol::Calendar: return {QStringLiteral("x-office-calendar"), QStringLiteral("office-calendar")};
    case Symbol::Wifi: return {QStringLiteral("network-wireless"), QStringLiteral("network-wireless-signal-excellent")};
    case Symbol::WifiOff: return {QStringLiteral("network-wireless-offline"), QStringLiteral("network-wireless-disconnected")};
    case Symbol::Plus: return {QStringLiteral("list-add")};
    case Symbol::Minus: return {QStringLiteral("list-remove")};
    case Symbol::Terminal: return {QStringLiteral("utilities-terminal")};
    case Symbol::TerminalFill: return {QStringLiteral("utilities-terminal")};
    case Symbol::Eraser: return {QStringLiteral("edit-clear")};
    case Symbol::Info: return {QStringLiteral("dialog-information")};
    case Symbol::LoginItems: return {QStringLiteral("view-list-details"), QStringLiteral("view-list")};
    case Symbol::Play: return {QStringLiteral("media-playback-start")};
    case Symbol::Stop: return {QStringLiteral("media-playback-stop")};
    case Symbol::Menu: return {QStringLiteral("open-menu"), QStringLiteral("application-menu")};
    case Symbol::About: return {QStringLiteral("help-about")};
    case Symbol::Settings: return {QStringLiteral("preferences-system")};
    case Symbol::Introduction: return {QStringLiteral("help-browser"), QStringLiteral("help-contents")};
    case Symbol::LoadSet: return {QStringLiteral("document-open")};
    case Symbol::SaveSet: return {QStringLiteral("document-save-as"), QStringLiteral("document-save")};
    case Symbol::ImportItems: return {QStringLiteral("document-import"), QStringLiteral("go-down")};
    case Symbol::Restore: return {QStringLiteral("edit-undo")};
    case Symbol::Logs: return {QStringLiteral("folder-documents"), QStringLiteral("text-x-generic")};
    case Symbol::Timer: return {QStringLiteral("appointment-soon"), QStringLiteral("chronometer")};
    case Symbol::Trash: return {QStringLiteral("user-trash"), QStringLiteral("edit-delete")};
    case Symbol::Quit: return {QStringLiteral("application-exit")};
    case Symbol::Reveal: return {QStringLiteral("document-open-folder"), QStringLiteral("folder-open")};
    case Symbol::Globe: return {QStringLiteral("web-browser"), QStringLiteral("applications-internet")};
    case Symbol::Mount: return {QStringLiteral("drive-harddisk"), QStringLiteral("folder-remote")};
    case Symbol::Unmount: return {QStringLiteral("media-eject")};
    case Symbol::Skip: return {QStringLiteral("list-remove")};
    case Symbol::Include: return {QStringLiteral("list-add")};
    case Symbol::EditArguments: return {QStringLiteral("document-edit"), QStringLiteral("accessories-text-editor")};
    case Symbol::EmptyTray: return {QStringLiteral("folder-open"), QStringLiteral("folder")};
    case Symbol::ChevronUp: return {QStringLiteral("pan-up"), QStringLiteral("go-up")};
    case Symbol::Open: return {QStringLiteral("document-open")};
    case Symbol::Spinner: return {QStringLiteral("process-working"), QStringLiteral("view-refresh")};
    case Symbol::Update: return {QStringLiteral("software-update-available"), QStringLiteral("system-software-update")};
    }
    // Reached by a value outside the enum. With no names to try, icon() goes straight to the
    // drawing.
    return {};
}

namespace {

// Draws with the painter's current transform, so the caller scales it first until 16 units span
// the pixmap. Pen and brush are left as the last shape set them; fallback() uses a fresh painter
// for each pixmap, so nothing carries over.
void drawSymbol(QPainter &p, Symbol symbol, const QColor &color)
{
    // Drawn on a 16 x 16 grid.
    QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (symbol) {
    case Symbol::Lock:
    case Symbol::LockOpen: {
        p.setBrush(color);
        p.drawRoundedRect(QRectF(3, 7.5, 10, 7), 1.5, 1.5);
        p.setBrush(Qt::NoBrush);
        QPainterPath shackle;
        // Both shackles are 6 units wide. The open one sits 4.5 further right, from 9.5 to 15.5,
        // so its left leg meets the body, which spans 3 to 13, and its right leg hangs free beside
        // it.
        const double right = symbol == Symbol::Lock ? 11 : 15.5;
        const double left = symbol == Symbol::Lock ? 5 : 9.5;
        shackle.moveTo(left, 7.5);
        shackle.lineTo(left, 5);
        // The ellipse is centred at y 5, where the left leg ends. Starting at 180 degrees, its
        // leftmost point, a negative sweep runs clockwise over the top and comes down on the right
        // side.
        shackle.arcTo(QRectF(left, 1.5, right - left, 7), 180, -180);
        shackle.lineTo(right, symbol == Symbol::Lock ? 7.5 : 5.5);
        p.drawPath(shackle);
        break;
    }
    case Symbol::Calendar:
        p.drawRoundedRect(QRectF(2, 3, 12, 11), 1.5, 1.5);
        p.drawLine(QPointF(2, 6.5), QPointF(14, 6.5));
        p.drawLine(QPointF(5, 1.5), QPointF(5, 4));
        p.drawLine(QPointF(11, 1.5), QPointF(11, 4));
        p.setBrush(color);
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(5 + 3 * i, 10), 0.6, 0.6);
        break;
    case Symbol::Wifi:
    case Symbol::WifiOff:
        // drawArc() counts in sixteenths of a degree: from 45 degrees over a span of 90 gives the
        // top quarter of a circle. Both arcs share the centre (8, 10), with radii of 7 and 4.5.
        p.drawArc(QRectF(1, 3, 14, 14), 45 * 16, 90 * 16);
        p.drawArc(QRectF(3.5, 5.5, 9, 9), 45 * 16, 90 * 16);
        p.setBrush(color);
        p.drawEllipse(QPointF(8, 12.5), 1.2, 1.2);
        if (symbol == Symbol::WifiOff)
            p.drawLine(QPointF(2.5, 2.5), QPointF(13.5, 13.5));
        break;
    case Symbol::Plus:
    case Symbol::Include:
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case Symbol::Minus:
    case Symbol::Skip:
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case Symbol::Terminal:
    case Symbol::TerminalFill:
        if (symbol == Symbol::TerminalFill)
            p.setBrush(color);
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
        // On the filled box the prompt must differ from the ink or it would vanish, so it is white
        // there.
        p.setPen(QPen(symbol == Symbol::TerminalFill ? QColor(Qt::white) : color, 1.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 6), QPointF(6.5, 8));
        p.drawLine(QPointF(6.5, 8), QPointF(4, 10));
        p.drawLine(QPointF(8, 10.5), QPointF(11.5, 10.5));
        break;
    case Symbol::Eraser: {
        QPolygonF body;
        body << QPointF(2, 10) << QPointF(8, 3) << QPointF(14, 8) << QPointF(9, 14) << QPointF(5, 14);
        p.drawPolygon(body);
        p.drawLine(QPointF(5, 6.5), QPointF(11, 11.5));
        break;
    }
    case Symbol::Info:
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawLine(QPointF(8, 7), QPointF(8, 11.5));
        p.setBrush(color);
        p.drawEllipse(QPointF(8, 4.8), 0.7, 0.7);
        break;
    case Symbol::Menu:
    case Symbol::LoginItems:
        // Bars at y 4, 8 and 12. LoginItems starts them at x 5 instead of 2 to leave room for the
        // dots; the pen's round cap makes a dot of each point.
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(symbol == Symbol::LoginItems ? 5 : 2, 4 + 4 * i), QPointF(14, 4 + 4 * i));
        if (symbol == Symbol::LoginItems)
            for (int i = 0; i < 3; ++i)
                p.drawPoint(QPointF(2, 4 + 4 * i));
        break;
    case Symbol::Play: {
        QPolygonF tri;
        tri << QPointF(4, 2.5) << QPointF(13, 8) << QPointF(4, 13.5);
        p.drawPolygon(tri);
        break;
    }
    case Symbol::Stop:
        p.drawRect(QRectF(3, 3, 10, 10));
        break;
    case Symbol::ChevronUp:
        p.drawLine(QPointF(3, 10), QPointF(8, 5));
        p.drawLine(QPointF(8, 5), QPointF(13, 10));
        break;
    case Symbol::Spinner:
        // Starts at the top and runs 270 degrees anticlockwise, which leaves the upper right
        // quarter open.
        p.drawArc(QRectF(2, 2, 12, 12), 90 * 16, 270 * 16);
        break;
    case Symbol::Update:
        // A filled circle with an arrow pointing down.
        p.setBrush(color);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(8, 4.5), QPointF(8, 11));
        p.drawLine(QPointF(5, 8.5), QPointF(8, 11.5));
        p.drawLine(QPointF(11, 8.5), QPointF(8, 11.5));
        break;
    case Symbol::Timer:
        p.drawEllipse(QRectF(2, 3, 12, 12));
        p.drawLine(QPointF(8, 9), QPointF(8, 5.5));
        p.drawLine(QPointF(6, 1.5), QPointF(10, 1.5));
        break;
    case Symbol::EditArguments: {
        // A pencil, drawn slanting up to the right.
        QPainterPath pencil;
        pencil.moveTo(3, 13);
        pencil.lineTo(3.6, 10.4);
        pencil.lineTo(10.8, 3.2);
        pencil.lineTo(12.8, 5.2);
        pencil.lineTo(5.6, 12.4);
        pencil.closeSubpath();
        p.drawPath(pencil);
        p.drawLine(QPointF(9.4, 4.6), QPointF(11.4, 6.6));
        break;
    }
    case Symbol::EmptyTray:
        p.drawLine(QPointF(1.5, 9), QPointF(5, 9));
        p.drawLine(QPointF(11, 9), QPointF(14.5, 9));
        p.drawLine(QPointF(5, 9), QPointF(6, 11));
        p.drawLine(QPointF(6, 11), QPointF(10, 11));
        p.drawLine(QPointF(10, 11), QPointF(11, 9));
        p.drawRoundedRect(QRectF(1.5, 3, 13, 11), 1.5, 1.5);
        break;
    default:
        p.drawEllipse(QRectF(4, 4, 8, 8));
        break;
    }
}

} // namespace

// Must list the same symbols as the cases of drawSymbol(). One listed here without a case would be
// tinted as a plain circle, and one with a case but missing here would have its theme icon tinted
// instead of its drawing.
bool hasDrawing(Symbol symbol)
{
    switch (symbol) {
    case Symbol::Lock: case Symbol::LockOpen: case Symbol::Calendar: case Symbol::Wifi: case Symbol::WifiOff:
    case Symbol::Plus: case Symbol::Minus: case Symbol::Terminal: case Symbol::TerminalFill: case Symbol::Eraser:
    case Symbol::Info: case Symbol::Menu: case Symbol::LoginItems: case Symbol::Play: case Symbol::Stop:
    case Symbol::ChevronUp: case Symbol::Spinner: case Symbol::Timer: case Symbol::EmptyTray: case Symbol::Include:
    case Symbol::Skip: case Symbol::Update: case Symbol::EditArguments:
        return true;
    default:
        return false;
    }
}

QIcon fallback(Symbol symbol, const QColor &color)
{
    // An invalid colour, the default argument, stands for the application's text colour. It is
    // read at this moment and baked into the pixmaps, so an icon already made does not follow a
    // later palette change.
    const QColor ink = color.isValid() ? color : QApplication::palette().color(QPalette::WindowText);
    QIcon result;
    // Several sizes let QIcon pick one near what is asked, for example 32 for a 16 pixel icon on a
    // screen of double density.
    for (int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Maps the 16 unit grid onto the pixmap: at 48 the factor is 3, and the 1.6 wide pen comes
        // out 4.8 pixels wide.
        p.scale(size / 16.0, size / 16.0);
        drawSymbol(p, symbol, ink);
        p.end();
        result.addPixmap(pixmap);
    }
    return result;
}

QIcon icon(Symbol symbol)
{
    for (const QString &name : themeNames(symbol)) {
        // fromTheme() with an unknown name would give an empty icon, hence the check first.
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return fallback(symbol);
}

QIcon tinted(Symbol symbol, const QColor &color, int size)
{
    // Rows ask for these at every paint.
    static QHash<QString, QIcon> cache;
    // One entry per symbol, colour with its alpha, and size. Opaque red at size 16 for Lock, the
    // enum's first value, gives 0/4294901760/16.
    const QString key = QStringLiteral("%1/%2/%3").arg(int(symbol)).arg(color.rgba()).arg(size);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    const QIcon made = [&] {
    // Theme icons in full colour turn into blobs when tinted: symbols that
    // have a drawing of their own use it for every tint.
    if (hasDrawing(symbol))
        return fallback(symbol, color);
    const QIcon source = icon(symbol);
    QIcon result;
    // The asked size and its double, for screens of higher density: 16 gives 16 and 32.
    for (int s : {size, size * 2}) {
        QPixmap pixmap = source.pixmap(s, s);
        if (pixmap.isNull())
            return fallback(symbol, color);
        QPainter p(&pixmap);
        // SourceIn keeps the pixmap's alpha and replaces its colour, so the fill below leaves a
        // silhouette of the icon in the tint.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pixmap.rect(), color);
        p.end();
        result.addPixmap(pixmap);
    }
    return result;
    }();
    cache.insert(key, made);
    return made;
}

QString plainToolTip(const QString &text)
{
    return PlainText::toolTip(text);
}

} // namespace EditorIcons
