// A list's offer columns: read under their Portuguese and English names, refused and warned
// about in the lists' words, and carried by the export.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/csv/ProductCsv.h"
#include "tests/catalogue/OfferSamples.h"

using namespace consulta::catalogue;
using namespace consulta::catalogue::csv;
namespace samples = consulta::testing::samples;

namespace {

std::vector<std::string> texts(const std::vector<productcsv::LineNote>& notes) {
    std::vector<std::string> out;
    out.reserve(notes.size());
    for (const productcsv::LineNote& note : notes) {
        out.push_back(productcsv::placeOf(note) + ": " + note.text);
    }
    return out;
}

}  // namespace

TEST(OfferCsvTest, OfferColumnsAreReadUnderEitherLanguagesNames) {
    const std::string portuguese =
        "C\xC3\xB3"
        "digo;Descri\xC3\xA7\xC3\xA3o;Pre\xC3\xA7o;Pre\xC3\xA7o promocional;In\xC3\xAD"
        "cio da promo\xC3\xA7\xC3\xA3o;"
        "Fim da promo\xC3\xA7\xC3\xA3o;Unidade;Quantidade;Pes\xC3\xA1vel;Estoque\r\n"
        "7891000315507;CAFE 500G;12,90;9,90;03/01/2027;05/01/2027;g;500;n\xC3\xA3o;7\r\n"
        "4001;QUEIJO PRATO;39,90;;;;KG;1;sim;2\r\n"
        "7891000100103;LEITE;4,99;;;;;;;1\r\n";
    const std::string english =
        "BarCode,Produto,Preco,Promotional price,Promotion start,Promotion end,Unit,Quantity,Sold by "
        "weight\r\n"
        "7891000315507,CAFE 500G,12.90,9.90,2027-01-03,2027-01-05,g,500,N\r\n"
        "4001,QUEIJO PRATO,39.90,,,,kg,1.000,S\r\n"
        "7891000100103,LEITE,4.99,,,,,,\r\n";
    ProductOffer coffee = samples::coffeeOnPromotion();
    coffee.soldByWeight = false;  // the list says "não"
    const ProductOffer cheese = samples::cheeseByWeight();
    for (const std::string& list : {portuguese, english}) {
        const productcsv::Import import = productcsv::read(list);
        ASSERT_EQ(texts(import.refusals), std::vector<std::string>{});
        ASSERT_EQ(texts(import.warnings), std::vector<std::string>{});
        ASSERT_EQ(import.data.offers.find(0), coffee);
        ASSERT_EQ(import.data.offers.find(1), cheese);
        ASSERT_EQ(import.data.offers.find(2), std::nullopt);
        ASSERT_EQ(import.data.offerFields.size(), kOfferFieldCount);
    }
    ASSERT_EQ(productcsv::read(portuguese).ignoredColumns, std::vector<std::string>{"Estoque"});
}

TEST(OfferCsvTest, OffersThatCannotBeAreRefusedAndDoubtfulOnesWarned) {
    const std::string list =
        "BarCode;Produto;Preco;Preço promocional;Início da promoção;Fim da "
        "promoção;Unidade;Quantidade;Pesável\r\n"
        "1;A;10,00;8,00;05/01/2027;03/01/2027;;;\r\n"
        "2;B;10,00;10,00;;;;;\r\n"
        "3;C;10,00;12,00;;;;;\r\n"
        "4;D;10,00;;;;kgs;1;\r\n"  // an unknown unit is a warning (below)
        "5;E;10,00;8,00;31/02/2027;;;;\r\n"
        "6;F;10,00;8,00;;2027/01/05;;;\r\n"
        "7;G;10,00;8,005;;;;;\r\n"
        "8;H;10,00;;;;g;0;\r\n"
        "9;I;10,00;;;;;;talvez\r\n"
        "10;J;10,00;;;31/01/1999;;;\r\n";
    const productcsv::Import import = productcsv::read(list);
    ASSERT_EQ(texts(import.refusals),
              (std::vector<std::string>{
                  "linha 2: a promoção termina em 03/01/2027, antes de começar, em 05/01/2027",
                  "linha 3: preço promocional 10 não é menor que o preço 10",
                  "linha 4: preço promocional 12 não é menor que o preço 10",
                  "linha 6: início da promoção \"31/02/2027\" não é uma data: escreva DD/MM/AAAA",
                  "linha 7: fim da promoção \"2027/01/05\" não é uma data: escreva DD/MM/AAAA",
                  "linha 8: preço promocional \"8,005\" não é um preço em reais e centavos",
                  "linha 9: quantidade \"0\" não é um número maior que zero, com até três casas",
                  "linha 10: pesável \"talvez\" não é sim nem não",
                  "linha 11: promoção ou quantidade fora do que a tabela guarda (datas de 2000 a 2179)",
              }));
    const productcsv::Import doubtful = productcsv::read(
        "BarCode;Produto;Preco;Fim da promoção;Unidade;Quantidade\r\n"
        "1;A;10,00;05/01/2027;;\r\n"
        "2;B;10,00;;;2\r\n"
        "3;C;10,00;;CX;1\r\n");
    ASSERT_EQ(texts(doubtful.refusals), std::vector<std::string>{});
    ASSERT_EQ(
        texts(doubtful.warnings),
        (std::vector<std::string>{
            "linha 2: datas de promoção sem preço promocional: os terminais mostram o preço",
            "linha 3: quantidade sem unidade: os terminais não mostram o preço por unidade",
            "linha 4: unidade \"CX\" desconhecida: use kg, g, l, ml, m, m2 ou un; o produto fica sem unidade",
            "linha 4: quantidade sem unidade: os terminais não mostram o preço por unidade",
        }));
}

TEST(OfferCsvTest, TheExportCarriesOffersAndReadsBackToThem) {
    const std::string list =
        "BarCode;Produto;Preco;Preço promocional;Início da promoção;Fim da "
        "promoção;Unidade;Quantidade;Pesável\r\n"
        "7891000315507;CAFE 500G;12,9;9,9;03/01/2027;05/01/2027;g;500;\r\n"
        "4001;QUEIJO;39,9;;;;kg;0,5;sim\r\n"
        "3;PANO;3;;;;;;\r\n";
    const productcsv::Import import = productcsv::read(list);
    ASSERT_TRUE(import.refusals.empty());
    const std::string spreadsheet = productcsv::write(import.data, productcsv::Form::Spreadsheet);
    ASSERT_EQ(spreadsheet, "\xEF\xBB\xBF" + list);
    const std::string plain = productcsv::write(import.data, productcsv::Form::Plain);
    ASSERT_EQ(plain,
              "BarCode,Produto,Preco,Preço promocional,Início da promoção,Fim da "
              "promoção,Unidade,Quantidade,Pesável\r\n"
              "7891000315507,CAFE 500G,12.9,9.9,03/01/2027,05/01/2027,g,500,\r\n"
              "4001,QUEIJO,39.9,,,,kg,0.5,sim\r\n"
              "3,PANO,3,,,,,,\r\n");
    for (const std::string& exported : {spreadsheet, plain}) {
        const productcsv::Import back = productcsv::read(exported);
        ASSERT_EQ(back.data.offers, import.data.offers);
    }
}
