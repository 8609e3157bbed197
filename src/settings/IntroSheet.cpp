/*
 * Shows the introduction as a window-modal dialog that reuses one set of widgets for all its
 * pages. makePages supplies the texts as data; setPageIndex limits and stores the index, and
 * showPage then refills the symbol, title, paragraphs, dots and buttons from that page. Buttons,
 * shortcuts and key presses all come down to setPageIndex or finish. Skip and the last page's
 * button share finish, which stores that the introduction was seen, reports an enabled login item
 * and accepts the dialog.
 */
#include "IntroSheet.h"

#include <widgets/FocusRing.h>
#include "SettingsWidgets.h"

#include <core/AppInfo.h>
#include <core/Settings.h>
#include <platform/UserDefaults.h>
#include <platform/WindowHider.h>
#include <widgets/WaylandWindows.h>
#include <widgets/WindowFit.h>

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

QPixmap pageSymbol(const QString &name, const QColor &color, qreal ratio)
{
    const QIcon icon = QIcon::fromTheme(name);
    // A theme without this symbol gives an empty pixmap: the page then simply has no picture, and
    // the label's fixed height keeps the title in place.
    if (icon.isNull())
        return {};
    QPixmap pixmap = icon.pixmap(QSize(44, 44), ratio);
    QPainter tint(&pixmap);
    // SourceIn keeps the icon's own transparency and replaces only its colour, so the shape
    // appears in the accent colour whatever the theme drew it in.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(pixmap.rect(), color);
    return pixmap;
}

} // namespace

// Asks for the height its page needs at the width it has, so that the sheet
// opens showing the whole page where the screen has room for it.
class IntroSheet::PageScroller : public QScrollArea
{
public:
    explicit PageScroller(QWidget *parent)
        : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Not a Tab stop: the keys move the pages, the wheel and bar scroll.
        setFocusPolicy(Qt::NoFocus);
        setBackgroundRole(QPalette::Window);
        viewport()->setBackgroundRole(QPalette::Window);
    }

    QSize sizeHint() const override
    {
        const QWidget *page = widget();
        if (!page)
            return QScrollArea::sizeHint();
        // Before the sheet is laid out the width is the sheet's usual one
        // less its margins.
        const int width = std::max({page->minimumSizeHint().width(), viewport()->width(), 392});
        // Wrapped text gets taller as it gets narrower, so the height is asked for at this very
        // width; the page's plain size hint may assume another one.
        const int height = page->hasHeightForWidth() ? page->heightForWidth(width) : page->sizeHint().height();
        return {width, height};
    }

    QSize minimumSizeHint() const override
    {
        // Two lines of text and the scroll bar's arrows.
        return {QScrollArea::minimumSizeHint().width(), 3 * fontMetrics().height()};
    }
};

