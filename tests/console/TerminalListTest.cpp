// The connected-terminal list in the window, driven with the mouse and the keyboard over a
// scripted table: what the operator does runs the pick, what the program does never does.
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <chrono>
#include <functional>
#include <memory>

#include "console/Boxes.h"
#include "console/MainWindow.h"
#include "console/TerminalList.h"
#include "service/TerminalService.h"
#include "tests/support/ScriptedTerminalLink.h"
#include "tests/support/TestProgram.h"
#include "tests/support/WindowParts.h"

using namespace consulta::catalogue;
using namespace consulta::console;
using namespace consulta::link;
using namespace consulta::service;
using namespace consulta::testing;

using namespace std::chrono_literals;

namespace {

constexpr std::int32_t kNothingPicked = 0;

constexpr std::uint32_t address(int a, int b, int c, int d) {
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(b) << 16 |
           static_cast<std::uint32_t>(c) << 8 | static_cast<std::uint32_t>(d);
}

}  // namespace

class TerminalListTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ScriptedTerminalLink> link_;
    std::unique_ptr<TestProgram> program_;
    std::chrono::milliseconds now_{100000};

    MainWindow& window() { return program_->window(); }
    TerminalList& list() { return part<TerminalList>(window(), "ListTerms"); }
    // The picked terminal's socket, or kNothingPicked, which no terminal of the fixture has.
    std::int32_t picked() { return window().service().selectedSocket().value_or(kNothingPicked); }
    QString selectedText() {
        const QList<QListWidgetItem*> selected = list().selectedItems();
        return selected.isEmpty() ? QString() : selected.front()->text();
    }
    void refresh() { window().service().refreshTerminals(); }

    void type(const QString& keys, std::chrono::milliseconds gap = 0ms) {
        for (const QChar key : keys) {
            now_ += gap;
            QTest::keyClick(&list(), key.toLatin1());
        }
    }
    void click(int row) {
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {},
                          list().visualItemRect(list().item(row)).center());
    }

