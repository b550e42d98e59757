// The main window with a scripted terminal link and a product file in a temporary folder:
// start-up state, layout, navigation, service control, boxes over ticks and shut-down.
#include <QAbstractButton>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest>
#include <cstdio>
#include <memory>
#include <optional>

#include "catalogue/ProductTable.h"
#include "common/Errors.h"
#include "console/Boxes.h"
#include "console/ConsoleApplication.h"
#include "console/ConsoleProgram.h"
#include "console/ErrorGuard.h"
#include "console/MainWindow.h"
#include "console/TerminalList.h"
#include "page/NavigatorButton.h"
#include "page/ProductGrid.h"
#include "page/RecordNavigator.h"
#include "service/TerminalService.h"
#include "tests/support/ScriptedTerminalLink.h"
#include "tests/support/TestProgram.h"
#include "tests/support/WindowParts.h"

#include "resources/BuiltinTable.h"

using namespace consulta::catalogue;
using consulta::common::SystemError;
using namespace consulta::console;
using namespace consulta::link;
using namespace consulta::page;
using namespace consulta::resources;
using namespace consulta::service;
using namespace consulta::testing;

namespace {

// The two caption colours the tests expect on BtnMonitora: red while the service is stopped, green
// while it runs.
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);

// The next widget that Tab reaches.
QWidget* nextFocusable(QWidget* widget) {
    // Steps before it tests, so the starting widget is never its own answer unless the circular
    // chain comes back round to it. Only the focus policy is looked at, not visibility or the
    // enabled state, which is why the tab-order test can walk through the disabled BtnMensagens
    // and through edits on pages that are not shown. At least one widget in the chain must accept
    // Tab, or the loop has no end.
    do {
        widget = widget->nextInFocusChain();
    } while ((widget->focusPolicy() & Qt::TabFocus) == 0);
    return widget;
}

// Reads the Active colour group by name, so the answer does not depend on whether the test window
// happens to be active.
QColor captionColour(const QPushButton& button) {
    return button.palette().color(QPalette::Active, QPalette::ButtonText);
}

// A link whose next barcode poll fails, once armed.
class FailingPollLink : public ScriptedTerminalLink {
public:
    // One shot: the poll that fails clears it, so the polls after it go through again. The
    // stacked-box test relies on this to count polls that continue under the error box.
    bool failNextPoll = false;
    // Stays set once it is set, and has to be set before the program starts, because initialize is
    // called during start-up.
    bool failInitialize = false;
    // The scripted initialize runs first and the failure comes after it, so the failing start
    // still goes through the base link's own step.
    void initialize() override {
        ScriptedTerminalLink::initialize();
        if (failInitialize) {
            throw SystemError("Falha ao iniciar o terminal");
        }
    }
    std::optional<consulta::link::ReceivedQuery> receiveQuery() override {
        // The flag is cleared before the throw, since nothing after the throw would run. The call
        // is recorded here by hand because this path never reaches the base link, and the tests
        // count polls by that name.
        if (failNextPoll) {
            failNextPoll = false;
            calls.push_back("receiveQuery");
            throw SystemError("Falha no terminal");
        }
        return ScriptedTerminalLink::receiveQuery();
    }
};

// What a box looked like at the moment it opened. The values are copied because the box itself is
// closed by the time a test checks them.
struct OpenBox {
    boxes::Kind kind;
    QString text;
    QMessageBox::Icon icon;
    // For comparing addresses only. In the stacked-box test the owner is a message box that has
    // already been closed when the check is made.
    QWidget* owner;
};

// An environment variable set for as long as it lives, then as it was.
class EnvironmentFor {
public:
    EnvironmentFor(const char* name, const QByteArray& value)
        : name_(name),
          before_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt) {
        qputenv(name, value);
    }
    ~EnvironmentFor() { before_ ? qputenv(name_, *before_) : qunsetenv(name_); }
    EnvironmentFor(const EnvironmentFor&) = delete;
    EnvironmentFor& operator=(const EnvironmentFor&) = delete;

private:
    const char* name_;
    std::optional<QByteArray> before_;
};

// Keeps every paint from a window's controls, as a screen locker over it would, counting them.
class PaintBlock : public QObject {
public:
    explicit PaintBlock(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
    int blocked = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && widget != nullptr && widget->window() == &window_) {
            ++blocked;
            return true;
        }
        return false;
    }

private:
    QWidget& window_;
};

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT
private:
    // Declared before program_, which is built on a reference to it: members go in reverse order,
    // so the program is destroyed while its link still exists.
    std::unique_ptr<FailingPollLink> link_;
    std::unique_ptr<TestProgram> program_;
    // In order of opening, so a box stacked on another comes after the one beneath it.
    std::vector<OpenBox> boxes_;
    // What the test does with each box as it opens; by default answers it at once.
    std::function<void(boxes::Kind, QMessageBox&)> onBox_;

    QString productFilePath() const { return program_->productFilePath(); }
    MainWindow& window() { return program_->window(); }
    QPushButton& button(const char* name) { return part<QPushButton>(window(), name); }
    QLineEdit& edit(const char* name) { return part<QLineEdit>(window(), name); }
    QPlainTextEdit& memo() { return part<QPlainTextEdit>(window(), "MemoRecv"); }
    QStackedWidget& pageControl() { return part<QStackedWidget>(window(), "PC"); }
    TerminalList& terminalList() { return part<TerminalList>(window(), "ListTerms"); }
    QString logText() { return memo().toPlainText(); }

    ProductTable& table() { return program_->program().table(); }
    ProductGrid& grid() { return part<ProductGrid>(window(), "GridProdutos"); }
    RecordNavigator& navigator() { return part<RecordNavigator>(window(), "DBNavigator1"); }
    QString barcodeAt(std::size_t row) {
        return QString::fromStdU16String(table().displayText(row, ProductField::Barcode));
    }
    // Types into the grid's current cell: the first key opens the editor, the rest goes there.
    void typeIntoCell(const QString& text) {
        // Needs a text that is not empty. For "1.2.3" the "1" goes to the grid, which opens the
        // editor, and ".2.3" goes to the editor; sending the rest to the grid as well would miss
        // the widget that now takes the text.
        QTest::keyClick(&grid(), text.at(0).toLatin1());
        QVERIFY(grid().cellEditor() != nullptr);
        QTest::keyClicks(grid().cellEditor(), text.mid(1));
    }

    // Starts the service as the operator does. The changed caption is the sign that the link
    // accepted the start, so tests that need running timers can go on from here.
    void startService() {
        QTest::mouseClick(&button("BtnIniciar"), Qt::LeftButton);
        QCOMPARE(button("BtnIniciar").text(), QStringLiteral("Parar"));
    }

