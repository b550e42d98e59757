#include "MainWindow.h"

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
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Anchors.h"
#include "Boxes.h"
#include "ErrorGuard.h"
#include "Errors.h"
#include "IntervalTimer.h"
#include "LocaleSettings.h"
#include "PlainTextLog.h"
#include "ProductFile.h"
#include "ProductPage.h"
#include "ProductTable.h"
#include "TerminalList.h"
#include "TerminalService.h"

// The pictures live in a static library; this pulls them into every program that has the window.
// Outside any namespace: the macro declares the resource's initialiser where it stands.
static void loadPictures() {
    Q_INIT_RESOURCE(pictures);
}

namespace consulta::console {

MainWindow* FConsulta = nullptr;

namespace {

constexpr Qt::Edges kLeftTop = Qt::LeftEdge | Qt::TopEdge;
constexpr Qt::Edges kAllEdges = Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge;
constexpr QSize kPageSize{528, 397};
constexpr int kListItemHeight = 13;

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

QIcon programIcon() {
    QIcon icon;
    for (const char* size : {"16", "32", "48"}) {
        icon.addFile(QStringLiteral(":/pictures/icon%1.png").arg(QLatin1String(size)));
    }
    return icon;
}

// Decoded once into an image and scaled before it becomes a pixmap: a pixmap loaded by name
// would also be converted and kept whole in the pixmap cache, though only the small copy is shown.
// Premultiplied first, as a pixmap with alpha is, so the scaled pixels are the same.
QPixmap logoPicture(QSize box) {
    QImageReader reader(QStringLiteral(":/pictures/logo.png"), "png");
    QImage logo = reader.read();
    if (logo.isNull()) {
        return {};
    }
    const int height = logo.height() * box.width() / logo.width();
    if (logo.hasAlphaChannel()) {
        logo.convertTo(QImage::Format_ARGB32_Premultiplied);
    }
    return QPixmap::fromImage(
        logo.scaled(box.width(), height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

template <class Widget>
Widget* place(Widget* widget, int left, int top, int width, int height) {
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* staticText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QString fromU16(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

MainWindow::MainWindow(link::TerminalLink& link, catalogue::ProductTable& table,
                       const catalogue::ProductFile& file, std::span<const unsigned char> builtin,
                       QWidget* parent)
    : QWidget(parent), link_(link), table_(table) {
    FConsulta = this;
    setObjectName(QStringLiteral("FConsulta"));
    loadPictures();
    setWindowTitle(QString());
    setWindowIcon(programIcon());
    setFont(windowFont());
    // The window's background is the button face, as the panels' are.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);

    table_.setRegionalSettings(regionalSettingsOf(locale()));
    table_.open(file.load(builtin));

    Timer100ms = new QTimer(this);
    Timer3Seg = new QTimer(this);
    queryInterval_ = std::make_unique<IntervalTimer>(*Timer100ms, 100);
    refreshInterval_ = std::make_unique<IntervalTimer>(*Timer3Seg, 3000);

    // Scroll bars appear when the window is made smaller than the layout needs.
    clientArea = new QScrollArea(this);
    clientArea->setFrameShape(QFrame::NoFrame);
    clientArea->setFocusPolicy(Qt::NoFocus);
    clientArea->setWidgetResizable(true);
    auto* client = new QWidget;
    client->setMinimumSize(kClientSize);
    client->resize(kClientSize);
    // Created in tab order: the page control and its pages first, then the navigation panel.
    buildPages(*client);
    buildPanel(*client);
    clientArea->setWidget(client);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(clientArea);

    logDocument_ = std::make_unique<PlainTextLog>(*MemoRecv);
    log_ = std::make_unique<service::ActivityLog>(*logDocument_);
    service_ = std::make_unique<service::TerminalService>(service::ServicePorts{
        link_, table_, *log_, *this, *this, *queryInterval_, *refreshInterval_, *this, *this});
    connectHandlers();

    resize(kClientSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() -
             QPoint(kClientSize.width() / 2, kClientSize.height() / 2));
    }
    PC->setFocus();
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
    if (FConsulta == this) {
        FConsulta = nullptr;
    }
}

void MainWindow::buildPages(QWidget& client) {
    PC = place(new QStackedWidget(&client), 132, 0, 536, 405);
    PC->setObjectName(QStringLiteral("PC"));
    PC->setFrameStyle(QFrame::Panel | QFrame::Raised);
    PC->setLineWidth(2);
    PC->setFocusPolicy(Qt::TabFocus);
    buildMonitorPage();
    buildMessagePage();
    buildProductPage();
    PC->setCurrentIndex(0);
    // The page area lies 4 pixels inside the control: the 2-pixel frame and a 2-pixel margin.
    PC->setContentsMargins(4, 4, 4, 4);
    Anchors* anchors = new Anchors(client);
    anchors->keep(*PC, kAllEdges);
}

void MainWindow::buildMonitorPage() {
    TabMonitora = new QWidget;
    TabMonitora->setObjectName(QStringLiteral("TabMonitora"));
    TabMonitora->resize(kPageSize);
    StaticText2 = place(staticText(QStringLiteral("Atividade:"), TabMonitora), 9, 5, 53, 17);
    StaticText2->setObjectName(QStringLiteral("StaticText2"));
    MemoRecv = place(new QPlainTextEdit(TabMonitora), 9, 28, 504, 334);
    MemoRecv->setObjectName(QStringLiteral("MemoRecv"));
    MemoRecv->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoRecv->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MemoRecv->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MemoRecv->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    MemoRecv->setTabChangesFocus(true);
    BtnIniciar = place(new QPushButton(QStringLiteral("Iniciar"), TabMonitora), 9, 368, 75, 25);
    BtnIniciar->setObjectName(QStringLiteral("BtnIniciar"));
    BtnLimparMemo = place(new QPushButton(QStringLiteral("Limpar"), TabMonitora), 464, 368, 49, 24);
    BtnLimparMemo->setObjectName(QStringLiteral("BtnLimparMemo"));
    auto* anchors = new Anchors(*TabMonitora);
    anchors->keep(*MemoRecv, kAllEdges);
    anchors->keep(*BtnLimparMemo, Qt::RightEdge | Qt::BottomEdge);
    PC->addWidget(TabMonitora);
}

void MainWindow::buildMessagePage() {
    TabMensagens = new QWidget;
    TabMensagens->setObjectName(QStringLiteral("TabMensagens"));
    TabMensagens->resize(kPageSize);
    GrpIMsg = place(new QGroupBox(QStringLiteral("Mensagem Instantânea"), TabMensagens), 8, 16, 297, 145);
    GrpIMsg->setObjectName(QStringLiteral("GrpIMsg"));
    LabLine1 = place(staticText(QStringLiteral("Linha 1"), GrpIMsg), 12, 27, 34, 13);
    LabLine2 = place(staticText(QStringLiteral("Linha 2"), GrpIMsg), 12, 51, 34, 13);
    LabTimeEx = place(staticText(QStringLiteral("Tempo Exib"), GrpIMsg), 11, 75, 55, 13);
    EdtLine1 = place(new QLineEdit(QStringLiteral("RADOD "), GrpIMsg), 72, 24, 201, 21);
    EdtLine1->setMaxLength(20);
    EdtLine2 = place(new QLineEdit(QStringLiteral("DUVIDAVUROZ"), GrpIMsg), 72, 48, 201, 21);
    EdtLine2->setMaxLength(20);
    EdtTimeEx = place(new QLineEdit(QStringLiteral("4"), GrpIMsg), 72, 72, 25, 21);
    BtnMsgSend = place(new QPushButton(QStringLiteral("Enviar"), GrpIMsg), 78, 104, 75, 25);
    LabLine1->setObjectName(QStringLiteral("LabLine1"));
    LabLine2->setObjectName(QStringLiteral("LabLine2"));
    LabTimeEx->setObjectName(QStringLiteral("LabTimeEx"));
    EdtLine1->setObjectName(QStringLiteral("EdtLine1"));
    EdtLine2->setObjectName(QStringLiteral("EdtLine2"));
    EdtTimeEx->setObjectName(QStringLiteral("EdtTimeEx"));
    BtnMsgSend->setObjectName(QStringLiteral("BtnMsgSend"));
    auto* anchors = new Anchors(*TabMensagens);
    anchors->keep(*GrpIMsg, kAllEdges);
    PC->addWidget(TabMensagens);
}

void MainWindow::buildProductPage() {
    TabProdutos = new QWidget;
    TabProdutos->setObjectName(QStringLiteral("TabProdutos"));
    TabProdutos->resize(kPageSize);
    // Parented at once, so the page's controls join the window's tab order in their place.
    productPage = new page::ProductPage(
        table_, table_.regionalSettings().decimalSymbol,
        page::ProductPageHooks{[this](const QString& text) { Boxes::showMessage(this, text); },
                               [this] {
                                   return Boxes::confirm(this, QStringLiteral("Confirm"),
                                                         QStringLiteral("Delete record?"));
                               },
                               [](const std::function<void()>& handler) { ErrorGuard::run(handler); }},
        TabProdutos);
    productPage->setObjectName(QStringLiteral("ProductPage"));
    productPage->setGeometry(QRect(QPoint(0, 0), kPageSize));
    auto* anchors = new Anchors(*TabProdutos);
    anchors->keep(*productPage, kAllEdges);
    PC->addWidget(TabProdutos);
}

void MainWindow::buildPanel(QWidget& client) {
    Panel1 = place(new QFrame(&client), 0, 0, 132, 405);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    BtnMonitora = place(new QPushButton(QStringLiteral("Monitoramento"), Panel1), 1, 0, 130, 29);
    BtnMonitora->setObjectName(QStringLiteral("BtnMonitora"));
    BtnMensagens = place(new QPushButton(QStringLiteral("Mensagens"), Panel1), 1, 28, 130, 29);
    BtnMensagens->setObjectName(QStringLiteral("BtnMensagens"));
    BtnProdutos = place(new QPushButton(QStringLiteral("Produtos"), Panel1), 1, 56, 130, 29);
    BtnProdutos->setObjectName(QStringLiteral("BtnProdutos"));
    Image1 = place(new QLabel(Panel1), 7, 88, 116, 59);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Image1->setContentsMargins(0, 12, 0, 0);
    Image1->setPixmap(logoPicture(Image1->size()));
    TxtConectados = place(staticText(QStringLiteral("Terminais Conectados:"), Panel1), 6, 152, 113, 17);
    TxtConectados->setObjectName(QStringLiteral("TxtConectados"));
    ListTerms = place(new TerminalList(Panel1), 1, 166, 128, 239);
    ListTerms->setObjectName(QStringLiteral("ListTerms"));
    ListTerms->setUniformItemSizes(true);
    ListTerms->setSelectionMode(QAbstractItemView::SingleSelection);
    ListTerms->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* anchors = new Anchors(client);
    anchors->keep(*Panel1, Qt::LeftEdge | Qt::TopEdge | Qt::BottomEdge);
}

void MainWindow::connectHandlers() {
    auto guarded = [](auto handler) { return ErrorGuard::guarded(std::move(handler)); };
    connect(BtnMonitora, &QPushButton::clicked, this, guarded([this] { BtnMonitoraClick(); }));
    connect(BtnMensagens, &QPushButton::clicked, this, guarded([this] { BtnMensagensClick(); }));
    connect(BtnProdutos, &QPushButton::clicked, this, guarded([this] { BtnProdutosClick(); }));
    connect(BtnIniciar, &QPushButton::clicked, this, guarded([this] { service_->toggleService(); }));
    connect(BtnLimparMemo, &QPushButton::clicked, this, guarded([this] { log_->clear(); }));
    connect(BtnMsgSend, &QPushButton::clicked, this, guarded([this] { service_->sendMessage(); }));
    connect(Timer100ms, &QTimer::timeout, this,
            [this] { ErrorGuard::runTick([this] { service_->answerNextQuery(); }); });
    connect(Timer3Seg, &QTimer::timeout, this,
            [this] { ErrorGuard::runTick([this] { service_->refreshTerminals(); }); });
    // The program's own changes to the list are made under a signal blocker, so only the
    // operator's picks arrive here. Not currentRowChanged: a click makes the entry current
    // before it selects it, and the pick would find nothing selected.
    connect(ListTerms, &QListWidget::itemSelectionChanged, this,
            guarded([this] { service_->pickTerminal(); }));
}

void MainWindow::FormCreate() {
    ErrorGuard::run([this] {
        service_->resetSelection();
        FConsulta->PC->setCurrentIndex(0);
        service_->initializeLink();
        // The product file was named when the table was opened from it while the window was
        // built, and the table is open and bound already: only the grid's widths remain.
        productPage->setColumnWidths();
    });
}

void MainWindow::BtnMonitoraClick() {
    FConsulta->PC->setCurrentIndex(0);
}
void MainWindow::BtnMensagensClick() {
    FConsulta->PC->setCurrentIndex(1);
}
void MainWindow::BtnProdutosClick() {
    FConsulta->PC->setCurrentIndex(2);
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) {
        ErrorGuard::run([this] { table_.setRegionalSettings(regionalSettingsOf(locale())); });
    }
    QWidget::changeEvent(event);
}

// Closing ends the run, but the event loop goes on until it has seen the quit, and a tick that
// fell due meanwhile would still reach the link after the window has gone.
void MainWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) {
        Timer100ms->stop();
        Timer3Seg->stop();
    }
}

// BtnPesquisar is the window's default button: Enter on the product page searches unless the
// focus is on a push button, which Enter presses, or in the grid, which uses Enter itself.
bool MainWindow::entersSearch(const QWidget& focus) const {
    if (PC->currentIndex() != 2) {
        return false;
    }
    const QWidget* grid = productPage->grid();
    return grid == nullptr || (&focus != grid && !grid->isAncestorOf(&focus));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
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
                ErrorGuard::run([this] { productPage->search(); });
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

std::u16string MainWindow::startCaption() const {
    return BtnIniciar->text().toStdU16String();
}

void MainWindow::setStartCaption(std::u16string_view caption) {
    BtnIniciar->setText(fromU16(caption));
}

// Only the active and inactive groups: a disabled button keeps the toolkit's grey.
void MainWindow::setMonitorCaptionColour(service::Rgb colour) {
    QPalette palette = BtnMonitora->palette();
    const QColor color(colour.red, colour.green, colour.blue);
    palette.setColor(QPalette::Active, QPalette::ButtonText, color);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, color);
    BtnMonitora->setPalette(palette);
}

void MainWindow::setMessagesEnabled(bool enabled) {
    BtnMensagens->setEnabled(enabled);
}

void MainWindow::clear() {
    const QSignalBlocker blocker(ListTerms);
    ListTerms->clear();
}

void MainWindow::append(std::u16string_view entry) {
    const QSignalBlocker blocker(ListTerms);
    const int before = ListTerms->count();
    if (before == std::numeric_limits<int>::max()) {
        throw catalogue::ListError("Unable to insert a line");
    }
    auto* item = new QListWidgetItem(fromU16(entry));
    item->setSizeHint(QSize(0, kListItemHeight));
    ListTerms->addItem(item);
    if (ListTerms->count() != before + 1) {
        throw catalogue::ListError("Unable to insert a line");
    }
}

int MainWindow::selectedPosition() const {
    const QListWidgetItem* current = ListTerms->currentItem();
    return current != nullptr && current->isSelected() ? ListTerms->currentRow() : -1;
}

void MainWindow::setSelectedPosition(int position) {
    const QSignalBlocker blocker(ListTerms);
    if (position < 0 || position >= ListTerms->count()) {
        ListTerms->setCurrentRow(-1);
        ListTerms->clearSelection();
        return;
    }
    ListTerms->setCurrentRow(position);
}

std::u16string MainWindow::entryText(int position) const {
    const QListWidgetItem* item = ListTerms->item(position);
    return item != nullptr ? item->text().toStdU16String() : std::u16string();
}

void MainWindow::showMessage(std::u16string_view text) {
    Boxes::showMessage(this, fromU16(text));
}

std::u16string MainWindow::line1() const {
    return EdtLine1->text().toStdU16String();
}
std::u16string MainWindow::line2() const {
    return EdtLine2->text().toStdU16String();
}
std::u16string MainWindow::displayTimeText() const {
    return EdtTimeEx->text().toStdU16String();
}

}  // namespace consulta::console
