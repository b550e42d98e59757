// catalogue-tool: converts, lists, imports and exports product files with the same readers
// and the same atomic save as the program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/AtomicFileWriter.h"
#include "catalogue/ChangeJournal.h"
#include "catalogue/ClaimCheck.h"
#include "catalogue/CodePage.h"
#include "catalogue/Errors.h"
#include "catalogue/FileBytes.h"
#include "catalogue/FilePaths.h"
#include "catalogue/MappedFile.h"
#include "catalogue/NumberText.h"
#include "catalogue/ProductFile.h"
#include "catalogue/csv/ListFolder.h"
#include "catalogue/csv/ProductCsv.h"
#include "common/CommandLine.h"
#include "common/ProjectVersion.h"
#include "common/UniqueFd.h"
#include "common/Utf8.h"
#include "tools/catalogue-tool/ReportCommand.h"

namespace consulta::cataloguetool {

namespace productcsv = catalogue::csv::productcsv;

namespace {

constexpr const char* kProgramName = "catalogue-tool";
constexpr const char* kVersion = common::version::kText;

constexpr const char* kUsage =
    "usage: catalogue-tool convert IN OUT   product file in either form to the XML form\n"
    "       catalogue-tool list IN          current records: BarCode TAB Produto TAB Preco\n"
    "       catalogue-tool import CSV OUT   a spreadsheet's CSV to a new product file\n"
    "       catalogue-tool export IN CSV    current records to CSV (BarCode,Produto,Preco)\n"
    "options:\n"
    "  -f, --force     replace OUT or CSV when it exists\n"
    "  --spreadsheet   export for a spreadsheet: ';', decimal comma, UTF-8 with BOM\n"
    "  -h, --help      print this help and exit\n"
    "  -V, --version   print the version and exit\n"
    "  --              end of options (for a file name that starts with '-')\n"
    "import takes ';', ',' or TAB, UTF-8 or windows-1252, and the usual column names\n"
    "(Codigo, EAN, Descricao, Preco, Valor, ...); it writes nothing when a line is refused.\n";

// The usage with the report commands' lines after the others.
std::string usage() {
    const std::string text = kUsage;
    const std::size_t at = text.find("options:");
    return text.substr(0, at) + kReportUsage + text.substr(at);
}

// A command line that cannot be carried out as given: the bad command line's status.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A malformed product file, its message led by the place as editors and compilers give one:
// "file:line:column: " for the XML form, "file: byte N: " for the binary form. Printed as it is.
class PlacedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr common::AcceptedOption kOptions[] = {
    {"force", 'f', false},
    {"spreadsheet", 0, false},
    {"help", 'h', false},
    {"version", 'V', false},
};

// A table the run made stays until the process ends, which gives its memory back at once:
// freeing it first would only lengthen the run. It stays reachable from here, so a leak
// checker does not count it.
const catalogue::ProductData& keptToExit(catalogue::ProductData data) {
    static auto* const kept = new std::vector<std::unique_ptr<catalogue::ProductData>>();
    kept->push_back(std::make_unique<catalogue::ProductData>(std::move(data)));
    return *kept->back();
}

// A product file that must be there: a missing one is an error, not the built-in table.
const catalogue::ProductData& loadExisting(const std::string& path) {
    catalogue::ProductFile file(path);
    if (!file.exists()) {
        throw catalogue::FileError("Cannot open file \"" + path + "\". " + std::strerror(ENOENT));
    }
    try {
        return keptToExit(file.load({}));
    } catch (const catalogue::DatabaseError& error) {
        if (const std::optional<catalogue::TextPosition> position = error.textPosition()) {
            throw PlacedError(path + ':' + std::to_string(position->line) + ':' +
                              std::to_string(position->column) + ": " + error.what());
        }
        if (const std::optional<std::size_t> offset = error.byteOffset()) {
            throw PlacedError(path + ": byte " + std::to_string(*offset) + ": " + error.what());
        }
        throw;
    }
}

// The list read where it lies, mapped as the product file is: no copy of its bytes. Read
// whole instead when it cannot be mapped (empty, a pipe) or was cut short while it was read.
productcsv::Import readList(const std::string& path) {
    common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        throw catalogue::FileError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    }
    struct stat st {};
    const std::size_t size = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
    if (const std::optional<catalogue::MappedFile> mapped = catalogue::MappedFile::map(fd.get(), size)) {
        const std::span<const unsigned char> bytes = mapped->bytes();
        productcsv::Import import =
            productcsv::read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!mapped->cutShort()) {
            return import;
        }
    }
    catalogue::FileBytes bytes;
    bytes.readAll(fd.get(), size, path);
    return productcsv::read(bytes.text());
}

void list(const catalogue::ProductData& data) {
    std::string out;
    for (std::size_t index = 0; index < data.versions.size(); ++index) {
        const catalogue::VersionValues v = data.version(index);
        if (!catalogue::isCurrent(v.rowState)) {
            continue;
        }
        out += common::utf8::fromUtf16(catalogue::codepage::toUtf16(v.barcode.value_or("")));
        out += '\t';
        out += common::utf8::fromUtf16(catalogue::codepage::toUtf16(v.description.value_or("")));
        out += '\t';
        if (v.price) {
            out += catalogue::numbertext::shortest(*v.price);
        }
        out += '\n';
    }
    std::cout << out << std::flush;
}