private slots:
    void init() {
        // Each test starts without the quiet time a closed tick box leaves behind.
        errorguard::setQuietTimeAfterTickBox(std::chrono::milliseconds(0));
        link_ = std::make_unique<FailingPollLink>();
        boxes_.clear();
        onBox_ = [](boxes::Kind, QMessageBox& box) { box.defaultButton()->click(); };
        // Installed before the program starts, so a box opened during start-up is recorded and
        // answered too. The box is recorded before onBox_ runs, because onBox_ may let another box
        // open inside it and the order in boxes_ would then be reversed. onBox_ is looked up when
        // a box opens, so a test can replace it at any time after init.
        boxes::setOpenedHook([this](boxes::Kind kind, QMessageBox& box) {
            boxes_.push_back({kind, box.text(), box.icon(), box.parentWidget()});
            onBox_(kind, box);
        });
        program_ = std::make_unique<TestProgram>(*link_);
        QVERIFY(program_->start());
    }
    // The hook belongs to the process, not to the fixture, and captures this, so it is taken out
    // after each test. The program goes first, so that a box opened during its end would still
    // find a hook.
    void cleanup() {
        program_.reset();
        boxes::setOpenedHook({});
    }

    void stateAfterStartUp() {
        QCOMPARE(logText(), QStringLiteral("Versão da DLL: 01.00.00.00\n"));
        // The log text ends with a line break, so the document holds the version line and an empty
        // block after it.
        QCOMPARE(memo().document()->blockCount(), 2);
        QCOMPARE(captionColour(button("BtnMonitora")), kRed);
        // The inactive group has to be red too, or the caption would change colour when the window
        // loses activation.
        QCOMPARE(button("BtnMonitora").palette().color(QPalette::Inactive, QPalette::ButtonText), kRed);
        QVERIFY(!button("BtnMensagens").isEnabled());
        QCOMPARE(window().shownPage(), MainWindow::Page::Monitor);
        QCOMPARE(button("BtnIniciar").text(), QStringLiteral("Iniciar"));
        QCOMPARE(terminalList().count(), 0);
        QVERIFY(!window().queryTimer().isActive());
        QVERIFY(!window().refreshTimer().isActive());
        QVERIFY(!window().service().selectedSocket());
        QCOMPARE(window().windowTitle(), QString());
        QCOMPARE(window().size(), MainWindow::kClientSize);
        // The whole list is compared, so an extra link call during start-up fails the test as much
        // as a missing one: one initialize, then four version calls.
        QCOMPARE(link_->calls,
                 (std::vector<std::string>{"initialize", "version", "version", "version", "version"}));
        QVERIFY(boxes_.empty());
        QVERIFY(!window().windowIcon().isNull());
        QCOMPARE(window().windowIcon().availableSizes().size(), 3);
        // The picture is 35 pixels high while its label is 59, so the label's geometry in the
        // layout table and the pixmap's size differ on purpose.
        QCOMPARE(part<QLabel>(window(), "Image1").pixmap().size(), QSize(116, 35));
        QCOMPARE(window().font().pixelSize(), 11);
    }

    // The web console starts with the window program, behind the window: nothing of it before
    // the window's first paint, its address in the log after.
    void webConsoleStartsOnceTheWindowIsPainted() {
        program_.reset();
        const EnvironmentFor port("CONSULTA_CONSOLE_PORT", "any");
        const EnvironmentFor bind("TERMLINK_BIND", "127.0.0.1");
        program_ = std::make_unique<TestProgram>(*link_);
        const bool created = program_->program().createWindow();
        QVERIFY(created);
        QCoreApplication::processEvents();
        QVERIFY(!logText().contains(QStringLiteral("Console web")));
        window().show();
        QTRY_VERIFY2(logText().contains(QStringLiteral("Console web em https://127.0.0.1:")),
                     qPrintable(logText()));
    }

    // The pages not shown at start come behind the window's first paint; one shown before that
    // is built at once, with its controls in their place in the tab order.
    void pageShownBeforeTheFirstPaintIsBuiltAtOnce() {
        program_.reset();
        program_ = std::make_unique<TestProgram>(*link_);
        QVERIFY(program_->program().createWindow());
        QVERIFY(window().findChild<QWidget*>(QStringLiteral("TabProdutos")) == nullptr);
        QVERIFY(window().findChild<QWidget*>(QStringLiteral("TabMensagens")) == nullptr);
        window().showPage(MainWindow::Page::Products);
        QCOMPARE(window().shownPage(), MainWindow::Page::Products);
        QCOMPARE(pageControl().currentWidget()->objectName(), QStringLiteral("TabProdutos"));
        QCOMPARE(nextFocusable(&button("BtnLimparMemo")), &edit("EdtLine1"));
        QCOMPARE(nextFocusable(&button("BtnOferta")), &button("BtnMonitora"));
        QCOMPARE(nextFocusable(&terminalList()), &pageControl());
    }

    // A window shown but not painted (as under a screen locker) still gets its pages, and
    // would get its web console, a while after it is shown.
    void workBehindTheFirstPaintComesWithoutAPaint() {
        program_.reset();
        program_ = std::make_unique<TestProgram>(*link_);
        QVERIFY(program_->program().createWindow());
        const PaintBlock block(window());  // the window's filter came first, so sees no paint
        window().show();
        QTRY_VERIFY(window().findChild<QWidget*>(QStringLiteral("TabProdutos")) != nullptr);
        QVERIFY(block.blocked > 0);
    }

    // A failing creation step skips the steps after it; the window is still built.
    void failingCreationStepShowsTheErrorBox() {
        // The program that init started is dropped before its link is replaced, because it still
        // refers to that link. Clearing boxes_ leaves only what the second start opens.
        program_.reset();
        boxes_.clear();
        link_ = std::make_unique<FailingPollLink>();
        link_->failInitialize = true;
        program_ = std::make_unique<TestProgram>(*link_);
        // createWindow succeeds although initialize threw: the failure is shown in a box and does
        // not come out of the call.
        QVERIFY(program_->program().createWindow());
        QVERIFY(program_->program().window() != nullptr);
        QCOMPARE(boxes_.size(), 1u);
        QCOMPARE(boxes_[0].kind, boxes::Kind::Error);
        // The box text ends in a full stop that the thrown message does not have.
        QCOMPARE(boxes_[0].text, QStringLiteral("Falha ao iniciar o terminal."));
        // The version would have been asked for after initialize, so no call and an empty log show
        // that the later steps were skipped.
        QCOMPARE(link_->callCount("version"), 0);
        QVERIFY(memo().document()->isEmpty());
        QVERIFY(!window().service().selectedSocket());
    }

    // Geometry is x, y, width and height within the parent widget, not within the window.
    // TabMonitora at 4,4 with 528 by 397 leaves a margin of 4 on each side of PC: 4 + 528 + 4 =
    // 536 and 4 + 397 + 4 = 405.
    void layout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::newRow("Panel1") << "Panel1" << QRect(0, 0, 132, 405) << "";
        QTest::newRow("BtnMonitora") << "BtnMonitora" << QRect(1, 0, 130, 29) << "Monitoramento";
        QTest::newRow("BtnMensagens") << "BtnMensagens" << QRect(1, 28, 130, 29) << "Mensagens";
        QTest::newRow("BtnProdutos") << "BtnProdutos" << QRect(1, 56, 130, 29) << "Produtos";
        QTest::newRow("Image1") << "Image1" << QRect(7, 88, 116, 59) << "";
        QTest::newRow("TxtConectados")
            << "TxtConectados" << QRect(6, 152, 113, 17) << "Terminais Conectados:";
        QTest::newRow("ListTerms") << "ListTerms" << QRect(1, 166, 128, 239) << "";
        QTest::newRow("PC") << "PC" << QRect(132, 0, 536, 405) << "";
        QTest::newRow("TabMonitora") << "TabMonitora" << QRect(4, 4, 528, 397) << "";
        QTest::newRow("StaticText2") << "StaticText2" << QRect(9, 5, 53, 17) << "Atividade:";
        QTest::newRow("MemoRecv") << "MemoRecv" << QRect(9, 28, 504, 334) << "";
        QTest::newRow("BtnIniciar") << "BtnIniciar" << QRect(9, 368, 75, 25) << "Iniciar";
        QTest::newRow("BtnLimparMemo") << "BtnLimparMemo" << QRect(464, 368, 49, 24) << "Limpar";
        QTest::newRow("GrpIMsg") << "GrpIMsg" << QRect(8, 16, 297, 145) << "Mensagem Instantânea";
        QTest::newRow("LabLine1") << "LabLine1" << QRect(12, 27, 34, 13) << "Linha 1";
        QTest::newRow("LabLine2") << "LabLine2" << QRect(12, 51, 34, 13) << "Linha 2";
        QTest::newRow("LabTimeEx") << "LabTimeEx" << QRect(11, 75, 55, 13) << "Tempo Exib";
        // The space at the end is part of the expected text, as the comparison is exact.
        QTest::newRow("EdtLine1") << "EdtLine1" << QRect(72, 24, 201, 21) << "RADOD ";
        QTest::newRow("EdtLine2") << "EdtLine2" << QRect(72, 48, 201, 21) << "DUVIDAVUROZ";
        QTest::newRow("EdtTimeEx") << "EdtTimeEx" << QRect(72, 72, 25, 21) << "4";
        QTest::newRow("BtnMsgSend") << "BtnMsgSend" << QRect(78, 104, 75, 25) << "Enviar";
    }
    void layout() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        auto* widget = window().findChild<QWidget*>(name);
        QVERIFY(widget != nullptr);
        QCOMPARE(widget->geometry(), geometry);
        // Each kind of widget keeps its text under another name. Frames, lists, the page stack and
        // the memo match none of these casts, so for them only the geometry is checked and the
        // text column stays empty.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            QCOMPARE(button->text(), text);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            QCOMPARE(label->text(), text);
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            QCOMPARE(edit->text(), text);
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            QCOMPARE(group->title(), text);
        }
    }

    // The logo is carried at the size it is shown; the label must show the very pixels that the
    // drawn picture gives when scaled into the box at run time, premultiplied and smooth.
    void logoShowsTheDrawnPictureScaledIntoItsBox() {
        auto& logo = part<QLabel>(window(), "Image1");
        QImage drawn(QStringLiteral(DRAWN_LOGO_FILE), "png");
        QVERIFY(!drawn.isNull());
        QCOMPARE(drawn.size(), QSize(1163, 360));
        // Smooth scaling mixes neighbouring pixels. With premultiplied colours a transparent pixel
        // adds no colour of its own to the mix, so converting after the scaling would give other
        // edge pixels.
        drawn.convertTo(QImage::Format_ARGB32_Premultiplied);
        // The height is a whole-number division: 360 * 116 / 1163 = 41760 / 1163, which is 35.
        // Multiplying first matters, since 116 / 1163 alone would be 0.
        const QPixmap scaledAtRunTime = QPixmap::fromImage(
            drawn.scaled(116, 360 * 116 / 1163, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // Grabbed before the label gets the other pixmap. The same label then draws both pictures,
        // so background, alignment and pixel format are equal and only the picture can differ.
        const QImage shown = logo.grab().toImage();
        QCOMPARE(logo.pixmap().size(), scaledAtRunTime.size());
        logo.setPixmap(scaledAtRunTime);
        const QImage expected = logo.grab().toImage();
        // The grab covers the whole label, not just the 35 rows of the picture. Centred, the
        // picture begins at row (59 - 35) / 2 = 12, which is the offset used in the tile check at
        // the end.
        QCOMPARE(shown.size(), QSize(116, 59));
        QCOMPARE(shown.format(), expected.format());
        int differing = 0;
        // Counts the differing pixels instead of stopping at the first, so a failure shows whether
        // a few edge pixels or the whole picture is off.
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                differing += shown.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
            }
        }
        QCOMPARE(differing, 0);
        // Not a blank box on both sides: the logo's blue tile is there.
        QCOMPARE(shown.pixelColor(3, 12 + 17), QColor(0x1f, 0x5f, 0xa8));
    }

    void editLimitsAndTabOrder() {
        QCOMPARE(edit("EdtLine1").maxLength(), 20);
        QCOMPARE(edit("EdtLine2").maxLength(), 20);
        // 32767 is the line edit's own default, so no limit is set on the time field, unlike the
        // 20 characters of the two message lines.
        QCOMPARE(edit("EdtTimeEx").maxLength(), 32767);
        // The page control and the shown page first, then the navigation panel.
        QWidget* expected[] = {&pageControl(), &memo(), &button("BtnIniciar"), &button("BtnLimparMemo")};
        for (std::size_t at = 0; at + 1 < std::size(expected); ++at) {
            QCOMPARE(nextFocusable(expected[at]), expected[at + 1]);
        }
        QCOMPARE(nextFocusable(&button("BtnLimparMemo")), &edit("EdtLine1"));
        QCOMPARE(nextFocusable(&edit("EdtLine1")), &edit("EdtLine2"));
        QCOMPARE(nextFocusable(&edit("EdtLine2")), &edit("EdtTimeEx"));
        QCOMPARE(nextFocusable(&edit("EdtTimeEx")), &button("BtnMsgSend"));
        // The widgets between the message page and the navigation panel are passed over without
        // naming them. The walk stops at the page control as well, so a chain that comes round
        // without meeting the panel ends in a failed comparison and not in an endless loop.
        QWidget* focus = &button("BtnMsgSend");
        do {
            focus = nextFocusable(focus);
        } while (focus != &button("BtnMonitora") && focus != &pageControl());
        QCOMPARE(focus, static_cast<QWidget*>(&button("BtnMonitora")));
        QCOMPARE(nextFocusable(&button("BtnMonitora")), &button("BtnMensagens"));
        QCOMPARE(nextFocusable(&button("BtnMensagens")), &button("BtnProdutos"));
        QCOMPARE(nextFocusable(&button("BtnProdutos")), static_cast<QWidget*>(&terminalList()));
        // Closes the circle: after the terminal list the chain is back at the page control where
        // the test began.
        QCOMPARE(nextFocusable(&terminalList()), &pageControl());
    }

    void resizeKeepsAnchors() {
        // Grows the window by 100 by 60 and expects three behaviours. The memo stretches with it,
        // 504 + 100 = 604 wide and 334 + 60 = 394 high; BtnLimparMemo keeps its size and moves
        // with the lower right corner, from 464,368 to 564,428; BtnIniciar and the terminal list
        // do not change at all.
        window().resize(MainWindow::kClientSize + QSize(100, 60));
        QCoreApplication::processEvents();
        QCOMPARE(part<QFrame>(window(), "Panel1").geometry(), QRect(0, 0, 132, 465));
        QCOMPARE(pageControl().geometry(), QRect(132, 0, 636, 465));
        QCOMPARE(memo().geometry(), QRect(9, 28, 604, 394));
        QCOMPARE(button("BtnLimparMemo").geometry(), QRect(564, 428, 49, 24));
        QCOMPARE(button("BtnIniciar").geometry(), QRect(9, 368, 75, 25));
        QCOMPARE(terminalList().geometry(), QRect(1, 166, 128, 239));
        // Smaller than the layout: scroll bars, the layout stays whole.
        window().resize(400, 300);
        QCoreApplication::processEvents();
        // The page control is back at its design size and not smaller: it ends at 132 + 536 = 668,
        // well past the 400 pixels of the window, so the rest has to be reached by scrolling.
        QCOMPARE(pageControl().geometry(), QRect(132, 0, 536, 405));
        const auto* clientArea = window().findChild<QScrollArea*>();
        QVERIFY(clientArea != nullptr);
        QVERIFY(clientArea->horizontalScrollBar()->maximum() > 0);
    }

    void navigationButtonsAloneSwitchPages() {
        QTest::mouseClick(&button("BtnProdutos"), Qt::LeftButton);
        QCOMPARE(window().shownPage(), MainWindow::Page::Products);
        // A second click on the button of the page already shown must not switch away from it.
        QTest::mouseClick(&button("BtnProdutos"), Qt::LeftButton);
        QCOMPARE(window().shownPage(), MainWindow::Page::Products);
        // Disabled while stopped.
        QTest::mouseClick(&button("BtnMensagens"), Qt::LeftButton);
        QCOMPARE(window().shownPage(), MainWindow::Page::Products);
        // Ctrl+Tab and Ctrl+Shift+Tab are the usual keys for changing tabs. They are sent both to
        // the page container and to a navigation button, and neither may change the page.
        for (const Qt::KeyboardModifiers modifiers :
             {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
            for (QWidget* target :
                 {static_cast<QWidget*>(&pageControl()), static_cast<QWidget*>(&button("BtnProdutos"))}) {
                QTest::keyClick(target, Qt::Key_Tab, modifiers);
                QTest::keyClick(target, Qt::Key_Backtab, modifiers);
                QCOMPARE(window().shownPage(), MainWindow::Page::Products);
            }
        }
        QTest::mouseClick(&button("BtnMonitora"), Qt::LeftButton);
        QCOMPARE(window().shownPage(), MainWindow::Page::Monitor);
    }

    void startAndStop() {
        // Put in by hand, so that the empty list after the start proves that the start clears it.
        terminalList().addItem(QStringLiteral("10.0.0.7:512"));
        startService();
        QCOMPARE(captionColour(button("BtnMonitora")), kGreen);
        QVERIFY(button("BtnMensagens").isEnabled());
        QCOMPARE(terminalList().count(), 0);
        QVERIFY(window().queryTimer().isActive());
        QVERIFY(window().refreshTimer().isActive());
        QTest::mouseClick(&button("BtnMensagens"), Qt::LeftButton);
        QCOMPARE(window().shownPage(), MainWindow::Page::Messages);

        // Back to the monitor page first, because the button that stops the service stands there.
        QTest::mouseClick(&button("BtnMonitora"), Qt::LeftButton);
        QTest::mouseClick(&button("BtnIniciar"), Qt::LeftButton);
        QCOMPARE(button("BtnIniciar").text(), QStringLiteral("Iniciar"));
        QCOMPARE(captionColour(button("BtnMonitora")), kRed);
        QVERIFY(!button("BtnMensagens").isEnabled());
        QVERIFY(!window().queryTimer().isActive());
        QVERIFY(!window().refreshTimer().isActive());
        QCOMPARE(logText(), QStringLiteral("Versão da DLL: 01.00.00.00\nServidor inicializado com sucesso.\n"
                                           "Servidor interrompido.\n"));
        QVERIFY(boxes_.empty());
    }

    void failedStartStaysStopped() {
        // Makes the link refuse the start by its return value. Nothing is thrown, which is why the
        // box below is of kind Message and not Error.
        link_->startResult = 0;
        QTest::mouseClick(&button("BtnIniciar"), Qt::LeftButton);
        QCOMPARE(button("BtnIniciar").text(), QStringLiteral("Iniciar"));
        QCOMPARE(captionColour(button("BtnMonitora")), kRed);
        QVERIFY(!button("BtnMensagens").isEnabled());
        QVERIFY(!window().queryTimer().isActive());
        QVERIFY(logText().endsWith(QStringLiteral("Erro inicializando servidor.\n")));
        QCOMPARE(boxes_.size(), 1u);
        QCOMPARE(boxes_[0].kind, boxes::Kind::Message);
        QCOMPARE(boxes_[0].text, QStringLiteral("Erro inicializando servidor."));
        QCOMPARE(boxes_[0].owner, static_cast<QWidget*>(&window()));
    }

    // The server still runs after a refused stop: the box says so and the ticks go on under it.
    void failedStopKeepsTicksGoingUnderItsBox() {
        startService();
        link_->stopResult = 0;
        // Stays at -1 if the timer below never fires, so the check for at least 2 polls cannot
        // pass by accident.
        int pollsWhileOpen = -1;
        onBox_ = [&](boxes::Kind, QMessageBox& box) {
            // Read when the box opens and captured by value, because this local is gone when the
            // timer fires 450 ms later.
            const int before = link_->callCount("receiveQuery");
            // At one poll per 100 ms about four fit into 450 ms; asking for two leaves room on a
            // slow machine. With the box as context, the timer is dropped if the box goes first.
            QTimer::singleShot(450, &box, [&, before] {
                pollsWhileOpen = link_->callCount("receiveQuery") - before;
                box.defaultButton()->click();
            });
        };
        QTest::mouseClick(&button("BtnIniciar"), Qt::LeftButton);
        QCOMPARE(boxes_.size(), 1u);
        QCOMPARE(boxes_[0].text, QStringLiteral("Erro interrompendo servidor."));
        QVERIFY2(pollsWhileOpen >= 2, qPrintable(QString::number(pollsWhileOpen)));
        QVERIFY(logText().endsWith(QStringLiteral("Erro interrompendo servidor.\n")));
        QCOMPARE(button("BtnIniciar").text(), QStringLiteral("Parar"));
        QCOMPARE(captionColour(button("BtnMonitora")), kGreen);
        QVERIFY(button("BtnMensagens").isEnabled());
        QVERIFY(window().queryTimer().isActive());
        QVERIFY(window().refreshTimer().isActive());
        // The next click tries to stop again.
        link_->stopResult = 1;
        QTest::mouseClick(&button("BtnIniciar"), Qt::LeftButton);
        // Two stop calls, the refused one and the retry, and still a single start: the second
        // click did not take the service for stopped.
        QCOMPARE(link_->callCount("stopServer"), 2);
        QCOMPARE(link_->callCount("startServer"), 1);
        QCOMPARE(button("BtnIniciar").text(), QStringLiteral("Iniciar"));
    }

    void firstTicksComeOneIntervalAfterTheStart() {
        startService();
        // Just after the start nearly the whole interval must remain, over 50 of 100 ms and over
        // 2900 of 3000 ms. A tick fired at once or a timer left running from earlier would show
        // here.
        QVERIFY(window().queryTimer().remainingTime() > 50);
        QVERIFY(window().refreshTimer().remainingTime() > 2900);
        QCOMPARE(window().queryTimer().interval(), 100);
        QCOMPARE(window().refreshTimer().interval(), 3000);
        QCOMPARE(link_->callCount("receiveQuery"), 0);
        // 60 ms is still short of the first 100 ms tick, so no poll may have come yet.
        QTest::qWait(60);
        QCOMPARE(link_->callCount("receiveQuery"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(link_->callCount("receiveQuery") >= 3, 2000);
        // Three polls take about 300 ms, far less than the 3000 ms of the refresh timer, so the
        // terminal list has not been asked for yet.
        QCOMPARE(link_->callCount("connectedTerminals"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(link_->callCount("connectedTerminals"), 1, 4000);
    }

    // A tick that fails under an open message box stacks an error box on it; the timer goes on.
    void failingTickStacksAnErrorBoxOverAMessageBox() {
        startService();
        // The refused stop is just the means of getting a message box open while the ticks go on.
        link_->stopResult = 0;
        QMessageBox* messageBox = nullptr;
        int pollsUnderErrorBox = -1;
        bool messageBoxOpenAfterError = false;
        onBox_ = [&](boxes::Kind kind, QMessageBox& box) {
            if (kind == boxes::Kind::Message) {
                messageBox = &box;
                // Arms the failure and returns without answering, so the message box stays open.
                // The next poll tick, run from that box's own event loop, throws and brings the
                // hook back here with an error box.
                link_->failNextPoll = true;
                return;
            }
            const int before = link_->callCount("receiveQuery");
            // Lets the ticks run under the error box, then closes it, and 50 ms later looks
            // whether the message box is the active modal window again. Closing the message box
            // comes last, as it lets the click that opened it return.
            QTimer::singleShot(450, &box, [&, before] {
                pollsUnderErrorBox = link_->callCount("receiveQuery") - before;
                box.defaultButton()->click();
                QTimer::singleShot(50, messageBox, [&] {
                    messageBoxOpenAfterError = QApplication::activeModalWidget() == messageBox;
                    messageBox->defaultButton()->click();
                });
            });
        };
        QTest::mouseClick(&button("BtnIniciar"), Qt::LeftButton);
        QCOMPARE(boxes_.size(), 2u);
        QCOMPARE(boxes_[1].kind, boxes::Kind::Error);
        QCOMPARE(boxes_[1].text, QStringLiteral("Falha no terminal."));
        QCOMPARE(boxes_[1].icon, QMessageBox::Critical);
        // The error box belongs to the box beneath it, not to the window, so it stays in front of
        // the box that holds the input.
        QCOMPARE(boxes_[1].owner, static_cast<QWidget*>(messageBox));
        QVERIFY2(pollsUnderErrorBox >= 2, qPrintable(QString::number(pollsUnderErrorBox)));
        QVERIFY(messageBoxOpenAfterError);
        QVERIFY(window().queryTimer().isActive());
    }

    // An invalid price left in an open cell while terminals keep scanning: every query tick
    // fails. A minute of ticks (600, fired without waiting) opens one error box, not one inside
    // the other per tick; the box counts the failures that came while it was open, and the
    // terminals get no answer.
    void failingTickRepeatedForAMinuteOpensOneErrorBox() {
        QTest::mouseClick(&button("BtnProdutos"), Qt::LeftButton);
        QTest::mouseClick(navigator().button(RecordNavigator::Edit), Qt::LeftButton);
        grid().setCurrentIndex(grid().model()->index(0, int(ProductField::Price)));
        typeIntoCell(QStringLiteral("1.2.3"));  // the test's regional decimal symbol is "."
        constexpr int kTicks = 600;
        // One barcode more than the 600 ticks. Exactly one left over at the end shows that each
        // failing tick took one barcode from the queue.
        for (int scan = 0; scan < kTicks + 1; ++scan) {
            link_->queueBarcode(u"10.0.0.7", 512, barcodeAt(5).toStdU16String());
        }
        // The timer's own signal, so each tick runs through the window's connection.
        auto tick = [this] {
            // The service is never started in this test, so the timers do not fire by themselves
            // and the number of ticks is exact. The cast is needed because the window hands its
            // timer out as const.
            QVERIFY(QMetaObject::invokeMethod(const_cast<QTimer*>(&window().queryTimer()), "timeout"));
        };
        int open = 0;
        int mostOpen = 0;
        int errorBoxes = 0;
        QString countShown;
        onBox_ = [&](boxes::Kind kind, QMessageBox& box) {
            QCOMPARE(kind, boxes::Kind::Error);
            ++errorBoxes;
            // Counts the box as open until its finished signal, so two boxes open at once would
            // leave 2 in mostOpen even after both are closed.
            mostOpen = std::max(mostOpen, ++open);
            connect(&box, &QDialog::finished, this, [&open] { --open; });
            // Fires the other 599 ticks from inside the first box; together with the one that
            // opened it that makes 600. Limiting this to the first box keeps a wrongly opened
            // second one from starting the same loop again.
            if (errorBoxes == 1) {
                for (int at = 1; at < kTicks; ++at) {
                    tick();
                    QCoreApplication::processEvents();
                }
                // Has to be read after the ticks, as the box counts the failures while it is open:
                // 600 less the one it reports itself is 599.
                countShown = box.informativeText();
            }
            box.defaultButton()->click();
        };
        tick();
        QCoreApplication::processEvents();
        QCOMPARE(errorBoxes, 1);
        QCOMPARE(mostOpen, 1);
        QCOMPARE(open, 0);
        QCOMPARE(boxes_[0].text,
                 QStringLiteral("'1.2.3' is not a valid floating point value for field 'Preco'"));
        QCOMPARE(countShown, QStringLiteral("Mais 599 erros desde que esta caixa foi aberta."));
        // 601 queued less 600 taken.
        QCOMPARE(link_->pending.size(), 1u);
        QVERIFY(link_->productAnswers.empty());
        QVERIFY(link_->notFoundAnswers.empty());
        QCOMPARE(logText(), QStringLiteral("Versão da DLL: 01.00.00.00\n"));
        // The failures leave the operator's edit as it was: the record is still being edited and
        // the bad text is still in the cell.
        QCOMPARE(table().state(), TableState::Edit);
        QCOMPARE(grid().cellEditor()->text(), QStringLiteral("1.2.3"));
        // Once it is closed, failing ticks stay quiet for a while, so the operator can reach the
        // cell; after that the next failing tick opens a box again.
        errorguard::setQuietTimeAfterTickBox(std::chrono::hours(1));
        // Takes the last queued barcode and fails without a box. The quiet time was set after the
        // box had closed and still counts for this tick.
        tick();
        QCoreApplication::processEvents();
        QCOMPARE(errorBoxes, 1);
        QVERIFY(link_->pending.empty());
        errorguard::setQuietTimeAfterTickBox(std::chrono::milliseconds(0));
        link_->queueBarcode(u"10.0.0.7", 512, barcodeAt(5).toStdU16String());
        tick();
        QCoreApplication::processEvents();
        QCOMPARE(errorBoxes, 2);
        QCOMPARE(mostOpen, 1);
    }

    // With the program in the background, an error box still belongs to the window.
    void errorWhileAnotherApplicationIsActiveIsOwnedByTheWindow() {
        // Stands in for another application being in front: with no active window, the box cannot
        // find its owner by asking for the active one.
        QApplication::setActiveWindow(nullptr);
        QVERIFY(QApplication::activeWindow() == nullptr);
        boxes::showError(QStringLiteral("Falha no terminal"));
        QCOMPARE(boxes_.size(), 1u);
        QCOMPARE(boxes_[0].owner, static_cast<QWidget*>(&window()));
    }

    void activityLogAppendsAfterTypingAndScrollsToTheEnd() {
        QPlainTextEdit& log = memo();
        QTest::keyClicks(&log, QStringLiteral("abc"));
        QTest::mouseClick(&button("BtnIniciar"), Qt::LeftButton);
        QTest::mouseClick(&button("BtnIniciar"), Qt::LeftButton);
        // An entry fills an empty last line and leaves a new empty one below it. After "abc" the
        // last line has text, so the entries begin on lines of their own and the log, unlike in
        // the other tests, does not end with a line break.
        QCOMPARE(log.toPlainText(),
                 QStringLiteral("Versão da DLL: 01.00.00.00\nabc\nServidor inicializado com "
                                "sucesso.\nServidor interrompido."));
        // The program's entries must not be something the operator can undo, and they take the
        // typed text out of the undo history too.
        QVERIFY(!log.document()->isUndoAvailable());
        for (int line = 0; line < 200; ++line) {
            QTest::mouseClick(&button("BtnIniciar"), Qt::LeftButton);
        }
        // Scrolls to the top so that the next entry has to bring the view back to the end; without
        // this the check would pass on the position left by the entries before.
        log.verticalScrollBar()->setValue(0);
        QTest::mouseClick(&button("BtnIniciar"), Qt::LeftButton);
        QCOMPARE(log.verticalScrollBar()->value(), log.verticalScrollBar()->maximum());
        QVERIFY(log.verticalScrollBar()->maximum() > 0);
        QVERIFY(log.textCursor().atEnd());
        QVERIFY(!log.textCursor().hasSelection());

        QTest::mouseClick(&button("BtnLimparMemo"), Qt::LeftButton);
        QVERIFY(log.document()->isEmpty());
        // After clearing, the first entry must begin the text, with no empty line before it.
        window().service().toggleService();
        QVERIFY(log.toPlainText().startsWith(QStringLiteral("Servidor")));
    }

    void localeChangeReachesTheTable() {
        window().setLocale(QLocale(QStringLiteral("pt_BR")));
        // The table reads and shows prices by these settings, so a change of the window's locale
        // has to reach it while the program runs, in both directions.
        QCOMPARE(program_->program().table().regionalSettings().decimalSymbol, u',');
        window().setLocale(QLocale::c());
        QCOMPARE(program_->program().table().regionalSettings().decimalSymbol, u'.');
    }

    void enterOnTheProductPageSearches() {
        QTest::mouseClick(&button("BtnProdutos"), Qt::LeftButton);
        QLineEdit& search = edit("EdtPesquisar");
        search.setFocus();
        QTest::keyClick(&search, Qt::Key_Return);
        QCOMPARE(boxes_.size(), 1u);
        // The search field is empty, so the request for a code is the proof that Enter started the
        // search.
        QCOMPARE(boxes_[0].text, QStringLiteral("Por favor, entre com o Código do produto."));
        // Enter on another push button presses that button instead.
        button("BtnMonitora").setFocus();
        QTest::keyClick(&button("BtnMonitora"), Qt::Key_Return);
        // Still the one box from before: this Enter switched the page and did not search again.
        QCOMPARE(boxes_.size(), 1u);
        QCOMPARE(window().shownPage(), MainWindow::Page::Monitor);
    }

    // While "Delete record?" is open the service keeps answering: a terminal's query ends the
    // edit under way on the second row and may move the current record. OK then deletes the
    // record asked about, and the current record stays where the query put it.
    void deleteConfirmedWhileATerminalIsAnswered_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("queriedRow");  // -1: a barcode that is not in the table
        QTest::addColumn<int>("currentRow");
        // The query for an unknown barcode posts the edit and moves nothing. Deleting row 1 then
        // brings the old row 2 up into its place, so the current row stays 1.
        QTest::newRow("edited record posted by a query") << "edit" << -1 << 1;
        QTest::newRow("new record with text posted by a query") << "insert" << -1 << 1;
        // The query makes row 5 current. Deleting row 1 above it moves that record up by one, so
        // it ends at row 4.
        QTest::newRow("current record moved by a found query") << "browse" << 5 << 4;
    }
    void deleteConfirmedWhileATerminalIsAnswered() {
        QFETCH(QString, before);
        QFETCH(int, queriedRow);
        QFETCH(int, currentRow);
        startService();
        QTest::mouseClick(&button("BtnProdutos"), Qt::LeftButton);
        grid().setFocus();
        QTest::mouseClick(navigator().button(RecordNavigator::Next), Qt::LeftButton);
        // Counted, like the barcodes below, before anything is edited, inserted or deleted,
        // because row numbers mean other records afterwards.
        const std::size_t records = table().rowCount();
        const QString asked = before == "insert" ? QStringLiteral("555") : barcodeAt(1);
        const QString followed = barcodeAt(2);
        const QString queried = queriedRow < 0 ? QStringLiteral("000") : barcodeAt(queriedRow);
        if (before == "edit") {
            QTest::mouseClick(navigator().button(RecordNavigator::Edit), Qt::LeftButton);
            grid().setCurrentIndex(grid().model()->index(1, int(ProductField::Description)));
            typeIntoCell(QStringLiteral("MUDADO"));
        } else if (before == "insert") {
            QTest::keyClick(&grid(), Qt::Key_Insert);
            grid().setCurrentIndex(grid().model()->index(1, int(ProductField::Barcode)));
            typeIntoCell(asked);
        }
        bool answeredUnderTheBox = false;
        onBox_ = [&](boxes::Kind kind, QMessageBox& box) {
            if (kind == boxes::Kind::Confirm) {
                // Queued once the box is open, so the query can only be answered by a tick running
                // under it. The wait looks for the barcode in the log as well as for the empty
                // queue, since taking the query comes before the answer is finished.
                link_->queueBarcode(u"10.0.0.7", 512, queried.toStdU16String());
                QTRY_VERIFY_WITH_TIMEOUT(link_->pending.empty() && memo().toPlainText().contains(queried),
                                         5000);
                answeredUnderTheBox = true;
            }
            box.defaultButton()->click();
        };
        // With a cell editor open the keyboard is in the editor, so the key goes there as it would
        // for the operator, and must still reach the deletion.
        QTest::keyClick(grid().cellEditor() != nullptr ? static_cast<QWidget*>(grid().cellEditor()) : &grid(),
                        Qt::Key_Delete, Qt::ControlModifier);
        // Guards the checks below: it stays false if no confirmation opened or the query was not
        // answered within 5 seconds.
        QVERIFY(answeredUnderTheBox);
        QCOMPARE(boxes_.size(), 1u);
        QCOMPARE(table().state(), TableState::Browse);
        // The new record is posted under the box and then deleted, so for "insert" the count is
        // records - 1 + 1, the same as before; otherwise it is one less.
        QCOMPARE(table().rowCount(), records - 1 + (before == "insert" ? 1 : 0));
        // The post forced by the query and the deletion are two changes. When browsing there is
        // nothing to post, so only the deletion counts.
        QCOMPARE(table().changeCount(), std::uint64_t(before == "browse" ? 1 : 2));
        QVERIFY(barcodeAt(1) != asked);
        const QString current = queriedRow < 0 ? (before == "insert" ? barcodeAt(1) : followed) : queried;
        QCOMPARE(table().currentRow(), std::optional<std::size_t>(static_cast<std::size_t>(currentRow)));
        QCOMPARE(barcodeAt(static_cast<std::size_t>(currentRow)), current);
        QCOMPARE(grid().currentIndex().row(), currentRow);
    }

    // The default frame is on the button that Enter presses: "Pesquisar" while the product
    // page is shown, unless the focus is on another push button, which Enter then presses.
    void searchButtonIsDrawnAsTheDefaultOnTheProductPage() {
        window().activateWindow();
        // Focus, and with it the default button, follows only in an active window, so the test
        // waits for activation first.
        QVERIFY(QTest::qWaitForWindowActive(&window()));
        QPushButton& search = button("BtnPesquisar");
        memo().setFocus();
        QVERIFY(!search.isDefault());
        QTest::mouseClick(&button("BtnProdutos"), Qt::LeftButton);
        edit("EdtPesquisar").setFocus();
        QVERIFY(search.isDefault());
        grid().setFocus();
        QVERIFY(search.isDefault());
        button("BtnMonitora").setFocus();
        QVERIFY(!search.isDefault());
        QVERIFY(button("BtnMonitora").isDefault());
        edit("EdtPesquisar").setFocus();
        QVERIFY(search.isDefault());
        QVERIFY(!button("BtnMonitora").isDefault());
        // The style draws the default button apart from a plain one.
        QImage framed(search.size(), QImage::Format_ARGB32);
        search.render(&framed);
        search.setDefault(false);
        QImage plain(search.size(), QImage::Format_ARGB32);
        search.render(&plain);
        // Set again before the page changes, so that the last check sees the page change take the
        // default away and not the line above.
        search.setDefault(true);
        QVERIFY(framed != plain);

        window().showPage(MainWindow::Page::Monitor);
        QVERIFY(!search.isDefault());
    }

    // Message, error and confirmation boxes open in the middle of the screen wherever the
    // window stands, and still belong to it.
    void boxesOpenCentredOnTheScreen() {
        window().move(0, 0);
        QCoreApplication::processEvents();
        const QPoint screenCentre = window().screen()->availableGeometry().center();
        // Without a clear distance between the two centres, a box centred on the window would pass
        // as one centred on the screen.
        QVERIFY((window().frameGeometry().center() - screenCentre).manhattanLength() > 50);
        std::vector<QPoint> centres;
        onBox_ = [&](boxes::Kind kind, QMessageBox& box) {
            // The position is read while the box is open. The confirmation is answered with Cancel
            // so that no record is deleted.
            centres.push_back(box.frameGeometry().center());
            (kind == boxes::Kind::Confirm ? box.button(QMessageBox::Cancel) : box.defaultButton())->click();
        };
        link_->startResult = 0;
        QTest::mouseClick(&button("BtnIniciar"), Qt::LeftButton);
        boxes::showError(QStringLiteral("Falha no terminal"));
        QTest::mouseClick(&button("BtnProdutos"), Qt::LeftButton);
        QTest::keyClick(&grid(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(boxes_.size(), 3u);
        QCOMPARE(boxes_[0].kind, boxes::Kind::Message);
        QCOMPARE(boxes_[1].kind, boxes::Kind::Error);
        QCOMPARE(boxes_[2].kind, boxes::Kind::Confirm);
        for (std::size_t at = 0; at < boxes_.size(); ++at) {
            QCOMPARE(boxes_[at].owner, static_cast<QWidget*>(&window()));
            // Two pixels of tolerance, across and down together, for the rounding of a centre when
            // a size is even.
            QVERIFY2(
                (centres[at] - screenCentre).manhattanLength() <= 2,
                qPrintable(
                    QStringLiteral("box %1 at %2,%3").arg(at).arg(centres[at].x()).arg(centres[at].y())));
        }
    }

    // The window is destroyed before the save, and nothing is said to the link.
    void closingWhileRunningCallsNoLinkFunctionAndSavesAfterTheWindow() {
        startService();
        QVERIFY(!QFile::exists(productFilePath()));
        // Begins as true, so a window that is never destroyed fails the test as well.
        bool fileExistedWhenWindowWent = true;
        connect(&window(), &QObject::destroyed, this,
                [&] { fileExistedWhenWindowWent = QFile::exists(productFilePath()); });
        const auto callsBefore = link_->calls.size();
        QVERIFY(window().close());
        QCoreApplication::processEvents();
        // Destroys the window and then saves; true means the save succeeded. The file was absent
        // before, so the one found below comes from this run.
        QVERIFY(program_->program().shutDown());
        QVERIFY(program_->program().window() == nullptr);
        QVERIFY(!fileExistedWhenWindowWent);
        QVERIFY(QFile::exists(productFilePath()));
        // Long enough for two polls at 100 ms. The call count must stay the same, which also rules
        // out a stop call to the link at the close.
        QTest::qWait(250);
        QCOMPARE(link_->calls.size(), callsBefore);
        QVERIFY(boxes_.empty());
    }

    // The loop runs on after the close until it sees the quit; a tick that was due by then
    // must not reach the link.
    void noTickReachesTheLinkAfterTheWindowCloses() {
        startService();
        std::size_t callsAtClose = 0;
        // Runs as soon as exec below starts the loop, so the close happens from inside the running
        // loop, as an operator's would.
        QTimer::singleShot(0, &window(), [&] {
            QThread::msleep(150);  // busy past the tick's time, so it is due at the close
            QVERIFY(window().close());
            callsAtClose = link_->calls.size();
        });
        // A safety stop: if the close did not end the loop, the test would hang here instead of
        // failing.
        QTimer::singleShot(5000, qApp, &QCoreApplication::quit);
        QApplication::exec();
        QCOMPARE(link_->calls.size(), callsAtClose);
        QVERIFY(!window().queryTimer().isActive());
        QVERIFY(!window().refreshTimer().isActive());
    }

    void failedSaveIsShownAfterTheWindowIsGone() {
        // A change to save, and a folder where the file should go: no file can be written
        // there, not even by root.
        program_->program().table().append();
        program_->program().table().setFieldText(ProductField::Barcode, u"789");
        program_->program().table().post();
        QVERIFY(QDir().mkpath(productFilePath()));
        // Becomes null when the window is destroyed, so the box handler can ask about the window
        // without touching a dead object.
        QPointer<MainWindow> window = program_->program().window();
        bool windowGoneAtTheBox = false;
        onBox_ = [&](boxes::Kind, QMessageBox& box) {
            windowGoneAtTheBox = window.isNull();
            box.defaultButton()->click();
        };
        // Returns false for the failed save, and only after the box has been answered, so the
        // results are ready to be checked.
        QVERIFY(!program_->program().shutDown());
        QVERIFY(windowGoneAtTheBox);
        QCOMPARE(boxes_.size(), 1u);
        QCOMPARE(boxes_[0].kind, boxes::Kind::Error);
        QVERIFY(boxes_[0].text.contains(QStringLiteral("DBProdutos")));
    }

    // A product file that cannot be read: the fatal box, exit status 1, no window shown.
    void corruptProductFileIsFatal() {
        // A folder of its own: this test's program holds its own folder's file.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("DBProdutos.xml"));
        QFile corrupt(path);
        QVERIFY(corrupt.open(QIODevice::WriteOnly));
        corrupt.write("this is not a data packet");
        corrupt.close();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        // The fatal start ends the program with its own exit status, so it runs in another
        // process: this same test binary, which main sends to startUpChild.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--startup-child"), path});
        QVERIFY(child.waitForFinished(20000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        // Tells a crash apart from a program that ended by itself, before the exit code is given a
        // meaning.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);
        // The address and the exception's type differ between builds, so they are matched by form.
        // The box text ends with a line break and the child prints another after it, hence the two
        // before "shown 0".
        const QRegularExpression form(
            QStringLiteral("^box Application Error\\nException \\w+ in module "
                           "console_window_test at [0-9A-F]{8}\\.\\n.+\\n\\nshown 0\\n$"));
        QVERIFY2(form.match(out).hasMatch(), qPrintable(out));
    }
};

// Runs the program's start-up with the product file at `path`, answers every box with OK and
// prints each box's caption and text and whether the window was ever shown.
static int startUpChild(int argc, char** argv) {
    ConsoleApplication app(argc, argv);
    bool shown = false;
    boxes::setOpenedHook([&](boxes::Kind, QMessageBox& box) {
        std::printf("box %s\n%s\n", qPrintable(box.windowTitle()), qPrintable(box.text()));
        box.defaultButton()->click();
    });
    ScriptedTerminalLink link;
    ConsoleProgram program(link, ProductFile(argv[2]), builtinInitialTable());
    // Queued before run and carried out when an event loop first turns. If the start fails before
    // that, shown keeps its false; if the window does come up, the quit ends the run so that the
    // child does not wait for an operator.
    QTimer::singleShot(0, [&] {
        shown = program.window() != nullptr && program.window()->isVisible();
        QApplication::quit();
    });
    const int status = program.run();
    // Printed after run has returned, so it comes after the box lines in the output, as the
    // parent's pattern expects.
    std::printf("shown %d\n", shown ? 1 : 0);
    return status;
}

int main(int argc, char** argv) {
    // Decided before the QApplication below is made, since the child makes a ConsoleApplication of
    // its own and a process can have just one application object. It also keeps the option away
    // from the test runner, which does not know it.
    if (argc == 3 && std::string_view(argv[1]) == "--startup-child") {
        return startUpChild(argc, argv);
    }
    QApplication app(argc, argv);
    WindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WindowTest.moc"
