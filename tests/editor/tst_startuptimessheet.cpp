/*
 * Tests the sheet that lists how long the items of a login set took to start, together with the
 * sorting and the CSV text behind it. Tests of recorded starts save durations and failures under
 * keys made from the set's id, then build the sheet and read its list, its buttons or csvText().
 * The save panel and the alerts are fakes: an export waits until the test answers it with a path,
 * or with an empty one for a cancel. init() gives each test its own settings, store and set, while
 * the items and their ids are shared by all tests.
 */
#include <support/ApplicationFont.h>
#include <support/ClockedStore.h>
#include <support/FileSizeLimit.h>
#include <support/FocusPixels.h>
#include <support/StoreLogCapture.h>

#include <support/ShownText.h>
#include <support/TestHome.h>
#include <core/DefaultsCoding.h>
#include <core/ItemRecords.h>
#include <core/IconCache.h>
#include <core/LoginsStore.h>
#include <editor/FaviconService.h>
#include <editor/StartupTimes.h>
#include <editor/StartupTimesSheet.h>
#include <platform/fake/FakeAlertPresenter.h>
#include <platform/fake/FakeFileDialogs.h>
#include <platform/UserDefaults.h>
#include <widgets/ReadableColor.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using velmora::test::RealClockStore;

namespace {

// The id is not set here, yet delta() and the expected rows tell items apart by it, so a new
// LoginItem has to come with an id of its own.
LoginItem named(const QString &name)
{
    LoginItem item;
    item.kind = LoginItemKind::Document;
    item.name = name;
    item.path = QStringLiteral("/nowhere/") + name;
    return item;
}

// Keeps only the item's id, so a record can exist for an item that is in no set; that is how the
// tests make records of removed items.
StartupDelta delta(const LoginItem &item, double ms)
{
    StartupDelta d;
    d.id = item.id;
    d.duration = ms;
    return d;
}

// Every file and folder under `root` with its size and modification time.
QStringList filesUnder(const QString &root)
{
    QStringList files;
    // Hidden and System entries count too, so that a leftover such as a hidden temporary file
    // shows up as a difference.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Size and time are part of the string: a file rewritten with the same length still makes
        // two listings differ.
        files << QStringLiteral("%1 %2 %3")
                     .arg(path)
                     .arg(info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    // QDirIterator promises no order, so without sorting two listings of an unchanged folder could
    // compare as different.
    files.sort();
    return files;
}

QString readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, which then fails the caller's comparison with
    // the expected text.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

// The items below are made once, with the test object, so their ids stay the same from test to
// test; the set, the stores and the fakes are renewed by init().
class TestStartupTimesSheet : public QObject
{
    Q_OBJECT

private:
    // Declared before the store, which holds on to it: members are destroyed in reverse order, so
    // the store goes first here as it does in cleanup().
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<LoginsStore> m_store;
    FakeFileDialogs m_dialogs;
    FakeAlertPresenter m_alerts;
    IconCache m_icons;
    FaviconService m_favicons;
    // Records are saved under keys made from this set's id, and the sheet is given the same id to
    // find them.
    LoginSet m_set;
    LoginItem m_mail = named(QStringLiteral("Mail"));
    // The quotes in the name have to come out doubled in the CSV text.
    LoginItem m_quoted = named(QStringLiteral("My \"App\""));
    // Starts with = and holds quotes, so its CSV field needs both the leading apostrophe and the
    // doubled quotes.
    LoginItem m_formula = named(QStringLiteral("=HYPERLINK(\"http://x\")"));
    // Never added to m_set, so a record with its id is one of an item that has left the set.
    LoginItem m_removed = named(QStringLiteral("Removed"));

    // The sheet of the set `setId` on the test's stores and fakes.
    struct Sheet : StartupTimesSheet
    {
        // The sheet is handed the test's own stores and fakes, so it has to be gone before
        // cleanup() resets them; each test keeps it as a local variable for that.
        Sheet(TestStartupTimesSheet &test, QWidget *parent, const QUuid &setId)
            : StartupTimesSheet(*test.m_store, *test.m_defaults, test.m_icons, test.m_dialogs, test.m_alerts,
                                &test.m_favicons, setId, parent)
        {
        }
        Sheet(TestStartupTimesSheet &test, QWidget *parent)
            : Sheet(test, parent, test.m_set.id)
        {
        }
        // Found by object name, and null when the sheet has no such child, which is why tests
        // verify the result before using it.
        QTreeWidget *durationsList() const { return findChild<QTreeWidget *>(QStringLiteral("durationsList")); }
    };

private Q_SLOTS:
    void init()
    {
        // Counts through the whole run, so the first test uses times-1.conf, the second
        // times-2.conf, and no test reads the records of an earlier one.
        static int n = 0;
        m_defaults = std::make_unique<UserDefaults>(velmora::test::TestHome::path() + QStringLiteral("/times-%1.conf").arg(++n));
        m_store = std::make_unique<RealClockStore>(*m_defaults);
        m_set = LoginSet();
        m_set.name = QStringLiteral("Work");
        m_set.loginItems = {m_mail, m_quoted, m_formula};
        m_store->setLoginSets({m_set});
        // Fresh fakes start with no requests and no alerts; checks such as "one pending save"
        // count from zero.
        m_dialogs = FakeFileDialogs();
        m_alerts = FakeAlertPresenter();
    }

    // The store goes before the settings it follows.
    void cleanup()
    {
        m_store.reset();
        m_defaults.reset();
    }

    void sortsSlowestFirstAndDropsRemovedItems()
    {
        const LoginItem a = named(QStringLiteral("a"));
        const LoginItem b = named(QStringLiteral("b"));
        const LoginItem c = named(QStringLiteral("c"));
        // Traced: the 999 goes with the removed item, and a's 10 gives way to its later 30. That
        // leaves b 30, c 10 and a 30, so b and a tie and b comes first, as its record stands
        // before the one a keeps.
        const QList<StartupDelta> recorded{delta(a, 10), delta(m_removed, 999), delta(b, 30), delta(c, 10), delta(a, 30)};
        const QList<StartupDelta> sorted = StartupTimes::sorted(recorded, {a, b, c});
        QList<QPair<QUuid, double>> got;
        for (const StartupDelta &d : sorted)
            got.append({d.id, d.duration});
        // Equal durations keep the order of the run; removed items are gone;
        // an item has one row, its last time (older records hold one a try).
        const QList<QPair<QUuid, double>> expected{{b.id, 30}, {a.id, 30}, {c.id, 10}};
        QCOMPARE(got, expected);
    }

    // Records of older versions: a share that gave up has times of its
    // failed tries beside its failure; it is listed once, as failed.
    void anItemIsListedOnceWithItsOutcome()
    {
        // Mail has two times and, below, two failures: both times have to vanish and the last
        // failure's text stays. For the formula item the later 7 replaces 5, which puts it after
        // the quoted item's 12.
        DefaultsCoding::saveObject(*m_defaults,
                                   QList<StartupDelta>{delta(m_mail, 1892), delta(m_quoted, 12), delta(m_mail, 4776),
                                                       delta(m_formula, 5), delta(m_formula, 7)},
                                   ItemRecords::durationsKey(m_set.id));
        DefaultsCoding::saveObject(*m_defaults,
                                   QList<StartupFailure>{{m_mail.id, QStringLiteral("host unreachable")},
                                                         {m_mail.id, QStringLiteral("gave up after 4 tries: host unreachable")}},
                                   ItemRecords::failuresKey(m_set.id));
        // The parent is declared before the sheet on purpose. Locals are destroyed in reverse, so
        // the sheet leaves its parent first; the other way round the parent would delete a child
        // that lives on the stack.
        QWidget parent;
        Sheet sheet(*this, &parent);
        auto *list = sheet.durationsList();
        QVERIFY(list);
        QCOMPARE(list->topLevelItemCount(), 3);
        // Name and reason share the first cell, parted by a line break; the second cell holds only
        // the outcome.
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Mail\ngave up after 4 tries: host unreachable"));
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("failed"));
        QCOMPARE(list->topLevelItem(1)->text(0), m_quoted.name);
        QCOMPARE(list->topLevelItem(2)->text(0), m_formula.name);
        // The save panel is left unanswered here: the CSV text can be read as soon as exportCsv()
        // returns.
        sheet.exportCsv();
        // Times are bare numbers, while a failure takes the number's place as quoted text.
        QCOMPARE(sheet.csvText(), QStringLiteral("Name,Startup Time (ms)\n"
                                                 "\"Mail\",\"failed: gave up after 4 tries: host unreachable\"\n"
                                                 "\"My \"\"App\"\"\",12\n"
                                                 "\"'=HYPERLINK(\"\"http://x\"\")\",7\n"));
    }

    // A name is wrapped in quotes, with inner quotes doubled. One that starts with =, +, -, @ or a
    // tab also gets an apostrophe inside the quotes, so that a spreadsheet takes it for text and
    // does not run it as a formula.
    void csvFields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("field");

        QTest::newRow("plain") << QStringLiteral("Mail") << QStringLiteral("\"Mail\"");
        QTest::newRow("quotes doubled") << QStringLiteral("My \"App\"") << QStringLiteral("\"My \"\"App\"\"\"");
        QTest::newRow("comma stays inside") << QStringLiteral("a, b") << QStringLiteral("\"a, b\"");
        QTest::newRow("formula =") << QStringLiteral("=1+1") << QStringLiteral("\"'=1+1\"");
        QTest::newRow("formula +") << QStringLiteral("+1") << QStringLiteral("\"'+1\"");
        QTest::newRow("formula -") << QStringLiteral("-2") << QStringLiteral("\"'-2\"");
        QTest::newRow("formula @") << QStringLiteral("@SUM(A1)") << QStringLiteral("\"'@SUM(A1)\"");
        // Here the first character is the tab, not the sign behind it, and the apostrophe is still
        // expected.
        QTest::newRow("tab") << QStringLiteral("\t=1") << QStringLiteral("\"'\t=1\"");
        // The sign matters only at the start: a=b gets its quotes and nothing else.
        QTest::newRow("inner = is fine") << QStringLiteral("a=b") << QStringLiteral("\"a=b\"");
    }

