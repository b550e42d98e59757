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
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <memory>

#include "Boxes.h"
#include "ConsoleApplication.h"
#include "ConsoleProgram.h"
#include "Errors.h"
#include "MainWindow.h"
#include "ProductPage.h"
#include "ScriptedTerminalLink.h"
#include "TerminalService.h"

#include "BuiltinTable.h"

using namespace consulta::catalogue;
using namespace consulta::console;
using namespace consulta::link;
using namespace consulta::page;
using namespace consulta::resources;
using namespace consulta::service;
using namespace consulta::testing;

namespace {

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);

// The next widget that Tab reaches.
QWidget* nextFocusable(QWidget* widget) {
    do {
        widget = widget->nextInFocusChain();
    } while ((widget->focusPolicy() & Qt::TabFocus) == 0);
    return widget;
}

QColor captionColour(const QPushButton& button) {
    return button.palette().color(QPalette::Active, QPalette::ButtonText);
}

// A link whose next barcode poll fails, once armed.
class FailingPollLink : public ScriptedTerminalLink {
public:
    bool failNextPoll = false;
    bool failInitialize = false;
    void initialize() override {
        ScriptedTerminalLink::initialize();
        if (failInitialize) {
            throw SystemError("Falha ao iniciar o terminal");
        }
    }
    std::uint8_t receiveBarcode(stAddress& from, const char16_t*& barcode) override {
        if (failNextPoll) {
            failNextPoll = false;
            calls.push_back("receiveBarcode");
            throw SystemError("Falha no terminal");
        }
        return ScriptedTerminalLink::receiveBarcode(from, barcode);
    }
};

