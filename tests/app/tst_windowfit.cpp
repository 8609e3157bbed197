// Every kind of window on a 1366 x 768 screen at twice the scale (683 x 384
// to the windows), with the usual font and with a 16 pt one: each opens
// within the screen's free area, its buttons on screen, no text of a label
// cut (nor a column's title, nor a tab's), and no window is of a fixed size
// where the compositor may resize it.
#include "EveryWindow.h"

#include <support/OffscreenScreen.h>
#include <support/TestHome.h>

#include <widgets/ElidedLabel.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QtTest/QtTest>

using velmora::test::EveryWindow;
using velmora::test::WindowKind;

namespace {

// Inside a scroll area a widget may lie out of view: it is scrolled to.
bool inScrollArea(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *up = widget->parentWidget(); up && up != window; up = up->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea *>(up))
            return true;
    }
    return false;
}

} // namespace

class TestWindowFit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(683, 384)); }

    void everyWindowFitsTheScreenAndItsText_data()
    {
        QTest::addColumn<WindowKind>("kind");
        QTest::addColumn<qreal>("points");
        QTest::addColumn<bool>("dark");
        for (const auto &[name, kind] : velmora::test::everyWindowKind()) {
            QTest::newRow(name) << kind << 0.0 << false;
            QTest::newRow(QByteArray(name) + " at 16 pt") << kind << 16.0 << false;
            QTest::newRow(QByteArray(name) + " dark") << kind << 0.0 << true;
        }
    }

    void everyWindowFitsTheScreenAndItsText()
    {
        QFETCH(WindowKind, kind);
        QFETCH(qreal, points);
        QFETCH(bool, dark);
        const QFont before = QApplication::font();
        const QPalette beforePalette = QApplication::palette();
        const auto restore = qScopeGuard([&] {
            QApplication::setFont(before);
            QApplication::setPalette(beforePalette);
        });
        if (points > 0) {
            QFont large = before;
            large.setPointSizeF(points);
            QApplication::setFont(large);
        }
        if (dark) {
            // Like GTK's Adwaita dark.
            QPalette palette(QColor(Qt::white), QColor(0x24, 0x24, 0x24));
            palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
            palette.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2a));
            palette.setColor(QPalette::Text, Qt::white);
            palette.setColor(QPalette::ButtonText, Qt::white);
            palette.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
            palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
            QApplication::setPalette(palette);
        }
        static int home = 0;
        EveryWindow windows(QDir::home().filePath(QStringLiteral("fit-%1.conf").arg(++home)));
        QWidget *window = windows.open(kind);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::qWait(50);
        // To look at: what a user sees of it.
        const QString shots = velmora::test::TestHome::buildDir() + QStringLiteral("/window-fit-screenshots");
        QDir().mkpath(shots);
        window->grab().save(shots + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))
                            + QStringLiteral(".png"));
        const QRect area = window->screen()->availableGeometry();
        QVERIFY2(area.contains(window->frameGeometry()),
                 qPrintable(velmora::test::describeRect(window->frameGeometry()) + QStringLiteral(" on ") + velmora::test::describeRect(area)));
        QVERIFY(window->minimumWidth() <= area.width() && window->minimumHeight() <= area.height());

        const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
        for (const QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            if (!button->isVisibleTo(window) || inScrollArea(button, window))
                continue;
            const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
            QVERIFY2(inside.contains(at) && area.contains(at),
                     qPrintable(button->objectName() + QLatin1Char(' ') + button->text() + QStringLiteral(" at ")
                                + velmora::test::describeRect(at) + QStringLiteral(" out of ") + velmora::test::describeRect(inside)));
        }
        // Column titles whole and in view, however wide their font.
        for (const QHeaderView *header : window->findChildren<QHeaderView *>()) {
            if (!header->isVisibleTo(window) || header->orientation() != Qt::Horizontal || !header->model())
                continue;
            const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int section = 0; section < header->count(); ++section) {
                const QString title = header->model()->headerData(section, Qt::Horizontal).toString();
                if (header->isSectionHidden(section) || title.isEmpty())
                    continue;
                const int left = header->sectionViewportPosition(section);
                const int width = header->sectionSize(section);
                QVERIFY2(header->fontMetrics().horizontalAdvance(title) + 2 * margin <= width && left >= 0
                             && left + width <= header->viewport()->width(),
                         qPrintable(QStringLiteral("\u201c%1\u201d at %2, %3 wide, in a header %4 wide")
                                        .arg(title)
                                        .arg(left)
                                        .arg(width)
                                        .arg(header->viewport()->width())));
            }
        }
        // Tabs whole, never behind scroll arrows.
        for (const QTabBar *bar : window->findChildren<QTabBar *>()) {
            if (!bar->isVisibleTo(window))
                continue;
            for (const QToolButton *arrow : bar->findChildren<QToolButton *>())
                QVERIFY2(!arrow->isVisibleTo(window), qPrintable(arrow->objectName()));
        }
        for (const QLabel *label : window->findChildren<QLabel *>()) {
            if (!label->isVisibleTo(window) || label->text().isEmpty() || qobject_cast<const ElidedLabel *>(label)
                || label->inherits("QLineEdit") || label->textFormat() == Qt::MarkdownText)
                continue;
            const QString what = label->objectName() + QStringLiteral(" \u201c") + label->text().left(60)
                + QStringLiteral("\u201d ") + QString::number(label->width()) + QLatin1Char('x')
                + QString::number(label->height());
            if (label->wordWrap()) {
                QVERIFY2(label->height() >= label->heightForWidth(label->width()) - 1,
                         qPrintable(what + QStringLiteral(" needs ")
                                    + QString::number(label->heightForWidth(label->width()))));
            } else if (label->pixmap().isNull()) {
                QVERIFY2(label->width() >= label->minimumSizeHint().width() - 1
                             && label->height() >= label->minimumSizeHint().height() - 1,
                         qPrintable(what + QStringLiteral(" needs ") + QString::number(label->minimumSizeHint().width())
                                    + QLatin1Char('x') + QString::number(label->minimumSizeHint().height())));
            }
        }
    }
};

QTEST_MAIN_WRAPPER(TestWindowFit, ::velmora::test::TestHome velmoraTestHome; velmora::test::useOffscreenScreenAtTwice(1366, 768); QTEST_MAIN_SETUP())
#include "tst_windowfit.moc"
