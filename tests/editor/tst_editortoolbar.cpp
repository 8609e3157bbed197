// The set toolbar's System Login Items, Launch all and Stop all as users of
// the keyboard and of screen readers meet them, and as they look.

#include "EditorTestSupport.h"
#include <core/Settings.h>

#include <editor/CommandActions.h>
#include <editor/DetailView.h>
#include <editor/EditorView.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>

namespace {

// These tests build a complete editor around one set and drive the toolbar buttons through real
// key presses, the accessibility interface and rendered pixels. The names listed here are the
// object names by which each button is found, both on the toolbar and in the commands menu. An
// icon theme of light outlines is installed once before the tests, and since icon themes are
// process-wide it holds for each editor built later. Colour checks reduce an icon or a grabbed
// button to colours and compare them with the toolbar's background as a contrast ratio.
const QStringList kButtons{QStringLiteral("loginItemsAction"), QStringLiteral("launchAllAction"),
                           QStringLiteral("stopAllAction")};

// Relative luminance and contrast ratio as WCAG defines them.
double luminance(const QColor &color)
{
    // Undoes the sRGB encoding, since luminance is a weighted sum of linear light. Channels run
    // from 0 to 1, so redF() and its siblings are needed rather than the 0 to 255 values.
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Sorting by luminance makes the argument order irrelevant. The result runs from 1 for equal
    // luminance to 21 for black on white: (1 + 0.05) / (0 + 0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The mean colour of the icon's ink (its mostly opaque pixels).
QColor ink(const QImage &image)
{
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Alpha runs to 255, so soft edges and the transparent ground are left out and can't
            // shift the mean.
            if (pixel.alpha() < 160)
                continue;
            r += pixel.redF();
            g += pixel.greenF();
            b += pixel.blueF();
            ++n;
        }
    }
    // Without a single pixel of ink the result is an invalid colour, which callers must test for
    // before they measure its contrast.
    return n == 0 ? QColor() : QColor::fromRgbF(float(r / n), float(g / n), float(b / n));
}

// An icon theme whose play, stop and list symbols are light outlines, as
// some themes draw them.
void installPaleTheme(const QString &root)
{
    const QString theme = root + QStringLiteral("/Pale");
    QDir().mkpath(theme + QStringLiteral("/24x24/actions"));
    QFile index(theme + QStringLiteral("/index.theme"));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=Pale\nDirectories=24x24/actions\n\n"
                "[24x24/actions]\nSize=24\nContext=Actions\nType=Fixed\n");
    // Closed here so that the index is on disk before the theme is looked up.
    index.close();
    for (const char *name : {"media-playback-start", "media-playback-stop", "view-list-details", "view-list"}) {
        QImage image(24, 24, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setPen(QPen(QColor(0xd8, 0xd8, 0xd8), 2));
        // Only the outline is painted; the inside stays transparent and so doesn't count as ink.
        // This grey on a 0xef window gives about 0.91 / 0.74, a contrast near 1.2.
        p.drawRect(4, 4, 15, 15);
        // The painter has to let go of the image before it is saved.
        p.end();
        QVERIFY(image.save(theme + QStringLiteral("/24x24/actions/") + QLatin1String(name) + QStringLiteral(".png")));
    }
    // Replaces the search paths instead of adding to them, so the theme is looked up under this
    // root.
    QIcon::setThemeSearchPaths({root});
    QIcon::setThemeName(QStringLiteral("Pale"));
}

// The members depend on their order: the commands hold pointers into the fixture and the view uses
// both. Destruction runs in reverse, so the view goes first and the fixture last.
struct Editor
{
    EditorFixture f{QStringLiteral("editor-toolbar")};
    CommandActions commands{f.store.get(), &f.flags, f.persistence.get()};
    std::unique_ptr<EditorView> view;

    Editor()
    {
        // Stored before the view is built, so that the view starts with the intro already marked
        // as seen.
        f.defaults->setValue(QString(Settings::hasSeenIntro.key), true);
        f.addSet(QStringLiteral("S"), {makeItem("a")});
        view = std::make_unique<EditorView>(f.services(), &commands);
        view->resize(700, 600);
        view->show();
        view->setSelectedIndex(0);
    }

