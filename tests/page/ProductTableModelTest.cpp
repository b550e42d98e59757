// The table model under Qt's own model checker: every way the table changes its rows must
// reach views as consistent begin/end pairs and in-range change notices.
#include <QAbstractItemModelTester>
#include <QTest>
#include <functional>

#include "tests/page/PageFixture.h"

using namespace consulta::catalogue;
using namespace consulta::page;
using namespace consulta::testing;

namespace {

using Step = std::function<void(ProductTable&)>;

}  // namespace

// The vector of steps needs a declared metatype before it can be a test-data column that
// addColumn() and QFETCH handle.
Q_DECLARE_METATYPE(std::vector<Step>)

class ProductTableModelTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs these slots by name: it runs the `_data` slot first, then
    // everyChangeIsConsistent() once for each row added there, so the two names must change
    // together.
    void everyChangeIsConsistent_data();
    void everyChangeIsConsistent();
};

void ProductTableModelTest::everyChangeIsConsistent_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<std::vector<Step>>("steps");
    auto price = [](const char16_t* text) {
        // Only the pointer is captured, which holds because the callers pass string literals, and
        // those live for the whole run.
        return [text](ProductTable& t) { t.setFieldText(ProductField::Price, text); };
    };
    const Step insert = [](ProductTable& t) { t.insert(); };
    const Step append = [](ProductTable& t) { t.append(); };
    const Step edit = [](ProductTable& t) { t.edit(); };
    const Step post = [](ProductTable& t) { t.post(); };
    const Step cancel = [](ProductTable& t) { t.cancel(); };
    const Step remove = [](ProductTable& t) { t.remove(); };
    const Step last = [](ProductTable& t) { t.last(); };
    const Step next = [](ProductTable& t) { t.next(); };
    const Step prior = [](ProductTable& t) { t.prior(); };
    const Step findLast = [](ProductTable& t) { t.find(u16(sampleBarcode(3))); };
    const Step reopen = [](ProductTable& t) {
        // The rows are kept in a local object before close(), so that open() has something to load
        // afterwards.
        ProductData data = t.storedData();
        t.close();
        t.open(std::move(data));
    };

    QTest::newRow("insert at row 0, cancelled") << 4 << std::vector<Step>{insert, cancel};
    QTest::newRow("insert at row 0, posted") << 4 << std::vector<Step>{insert, price(u"1"), post};
    QTest::newRow("insert dropped by a find") << 4 << std::vector<Step>{insert, findLast};
    // No field is filled in here, so moving away drops the new row; the next case sets a price
    // first, and there the move posts it.
    QTest::newRow("append dropped by prior") << 4 << std::vector<Step>{append, prior};
    QTest::newRow("append posted by next") << 4 << std::vector<Step>{append, price(u"2,5"), next};
    QTest::newRow("delete the last row") << 4 << std::vector<Step>{last, remove, remove};
    QTest::newRow("delete in edit and insert") << 3 << std::vector<Step>{edit, remove, insert, remove};
    QTest::newRow("empty table: edit inserts") << 0 << std::vector<Step>{edit, price(u"3"), post, remove};
    QTest::newRow("empty table: append cancelled") << 0 << std::vector<Step>{append, cancel};
    QTest::newRow("close and open again") << 2 << std::vector<Step>{edit, price(u"4"), reopen};
}

void ProductTableModelTest::everyChangeIsConsistent() {
    QFETCH(int, records);
    QFETCH(std::vector<Step>, steps);
    ProductTable table(brazilianSettings());
    table.open(generatedData(static_cast<std::size_t>(records)));
    ProductTableModel model(table);
    // Attached after the model has its first rows but before any step runs, so the tester hears
    // the signals of every step.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (const Step& step : steps) {
        step(table);
        // A check that fails inside the tester does not leave this function, so the loop stops
        // itself and the step that broke the model is the last one run.
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(model.rowCount(), static_cast<int>(table.rowCount()));
    }
}

QTEST_MAIN(ProductTableModelTest)
#include "ProductTableModelTest.moc"
