// The offer form the product page opens for the current record: what it shows, what it
// refuses, and that what it stores reaches the record it was opened for.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "page/OfferForm.h"
#include "tests/page/PageFixture.h"

using namespace consulta::catalogue;
using namespace consulta::page;
using namespace consulta::testing;

class OfferFormTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheOfferAndStoresWhatIsTyped();
    void refusesWhatIsNoOffer_data();
    void refusesWhatIsNoOffer();
    void storesOnTheRecordItWasOpenedForWhereverItIs();
};

void OfferFormTest::showsTheOfferAndStoresWhatIsTyped() {
    PageFixture f(6);
    ProductOffer offer;
    offer.promotionalPrice = 390;  // record 4 costs 4,50
    offer.promotionStart = *dayOf(2027, 1, 3);
    offer.unit = MeasureUnit::Millilitre;
    offer.quantity = 350'000;
    f.table.replaceOffer(4, offer);
    f.table.moveTo(4);
    OfferForm* form = f.page->makeOfferForm();
    QVERIFY(form != nullptr);
    QCOMPARE(form->promotionalPrice()->text(), QString("3,9"));
    QCOMPARE(form->promotionStart()->text(), QString("03/01/2027"));
    QCOMPARE(form->promotionEnd()->text(), QString());
    QCOMPARE(form->unit()->currentText(), QString("ml"));
    QCOMPARE(form->quantity()->text(), QString("350"));
    QCOMPARE(form->soldByWeight()->currentIndex(), 0);

    form->promotionEnd()->setText("05/01/2027");
    form->quantity()->setText(" 0,5 ");
    form->unit()->setCurrentText("l");
    form->soldByWeight()->setCurrentIndex(2);
    QString problem;
    const std::optional<ProductOffer> typed = form->typedOffer(f.table.currentPrice(), problem);
    QVERIFY2(typed.has_value(), qPrintable(problem));
    QVERIFY(f.page->storeOffer(*f.table.currentRecordId(), *typed));
    ProductOffer expected = offer;
    expected.promotionEnd = *dayOf(2027, 1, 5);
    expected.unit = MeasureUnit::Litre;
    expected.quantity = 500;
    expected.soldByWeight = false;
    QCOMPARE(f.table.offerOf(4) == expected, true);
    // The grid still shows the record's three columns as they were.
    QCOMPARE(f.cell(4, ProductField::Price), QString::fromUtf8("R$\u00A04,50"));
    QCOMPARE(f.table.rowCount(), std::size_t{6});
    form->close();
}

void OfferFormTest::refusesWhatIsNoOffer_data() {
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("problem");
    QTest::newRow("price not below") << "4,5"
                                     << ""
                                     << ""
                                     << ""
                                     << QString::fromUtf8("O preço promocional não é menor que o preço.");
    QTest::newRow("fraction of a centavo")
        << "3,995"
        << ""
        << ""
        << "" << QString::fromUtf8("Preço promocional \"3,995\" não é um preço em reais e centavos.");
    QTest::newRow("point, not comma")
        << "3.9"
        << ""
        << ""
        << "" << QString::fromUtf8("Preço promocional \"3.9\" não é um preço em reais e centavos.");
    QTest::newRow("not a date")
        << "3,9"
        << "31/02/2027"
        << ""
        << "" << QString::fromUtf8("Início da promoção \"31/02/2027\" não é uma data: escreva DD/MM/AAAA.");
    QTest::newRow("end before start") << "3,9"
                                      << "05/01/2027"
                                      << "04/01/2027"
                                      << "" << QString::fromUtf8("A promoção termina antes de começar.");
    QTest::newRow("quantity zero")
        << ""
        << ""
        << ""
        << "0" << QString::fromUtf8("Quantidade \"0\" não é um número maior que zero, com até três casas.");
    QTest::newRow("before 2000")
        << ""
        << "31/12/1999"
        << ""
        << ""
        << QString::fromUtf8("Promoção ou quantidade fora do que a tabela guarda (datas de 2000 a 2179).");
}

void OfferFormTest::refusesWhatIsNoOffer() {
    QFETCH(QString, price);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, quantity);
    QFETCH(QString, problem);
    PageFixture f(6);
    f.table.moveTo(4);
    OfferForm* form = f.page->makeOfferForm();
    form->promotionalPrice()->setText(price);
    form->promotionStart()->setText(start);
    form->promotionEnd()->setText(end);
    form->quantity()->setText(quantity);
    QString said;
    QVERIFY(!form->typedOffer(f.table.currentPrice(), said).has_value());
    QCOMPARE(said, problem);
    form->close();
}

void OfferFormTest::storesOnTheRecordItWasOpenedForWhereverItIs() {
    PageFixture f(6);
    f.table.moveTo(2);
    const RecordId opened = *f.table.currentRecordId();
    // A terminal's query moves the current record while the form is open.
    f.link.queueBarcode(u"10.0.0.7", 1, u16(sampleBarcode(5)));
    f.service.answerNextQuery();
    QCOMPARE(*f.table.currentRow(), std::size_t{5});
    ProductOffer offer;
    offer.soldByWeight = true;
    QVERIFY(f.page->storeOffer(opened, offer));
    QCOMPARE(f.table.offerOf(2) == offer, true);
    QCOMPARE(f.table.offerOf(5).has_value(), false);
    QCOMPARE(*f.table.currentRow(), std::size_t{5});
    // A record deleted meanwhile gets nothing, and the operator is told.
    f.table.moveTo(2);
    f.table.remove();
    QVERIFY(!f.page->storeOffer(opened, offer));
    QCOMPARE(f.messages.back(),
             QString::fromUtf8("O registro não consta mais na Base de Dados; nada foi alterado."));
}

QTEST_MAIN(OfferFormTest)
#include "OfferFormTest.moc"
