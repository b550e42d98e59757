// catalogue-tool: converts, lists, imports and exports product files with the same readers
// and the same atomic save as the program.
#include <fcntl.h>
#include <getopt.h>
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
#include "ProjectVersion.h"
#include "UniqueFd.h"
#include "Utf8.h"

namespace consulta::cataloguetool {

namespace {

constexpr const char* kProgramName = "catalogue-tool";
constexpr const char* kVersion = common::version::kText;

constexpr const char* kUsage =
    "usage: catalogue-tool convert IN OUT   product file in either form to the XML form\n"
    "       catalogue-tool list IN          current records: BarCode TAB Produto TAB Preco\n"
    "       catalogue-tool import CSV OUT   CSV (BarCode,Produto,Preco) to a new product file\n"
    "       catalogue-tool export IN CSV    current records to CSV\n"
    "options:\n"
    "  -h, --help      print this help and exit\n"
    "  -V, --version   print the version and exit\n"
    "  --              end of options (for a file name that starts with '-')\n";

// What the command line asks for: a command with its words, or one of the answers that need none.
struct CommandLine {
    enum class Request { Command, Help, Version, BadOption };
    Request request = Request::Command;
    std::vector<std::string> words;  // the command and its files
};

CommandLine parseCommandLine(int argc, char** argv) {
    static const option kOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    // getopt names the program in its messages by argv[0]: the tool's name, not the path it was
    // started by. It reorders the pointers, so it gets a copy.
    std::vector<char*> args{const_cast<char*>(kProgramName)};
    for (int i = 1; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    const int count = static_cast<int>(args.size()) - 1;
    CommandLine line;
    optind = 1;
    for (int option; (option = ::getopt_long(count, args.data(), "hV", kOptions, nullptr)) != -1;) {
        if (option == 'h') {
            line.request = CommandLine::Request::Help;
        } else if (option == 'V') {
            line.request = CommandLine::Request::Version;
        } else {
            // getopt has said which option and why on standard error.
            line.request = CommandLine::Request::BadOption;
            return line;
        }
    }
    line.words.assign(args.begin() + optind, args.begin() + count);
    return line;
}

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
        if (!catalogue::isCurrent(v)) {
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

int runCommand(const std::vector<std::string>& args) {
    if (args.size() == 3 && args[0] == "convert") {
        catalogue::ProductFile(args[2]).save(loadExisting(args[1]));
    } else if (args.size() == 2 && args[0] == "list") {
        list(loadExisting(args[1]));
    } else if (args.size() == 3 && args[0] == "import") {
        std::vector<std::string> problems;
        catalogue::ProductData data = productcsv::parse(readText(args[1]), problems);
        if (!problems.empty()) {
            for (const std::string& problem : problems) {
                std::cerr << args[1] << ": " << problem << '\n';
            }
            std::cerr << "catalogue-tool: " << problems.size() << " bad row(s); nothing written\n";
            return 1;
        }
        catalogue::ProductFile(args[2]).save(data);
    } else if (args.size() == 3 && args[0] == "export") {
        catalogue::AtomicFileWriter::write(args[2], productcsv::write(loadExisting(args[1])));
    } else {
        std::cerr << kUsage;
        return 2;
    }
    return 0;
}

int run(int argc, char** argv) {
    const CommandLine line = parseCommandLine(argc, argv);
    switch (line.request) {
        case CommandLine::Request::Help:
            std::cout << kUsage;
            return 0;
        case CommandLine::Request::Version:
            std::cout << kProgramName << ' ' << kVersion << '\n';
            return 0;
        case CommandLine::Request::BadOption:
            std::cerr << "Try 'catalogue-tool --help' for more information.\n";
            return 2;
        case CommandLine::Request::Command:
            break;
    }
    return runCommand(line.words);
}

// The error's own text, and for a malformed packet where the reader found it so.
std::string failureText(const std::exception& error) {
    std::string text = error.what();
    if (const auto* databaseError = dynamic_cast<const catalogue::DatabaseError*>(&error)) {
        if (databaseError->byteOffset()) {
            text += " (at byte " + std::to_string(*databaseError->byteOffset()) + ")";
        }
    }
    return text;
}

}  // namespace

}  // namespace consulta::cataloguetool

int main(int argc, char** argv) {
    try {
        return consulta::cataloguetool::run(argc, argv);
    } catch (const std::exception& e) {
        // The one place the tool reports a failure, as the program's error box would.
        std::cerr << "catalogue-tool: " << consulta::cataloguetool::failureText(e) << '\n';
        return 1;
    }
}