// The running program would set a replaced file aside at its end and keep its own table: the
// list goes through its import folder instead.
void refuseWhileClaimed(const std::string& path) {
    if (catalogue::claimcheck::isClaimed(path)) {
        throw std::runtime_error(
            path + " is open in the running program; copy the CSV into " +
            std::filesystem::absolute(catalogue::csv::ListFolder::besideProductFile(path))
                .lexically_normal()
                .string() +
            "/ instead, and the program imports it while it runs");
    }
}

// The next start would find a journal whose changes were made to the file replaced, and refuse
// it: the program folds the journal into the file at its start and end.
void refuseOverJournal(const std::string& path) {
    const std::string target = catalogue::filepaths::finalTarget(path).value_or(path);
    const std::string journal = catalogue::ChangeJournal::pathBeside(catalogue::ProductFile(path).folder(),
                                                                     catalogue::filepaths::nameOf(target));
    if (catalogue::ChangeJournal::holdsChanges(journal)) {
        throw std::runtime_error(
            path + " has changes not yet saved in its change journal " + journal +
            "; start the program once (it replays the journal and saves), then try again");
    }
}

// Every check is made before anything is written: a refused run leaves OUT as it was.
void refuseToReplace(const std::string& path, bool force) {
    refuseWhileClaimed(path);
    if (!force && std::filesystem::exists(std::filesystem::symlink_status(path))) {
        throw std::runtime_error(path + " exists; add --force to replace it");
    }
}

std::string written(std::size_t count, const std::string& path) {
    return std::to_string(count) + (count == 1 ? " product" : " products") + " written to " +
           std::filesystem::absolute(path).lexically_normal().string() + "\n";
}

std::size_t currentCount(const catalogue::ProductData& data) {
    return static_cast<std::size_t>(std::count_if(data.versions.begin(), data.versions.end(),
                                                  [](const auto& v) { return catalogue::isCurrent(v); }));
}

int import(const std::string& csvPath, const std::string& outPath, bool force) {
    refuseToReplace(outPath, force);
    refuseOverJournal(outPath);
    productcsv::Import import = readList(csvPath);
    // One write for every note: a list of a million rows may carry as many.
    std::string notes;
    if (!import.ignoredColumns.empty()) {
        std::string names;
        for (const std::string& name : import.ignoredColumns) {
            names += (names.empty() ? "" : ", ") + name;
        }
        notes += csvPath + ": columns not taken: " + names + '\n';
    }
    for (const productcsv::LineNote& warning : import.warnings) {
        notes += csvPath + ": " + productcsv::placeOf(warning) + ": aviso: " + warning.text + '\n';
    }
    for (const productcsv::LineNote& refusal : import.refusals) {
        notes += csvPath + ": " + productcsv::placeOf(refusal) + ": " + refusal.text + '\n';
    }
    std::cerr << notes << std::flush;
    if (!import.refusals.empty()) {
        const std::size_t n = import.refusalCount;
        std::cerr << kProgramName << ": " << n << (n == 1 ? " line" : " lines")
                  << " refused; nothing written\n";
        return 1;
    }
    const catalogue::ProductData& data = keptToExit(std::move(import.data));
    catalogue::ProductFile(outPath).save(data);
    std::cout << written(data.versions.size(), outPath);
    return 0;
}

int runCommand(const common::CommandLine& line) {
    const std::vector<std::string>& args = line.words();
    const bool force = line.has("force");
    const std::string command = args.empty() ? "" : args[0];
    if (line.has("spreadsheet") && command != "export") {
        throw UsageError("--spreadsheet goes with export only");
    }
    if (args.size() == 3 && command == "convert") {
        refuseToReplace(args[2], force);
        refuseOverJournal(args[2]);
        catalogue::ProductFile(args[2]).save(loadExisting(args[1]));
    } else if (args.size() == 2 && command == "list") {
        list(loadExisting(args[1]));
    } else if (args.size() == 3 && command == "import") {
        return import(args[1], args[2], force);
    } else if (args.size() == 3 && command == "export") {
        refuseToReplace(args[2], force);
        const catalogue::ProductData& data = loadExisting(args[1]);
        const auto form = line.has("spreadsheet") ? productcsv::Form::Spreadsheet : productcsv::Form::Plain;
        catalogue::AtomicFileWriter::write(args[2], productcsv::write(data, form));
        std::cout << written(currentCount(data), args[2]);
    } else {
        std::cerr << usage();
        return common::kBadCommandLineStatus;
    }
    return 0;
}

int run(int argc, char** argv) {
    // The report commands have options of their own.
    if (argc > 1 && std::string_view(argv[1]) == "report") {
        return runReport(argc - 1, argv + 1);
    }
    const auto line = common::CommandLine::parse(argc, argv, kOptions, common::CommandLine::Words::Taken);
    if (!line.ok()) {
        throw UsageError(line.error());
    }
    if (line.has("help")) {
        std::cout << usage();
        return 0;
    }
    if (line.has("version")) {
        std::cout << kProgramName << ' ' << kVersion << '\n';
        return 0;
    }
    return runCommand(line);
}

}  // namespace

}  // namespace consulta::cataloguetool

int main(int argc, char** argv) {
    try {
        return consulta::cataloguetool::run(argc, argv);
    } catch (const consulta::cataloguetool::UsageError& e) {
        std::cerr << "catalogue-tool: " << e.what()
                  << "\nTry 'catalogue-tool --help' for more information.\n";
        return consulta::common::kBadCommandLineStatus;
    } catch (const consulta::cataloguetool::PlacedError& e) {
        std::cerr << e.what() << '\n';
        return 1;
    } catch (const std::exception& e) {
        // The one place the tool reports a failure, as the program's error box would.
        std::cerr << "catalogue-tool: " << e.what() << '\n';
        return 1;
    }
}
