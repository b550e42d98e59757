#include "console/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <utility>

#include "catalogue/ProductTable.h"
#include "console/Anchors.h"
#include "console/Boxes.h"
#include "console/ErrorGuard.h"
#include "console/PlainTextLog.h"
#include "console/TerminalList.h"
#include "console/TerminalListPort.h"
#include "host/LocaleSettings.h"
#include "host/ServiceLoop.h"
#include "page/ProductGrid.h"
#include "page/ProductPage.h"
#include "service/ListError.h"
#include "service/TerminalService.h"

// The pictures live in a static library; this pulls them into every program that has the window.
// Outside any namespace: the macro declares the resource's initialiser where it stands.
static void loadPictures() {
    Q_INIT_RESOURCE(pictures);
}

namespace consulta::console {

namespace {

constexpr Qt::Edges kAllEdges = Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge;
constexpr QSize kPageSize{528, 397};
// How long after the window is shown the work behind its first paint waits for that paint.
constexpr std::chrono::milliseconds kLatestAfterShown{500};

// The layout is drawn for Tahoma at 11 pixels; the metric-compatible file lies outside
// fontconfig's folders, so it is loaded by hand, and the default sans font stands in without it.
QFont windowFont() {
    static const QString family = [] {
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf"));
        const int id = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
        return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
    }();
    QFont font = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(family);
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

// A picture of our resources, read as the PNG it is: a reader left to guess, even with the
// format named, loads every image plugin there is to ask it.
QImage resourcePicture(const QString& name) {
    QImageReader reader(QStringLiteral(":/pictures/") + name, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QIcon programIcon() {
    QIcon icon;
    for (const char* size : {"16", "32", "48"}) {
        icon.addPixmap(
            QPixmap::fromImage(resourcePicture(QStringLiteral("icon%1.png").arg(QLatin1String(size)))));
    }
    return icon;
}

// The logo is carried at the size it is shown (tools/make-pictures.sh scales the drawn one at
// build time, premultiplied and smooth), so it goes into the box as it is, and decoding it
// costs a hundredth of the drawn one.
QPixmap logoPicture() {
    return QPixmap::fromImage(resourcePicture(QStringLiteral("logo.png")));
}

// The widget under its given name at its place in the layout.
template <class Widget>
Widget* place(Widget* widget, const char* objectName, int left, int top, int width, int height) {
    widget->setObjectName(QLatin1String(objectName));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* staticText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// The last control before `widget` in the tab order that Tab stops at.
QWidget* previousTabStop(QWidget& widget) {
    QWidget* previous = widget.previousInFocusChain();
    while (previous != &widget && (previous->focusPolicy() & Qt::TabFocus) == 0) {
        previous = previous->previousInFocusChain();
    }
    return previous;
}

// `widget` and its descendants in the tab order.
std::vector<QWidget*> inTabOrder(QWidget& widget) {
    std::vector<QWidget*> chain{&widget};
    for (QWidget* next = widget.nextInFocusChain(); widget.isAncestorOf(next);
         next = next->nextInFocusChain()) {
        chain.push_back(next);
    }
    return chain;
}

}  // namespace

void MainWindow::loadFonts() {
    windowFont();
}

MainWindow::MainWindow(link::TerminalLink& link, catalogue::ProductTable& table, QWidget* parent)
    : QWidget(parent), link_(link), table_(table) {
    setObjectName(QStringLiteral("FConsulta"));
    loadPictures();
    setWindowTitle(QString());
    setWindowIcon(programIcon());
    setFont(windowFont());
    // The window's background is the button face, as the panels' are.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);

    QWidget* clientArea = buildClientArea();
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(clientArea);

    logDocument_ = std::make_unique<PlainTextLog>(*activityBox_, PlainTextLog::lineLimitFromEnvironment());
    terminalPort_ = std::make_unique<TerminalListPort>(*terminalList_);
    serviceLoop_ = std::make_unique<host::ServiceLoop>(
        link_, table_, host::ServiceLoop::Parts{*logDocument_, *this, *terminalPort_, *this, *this},
        [](const std::function<void()>& tick) { errorguard::runTick(tick); });
    connectHandlers();

    resize(kClientSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() -
             QPoint(kClientSize.width() / 2, kClientSize.height() / 2));
    }
    pages_->setFocus();
    qApp->installEventFilter(this);
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this] { showDefaultButton(); });
}

// The base destructor deletes the children, moving the focus; that is no longer our business.
MainWindow::~MainWindow() {
    disconnect(focusWatch_);
}

// Scroll bars appear when the window is made smaller than the layout needs.
QWidget* MainWindow::buildClientArea() {
    auto* clientArea = new QScrollArea(this);
    clientArea->setFrameShape(QFrame::NoFrame);
    clientArea->setFocusPolicy(Qt::NoFocus);
    clientArea->setWidgetResizable(true);
    auto* client = new QWidget;
    client->setMinimumSize(kClientSize);
    client->resize(kClientSize);
    // In the window before anything is built on it, so each control takes the window's font
    // and style once, as it is made, rather than all of them again when the client moves in.
    clientArea->setWidget(client);
    // Created in tab order: the page control and its pages first, then the navigation panel.
    buildPages(*client);
    buildPanel(*client);
    return clientArea;
}

void MainWindow::buildPages(QWidget& client) {
    pages_ = place(new QStackedWidget(&client), "PC", 132, 0, 536, 405);
    pages_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pages_->setLineWidth(2);
    pages_->setFocusPolicy(Qt::TabFocus);
    // In the order of Page; the pages not shown are built once the window is on the screen.
    pages_->addWidget(buildMonitorTab());
    afterFirstPaint([this] { buildRemainingPages(); });
    showPage(Page::Monitor);
    // The page area lies 4 pixels inside the control: the 2-pixel frame and a 2-pixel margin.
    pages_->setContentsMargins(4, 4, 4, 4);
    Anchors* anchors = new Anchors(client);
    anchors->keep(*pages_, kAllEdges);
}

QWidget* MainWindow::buildMonitorTab() {
    auto* tab = new QWidget(pages_);  // in the window from the start, as the client is
    tab->setObjectName(QStringLiteral("TabMonitora"));
    tab->resize(kPageSize);
    place(staticText(QStringLiteral("Atividade:"), tab), "StaticText2", 9, 5, 53, 17);
    activityBox_ = place(new QPlainTextEdit(tab), "MemoRecv", 9, 28, 504, 334);
    activityBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    activityBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    activityBox_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    activityBox_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    activityBox_->setTabChangesFocus(true);
    startStopButton_ = place(new QPushButton(QStringView(service::kStoppedCaption).toString(), tab),
                             "BtnIniciar", 9, 368, 75, 25);
    clearLogButton_ =
        place(new QPushButton(QStringLiteral("Limpar"), tab), "BtnLimparMemo", 464, 368, 49, 24);
    // Between the two buttons, shown only while the shop's record cannot be written.
    auditStatusLine_ = place(new QLabel(tab), "AuditStatusLine", 90, 368, 368, 24);
    auditStatusLine_->setTextFormat(Qt::PlainText);
    auditStatusLine_->hide();
    auto* anchors = new Anchors(*tab);
    anchors->keep(*activityBox_, kAllEdges);
    anchors->keep(*clearLogButton_, Qt::RightEdge | Qt::BottomEdge);
    anchors->keep(*auditStatusLine_, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
    return tab;
}

QWidget* MainWindow::buildMessageTab() {
    auto* tab = new QWidget(pages_);  // in the window from the start, as the client is
    tab->setObjectName(QStringLiteral("TabMensagens"));
    tab->resize(kPageSize);
    auto* messageGroup =
        place(new QGroupBox(QStringLiteral("Mensagem Instantânea"), tab), "GrpIMsg", 8, 16, 297, 145);
    place(staticText(QStringLiteral("Linha 1"), messageGroup), "LabLine1", 12, 27, 34, 13);
    place(staticText(QStringLiteral("Linha 2"), messageGroup), "LabLine2", 12, 51, 34, 13);
    place(staticText(QStringLiteral("Tempo Exib"), messageGroup), "LabTimeEx", 11, 75, 55, 13);
    line1Edit_ = place(new QLineEdit(QStringLiteral("RADOD "), messageGroup), "EdtLine1", 72, 24, 201, 21);
    line1Edit_->setMaxLength(20);
    line2Edit_ =
        place(new QLineEdit(QStringLiteral("DUVIDAVUROZ"), messageGroup), "EdtLine2", 72, 48, 201, 21);
    line2Edit_->setMaxLength(20);
    displayTimeEdit_ = place(new QLineEdit(QStringLiteral("4"), messageGroup), "EdtTimeEx", 72, 72, 25, 21);
    sendMessageButton_ =
        place(new QPushButton(QStringLiteral("Enviar"), messageGroup), "BtnMsgSend", 78, 104, 75, 25);
    auto* anchors = new Anchors(*tab);
    anchors->keep(*messageGroup, kAllEdges);
    return tab;
}

QWidget* MainWindow::buildProductTab() {
    // Built outside the window and moved in after, as it always was: the grid measures its rows
    // in the font it is made with, and the page is drawn with those rows.
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabProdutos"));
    tab->resize(kPageSize);
    // Parented at once, so the page's controls join the window's tab order in their place.
    productPage_ = new page::ProductPage(
        table_, table_.regionalSettings().decimalSymbol,
        page::ProductPageHooks{[this](const QString& text) { boxes::showMessage(this, text); },
                               [this] {
                                   return boxes::confirm(this, QStringLiteral("Confirm"),
                                                         QStringLiteral("Delete record?"));
                               },
                               [](const std::function<void()>& handler) { errorguard::run(handler); }},
        tab);
    productPage_->setObjectName(QStringLiteral("ProductPage"));
    productPage_->setGeometry(QRect(QPoint(0, 0), kPageSize));
    auto* anchors = new Anchors(*tab);
    anchors->keep(*productPage_, kAllEdges);
    return tab;
}

void MainWindow::buildPanel(QWidget& client) {
    auto* navigationPanel = place(new QFrame(&client), "Panel1", 0, 0, 132, 405);
    navigationPanel_ = navigationPanel;
    navigationPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    navigationPanel->setLineWidth(1);
    monitorButton_ = place(new QPushButton(QStringLiteral("Monitoramento"), navigationPanel), "BtnMonitora",
                           1, 0, 130, 29);
    messagesButton_ =
        place(new QPushButton(QStringLiteral("Mensagens"), navigationPanel), "BtnMensagens", 1, 28, 130, 29);
    productsButton_ =
        place(new QPushButton(QStringLiteral("Produtos"), navigationPanel), "BtnProdutos", 1, 56, 130, 29);
    auto* logo = place(new QLabel(navigationPanel), "Image1", 7, 88, 116, 59);
    logo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    logo->setContentsMargins(0, 12, 0, 0);
    logo->setPixmap(logoPicture());
    place(staticText(QStringLiteral("Terminais Conectados:"), navigationPanel), "TxtConectados", 6, 152, 113,
          17);
    terminalList_ = place(new TerminalList(navigationPanel), "ListTerms", 1, 166, 128, 239);
    terminalList_->setUniformItemSizes(true);
    terminalList_->setSelectionMode(QAbstractItemView::SingleSelection);
    terminalList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* anchors = new Anchors(client);
    anchors->keep(*navigationPanel, Qt::LeftEdge | Qt::TopEdge | Qt::BottomEdge);
}

void MainWindow::showAuditTrouble(const QString& text) {
    // The whole text in the tooltip; the line shows what fits.
    auditStatusLine_->setToolTip(text);
    auditStatusLine_->setText(
        auditStatusLine_->fontMetrics().elidedText(text, Qt::ElideRight, auditStatusLine_->width()));
    auditStatusLine_->setVisible(!text.isEmpty());
}

void MainWindow::connectHandlers() {
    auto guarded = [](auto handler) { return errorguard::guarded(std::move(handler)); };
    connect(monitorButton_, &QPushButton::clicked, this, guarded([this] { showPage(Page::Monitor); }));
    connect(messagesButton_, &QPushButton::clicked, this, guarded([this] { showPage(Page::Messages); }));
    connect(productsButton_, &QPushButton::clicked, this, guarded([this] { showPage(Page::Products); }));
    connect(startStopButton_, &QPushButton::clicked, this, guarded([this] { service().toggleService(); }));
    connect(clearLogButton_, &QPushButton::clicked, this, guarded([this] { activityLog().clear(); }));
    // The program's own changes to the list are made under a signal blocker, so only the
    // operator's picks arrive here. Not currentRowChanged: a click makes the entry current
    // before it selects it, and the pick would find nothing selected.
    connect(terminalList_, &QListWidget::itemSelectionChanged, this,
            guarded([this] { service().pickTerminal(); }));
}

void MainWindow::runCreationSteps() {
    errorguard::run([this] {
        service().resetSelection();
        showPage(Page::Monitor);
        service().initializeLink();
    });
}

service::TerminalService& MainWindow::service() {
    return serviceLoop_->service();
}

service::ActivityLog& MainWindow::activityLog() {
    return serviceLoop_->log();
}

const QTimer& MainWindow::queryTimer() const {
    return serviceLoop_->queryTimer();
}

const QTimer& MainWindow::refreshTimer() const {
    return serviceLoop_->refreshTimer();
}

void MainWindow::afterFirstPaint(std::function<void()> work) {
    afterFirstPaint_.push_back(std::move(work));
    if (pastFirstPaint_ && afterFirstPaint_.size() == 1) {
        QTimer::singleShot(0, this, [this] { runAfterFirstPaint(); });
    }
}

void MainWindow::passFirstPaint() {
    if (pastFirstPaint_) {
        return;
    }
    pastFirstPaint_ = true;
    if (!afterFirstPaint_.empty()) {
        QTimer::singleShot(0, this, [this] { runAfterFirstPaint(); });
    }
}

void MainWindow::runAfterFirstPaint() {
    const std::vector<std::function<void()>> due = std::exchange(afterFirstPaint_, {});
    for (const std::function<void()>& work : due) {
        errorguard::run(work);
    }
}

void MainWindow::pressStartButton() {
    startStopButton_->click();
}

void MainWindow::buildRemainingPages() {
    if (productPage_ != nullptr) {
        return;
    }
    pages_->addWidget(buildMessageTab());
    pages_->addWidget(buildProductTab());
    // Controls made now join the end of the window's tab order, after the navigation panel's,
    // which were made after the pages: the panel's go back to the end. (Tab order moves only
    // controls that take the focus.)
    QWidget* previous = previousTabStop(*this);
    for (QWidget* const widget : inTabOrder(*navigationPanel_)) {
        if ((widget->focusPolicy() & Qt::TabFocus) != 0) {
            QWidget::setTabOrder(previous, widget);
            previous = widget;
        }
    }
    connect(sendMessageButton_, &QPushButton::clicked, this,
            errorguard::guarded([this] { service().sendMessage(); }));
    // The table is open and bound already: only the grid's widths remain.
    productPage_->setColumnWidths();
}

void MainWindow::showPage(Page page) {
    if (page != Page::Monitor) {
        buildRemainingPages();
    }
    pages_->setCurrentIndex(static_cast<int>(page));
    showDefaultButton();
}

MainWindow::Page MainWindow::shownPage() const {
    return static_cast<Page>(pages_->currentIndex());
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) {
        errorguard::run([this] { table_.setRegionalSettings(host::regionalSettingsOf(locale())); });
    }
    QWidget::changeEvent(event);
}

// Closing ends the run, but the event loop goes on until it has seen the quit, and a tick that
// fell due meanwhile would still reach the link after the window has gone.
void MainWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) {
        serviceLoop_->stopTicks();
    }
}

