// A product page over a generated table, with hooks that record what the window's boxes would
// have shown and answer the delete confirmation as told, and the terminal service's query
// cycle over a scripted link, so a test can have a terminal ask for a barcode at any moment.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "catalogue/ProductTable.h"
#include "page/NavigatorButton.h"
#include "page/ProductGrid.h"
#include "page/ProductPage.h"
#include "page/ProductTableModel.h"
#include "page/RecordNavigator.h"
#include "service/TerminalService.h"
#include "tests/support/FakeWindow.h"
#include "tests/support/RegionalFixtures.h"
#include "tests/support/SampleCatalogue.h"
#include "tests/support/ScriptedTerminalLink.h"

namespace consulta::testing {

// Record i: barcode sampleBarcode(i), description "ITEM i", price i + 0.5.

inline catalogue::ProductData generatedData(std::size_t count) {
    catalogue::ProductData data;
    data.versions.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        data.append({0, sampleBarcode(i), "ITEM " + std::to_string(i), static_cast<double>(i) + 0.5});
    }
    return data;
}

inline std::u16string u16(const std::string& text) {
    return {text.begin(), text.end()};
}

struct PageFixture {
    QStringList messages;
    QStringList errors;
    int confirmations = 0;
    bool confirmAnswer = true;
    // What happens while the confirmation box is open, such as a terminal's query.
    std::function<void()> whileAsking;

    catalogue::ProductTable table{brazilianSettings()};
    std::unique_ptr<page::ProductPage> page;

    // The query cycle and what it touches besides the table.
    ScriptedTerminalLink link;
    StringLogDocument logDocument;
    service::ActivityLog log{logDocument};
    FakeIndicators indicators;
    FakeTerminalList terminals;
    FakeTimer queryTimer;
    FakeTimer refreshTimer;
    RecordingBoxes serviceBoxes;
    FakeMessageForm messageForm;
    service::TerminalService service{service::ServicePorts{
        link, table, log, indicators, terminals, queryTimer, refreshTimer, serviceBoxes, messageForm}};

    explicit PageFixture(std::size_t records) {
        table.open(generatedData(records));
        page::ProductPageHooks hooks;
        hooks.showMessage = [this](const QString& text) { messages << text; };
        hooks.confirmDelete = [this] {
            ++confirmations;
            if (whileAsking) {
                whileAsking();
            }
            return confirmAnswer;
        };
        hooks.guard = [this](const std::function<void()>& handler) {
            try {
                handler();
            } catch (const std::exception& error) {
                errors << QString::fromUtf8(error.what());
            }
        };
        page = std::make_unique<page::ProductPage>(table, u',', hooks);
        page->resize(530, 400);
        page->setColumnWidths();
        page->show();
        page->activateWindow();
        grid().setFocus();
        QApplication::processEvents();
    }

    ~PageFixture() {
        page.reset();
        table.close();
    }

    page::ProductGrid& grid() const { return *page->grid(); }
    page::RecordNavigator& navigator() const { return *page->navigator(); }
    void press(page::RecordNavigator::Button button) const { navigator().button(button)->click(); }

    QString cell(std::size_t row, catalogue::ProductField field) const {
        const std::u16string text = table.displayText(row, field);
        return QString::fromStdU16String(text);
    }

    void toColumn(catalogue::ProductField field) const {
        const int row = static_cast<int>(table.currentRow().value_or(0));
        grid().setCurrentIndex(grid().model()->index(row, static_cast<int>(field)));
    }

    // Types into the current cell as the operator would: the first key reaches the grid,
    // which opens the editor, and the rest goes to the editor.
    QLineEdit* type(const QString& text) const {
        QTest::keyClick(&grid(), text.at(0).toLatin1());
        QLineEdit* editor = grid().cellEditor();
        if (editor != nullptr) {
            QTest::keyClicks(editor, text.mid(1));
        }
        return editor;
    }

    // Edits the current record as the operator would: the navigator's Edit, the field's column,
    // then `text` typed there. The open editor, or null when none opened.
    QLineEdit* editField(catalogue::ProductField field, const QString& text) const {
        press(page::RecordNavigator::Edit);
        toColumn(field);
        return type(text);
    }

    // A terminal scans `barcode` and the next tick of the query cycle answers it.
    void terminalQuery(const std::string& barcode) {
        link.queueBarcode(u"10.0.0.7", 512, u16(barcode));
        service.answerNextQuery();
    }

    // The key goes where the focus is: the open editor, or the grid.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        QLineEdit* editor = grid().cellEditor();
        QWidget* target = editor != nullptr ? static_cast<QWidget*>(editor) : &grid();
        QTest::keyClick(target, key, modifiers);
    }
};

}  // namespace consulta::testing