struct OpenBox {
    Boxes::Kind kind;
    QString text;
    QMessageBox::Icon icon;
    QWidget* owner;
};

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<FailingPollLink> link_;
    std::unique_ptr<ConsoleProgram> program_;
    std::vector<OpenBox> boxes_;
    // What the test does with each box as it opens; by default answers it at once.
    std::function<void(Boxes::Kind, QMessageBox&)> onBox_;

    QString productFilePath() const { return dir_->filePath(QStringLiteral("DBProdutos.xml")); }
    MainWindow& window() { return *program_->window(); }
    QString logText() { return window().MemoRecv->toPlainText(); }

    void startService() {
        QTest::mouseClick(window().BtnIniciar, Qt::LeftButton);
        QCOMPARE(window().BtnIniciar->text(), QStringLiteral("Parar"));
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        link_ = std::make_unique<FailingPollLink>();
        boxes_.clear();
        onBox_ = [](Boxes::Kind, QMessageBox& box) { box.defaultButton()->click(); };
        Boxes::setOpenedHook([this](Boxes::Kind kind, QMessageBox& box) {
            boxes_.push_back({kind, box.text(), box.icon(), box.parentWidget()});
            onBox_(kind, box);
        });
        program_ = std::make_unique<ConsoleProgram>(*link_, ProductFile(productFilePath().toStdString()),
                                                    builtinInitialTable());
        QVERIFY(program_->createWindow());
        window().show();
    }
    void cleanup() {
        program_.reset();
        Boxes::setOpenedHook({});
    }

    void stateAfterStartUp() {
        QCOMPARE(logText(), QStringLiteral("Versão da DLL: 01.00.00.00\n"));
        QCOMPARE(window().MemoRecv->document()->blockCount(), 2);
        QCOMPARE(captionColour(*window().BtnMonitora), kRed);
        QCOMPARE(window().BtnMonitora->palette().color(QPalette::Inactive, QPalette::ButtonText), kRed);
        QVERIFY(!window().BtnMensagens->isEnabled());
        QCOMPARE(window().PC->currentIndex(), 0);
        QCOMPARE(window().BtnIniciar->text(), QStringLiteral("Iniciar"));
        QCOMPARE(window().ListTerms->count(), 0);
        QVERIFY(!window().Timer100ms->isActive());
        QVERIFY(!window().Timer3Seg->isActive());
        QCOMPARE(window().service().selectedSocket(), -1);
        QCOMPARE(window().windowTitle(), QString());
        QCOMPARE(window().size(), MainWindow::kClientSize);
        QCOMPARE(link_->calls,
                 (std::vector<std::string>{"initialize", "version", "version", "version", "version"}));
        QVERIFY(boxes_.empty());
        QVERIFY(!window().windowIcon().isNull());
        QCOMPARE(window().windowIcon().availableSizes().size(), 3);
        QCOMPARE(window().Image1->pixmap().size(), QSize(116, 35));
        QCOMPARE(window().font().pixelSize(), 11);
    }

    // A failing creation step skips the rest of FormCreate; the window is still built.
    void failingCreationStepShowsTheErrorBox() {
        program_.reset();
        boxes_.clear();
        link_ = std::make_unique<FailingPollLink>();
        link_->failInitialize = true;
        program_ = std::make_unique<ConsoleProgram>(*link_, ProductFile(productFilePath().toStdString()),
                                                    builtinInitialTable());
        QVERIFY(program_->createWindow());
        QVERIFY(program_->window() != nullptr);
        QCOMPARE(boxes_.size(), 1u);
        QCOMPARE(boxes_[0].kind, Boxes::Kind::Error);
        QCOMPARE(boxes_[0].text, QStringLiteral("Falha ao iniciar o terminal."));
        QCOMPARE(link_->callCount("version"), 0);
        QVERIFY(window().MemoRecv->document()->isEmpty());
        QCOMPARE(window().service().selectedSocket(), -1);
    }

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

    void editLimitsAndTabOrder() {
        QCOMPARE(window().EdtLine1->maxLength(), 20);
        QCOMPARE(window().EdtLine2->maxLength(), 20);
        QCOMPARE(window().EdtTimeEx->maxLength(), 32767);
        // The page control and the shown page first, then the navigation panel.
        QWidget* expected[] = {window().PC, window().MemoRecv, window().BtnIniciar, window().BtnLimparMemo};
        for (std::size_t at = 0; at + 1 < std::size(expected); ++at) {
            QCOMPARE(nextFocusable(expected[at]), expected[at + 1]);
        }
        QCOMPARE(nextFocusable(window().BtnLimparMemo), window().EdtLine1);
        QCOMPARE(nextFocusable(window().EdtLine1), window().EdtLine2);
        QCOMPARE(nextFocusable(window().EdtLine2), window().EdtTimeEx);
        QCOMPARE(nextFocusable(window().EdtTimeEx), window().BtnMsgSend);
        QWidget* focus = window().BtnMsgSend;
        do {
            focus = nextFocusable(focus);
        } while (focus != window().BtnMonitora && focus != window().PC);
        QCOMPARE(focus, static_cast<QWidget*>(window().BtnMonitora));
        QCOMPARE(nextFocusable(window().BtnMonitora), window().BtnMensagens);
        QCOMPARE(nextFocusable(window().BtnMensagens), window().BtnProdutos);
        QCOMPARE(nextFocusable(window().BtnProdutos), static_cast<QWidget*>(window().ListTerms));
        QCOMPARE(nextFocusable(window().ListTerms), window().PC);
    }

    void resizeKeepsAnchors() {
        window().resize(MainWindow::kClientSize + QSize(100, 60));
        QCoreApplication::processEvents();
        QCOMPARE(window().Panel1->geometry(), QRect(0, 0, 132, 465));
        QCOMPARE(window().PC->geometry(), QRect(132, 0, 636, 465));
        QCOMPARE(window().MemoRecv->geometry(), QRect(9, 28, 604, 394));
        QCOMPARE(window().BtnLimparMemo->geometry(), QRect(564, 428, 49, 24));
        QCOMPARE(window().BtnIniciar->geometry(), QRect(9, 368, 75, 25));
        QCOMPARE(window().ListTerms->geometry(), QRect(1, 166, 128, 239));
        // Smaller than the layout: scroll bars, the layout stays whole.
        window().resize(400, 300);
        QCoreApplication::processEvents();
        QCOMPARE(window().PC->geometry(), QRect(132, 0, 536, 405));
        QVERIFY(window().clientArea->horizontalScrollBar()->maximum() > 0);
    }

    void navigationButtonsAloneSwitchPages() {
        QTest::mouseClick(window().BtnProdutos, Qt::LeftButton);
        QCOMPARE(window().PC->currentIndex(), 2);
        QTest::mouseClick(window().BtnProdutos, Qt::LeftButton);
        QCOMPARE(window().PC->currentIndex(), 2);
        // Disabled while stopped.
        QTest::mouseClick(window().BtnMensagens, Qt::LeftButton);
        QCOMPARE(window().PC->currentIndex(), 2);
        for (const Qt::KeyboardModifiers modifiers :
             {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
            for (QWidget* target :
                 {static_cast<QWidget*>(window().PC), static_cast<QWidget*>(window().BtnProdutos)}) {
                QTest::keyClick(target, Qt::Key_Tab, modifiers);
                QTest::keyClick(target, Qt::Key_Backtab, modifiers);
                QCOMPARE(window().PC->currentIndex(), 2);
            }
        }
        QTest::mouseClick(window().BtnMonitora, Qt::LeftButton);
        QCOMPARE(window().PC->currentIndex(), 0);
    }

    void startAndStop() {
        window().ListTerms->addItem(QStringLiteral("10.0.0.7:512"));
        startService();
        QCOMPARE(captionColour(*window().BtnMonitora), kGreen);
        QVERIFY(window().BtnMensagens->isEnabled());
        QCOMPARE(window().ListTerms->count(), 0);
        QVERIFY(window().Timer100ms->isActive());
        QVERIFY(window().Timer3Seg->isActive());
        QTest::mouseClick(window().BtnMensagens, Qt::LeftButton);
        QCOMPARE(window().PC->currentIndex(), 1);

        QTest::mouseClick(window().BtnMonitora, Qt::LeftButton);
        QTest::mouseClick(window().BtnIniciar, Qt::LeftButton);
        QCOMPARE(window().BtnIniciar->text(), QStringLiteral("Iniciar"));
        QCOMPARE(captionColour(*window().BtnMonitora), kRed);
        QVERIFY(!window().BtnMensagens->isEnabled());
        QVERIFY(!window().Timer100ms->isActive());
        QVERIFY(!window().Timer3Seg->isActive());
        QCOMPARE(logText(), QStringLiteral("Versão da DLL: 01.00.00.00\nServidor inicializado com sucesso.\n"
                                           "Servidor interrompido.\n"));
        QVERIFY(boxes_.empty());
    }

    void failedStartStaysStopped() {
        link_->startResult = 0;
        QTest::mouseClick(window().BtnIniciar, Qt::LeftButton);
        QCOMPARE(window().BtnIniciar->text(), QStringLiteral("Iniciar"));
        QCOMPARE(captionColour(*window().BtnMonitora), kRed);
        QVERIFY(!window().BtnMensagens->isEnabled());
        QVERIFY(!window().Timer100ms->isActive());
        QVERIFY(logText().endsWith(QStringLiteral("Erro inicializando servidor.\n")));
        QCOMPARE(boxes_.size(), 1u);
        QCOMPARE(boxes_[0].kind, Boxes::Kind::Message);
        QCOMPARE(boxes_[0].text, QStringLiteral("Erro inicializando servidor."));
        QCOMPARE(boxes_[0].owner, static_cast<QWidget*>(&window()));
    }

    // The server still runs after a refused stop: the box says so and the ticks go on under it.
    void failedStopKeepsTicksGoingUnderItsBox() {
        startService();
        link_->stopResult = 0;
        int pollsWhileOpen = -1;
        onBox_ = [&](Boxes::Kind, QMessageBox& box) {
            const int before = link_->callCount("receiveBarcode");
            QTimer::singleShot(450, &box, [&, before] {
                pollsWhileOpen = link_->callCount("receiveBarcode") - before;
                box.defaultButton()->click();
            });
        };
        QTest::mouseClick(window().BtnIniciar, Qt::LeftButton);
        QCOMPARE(boxes_.size(), 1u);
        QCOMPARE(boxes_[0].text, QStringLiteral("Erro interrompendo servidor."));
        QVERIFY2(pollsWhileOpen >= 2, qPrintable(QString::number(pollsWhileOpen)));
        QVERIFY(logText().endsWith(QStringLiteral("Erro interrompendo servidor.\n")));
        QCOMPARE(window().BtnIniciar->text(), QStringLiteral("Parar"));
        QCOMPARE(captionColour(*window().BtnMonitora), kGreen);
        QVERIFY(window().BtnMensagens->isEnabled());
        QVERIFY(window().Timer100ms->isActive());
        QVERIFY(window().Timer3Seg->isActive());
        // The next click tries to stop again.
        link_->stopResult = 1;
        QTest::mouseClick(window().BtnIniciar, Qt::LeftButton);
        QCOMPARE(link_->callCount("stopServer"), 2);
        QCOMPARE(link_->callCount("startServer"), 1);
        QCOMPARE(window().BtnIniciar->text(), QStringLiteral("Iniciar"));
    }

    void firstTicksComeOneIntervalAfterTheStart() {
        startService();
        QVERIFY(window().Timer100ms->remainingTime() > 50);
        QVERIFY(window().Timer3Seg->remainingTime() > 2900);
        QCOMPARE(window().Timer100ms->interval(), 100);
        QCOMPARE(window().Timer3Seg->interval(), 3000);
        QCOMPARE(link_->callCount("receiveBarcode"), 0);
        QTest::qWait(60);
        QCOMPARE(link_->callCount("receiveBarcode"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(link_->callCount("receiveBarcode") >= 3, 2000);
        QCOMPARE(link_->callCount("connectedTerminals"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(link_->callCount("connectedTerminals"), 1, 4000);
    }

    // A tick that fails under an open message box stacks an error box on it; the timer goes on.
    void failingTickStacksAnErrorBoxOverAMessageBox() {
        startService();
        link_->stopResult = 0;
        QMessageBox* messageBox = nullptr;
        int pollsUnderErrorBox = -1;
        bool messageBoxOpenAfterError = false;
        onBox_ = [&](Boxes::Kind kind, QMessageBox& box) {
            if (kind == Boxes::Kind::Message) {
                messageBox = &box;
                link_->failNextPoll = true;
                return;
            }
            const int before = link_->callCount("receiveBarcode");
            QTimer::singleShot(450, &box, [&, before] {
                pollsUnderErrorBox = link_->callCount("receiveBarcode") - before;
                box.defaultButton()->click();
                QTimer::singleShot(50, messageBox, [&] {
                    messageBoxOpenAfterError = QApplication::activeModalWidget() == messageBox;
                    messageBox->defaultButton()->click();
                });
            });
        };
        QTest::mouseClick(window().BtnIniciar, Qt::LeftButton);
        QCOMPARE(boxes_.size(), 2u);
        QCOMPARE(boxes_[1].kind, Boxes::Kind::Error);
        QCOMPARE(boxes_[1].text, QStringLiteral("Falha no terminal."));
        QCOMPARE(boxes_[1].icon, QMessageBox::Critical);
        QCOMPARE(boxes_[1].owner, static_cast<QWidget*>(messageBox));
        QVERIFY2(pollsUnderErrorBox >= 2, qPrintable(QString::number(pollsUnderErrorBox)));
        QVERIFY(messageBoxOpenAfterError);
        QVERIFY(window().Timer100ms->isActive());
    }

    // With the program in the background, an error box still belongs to the window.
    void errorWhileAnotherApplicationIsActiveIsOwnedByTheWindow() {
        QApplication::setActiveWindow(nullptr);
        QVERIFY(QApplication::activeWindow() == nullptr);
        Boxes::showError(QStringLiteral("Falha no terminal"));
        QCOMPARE(boxes_.size(), 1u);
        QCOMPARE(boxes_[0].owner, static_cast<QWidget*>(&window()));
    }

    void activityLogAppendsAfterTypingAndScrollsToTheEnd() {
        auto& memo = *window().MemoRecv;
        QTest::keyClicks(&memo, QStringLiteral("abc"));
        QTest::mouseClick(window().BtnIniciar, Qt::LeftButton);
        QTest::mouseClick(window().BtnIniciar, Qt::LeftButton);
        QCOMPARE(memo.toPlainText(),
                 QStringLiteral("Versão da DLL: 01.00.00.00\nabc\nServidor inicializado com "
                                "sucesso.\nServidor interrompido."));
        QVERIFY(!memo.document()->isUndoAvailable());
        for (int line = 0; line < 200; ++line) {
            QTest::mouseClick(window().BtnIniciar, Qt::LeftButton);
        }
        memo.verticalScrollBar()->setValue(0);
        QTest::mouseClick(window().BtnIniciar, Qt::LeftButton);
        QCOMPARE(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum());
        QVERIFY(memo.verticalScrollBar()->maximum() > 0);
        QVERIFY(memo.textCursor().atEnd());
        QVERIFY(!memo.textCursor().hasSelection());

        QTest::mouseClick(window().BtnLimparMemo, Qt::LeftButton);
        QVERIFY(memo.document()->isEmpty());
        window().service().toggleService();
        QVERIFY(memo.toPlainText().startsWith(QStringLiteral("Servidor")));
    }

    void localeChangeReachesTheTable() {
        window().setLocale(QLocale(QStringLiteral("pt_BR")));
        QCOMPARE(program_->table().regionalSettings().decimalSymbol, u',');
        window().setLocale(QLocale::c());
        QCOMPARE(program_->table().regionalSettings().decimalSymbol, u'.');
    }

    void enterOnTheProductPageSearches() {
        QTest::mouseClick(window().BtnProdutos, Qt::LeftButton);
        QLineEdit* search = window().productPage->searchBox();
        QVERIFY(search != nullptr);
        search->setFocus();
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(boxes_.size(), 1u);
        QCOMPARE(boxes_[0].text, QStringLiteral("Por favor, entre com o Código do produto."));
        // Enter on another push button presses that button instead.
        window().BtnMonitora->setFocus();
        QTest::keyClick(window().BtnMonitora, Qt::Key_Return);
        QCOMPARE(boxes_.size(), 1u);
        QCOMPARE(window().PC->currentIndex(), 0);
    }

    // The window is destroyed before the save, and nothing is said to the link.
    void closingWhileRunningCallsNoLinkFunctionAndSavesAfterTheWindow() {
        startService();
        QVERIFY(!QFile::exists(productFilePath()));
        bool fileExistedWhenWindowWent = true;
        connect(&window(), &QObject::destroyed, this,
                [&] { fileExistedWhenWindowWent = QFile::exists(productFilePath()); });
        const auto callsBefore = link_->calls.size();
        QVERIFY(window().close());
        QCoreApplication::processEvents();
        QVERIFY(program_->shutDown());
        QVERIFY(program_->window() == nullptr);
        QVERIFY(!fileExistedWhenWindowWent);
        QVERIFY(QFile::exists(productFilePath()));
        QTest::qWait(250);
        QCOMPARE(link_->calls.size(), callsBefore);
        QVERIFY(boxes_.empty());
    }

    // The loop runs on after the close until it sees the quit; a tick that was due by then
    // must not reach the link.
    void noTickReachesTheLinkAfterTheWindowCloses() {
        startService();
        std::size_t callsAtClose = 0;
        QTimer::singleShot(0, &window(), [&] {
            QThread::msleep(150);  // busy past the tick's time, so it is due at the close
            QVERIFY(window().close());
            callsAtClose = link_->calls.size();
        });
        QTimer::singleShot(5000, qApp, &QCoreApplication::quit);
        QApplication::exec();
        QCOMPARE(link_->calls.size(), callsAtClose);
        QVERIFY(!window().Timer100ms->isActive());
        QVERIFY(!window().Timer3Seg->isActive());
    }

    void failedSaveIsShownAfterTheWindowIsGone() {
        // A change to save, and a folder where the file should go: no file can be written
        // there, not even by root.
        program_->table().append();
        program_->table().setFieldText(ProductField::Barcode, u"789");
        program_->table().post();
        QVERIFY(QDir().mkpath(productFilePath()));
        QPointer<MainWindow> window = program_->window();
        bool windowGoneAtTheBox = false;
        onBox_ = [&](Boxes::Kind, QMessageBox& box) {
            windowGoneAtTheBox = window.isNull();
            box.defaultButton()->click();
        };
        QVERIFY(!program_->shutDown());
        QVERIFY(windowGoneAtTheBox);
        QCOMPARE(boxes_.size(), 1u);
        QCOMPARE(boxes_[0].kind, Boxes::Kind::Error);
        QVERIFY(boxes_[0].text.contains(QStringLiteral("DBProdutos")));
    }

    // A product file that cannot be read: the fatal box, exit status 1, no window shown.
    void corruptProductFileIsFatal() {
        QFile corrupt(productFilePath());
        QVERIFY(corrupt.open(QIODevice::WriteOnly));
        corrupt.write("this is not a data packet");
        corrupt.close();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--startup-child"), productFilePath()});
        QVERIFY(child.waitForFinished(20000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);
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
    Boxes::setOpenedHook([&](Boxes::Kind, QMessageBox& box) {
        std::printf("box %s\n%s\n", qPrintable(box.windowTitle()), qPrintable(box.text()));
        box.defaultButton()->click();
    });
    ScriptedTerminalLink link;
    ConsoleProgram program(link, ProductFile(argv[2]), builtinInitialTable());
    QTimer::singleShot(0, [&] {
        shown = program.window() != nullptr && program.window()->isVisible();
        QApplication::quit();
    });
    const int status = program.run();
    std::printf("shown %d\n", shown ? 1 : 0);
    return status;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--startup-child") {
        return startUpChild(argc, argv);
    }
    QApplication app(argc, argv);
    WindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WindowTest.moc"