private slots:
    void init() {
        link_ = std::make_unique<ScriptedTerminalLink>();
        link_->connect(address(10, 0, 0, 7), 512);
        link_->connect(address(10, 0, 0, 70), 600);
        link_->connect(address(10, 1, 2, 3), 700);
        link_->connect(address(192, 168, 0, 5), 800);
        link_->connect(address(9, 9, 9, 9), 900);
        boxes::setOpenedHook([](boxes::Kind, QMessageBox& box) { box.defaultButton()->click(); });
        program_ = std::make_unique<TestProgram>(*link_);
        QVERIFY(program_->start());
        list().setClock([this] { return now_; });
        list().setFocus();
        refresh();
        QCOMPARE(list().count(), 5);
        QCOMPARE(selectedText(), QString());
        QCOMPARE(picked(), kNothingPicked);
    }
    void cleanup() {
        program_.reset();
        boxes::setOpenedHook({});
    }

    // A click picks the clicked entry's terminal, and the refresh keeps it selected.
    void clicksAndMovingKeysRunThePick() {
        click(1);
        QCOMPARE(selectedText(), QStringLiteral("10.0.0.70:600"));
        QCOMPARE(picked(), 600);
        refresh();
        QCOMPARE(selectedText(), QStringLiteral("10.0.0.70:600"));
        QCOMPARE(picked(), 600);

        const struct {
            Qt::Key key;
            std::int32_t socket;
        } moves[] = {{Qt::Key_Down, 700}, {Qt::Key_End, 900},      {Qt::Key_Up, 800},
                     {Qt::Key_Home, 512}, {Qt::Key_PageDown, 900}, {Qt::Key_PageUp, 512}};
        for (const auto& move : moves) {
            QTest::keyClick(&list(), move.key);
            QCOMPARE(picked(), move.socket);
        }
        click(3);
        QCOMPARE(picked(), 800);
        // Below the last entry: no entry is picked anew.
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, QPoint(20, list().viewport()->height() - 5));
        QCOMPARE(picked(), 800);
    }

    // A click below the last entry, a double click there and a Ctrl+click on the selected
    // entry leave the operator's entry selected, so the next message still has its terminal.
    void theSelectedEntryStaysSelectedByClicksBesideIt() {
        QWidget* viewport = list().viewport();
        const QPoint below(20, viewport->height() - 5);
        const QPoint selected = list().visualItemRect(list().item(3)).center();
        const std::function<void()> clicks[] = {
            // An operator's click lasts a while; the toolkit drops the selection at the release.
            [&] {
                QTest::mousePress(viewport, Qt::LeftButton, {}, below);
                QTest::mouseRelease(viewport, Qt::LeftButton, {}, below, 80);
            },
            [&] { QTest::mouseClick(viewport, Qt::LeftButton, {}, below); },
            [&] { QTest::mouseDClick(viewport, Qt::LeftButton, {}, below); },
            [&] { QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, selected); },
        };
        click(3);
        for (const auto& besideIt : clicks) {
            besideIt();
            QCOMPARE(selectedText(), QStringLiteral("192.168.0.5:800"));
            QCOMPARE(picked(), 800);
        }
        // A Ctrl+click on another entry still picks that one.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier,
                          list().visualItemRect(list().item(0)).center());
        QCOMPARE(selectedText(), QStringLiteral("10.0.0.7:512"));
        QCOMPARE(picked(), 512);
    }

    void typeAheadSelectsTheFirstEntryWithThePrefix_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("socket");
        QTest::newRow("one digit") << "1" << 0 << "10.0.0.7:512" << 512;
        QTest::newRow("a longer prefix moves on") << "10.0.0.70" << 0 << "10.0.0.70:600" << 600;
        QTest::newRow("prefix past the first entry") << "10.1" << 0 << "10.1.2.3:700" << 700;
        QTest::newRow("second key picks a later entry") << "19" << 0 << "192.168.0.5:800" << 800;
        QTest::newRow("pauses under 500 ms keep the prefix") << "19" << 499 << "192.168.0.5:800" << 800;
        QTest::newRow("a 500 ms pause starts a new prefix") << "19" << 500 << "9.9.9.9:900" << 900;
        // The toolkit's own search would cycle to the next entry beginning with "1".
        QTest::newRow("a repeated key is a longer prefix") << "11" << 0 << "10.0.0.7:512" << 512;
        QTest::newRow("no match after a match changes nothing") << "10.2" << 0 << "10.0.0.7:512" << 512;
        QTest::newRow("no match selects nothing") << "5" << 0 << "" << kNothingPicked;
    }
    void typeAheadSelectsTheFirstEntryWithThePrefix() {
        QFETCH(QString, keys);
        QFETCH(int, gapMs);
        QFETCH(QString, selected);
        QFETCH(int, socket);
        type(keys, std::chrono::milliseconds(gapMs));
        QCOMPARE(selectedText(), selected);
        QCOMPARE(picked(), socket);
    }

    void backspaceTakesTheLastTypedCharacterBack() {
        type(QStringLiteral("10.1"));
        QCOMPARE(picked(), 700);
        QTest::keyClick(&list(), Qt::Key_Backspace);
        QCOMPARE(list().typedPrefix(), QStringLiteral("10."));
        QCOMPARE(picked(), 512);
        type(QStringLiteral("1"));
        QCOMPARE(picked(), 700);

        // With nothing typed left, the first entry.
        now_ += 1s;
        type(QStringLiteral("9"));
        QCOMPARE(picked(), 900);
        QTest::keyClick(&list(), Qt::Key_Backspace);
        QCOMPARE(selectedText(), QStringLiteral("10.0.0.7:512"));
        QCOMPARE(picked(), 512);

        // After a pause the typed characters are gone, so Backspace goes to the first entry too.
        type(QStringLiteral("19"));
        QCOMPARE(picked(), 800);
        now_ += 600ms;
        QTest::keyClick(&list(), Qt::Key_Backspace);
        QCOMPARE(picked(), 512);
    }

    void backspaceInAnEmptyListLeavesThePickAlone() {
        click(2);
        QCOMPARE(picked(), 700);
        part<QPushButton>(window(), "BtnIniciar").click();  // the start clears the list
        QCOMPARE(list().count(), 0);
        QTest::keyClick(&list(), Qt::Key_Backspace);
        type(QStringLiteral("1"));
        QCOMPARE(picked(), 700);
    }

    // The pick is connected to this signal; the program's own clears and selections block it.
    void theProgramsOwnSelectionAndClearingNeverRunThePick() {
        QSignalSpy picks(&list(), &QListWidget::itemSelectionChanged);
        click(2);
        QCOMPARE(picks.count(), 1);
        refresh();  // clears and selects the picked entry again
        QCOMPARE(selectedText(), QStringLiteral("10.1.2.3:700"));
        link_->disconnect(700);
        refresh();  // the picked terminal left: the selection goes
        QCOMPARE(selectedText(), QString());
        QCOMPARE(picked(), kNothingPicked);
        part<QPushButton>(window(), "BtnIniciar").click();
        QCOMPARE(list().count(), 0);
        QCOMPARE(picks.count(), 1);
        // The refresh left a selected socket that the list does not carry; the selection stays empty.
        QCOMPARE(list().currentRow(), -1);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TerminalListTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TerminalListTest.moc"
