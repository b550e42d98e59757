/*
 * Finds the barcode, description and price columns by looking simplified header names up in a
 * fixed table. comparableName reduces each cell, and readHeader keeps for each role the column
 * with the best rank, noting a tie. A missing or tied role gives a problem text instead of
 * columns. The count in `recognised` is filled in either way, so a caller can compare readings of
 * one line under different separators.
 */
#include "catalogue/csv/ProductColumns.h"

#include <array>
#include <string_view>

#include "common/Utf8.h"

namespace consulta::catalogue::csv {

namespace {

// The values index kRoleNames, kRoleExamples and the array in readHeader. A new role goes before
// kRoleCount and needs an entry at the same place in both text arrays.
enum Role { kBarcode, kDescription, kPrice, kRoleCount };

constexpr std::array<const char*, kRoleCount> kRoleNames = {"do código de barras", "da descrição",
                                                            "do preço"};
// The literals are split after \xB3 because a hex escape swallows every hex digit that follows,
// and the "d" of "digo" is one.
constexpr std::array<const char*, kRoleCount> kRoleExamples = {
    "BarCode, C\xC3\xB3"
    "digo, C\xC3\xB3"
    "digo de barras, EAN",
    "Produto, Descri\xC3\xA7\xC3\xA3o",
    "Preco, Pre\xC3\xA7o, Valor",
};

struct KnownName {
    std::string_view name;  // comparable form
    Role role;
    int rank;  // a more specific name (1) wins over a generic one (2) when both are there
};

// Names must be written as comparableName returns them, since they are compared byte for byte: an
// entry with an accent or a capital would never match. Each name stands once, so a column can fill
// one role at most.
constexpr KnownName kKnownNames[] = {
    {"barcode", kBarcode, 1},
    {"bar code", kBarcode, 1},
    {"codigo de barras", kBarcode, 1},
    {"codigo barras", kBarcode, 1},
    {"codigo de barra", kBarcode, 1},
    {"cod barras", kBarcode, 1},
    {"cod de barras", kBarcode, 1},
    {"cod barra", kBarcode, 1},
    {"codbarras", kBarcode, 1},
    {"ean", kBarcode, 1},
    {"ean13", kBarcode, 1},
    {"ean 13", kBarcode, 1},
    {"codigo ean", kBarcode, 1},
    {"cod ean", kBarcode, 1},
    {"gtin", kBarcode, 1},
    {"gtin13", kBarcode, 1},
    {"gtin 13", kBarcode, 1},
    {"codigo", kBarcode, 2},
    {"cod", kBarcode, 2},
    {"code", kBarcode, 2},

    {"produto", kDescription, 1},
    {"descricao", kDescription, 1},
    {"descricao do produto", kDescription, 1},
    {"descricao produto", kDescription, 1},
    {"nome do produto", kDescription, 1},
    {"nome produto", kDescription, 1},
    {"description", kDescription, 1},
    {"nome", kDescription, 2},
    {"item", kDescription, 2},

    {"preco", kPrice, 1},
    {"preco de venda", kPrice, 1},
    {"preco venda", kPrice, 1},
    {"preco unitario", kPrice, 1},
    {"preco final", kPrice, 1},
    {"valor", kPrice, 1},
    {"valor unitario", kPrice, 1},
    {"valor de venda", kPrice, 1},
    {"valor venda", kPrice, 1},
    {"price", kPrice, 1},
};

// Latin-1 letters without their accents; anything else that is not a letter or digit is a blank.
char plainLetter(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
        return static_cast<char>(c);
    }
    if (c >= u'A' && c <= u'Z') {
        return static_cast<char>(c - u'A' + u'a');
    }
    // The two strings run in parallel: the position found in the first picks the letter in the
    // second, as "ç" at 6 gives the "c" at 6. A letter added to one needs its partner at the same
    // place in the other.
    constexpr std::u16string_view kAccented = u"àáâãäåçèéêëìíîïñòóôõöùúûüýÿÀÁÂÃÄÅÇÈÉÊËÌÍÎÏÑÒÓÔÕÖÙÚÛÜÝ";
    constexpr std::string_view kPlain = "aaaaaaceeeeiiiinooooouuuuyyaaaaaaceeeeiiiinooooouuuuy";
    const std::size_t at = kAccented.find(c);
    return at == std::u16string_view::npos ? ' ' : kPlain[at];
}

std::string utf8Name(const std::u16string& name) {
    return common::utf8::fromUtf16(name);
}

}  // namespace

std::string comparableName(std::u16string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Dropped as a pair before single letters are looked at; otherwise "Preço R$" would become
        // "preco r" and match nothing.
        if ((name[i] == u'R' || name[i] == u'r') && i + 1 < name.size() && name[i + 1] == u'$') {
            ++i;
            continue;
        }
        const char c = plainLetter(name[i]);
        // A blank is kept only after a non-blank, which removes leading blanks and merges runs:
        // the dot and the space in "Cód. Barras" leave one.
        if (c != ' ' || (!out.empty() && out.back() != ' ')) {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

HeaderReading readHeader(const std::vector<CsvField>& header) {
    struct Found {
        std::optional<std::size_t> column;
        int rank = 0;
        std::optional<std::size_t> tiedWith;  // another column of the same rank
    };
    std::array<Found, kRoleCount> found;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const std::string name = comparableName(header[i].text);
        for (const KnownName& known : kKnownNames) {
            if (known.name != name) {
                continue;
            }
            Found& f = found[known.role];
            // A better rank takes the role over and forgets any tie among the weaker names. With
            // "Codigo;EAN;Barcode", EAN (rank 1) displaces Codigo (rank 2), then Barcode ties with
            // EAN and the header is refused.
            if (!f.column || known.rank < f.rank) {
                f = {i, known.rank, std::nullopt};
            } else if (known.rank == f.rank && !f.tiedWith) {
                f.tiedWith = i;
            }
        }
    }
    HeaderReading reading;
    // The first problem in role order is the one reported, but the loop runs on so that
    // `recognised` covers the three roles. A tied role counts as recognised.
    for (int role = 0; role < kRoleCount; ++role) {
        const Found& f = found[role];
        reading.recognised += f.column ? 1 : 0;
        if (!f.column && reading.problem.empty()) {
            reading.problem = std::string("falta a coluna ") + kRoleNames[role] +
                              ": o cabeçalho precisa de uma com nome como " + kRoleExamples[role];
        } else if (f.tiedWith && reading.problem.empty()) {
            reading.problem = "as colunas \"" + utf8Name(header[*f.column].text) + "\" e \"" +
                              utf8Name(header[*f.tiedWith].text) + "\" são ambas a coluna " +
                              kRoleNames[role] + ": renomeie a que deve ficar de fora";
        }
    }
    if (!reading.problem.empty()) {
        return reading;
    }
    // The dereferences rely on the return above: a role without a column has set a problem by now.
    ProductColumns columns{*found[kBarcode].column, *found[kDescription].column, *found[kPrice].column, {}};
    for (std::size_t i = 0; i < header.size(); ++i) {
        // A generic column that lost to a more specific one ends up here too, so it is listed as
        // ignored.
        if (i != columns.barcode && i != columns.description && i != columns.price) {
            columns.ignored.push_back(header[i].text);
        }
    }
    reading.columns = std::move(columns);
    return reading;
}

}  // namespace consulta::catalogue::csv
