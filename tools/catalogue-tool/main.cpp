// catalogue-tool: converts, lists, imports and exports product files with the same readers
// and the same atomic save as the program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "AtomicFileWriter.h"
#include "CodePage.h"
#include "Errors.h"
#include "NumberText.h"
#include "ProductCsv.h"
#include "ProductFile.h"
#include "UniqueFd.h"
#include "Utf8.h"

namespace consulta::cataloguetool {

namespace {

constexpr const char* kUsage =
    "usage: catalogue-tool convert IN OUT   product file in either form to the XML form\n"
    "       catalogue-tool list IN          current records: BarCode TAB Produto TAB Preco\n"
    "       catalogue-tool import CSV OUT   CSV (BarCode,Produto,Preco) to a new product file\n"
    "       catalogue-tool export IN CSV    current records to CSV\n";

// A product file that must be there: a missing one is an error, not the built-in table.
catalogue::ProductData loadExisting(const std::string& path) {
    catalogue::ProductFile file(path);
    if (!file.exists()) {
        throw catalogue::FileError("Cannot open file \"" + path + "\". " + std::strerror(ENOENT));
    }
    return file.load({});
}

std::string readText(const std::string& path) {
    common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        throw catalogue::FileError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw catalogue::FileError("Cannot read file \"" + path + "\". " + std::strerror(errno));
        }
        if (got == 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

void list(const catalogue::ProductData& data) {
    std::string out;
    for (const catalogue::ProductVersion& v : data.versions) {
        if (v.rowState & (catalogue::rowstate::kSuperseded | catalogue::rowstate::kDeleted)) {
            continue;
        }
        out += common::utf8::fromUtf16(catalogue::codepage::toUtf16(v.barcode.value_or("")));
        out += '\t';
        out += common::utf8::fromUtf16(catalogue::codepage::toUtf16(v.description.value_or("")));
        out += '\t';
        if (v.price) {
            out += catalogue::numbertext::fileMoney(*v.price);
        }
        out += '\n';
    }
    std::cout << out << std::flush;
}

int run(const std::vector<std::string>& args) {
    if (args.size() == 3 && args[0] == "convert") {
        catalogue::ProductFile(args[2]).save(loadExisting(args[1]));
    } else if (args.size() == 2 && args[0] == "list") {
        list(loadExisting(args[1]));
    } else if (args.size() == 3 && args[0] == "import") {
        std::vector<std::string> problems;
        catalogue::ProductData data = ProductCsv::parse(readText(args[1]), problems);
        if (!problems.empty()) {
            for (const std::string& problem : problems) {
                std::cerr << args[1] << ": " << problem << '\n';
            }
            std::cerr << "catalogue-tool: " << problems.size() << " bad row(s); nothing written\n";
            return 1;
        }
        catalogue::ProductFile(args[2]).save(data);
    } else if (args.size() == 3 && args[0] == "export") {
        catalogue::AtomicFileWriter::write(args[2], ProductCsv::write(loadExisting(args[1])));
    } else {
        std::cerr << kUsage;
        return 2;
    }
    return 0;
}

}  // namespace

}  // namespace consulta::cataloguetool

int main(int argc, char** argv) {
    try {
        return consulta::cataloguetool::run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        // The one place the tool reports a failure, as the program's error box would.
        std::cerr << "catalogue-tool: " << e.what() << '\n';
        return 1;
    }
}