    void csvFields()
    {
        QFETCH(QString, name);
        QFETCH(QString, field);
        QCOMPARE(StartupTimes::csvName(name), field);
    }

    // Times become whole milliseconds, with halves rounded away from zero: 2.5 gives 3 and -2.5
    // gives -3. Both are exact in binary, so they really test the half.
    void csvMilliseconds_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("text");

        QTest::newRow("0.4") << 0.4 << QStringLiteral("0");
        QTest::newRow("2.5") << 2.5 << QStringLiteral("3");
        QTest::newRow("1234.5") << 1234.5 << QStringLiteral("1235");
        QTest::newRow("-2.5") << -2.5 << QStringLiteral("-3");
        // No thousands separator, whatever the locale: a comma in this unquoted field would split
        // it in two.
        QTest::newRow("large, no grouping") << 12345678.0 << QStringLiteral("12345678");
        // A value that is no usable number gives an empty field rather than a word or a wrong
        // number.
        QTest::newRow("nan") << std::nan("") << QString();
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << QString();
        // Finite, but far beyond the range of a 64-bit integer, so it cannot be converted to one;
        // it has to end up empty like the infinite case.
        QTest::newRow("out of range") << 1e300 << QString();
    }

    void csvMilliseconds()
    {
        QFETCH(double, duration);
        QFETCH(QString, text);
        QCOMPARE(StartupTimes::csvMilliseconds(duration), text);
    }

    void sheetListsAndExports()
    {
        // The removed item has the longest time, so it would be the first row if it were listed.
        // What is left sorts as 1234.5, 2.5, 0.4: Mail, the formula item, the quoted one.
        DefaultsCoding::saveObject(*m_defaults,
                                   QList<StartupDelta>{delta(m_mail, 1234.5), delta(m_removed, 5000), delta(m_quoted, 0.4),
                                                       delta(m_formula, 2.5)},
                                   ItemRecords::durationsKey(m_set.id));
        QWidget parent;
        Sheet sheet(*this, &parent);
        // Window modal blocks the parent window only, not the application's other windows.
        QCOMPARE(sheet.windowModality(), Qt::WindowModal);
        auto *list = sheet.durationsList();
        auto *exportButton = sheet.findChild<QPushButton *>(QStringLiteral("exportButton"));
        auto *done = sheet.findChild<QPushButton *>(QStringLiteral("doneButton"));
        QVERIFY(list && exportButton && done);
        QCOMPARE(list->topLevelItemCount(), 3);
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Mail"));
        // The list writes numbers the way the user's locale does, so the expected text is built
        // with QLocale; the CSV below has a plain 1235 for the same record.
        QCOMPARE(list->topLevelItem(0)->text(1), QLocale().toString(1235.0, 'f', 0) + QStringLiteral(" ms"));
        QCOMPARE(list->topLevelItem(1)->text(0), m_formula.name);
        QCOMPARE(list->topLevelItem(2)->text(0), m_quoted.name);
        QVERIFY(exportButton->isEnabled());
        QVERIFY(done->isDefault());
        QCOMPARE(exportButton->text(), QStringLiteral("Export CSV…"));

        const QString path = velmora::test::TestHome::path() + QStringLiteral("/export/times.csv");
        // The folder has to be there before the answer: an export into a missing one fails, as
        // failedWriteIsShownAndLogged() shows.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QTest::mouseClick(exportButton, Qt::LeftButton);
        // The click only leaves a request with the fake panel; the file is written once
        // answerSave() gives it a path.
        QCOMPARE(m_dialogs.pendingSaveCount(), 1);
        QCOMPARE(m_dialogs.saveRequests().last().proposedFileName, QStringLiteral("velmora_durations.csv"));
        // The panel opens in the user's Downloads folder.
        QCOMPARE(m_dialogs.saveRequests().last().directory,
                 velmora::test::TestHome::path() + QStringLiteral("/Downloads"));
        QVERIFY(m_dialogs.answerSave(path));
        QTRY_VERIFY(QFile::exists(path));
        QCOMPARE(readAll(path), QStringLiteral("Name,Startup Time (ms)\n"
                                               "\"Mail\",1235\n"
                                               "\"'=HYPERLINK(\"\"http://x\"\")\",3\n"
                                               "\"My \"\"App\"\"\",0\n"));
        QVERIFY(m_alerts.shown.isEmpty());
    }

    void failedStartsAreListedAndExported()
    {
        DefaultsCoding::saveObject(*m_defaults, QList<StartupDelta>{delta(m_quoted, 12)},
                                   ItemRecords::durationsKey(m_set.id));
        const QString reason = QStringLiteral("No application is set to open https links");
        // Mail has a failure and no duration at all, and still gets a row; the removed item's
        // failure gets none.
        DefaultsCoding::saveObject(*m_defaults,
                                   QList<StartupFailure>{{m_removed.id, QStringLiteral("gone")}, {m_mail.id, reason}},
                                   ItemRecords::failuresKey(m_set.id));
        QWidget parent;
        Sheet sheet(*this, &parent);
        auto *list = sheet.durationsList();
        QVERIFY(list);
        // The failed start first, with its reason and no time; removed items are not listed.
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Mail\n") + reason);
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("failed"));
        // The cell says only "failed", so the reason must also be reachable from it, by the
        // tooltip and, for a screen reader, by the accessible description.
        QVERIFY(list->topLevelItem(0)->toolTip(1).contains(reason));
        QVERIFY(list->topLevelItem(0)->data(1, Qt::AccessibleDescriptionRole).toString().contains(reason));
        QCOMPARE(list->topLevelItem(1)->text(0), m_quoted.name);

        sheet.exportCsv();
        QCOMPARE(sheet.csvText(), QStringLiteral("Name,Startup Time (ms)\n"
                                                 "\"Mail\",\"failed: No application is set to open https links\"\n"
                                                 "\"My \"\"App\"\"\",12\n"));
    }

    // A failure's reason comes from outside: its tooltips show it as
    // written, never as markup (an image there would be loaded).
    void failureTipsShowTheReasonAsText()
    {
        DefaultsCoding::saveObject(*m_defaults, QList<StartupDelta>{delta(m_quoted, 12)},
                                   ItemRecords::durationsKey(m_set.id));
        // Read as markup, the tags would vanish from the shown text, leave a bold format and ask
        // for an image; the three checks below each catch one of these.
        const QString reason = QStringLiteral("<b>x</b> <img src=\"/dev/zero\">");
        DefaultsCoding::saveObject(*m_defaults, QList<StartupFailure>{{m_mail.id, reason}},
                                   ItemRecords::failuresKey(m_set.id));
        QWidget parent;
        Sheet sheet(*this, &parent);
        auto *list = sheet.durationsList();
        QVERIFY(list);
        QCOMPARE(list->topLevelItemCount(), 2);
        // Both cells of the row carry the tip, so both are checked.
        for (int column : {0, 1}) {
            const velmora::test::ShownText shown = velmora::test::shownText(list->topLevelItem(0)->toolTip(column));
            QCOMPARE(shown.text, QStringLiteral("Failed to start: ") + reason);
            QVERIFY(!shown.hasImage);
            QVERIFY(!shown.hasFormat);
        }
    }

    // "failed" reads (4.5:1) on the rows and on the alternate rows, light
    // or dark; a long reason wraps whole at a large font.
    void failuresReadWhole_data()
    {
        // Each row gives the colours of the two kinds of list rows, the text colour and a font
        // size, where 0 stands for the usual font.
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QColor>("alternate");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<qreal>("points");
        QTest::newRow("light") << QColor(Qt::white) << QColor(0xf7, 0xf7, 0xf7) << QColor(Qt::black) << 0.0;
        QTest::newRow("dark") << QColor(0x1e, 0x1e, 0x1e) << QColor(0x2d, 0x2d, 0x2d) << QColor(Qt::white) << 0.0;
        QTest::newRow("dark, blue-grey rows") << QColor(0x23, 0x26, 0x29) << QColor(0x2a, 0x2e, 0x32)
                                              << QColor(0xfc, 0xfc, 0xfc) << 16.0;
    }
    void failuresReadWhole()
    {
        QFETCH(QColor, base);
        QFETCH(QColor, alternate);
        QFETCH(QColor, text);
        QFETCH(qreal, points);
        const QPalette beforePalette = QApplication::palette();
        // The palette belongs to the whole application. The guard puts it back even when a failed
        // check returns early, so later tests do not inherit these colours.
        const auto restorePalette = qScopeGuard([&] { QApplication::setPalette(beforePalette); });
        QPalette palette = beforePalette;
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::AlternateBase, alternate);
        palette.setColor(QPalette::Text, text);
        QApplication::setPalette(palette);
        const auto font = velmora::test::withFont(points);
        const QString reason = QStringLiteral("The application could not be found in any folder of the search path");
        // Two failures, so that one row is drawn on the base colour and the other on the alternate
        // one.
        DefaultsCoding::saveObject(*m_defaults,
                                   QList<StartupFailure>{{m_mail.id, reason}, {m_quoted.id, reason}},
                                   ItemRecords::failuresKey(m_set.id));
        QWidget parent;
        Sheet sheet(*this, &parent);
        sheet.show();
        // Sizes and pixels are read only after the window is exposed, when the list has its real
        // width to wrap the text to.
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto *list = sheet.durationsList();
        QVERIFY(list);
        QCOMPARE(list->topLevelItemCount(), 2);
        for (int row = 0; row < 2; ++row) {
            // Row 0 lies on the base colour, row 1 on the alternate one.
            const QColor under = row % 2 ? alternate : base;
            const QModelIndex cell = list->model()->index(row, 1);
            const QImage shot = list->viewport()->grab(list->visualRect(cell)).toImage();
            // 1 is the lowest contrast there is, that of a colour with itself. Smoothed edges of
            // letters are paler than their strokes, so the strongest pixel in the cell is taken
            // for the text's colour.
            double best = 1;
            for (int y = 0; y < shot.height(); ++y) {
                for (int x = 0; x < shot.width(); ++x)
                    best = std::max(best, ReadableColor::contrast(shot.pixelColor(x, y), under));
            }
            QVERIFY2(best >= 4.5, qPrintable(QStringLiteral("row %1: %2").arg(row).arg(best)));
            // The name and the whole reason: the row is as tall as the
            // wrapped text needs at the column's width.
            const QModelIndex name = list->model()->index(row, 0);
            const QRect rect = list->visualRect(name);
            // The height of 10000 only leaves room for the wrapped text; the rectangle that comes
            // back is as tall as the reason needs at this width.
            const QRect needed = list->fontMetrics().boundingRect(QRect(0, 0, rect.width() - 16 - 12, 10000),
                                                                  Qt::TextWordWrap, reason);
            // One more line is added for the name above the reason: if the reason needs 60 pixels
            // and the font is 20 high, the row must be at least 80.
            QVERIFY2(rect.height() >= needed.height() + list->fontMetrics().height(),
                     qPrintable(QStringLiteral("row %1 is %2 high, needs %3")
                                    .arg(row)
                                    .arg(rect.height())
                                    .arg(needed.height() + list->fontMetrics().height())));
        }
    }

    // A time is read on one line, beside a failure's reason that wraps.
    void timesKeepToOneLine_data()
    {
        QTest::addColumn<qreal>("points");
        QTest::newRow("usual font") << 0.0;
        QTest::newRow("16 pt") << 16.0;
    }
    void timesKeepToOneLine()
    {
        QFETCH(qreal, points);
        const auto font = velmora::test::withFont(points);
        // With the failure below, the rows are the failed item, then 12345.6, then 1017.
        DefaultsCoding::saveObject(*m_defaults, QList<StartupDelta>{delta(m_mail, 1017), delta(m_quoted, 12345.6)},
                                   ItemRecords::durationsKey(m_set.id));
        DefaultsCoding::saveObject(*m_defaults,
                                   QList<StartupFailure>{{m_formula.id, QStringLiteral("The file could not be found")}},
                                   ItemRecords::failuresKey(m_set.id));
        QWidget parent;
        Sheet sheet(*this, &parent);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto *list = sheet.durationsList();
        QVERIFY(list);
        QCOMPARE(list->topLevelItemCount(), 3);
        // Qt's item views leave this margin on each side of a cell's text, so the width check
        // below adds it twice.
        const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
        // Starts at 1, as row 0 is the failed item and has no time to measure.
        for (int row = 1; row < 3; ++row) {
            const QModelIndex time = list->model()->index(row, 1);
            const QString text = time.data().toString();
            QVERIFY(text.endsWith(QStringLiteral(" ms")));
            const QRect cell = list->visualRect(time);
            // Wide enough for the text with its margins and lower than two lines: with a line
            // spacing of 20, a cell 40 high would fail as one that may have wrapped.
            QVERIFY2(cell.width() >= list->fontMetrics().horizontalAdvance(text) + 2 * margin
                         && cell.height() < 2 * list->fontMetrics().lineSpacing(),
                     qPrintable(QStringLiteral("%1 in %2x%3").arg(text).arg(cell.width()).arg(cell.height())));
        }
    }

    // There are no durations at all here; a failure alone is enough to enable the export.
    void onlyFailuresStillExport()
    {
        DefaultsCoding::saveObject(*m_defaults, QList<StartupFailure>{{m_mail.id, QStringLiteral("Timed out")}},
                                   ItemRecords::failuresKey(m_set.id));
        QWidget parent;
        Sheet sheet(*this, &parent);
        auto *exportButton = sheet.findChild<QPushButton *>(QStringLiteral("exportButton"));
        QVERIFY(exportButton && exportButton->isEnabled());
        sheet.exportCsv();
        QCOMPARE(sheet.csvText(), QStringLiteral("Name,Startup Time (ms)\n\"Mail\",\"failed: Timed out\"\n"));
    }

    void cancelWritesNothing()
    {
        DefaultsCoding::saveObject(*m_defaults, QList<StartupDelta>{delta(m_mail, 10)},
                                   ItemRecords::durationsKey(m_set.id));
        // Pending settings are written out before the first listing, so that a late save of them
        // is not mistaken for a file the cancelled export wrote.
        m_defaults->sync();
        QWidget parent;
        Sheet sheet(*this, &parent);
        // The home (where a save panel starts) gains or changes no file, and
        // the proposed name lands nowhere, not in the working folder either
        // (shared with other tests, so only that name is looked for there).
        const QString home = velmora::test::TestHome::path();
        const QStringList homeBefore = filesUnder(home);
        const QString bareName = QDir::current().filePath(QStringLiteral("velmora_durations.csv"));
        // Were the file there already, the same check at the end would say nothing about the
        // export.
        QVERIFY(!QFile::exists(bareName));
        sheet.exportCsv();
        QCOMPARE(m_dialogs.pendingSaveCount(), 1);
        // An empty path is how the fake panel reports a cancel.
        QVERIFY(m_dialogs.answerSave(QString()));
        // There is no event to wait for when nothing is to happen, so a write that came a little
        // later is given time to show.
        QTest::qWait(100);
        QVERIFY(m_alerts.shown.isEmpty());
        // The text had been made before the cancel, so there was something that could have been
        // written.
        QVERIFY(!sheet.csvText().isEmpty());
        QCOMPARE(filesUnder(home), homeBefore);
        QVERIFY(!QFile::exists(bareName));
    }

    void failedWriteIsShownAndLogged()
    {
        DefaultsCoding::saveObject(*m_defaults, QList<StartupDelta>{delta(m_mail, 10)},
                                   ItemRecords::durationsKey(m_set.id));
        // Made before the export, so that the line logged on failure is captured.
        StoreLogCapture capture;
        QWidget parent;
        Sheet sheet(*this, &parent);
        sheet.exportCsv();
        // The folders above the file do not exist, so the file cannot be created there.
        const QString path = velmora::test::TestHome::path() + QStringLiteral("/no/such/folder/times.csv");
        QVERIFY(m_dialogs.answerSave(path));
        QTRY_COMPARE(m_alerts.shown.size(), 1);
        QVERIFY(m_alerts.shown.first().warning);
        QVERIFY(m_alerts.shown.first().message.contains(path));
        bool logged = false;
        for (const QString &line : capture.messages(3))
            logged = logged || line.startsWith(QStringLiteral("Could not save the startup times to ") + path);
        QVERIFY2(logged, qPrintable(capture.messages().join(QLatin1Char('\n'))));
        QVERIFY(!QFile::exists(path));
    }

    // A full disk: the export is not taken for done. The alert gives the
    // system's reason, and an earlier export under that name stays whole.
    void aFullDiskIsShownWithItsReason_data()
    {
        QTest::addColumn<bool>("earlierExport");
        QTest::newRow("new file") << false;
        QTest::newRow("over an earlier export") << true;
    }
    void aFullDiskIsShownWithItsReason()
    {
        QFETCH(bool, earlierExport);
        DefaultsCoding::saveObject(*m_defaults, QList<StartupDelta>{delta(m_mail, 10), delta(m_quoted, 20)},
                                   ItemRecords::durationsKey(m_set.id));
        // The settings are saved before the size limit begins, so that the limit is left to strike
        // the export.
        QVERIFY(m_defaults->sync());
        const QString folder = velmora::test::TestHome::path() + QStringLiteral("/full-export");
        // Both data rows use this folder, and the last check counts its files, so leftovers would
        // spoil the count.
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/times.csv");
        const QByteArray earlier("Name,Startup Time (ms)\n\"Earlier\",1\n");
        // The block ends by destroying the QFile, which flushes and closes it, so the earlier
        // export is whole on disk before the new one starts.
        if (earlierExport) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(earlier);
        }
        StoreLogCapture capture;
        QWidget parent;
        Sheet sheet(*this, &parent);
        sheet.exportCsv();
        // The text has to be longer than the limit below, or the write would succeed. The header
        // line alone is 23 bytes, so 16 is always too few.
        QVERIFY(sheet.csvText().toUtf8().size() > 16);
        {
            // The limit holds for this block only. The alert is awaited inside it, so the write
            // has failed before the limit ends, and the files are read back without it.
            FileSizeLimit full(16);
            QVERIFY(full.active());
            QVERIFY(m_dialogs.answerSave(path));
            QTRY_COMPARE(m_alerts.shown.size(), 1);
        }
        const AlertRequest alert = m_alerts.shown.first();
        QVERIFY(alert.warning);
        QVERIFY2(alert.message.contains(path), qPrintable(alert.message));
        QVERIFY2(alert.message.contains(FileSizeLimit::reason()), qPrintable(alert.message));
        bool logged = false;
        // Path and reason have to stand in the same logged line, so that the line explains itself.
        for (const QString &line : capture.messages(3))
            logged = logged || (line.contains(path) && line.contains(FileSizeLimit::reason()));
        QVERIFY2(logged, qPrintable(capture.messages().join(QLatin1Char('\n'))));
        if (earlierExport) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), earlier);
        } else {
            QVERIFY(!QFile::exists(path));
        }
        // Hidden files count as well, so a half-written temporary file left behind fails the test:
        // one file with an earlier export, none without.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), earlierExport ? 1 : 0);
    }

    void noDurationsDisablesExport()
    {
        QWidget parent;
        Sheet sheet(*this, &parent);
        auto *exportButton = sheet.findChild<QPushButton *>(QStringLiteral("exportButton"));
        QVERIFY(!exportButton->isEnabled());
        // Called directly, past the disabled button: with nothing recorded, exportCsv() itself
        // must not open the save panel.
        sheet.exportCsv();
        QCOMPARE(m_dialogs.pendingSaveCount(), 0);
    }

    void escapeAndReturnClose_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("escape") << int(Qt::Key_Escape);
        QTest::newRow("return") << int(Qt::Key_Return);
    }

    void escapeAndReturnClose()
    {
        QFETCH(int, key);
        DefaultsCoding::saveObject(*m_defaults, QList<StartupDelta>{delta(m_mail, 10)},
                                   ItemRecords::durationsKey(m_set.id));
        QWidget parent;
        parent.show();
        Sheet sheet(*this, &parent);
        // open() shows the sheet over its parent and returns at once; exec() would block here and
        // the key would never be sent.
        sheet.open();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // Return works through the default button, "Done"; Escape is the usual way to reject a
        // dialog.
        QTest::keyClick(&sheet, Qt::Key(key));
        QTRY_VERIFY(!sheet.isVisible());
    }

    // "Done", the default button, shows the focus: a ring round its face.
    void doneShowsTheFocus()
    {
        DefaultsCoding::saveObject(*m_defaults, QList<StartupDelta>{delta(m_mail, 10)},
                                   ItemRecords::durationsKey(m_set.id));
        QWidget parent;
        parent.show();
        Sheet sheet(*this, &parent);
        sheet.open();
        sheet.activateWindow();
        // Keyboard focus goes to the active window, so being merely exposed is not enough for this
        // test.
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        auto *done = sheet.findChild<QPushButton *>(QStringLiteral("doneButton"));
        auto *exportButton = sheet.findChild<QPushButton *>(QStringLiteral("exportButton"));
        QVERIFY(done && exportButton);
        const velmora::test::FocusPixels focus = velmora::test::focusPixels(exportButton, done);
        QVERIFY(focus.reached);
        // The outline of the face is twice its width plus height, so about half of it must change:
        // for a face of 80 by 24, at least 104 pixels.
        QVERIFY2(focus.ring >= focus.width + focus.height, qPrintable(QString::number(focus.ring)));
    }

    // With VELMORA_SCREENSHOT_DIR set, leaves a picture of the sheet there.
    void screenshot()
    {
        const QString folder = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("VELMORA_SCREENSHOT_DIR is not set");
        QList<StartupDelta> deltas{delta(m_mail, 1834.2), delta(m_quoted, 412.7), delta(m_formula, 12.4)};
        // A copy with the same id: the record keys stay those of m_set, while m_set itself is left
        // as it was.
        LoginSet set = m_set;
        const QStringList more{QStringLiteral("Terminal"), QStringLiteral("A very long application name that has to be cut in the middle of the row"),
                               QStringLiteral("Backup & Sync"), QStringLiteral("Nightly report.pdf")};
        double ms = 20345.5;
        for (const QString &name : more) {
            set.loginItems.append(named(name));
            // The item just appended gives the id. Dividing by three each time gives about
            // 20345.5, 6781.8, 2260.6 and 753.5, which fall between the three times above, so the
            // picture shows a mixed order.
            deltas.prepend(delta(set.loginItems.last(), ms));
            ms /= 3;
        }
        // One that could not start: its reason shows, and no time.
        set.loginItems.append(named(QStringLiteral("Project Wiki")));
        DefaultsCoding::saveObject(*m_defaults,
                                   QList<StartupFailure>{{set.loginItems.last().id,
                                                          QStringLiteral("No application is set to open https links")}},
                                   ItemRecords::failuresKey(set.id));
        // The store gets the longer set before the sheet is built; the sheet knows the set only by
        // id, and records of items not in the set would not be listed.
        m_store->setLoginSets({set});
        DefaultsCoding::saveObject(*m_defaults, deltas, ItemRecords::durationsKey(set.id));
        QWidget parent;
        parent.resize(800, 700);
        parent.show();
        Sheet sheet(*this, &parent, set.id);
        sheet.open();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // Leaves the sheet time to finish painting before it is grabbed.
        QTest::qWait(300);
        QVERIFY(sheet.grab().save(folder + QStringLiteral("/startup-times-sheet.png")));
    }

    // The sheet needs neither records nor to be shown for this: the names have to be there even
    // when the list is empty and the export disabled.
    void controlsHaveAccessibleNames()
    {
        QWidget parent;
        Sheet sheet(*this, &parent);
        for (const char *name : {"durationsList", "exportButton", "doneButton"}) {
            QWidget *widget = sheet.findChild<QWidget *>(QString::fromLatin1(name));
            QVERIFY(widget);
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(accessible);
            QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(), name);
        }
    }
};

// The test class has Q_OBJECT and is defined in a .cpp file, so the moc output has to be included
// after it; without that its meta-object would be missing at link time.
VELMORA_TEST_MAIN(TestStartupTimesSheet)
#include "tst_startuptimessheet.moc"