// The search button is the window's default button: Enter on the product page searches unless
// the focus is on a push button, which Enter presses, or in the grid, which uses Enter itself.
bool MainWindow::entersSearch(const QWidget& focus) const {
    if (shownPage() != Page::Products) {
        return false;
    }
    const QWidget* grid = productPage_->grid();
    return &focus != grid && !grid->isAncestorOf(&focus);
}

// As on any desktop, a push button with the focus is the one Enter presses, so it takes the
// frame for as long as it has the focus.
void MainWindow::showDefaultButton() {
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    QPushButton* target = nullptr;
    if (focused != nullptr && focused->window() == this) {
        target = focused;
    } else if (shownPage() == Page::Products) {
        target = productPage_->searchButton();
    }
    if (target == defaultButton_) {
        return;
    }
    if (defaultButton_ != nullptr) {
        defaultButton_->setDefault(false);
    }
    defaultButton_ = target;
    if (target != nullptr) {
        target->setDefault(true);
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The first paint of any control counts: they cover the window itself. The work is queued,
    // so it runs once this paint has reached the screen.
    if (!pastFirstPaint_ && event->type() == QEvent::Paint) {
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget->window() == this) {
            passFirstPaint();
        }
    }
    // A window shown but never painted (covered by a screen locker, with no compositor) still
    // gets its work done: a while after it is shown, paint or not.
    if (!pastFirstPaint_ && watched == this && event->type() == QEvent::Show) {
        QTimer::singleShot(kLatestAfterShown, this, [this] { passFirstPaint(); });
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && widget != nullptr &&
            widget->window() == this) {
            // Enter presses the focused button, as on any desktop; handled at its first
            // delivery, so the key never travels on to a parent that would search.
            if (auto* button = qobject_cast<QPushButton*>(widget)) {
                button->click();
                return true;
            }
            if (entersSearch(*widget)) {
                errorguard::run([this] { productPage_->search(); });
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::setStartCaption(std::u16string_view caption) {
    startStopButton_->setText(QStringView(caption).toString());
}

// Only the active and inactive groups: a disabled button keeps the toolkit's grey.
void MainWindow::setMonitorCaptionColour(service::Rgb colour) {
    QPalette palette = monitorButton_->palette();
    const QColor color(colour.red, colour.green, colour.blue);
    palette.setColor(QPalette::Active, QPalette::ButtonText, color);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, color);
    monitorButton_->setPalette(palette);
}

void MainWindow::setMessagesEnabled(bool enabled) {
    messagesButton_->setEnabled(enabled);
}

void MainWindow::showMessage(std::u16string_view text) {
    boxes::showMessage(this, QStringView(text).toString());
}

// The form is read when "Enviar" is pressed, which the page's building made; a send from
// elsewhere before that builds the page, and reads its first texts.
void MainWindow::buildMessagePageForReading() const {
    const_cast<MainWindow*>(this)->buildRemainingPages();
}

std::u16string MainWindow::line1() const {
    buildMessagePageForReading();
    return line1Edit_->text().toStdU16String();
}
std::u16string MainWindow::line2() const {
    buildMessagePageForReading();
    return line2Edit_->text().toStdU16String();
}
std::u16string MainWindow::displayTimeText() const {
    buildMessagePageForReading();
    return displayTimeEdit_->text().toStdU16String();
}

}  // namespace consulta::console