// Each page holds a symbol name, a title, its paragraphs and whether the login-item status box
// shows below them. Double asterisks mark bold words; showPage turns them into markup for the
// label and strips them from the accessible name. The order of the list is the order of the pages.
QList<IntroSheet::Page> IntroSheet::makePages(const QString &appName, bool waylandSession)
{
    QList<Page> pages{
        {QStringLiteral("starred-symbolic"),
         QStringLiteral("Welcome to ") + appName,
         {tr("%1 opens your apps, documents, folders, scripts, web links and network volumes when you log in.")
              .arg(appName),
          tr("You group them in **Sets**, and you decide the order, the delays and which apps start hidden."),
          tr("This window is the **Editor**. Nothing starts from here unless you ask for it.")},
         false},
        {QStringLiteral("view-paged-symbolic"),
         QStringLiteral("Sets"),
         {tr("Click **+** at the bottom of the sidebar to add a Set. Click its name to rename it."),
          tr("Use more than one Set for different situations, for example Work and Home."),
          tr("Hover over a Set and click the lock (or select it and press **Ctrl+L**) to tie it to certain "
             "**weekdays** or to a **Wi-Fi network** (turn on \"Check the Wi-Fi network\" in Settings first). At "
             "login, the matching Set is used.")},
         false},
        {QStringLiteral("view-list-bullet-symbolic"),
         QStringLiteral("Items"),
         {tr("Drag apps, documents, folders, scripts or web links onto the list, or click **+** below it."),
          tr("Per item you can choose a **delay**, whether it **needs the network**, and whether the app starts "
             "**hidden**."),
          tr("Right-click an item for more, such as skipping it at the next login or running it right away.")},
         false},
        {QStringLiteral("preferences-system-time-symbolic"),
         QStringLiteral("At login"),
         {tr("When you log in, a small Login window shows each item as it starts. When everything is done, %1 quits "
             "on its own.")
              .arg(appName),
          tr("With more than one Set, you get a few seconds to pick a different Set before it starts."),
          tr("Let %1 start your apps, not a saved session: if your desktop saves the session when you log out (in "
             "Xfce, **Automatically save session on logout** under Session and Startup, and **Save session for "
             "future logins** when you log out), turn that off, then remove the session it saved before (Xfce: "
             "**Clear saved sessions** under Session and Startup, Session). Apps the session brings back are already "
             "running, so their delays and hiding are lost.")
              .arg(appName)},
         true},
        {QStringLiteral("dialog-information-symbolic"),
         QStringLiteral("Tips"),
         {tr("Already have programs in your desktop's startup applications? Use **\u2630 \u203a Import System Login "
             "Items** to bring them into a Set. A red eraser icon marks items that are in both places. Click it to "
             "remove the startup-applications copy, so they don't start twice."),
          tr("Prefer to keep it in the background? Turn on **Show tray icon** in Settings."),
          tr("You can see this introduction again at any time via **Help \u203a Show Introduction**.")},
         false},
    };
    // Index 2 is the "Items" page, and inserting at 2 puts the notice after the paragraph on
    // hidden apps and before the one on right-clicking. Both numbers depend on the order above, so
    // moving a page or paragraph means changing them too.
    if (waylandSession)
        pages[2].paragraphs.insert(2, WindowHider::waylandNotice());
    return pages;
}