    DetailView &detail() { return *view->detailView(); }
    // Goes from the action's object name to the widget the toolbar made for it. Returns null when
    // no action has that name or its widget isn't a QToolButton, so tests check the result first.
    QToolButton *button(const QString &action)
    {
        QToolBar *toolbar = detail().toolbar();
        for (QAction *a : toolbar->actions()) {
            if (a->objectName() == action)
                return qobject_cast<QToolButton *>(toolbar->widgetForAction(a));
        }
        return nullptr;
    }
};

} // namespace

class TestEditorToolbar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the other tests, so no editor is built without the theme in place.
    void initTestCase() { installPaleTheme(velmora::test::TestHome::path() + QStringLiteral("/icons")); }

    void reachedWithTab()
    {
        Editor e;
        e.view->activateWindow();
        // Key focus needs an active window; without it focusWidget() could be null and the loop
        // below would end at once.
        QVERIFY(QTest::qWaitForWindowActive(e.view.get()));
        e.view->setList()->setFocus();
        QSet<QWidget *> reached;
        // The limit ends the walk, because Tab wraps round and would never run out of widgets.
        // Widgets met twice do no harm in a set.
        for (int i = 0; i < 40 && QApplication::focusWidget(); ++i) {
            reached.insert(QApplication::focusWidget());
            // Sent to whichever widget has the focus now, so each press carries on from where the
            // last one led.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        for (const QString &name : kButtons) {
            QToolButton *button = e.button(name);
            QVERIFY2(button, qPrintable(name));
            QVERIFY2(reached.contains(button), qPrintable(name));
            // Space presses the focused button, as with every other one.
            QSignalSpy triggered(button->defaultAction(), &QAction::triggered);
            // Set directly, as the walk above may have stopped on a different widget.
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Space);
            QCOMPARE(triggered.count(), 1);
        }
    }

    void offeredInTheCommandsMenu()
    {
        Editor e;
        QMenu *menu = e.detail().commandsMenu();
        for (const QString &name : kButtons) {
            QAction *entry = nullptr;
            for (QAction *action : menu->actions()) {
                if (action->objectName() == name)
                    entry = action;
            }
            QVERIFY2(entry, qPrintable(name));
            // The same command as the button: one action, one handler.
            QCOMPARE(e.button(name)->defaultAction(), entry);
            QVERIFY(entry->isEnabled());
        }
        // Listens on the view while the action is triggered in the toolbar, so the request must
        // make its way from the one to the other, and exactly once.
        QSignalSpy requested(e.view.get(), &EditorView::loginItemsSettingsRequested);
        e.button(QStringLiteral("loginItemsAction"))->defaultAction()->trigger();
        QCOMPARE(requested.count(), 1);
    }

    void namedForScreenReaders_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("name");
        QTest::newRow("login items") << QStringLiteral("loginItemsAction") << QStringLiteral("System Login Items");
        QTest::newRow("launch") << QStringLiteral("launchAllAction") << QStringLiteral("Launch all");
        QTest::newRow("stop") << QStringLiteral("stopAllAction") << QStringLiteral("Stop all");
    }
    void namedForScreenReaders()
    {
        QFETCH(QString, action);
        QFETCH(QString, name);
        Editor e;
        QVERIFY(e.button(action));
        // Asks for the interface a screen reader would get, so the name checked is the one exposed
        // to it and not just the action's text.
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(e.button(action));
        QVERIFY(button);
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), name);
        QVERIFY(!button->state().disabled);
        QVERIFY(button->state().focusable);
    }

    // Enabled, each icon stands out from the toolbar as text does (at least
    // the 3:1 that non-text controls need), also under a theme whose own
    // symbols are light outlines.
    void notDrawnPale()
    {
        Editor e;
        for (const QString &name : kButtons) {
            QToolButton *button = e.button(name);
            QVERIFY2(button, qPrintable(name));
            QVERIFY(button->isEnabled());
            const QSize size = button->iconSize();
            // Asks for the Normal, Off rendering at the size the button uses, so what is measured
            // is the icon as it appears at rest.
            const QImage image = button->icon().pixmap(size, QIcon::Normal, QIcon::Off).toImage();
            const QColor drawn = ink(image);
            // An invalid colour reads as black and would pass the ratio on a light toolbar, so a
            // blank icon has to fail here.
            QVERIFY2(drawn.isValid(), qPrintable(name));
            const QColor background = button->palette().color(QPalette::Active, QPalette::Window);
            const double ratio = contrast(drawn, background);
            QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1: %2 on %3, contrast %4")
                                                   .arg(name, drawn.name(), background.name())
                                                   .arg(ratio, 0, 'f', 2)));
        }
    }
    // With the keyboard focus, each button has a mark that stands out on the
    // toolbar (3:1), on a light and on a dark palette.
    void focusMarkStandsOut_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QString>("action");
        const QList<QPair<const char *, QColor>> palettes{{"light", QColor(0xef, 0xef, 0xef)},
                                                         {"dark", QColor(0x2a, 0x2e, 0x32)}};
        // Two palettes with three actions and the menu button each make eight rows.
        for (const auto &[paletteName, window] : palettes) {
            for (const QString &name : kButtons)
                QTest::addRow("%s %s", paletteName, qPrintable(name)) << window << name;
            QTest::addRow("%s commands menu", paletteName) << window << QStringLiteral("commandsMenuButton");
        }
    }
    void focusMarkStandsOut()
    {
        QFETCH(QColor, window);
        QFETCH(QString, action);
        const QPalette before = QApplication::palette();
        // Restores the palette even when a failed check returns early. It is declared before the
        // editor, so the editor is destroyed first.
        const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
        // Lightness is the mean of the largest and smallest channel: 0xef gives 239, light, and
        // 0x2a with 0x32 gives 46, dark.
        const bool dark = window.lightness() < 128;
        QPalette palette = before;
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::Button, window);
        palette.setColor(QPalette::Base, dark ? QColor(0x1e, 0x1e, 0x1e) : Qt::white);
        palette.setColor(QPalette::WindowText, dark ? QColor(0xee, 0xee, 0xee) : Qt::black);
        palette.setColor(QPalette::ButtonText, dark ? QColor(0xee, 0xee, 0xee) : Qt::black);
        palette.setColor(QPalette::Text, dark ? QColor(0xee, 0xee, 0xee) : Qt::black);
        // An accent close to the window in lightness: the mark must not
        // take it as it is.
        palette.setColor(QPalette::Highlight, dark ? QColor(0x3d, 0x4a, 0x58) : QColor(0xa8, 0xc8, 0xe8));
        // Applied before the editor exists, so its widgets are created under this palette.
        QApplication::setPalette(palette);
        Editor e;
        e.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(e.view.get(), 10000));
        QToolButton *button = e.button(action);
        // The menu button is looked up by its own object name, since button() matches the names of
        // actions.
        if (!button)
            button = e.detail().toolbar()->findChild<QToolButton *>(action);
        QVERIFY2(button, qPrintable(action));
        const QColor around = e.detail().toolbar()->palette().color(QPalette::Window);
        // Finds the highest contrast of any pixel in the given part. The grab is first laid over
        // the toolbar's colour, so translucent pixels count as they look on it; a part that is all
        // background gives 1.
        const auto strongest = [&around](const QImage &drawn, const QRect &part) {
            QImage image(drawn.size(), QImage::Format_RGB32);
            image.fill(around);
            QPainter(&image).drawImage(0, 0, drawn);
            double best = 1;
            for (int y = part.top(); y <= part.bottom(); ++y) {
                for (int x = part.left(); x <= part.right(); ++x)
                    best = std::max(best, contrast(image.pixelColor(x, y), around));
            }
            return best;
        };
        e.view->setList()->setFocus(Qt::TabFocusReason);
        // The plain grab is only a valid baseline once the focus has really left the button.
        QTRY_VERIFY_WITH_TIMEOUT(!button->hasFocus(), 5000);
        const QImage plain = button->grab().toImage();
        // Focus is given with the Tab reason, as the keyboard would give it.
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY_WITH_TIMEOUT(button->hasFocus(), 5000);
        const QImage focused = button->grab().toImage();
        // Along the button's top edge, where no icon is drawn.
        const QRect edge(0, 0, focused.width(), 2);
        // The second condition rules out a border that is there all the time: 4 with the focus and
        // 4 without would fail, although 4 is above 3.
        QVERIFY2(strongest(focused, edge) >= 3 && strongest(focused, edge) > strongest(plain, edge),
                 qPrintable(QStringLiteral("%1 with the focus, %2 without")
                                .arg(strongest(focused, edge))
                                .arg(strongest(plain, edge))));
    }
};

VELMORA_TEST_MAIN(TestEditorToolbar)
#include "tst_editortoolbar.moc"