// Builds the frame that stays the same for all pages; what differs from page to page is left to
// showPage. The defaults are not owned and may be null, in which case finish stores nothing.
IntroSheet::IntroSheet(UserDefaults *defaults, LoginItemHooks hooks, QWidget *parent)
    : QDialog(parent)
    , m_defaults(defaults)
    , m_hooks(std::move(hooks))
    , m_pages(makePages(AppInfo::appName(), WindowHider::isWaylandSession()))
    , m_symbol(new QLabel(this))
    , m_title(new QLabel(this))
    , m_paragraphBox(new QWidget(this))
    , m_statusHolder(new QWidget(this))
    , m_skip(new QPushButton(tr("Skip"), this))
    , m_back(new QPushButton(tr("Back"), this))
    , m_next(new QPushButton(tr("Next"), this))
{
    setObjectName(QStringLiteral("introSheet"));
    setWindowTitle(tr("Introduction"));
    setAccessibleName(tr("Introduction"));
    setWindowModality(Qt::WindowModal);
    // No title bar of Qt's own on Wayland: its minimise and maximise have no
    // use on a sheet (Skip and Escape close it, its background moves it).
    WaylandWindows::makeFrameless(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    m_symbol->setObjectName(QStringLiteral("introSymbol"));
    m_symbol->setFixedHeight(56);
    m_symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_symbol);
    m_title->setObjectName(QStringLiteral("introTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    layout->addWidget(m_title);
    // The page's text scrolls when the screen has no room for all of it (a
    // large font, a small screen at 2x): the buttons below stay on screen.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("introPage"));
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(16);
    m_paragraphBox->setObjectName(QStringLiteral("introParagraphs"));
    auto *paragraphs = new QVBoxLayout(m_paragraphBox);
    paragraphs->setContentsMargins(0, 0, 0, 0);
    paragraphs->setSpacing(10);
    pageLayout->addWidget(m_paragraphBox);
    auto *statusLayout = new QVBoxLayout(m_statusHolder);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(m_statusHolder);
    pageLayout->addStretch(1);
    m_scroller = new PageScroller(this);
    m_scroller->setObjectName(QStringLiteral("introScroller"));
    m_scroller->setWidget(page);
    layout->addWidget(m_scroller, 1);

    auto *dots = new QHBoxLayout;
    dots->setSpacing(6);
    dots->addStretch(1);
    // One dot for each page, so a dot's place in m_dots is its page's index. The object names
    // count from 1: the first page has "introDot1".
    for (qsizetype i = 0; i < m_pages.size(); ++i) {
        auto *dot = new QLabel(this);
        dot->setObjectName(QStringLiteral("introDot%1").arg(i + 1));
        dot->setFixedSize(7, 7);
        m_dots << dot;
        dots->addWidget(dot);
    }
    dots->addStretch(1);
    layout->addLayout(dots);

    auto *bar = new QHBoxLayout;
    m_skip->setObjectName(QStringLiteral("introSkipButton"));
    m_skip->setFlat(true);
    m_back->setObjectName(QStringLiteral("introBackButton"));
    m_next->setObjectName(QStringLiteral("introNextButton"));
    // In a dialog an auto-default button becomes the default one while it has the focus. Switched
    // off, Next stays the default, and a focused Skip or Back lets Return pass up to
    // keyPressEvent.
    for (QPushButton *button : {m_skip, m_back, m_next})
        button->setAutoDefault(false);
    m_next->setDefault(true);
    FocusRing::install(m_next);
    bar->addWidget(m_skip);
    bar->addStretch(1);
    bar->addWidget(m_back);
    bar->addWidget(m_next);
    layout->addLayout(bar);

    connect(m_skip, &QPushButton::clicked, this, &IntroSheet::finish);
    connect(m_back, &QPushButton::clicked, this, [this] { setPageIndex(m_pageIndex - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] {
        // The index counts from 0: with five pages the last is 4, and 4 + 1 equals the count, so
        // Next finishes there.
        if (m_pageIndex + 1 == pageCount())
            finish();
        else
            setPageIndex(m_pageIndex + 1);
    });
    // A focused push button would use the arrow keys to move the focus. A shortcut that covers the
    // sheet and its children gets the key first, whichever button has the focus.
    auto *left = new QShortcut(QKeySequence(Qt::Key_Left), this);
    left->setContext(Qt::WidgetWithChildrenShortcut);
    connect(left, &QShortcut::activated, this, [this] {
        // Back is hidden on the first page, so the key does nothing there.
        if (m_back->isVisible())
            m_back->click();
    });
    // Right goes on as Left goes back; never past the last page.
    auto *right = new QShortcut(QKeySequence(Qt::Key_Right), this);
    right->setContext(Qt::WidgetWithChildrenShortcut);
    connect(right, &QShortcut::activated, this, &IntroSheet::forward);
    // Called directly, because setPageIndex returns early when the index does not change. It has
    // to come after the widgets, dots and scroller are made, as it touches all of them.
    showPage();
    // 440 x 420 for the usual font; larger when the text needs it, within
    // the screen's free area.
    WindowFit::followLayout(this, QSize(440, 0), QSize(440, 420));
}

// Unlike the Next button this stops at the last page, so holding down the Right key cannot close
// the introduction by accident.
void IntroSheet::forward()
{
    if (m_pageIndex + 1 < pageCount())
        setPageIndex(m_pageIndex + 1);
}

void IntroSheet::setPageIndex(int index)
{
    // With five pages -1 becomes 0 and 7 becomes 4. The range needs at least one page, which
    // makePages always supplies.
    index = std::clamp(index, 0, pageCount() - 1);
    // Asking for the page already shown changes nothing, so its labels and status box are not
    // built anew.
    if (index == m_pageIndex)
        return;
    m_pageIndex = index;
    showPage();
}

void IntroSheet::showPage()
{
    const Page &page = m_pages.at(m_pageIndex);
    const QColor accent = palette().color(QPalette::Highlight);
    m_symbol->setPixmap(pageSymbol(page.symbol, accent, devicePixelRatioF()));
    m_title->setText(page.title);
    m_title->setAccessibleName(page.title);

    // A deleted label leaves its layout by itself. The list must be emptied too, or the next page
    // change would delete the same labels again.
    qDeleteAll(m_paragraphs);
    m_paragraphs.clear();
    for (const QString &paragraph : page.paragraphs) {
        auto *label = new QLabel(SettingsLabel::boldMarkup(paragraph), m_paragraphBox);
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        // remove() changes the string it is called on, so it works on a copy and the page keeps
        // its markers for the next visit.
        QString plain = paragraph;
        label->setAccessibleName(plain.remove(QStringLiteral("**")));
        SettingsBinding::applySecondaryStyle(label);
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.95);
        label->setFont(font);
        m_paragraphBox->layout()->addWidget(label);
        m_paragraphs << label;
    }

    // The box lives only while its page shows: leaving the page ends its poll.
    delete m_statusBox;
    // Most pages make no new box, so without this the next page change would delete the old
    // pointer a second time.
    m_statusBox = nullptr;
    if (page.showsLoginItemStatus) {
        m_statusBox = new LoginItemStatusBox(m_hooks, m_statusHolder);
        m_statusHolder->layout()->addWidget(m_statusBox);
    }
    // Hidden when empty, so that the layout leaves no spacing for it under the text.
    m_statusHolder->setVisible(page.showsLoginItemStatus);

    for (qsizetype i = 0; i < m_dots.size(); ++i) {
        QColor color = accent;
        if (i != m_pageIndex) {
            color = palette().color(QPalette::WindowText);
            color.setAlphaF(0.3);
        }
        // The form with alpha is needed here: the plain colour name would drop the 0.3 and show
        // the other dots at full strength.
        m_dots.at(i)->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(color.name(QColor::HexArgb)));
    }

    const bool last = m_pageIndex + 1 == pageCount();
    // On the last page Skip would do the same as "Get Started", so only the latter remains.
    m_skip->setVisible(!last);
    m_back->setVisible(m_pageIndex >= 1);
    m_next->setText(last ? tr("Get Started") : tr("Next"));
    m_next->setAccessibleName(m_next->text());
    // Next takes the focus back after every change, also when Back was the button clicked.
    m_next->setFocus();
    // The new text needs another height, so the layout is told to ask the scroller's sizeHint
    // again before the window grows.
    m_scroller->updateGeometry();
    // Not visible during construction, where followLayout sees to the size instead.
    if (isVisible())
        WindowFit::growToLayout(this);
}

void IntroSheet::finish()
{
    if (m_defaults)
        Settings::setValue(*m_defaults, Settings::hasSeenIntro, true);
    // Each part of the hooks may be missing, so the tests run in this order: the status is asked
    // only of an existing service, and the callback is called only when it is set. The status is
    // read now, at the end, so it reflects what the user did while the sheet was open.
    if (m_hooks.service && m_hooks.service->status() == LoginItemStatus::Enabled && m_hooks.loginItemEnabled)
        m_hooks.loginItemEnabled();
    accept();
}

void IntroSheet::keyPressEvent(QKeyEvent *event)
{
    // Return goes on to the next page even when Skip or Back has the focus; on the last page it
    // finishes.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_next->click();
        return;
    }
    if (event->key() == Qt::Key_Left && event->modifiers() == Qt::NoModifier) {
        if (m_back->isVisible())
            m_back->click();
        // The key counts as handled on the first page as well, where there is nothing to go back
        // to.
        return;
    }
    if (event->key() == Qt::Key_Right && event->modifiers() == Qt::NoModifier) {
        forward();
        return;
    }
    // Everything else, Escape and arrows with a modifier included, is left to QDialog.
    QDialog::keyPressEvent(event);
}
