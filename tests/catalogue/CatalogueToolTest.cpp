// catalogue-tool as a shop runs it: the real executable, its exit code and both output streams.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/ChangeJournal.h"
#include "catalogue/ProductFile.h"
#include "catalogue/ProductTable.h"
#include "catalogue/XmlPacketWriter.h"
#include "record/RecordLine.h"
#include "tests/catalogue/PacketSamples.h"
#include "tests/catalogue/ScratchFolderTest.h"

using namespace consulta::catalogue;
using namespace consulta::testing;

// These tests start the built catalogue-tool as a child process and compare its exit code and the
// exact bytes of both streams. A test puts its input files in the scratch folder, runs the tool
// there by bare file names, then reads back the streams and the files the tool wrote. The exit
// codes follow one scheme: 0 for work done, 1 when a file or folder stops it, 2 when the command
// line itself is wrong. Several tests chain runs, so a later command reads what an earlier one
// wrote and their order matters. The last tests build a day of the shop's record and check the
// reports made from it.
extern char** environ;

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    // An exit status lies in 0 to 255, so -1 marks a run that did not start or did not end
    // normally, and it fails a test that expects 0, 1 or 2.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Binds the tool to the scratch folder: run() works inside dir_ and write() puts files there, so a
// test names a file the same way in both.
class CatalogueToolTest : public ScratchFolderTest {
protected:
    // Runs the tool in the test's folder, its output streams caught in files there.
    ToolRun run(const std::vector<std::string>& args) const {
        // The leading dot sets these two files apart from the tool's own output; the test that
        // looks for leftovers in the folder skips dot names for this reason. Each run truncates
        // them, so a ToolRun holds the text of its own run alone.
        const std::string outPath = dir_ + "/.stdout";
        const std::string errPath = dir_ + "/.stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // File actions run in the order they were added, so both streams are open before the child
        // changes folder. From then on a relative argument such as DBProdutos.xml means the one in
        // the scratch folder, while the test process keeps its own working folder.
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
        // The array holds pointers into args, not copies, so args has to outlive the spawn call,
        // as it does here. The casts only meet the signature: posix_spawn takes char* elements but
        // does not write to the strings.
        std::vector<char*> argv{const_cast<char*>(CATALOGUE_TOOL)};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        // The argument array must end in a null pointer; without it the spawn would read past the
        // last word.
        argv.push_back(nullptr);
        ToolRun result;
        pid_t pid = 0;
        // posix_spawn returns the error number itself, so the result is checked directly and not
        // through errno. The child gets the test's own environment and standard input.
        const int spawned = posix_spawn(&pid, CATALOGUE_TOOL, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and this function
        // returns a ToolRun.
        EXPECT_EQ(spawned, 0);
        int status = 0;
        // Waiting comes before the streams are read, so the child has finished writing by then. A
        // child ended by a signal fails WIFEXITED and leaves exitCode at -1.
        if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        }
        result.out = samples::readFile(outPath);
        result.err = samples::readFile(errPath);
        return result;
    }

    // Binary mode and an explicit length keep CRLF line ends and zero bytes just as given, which
    // the packet and CSV tests rely on. Returns the path with the folder in front, while the tool
    // is given the bare name.
    std::string write(const std::string& name, const std::string& contents) const {
        std::string path = dir_ + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file != nullptr) {
            std::fwrite(contents.data(), 1, contents.size(), file);
            std::fclose(file);
        }
        return path;
    }
};

// Ends the message of a bad option. A wrong command gets the whole usage text instead, and a
// misplaced --spreadsheet gets one line without this hint.
const std::string kTryHelp = "Try 'catalogue-tool --help' for more information.\n";

TEST_F(CatalogueToolTest, HelpAndVersionAnswerOnStandardOutput) {
    const ToolRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.starts_with("usage: catalogue-tool convert IN OUT")) << help.out;
    for (const char* option : {"--version", "--force", "--spreadsheet"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(help.err, "");

    const ToolRun version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("catalogue-tool ") + CP_VERSION + "\n");
    EXPECT_EQ(version.err, "");

    // Short forms, and an option after the command's words.
    EXPECT_EQ(run({"-h"}).out, help.out);
    EXPECT_EQ(run({"-V"}).out, version.out);
    EXPECT_EQ(run({"list", "DBProdutos.xml", "--help"}).out, help.out);
}

TEST_F(CatalogueToolTest, BadOptionsNameThemselves) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus"}, "catalogue-tool: unknown option --bogus\n"},
        {{"list", "-x", "DBProdutos.xml"}, "catalogue-tool: unknown option -x\n"},
        {{"--help=yes"}, "catalogue-tool: --help takes no value\n"},
        {{"report", "not-found", "--bogus", "registro"}, "catalogue-tool: unknown option --bogus\n"},
    };
    for (const auto& [args, message] : cases) {
        const ToolRun bad = run(args);
        EXPECT_EQ(bad.exitCode, 64) << message;
        EXPECT_EQ(bad.out, "") << message;
        EXPECT_EQ(bad.err, message + kTryHelp);
    }
}

TEST_F(CatalogueToolTest, AWrongCommandShowsTheUsage) {
    const std::string usage = run({"--help"}).out;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"frobnicate"}, {"list"}, {"convert", "a.xml"}, {"list", "a", "b"}}) {
        const ToolRun wrong = run(args);
        EXPECT_EQ(wrong.exitCode, 64) << ::testing::PrintToString(args);
        EXPECT_EQ(wrong.out, "");
        EXPECT_EQ(wrong.err, usage);
    }
}

// A broken XML file is named with the line and column an editor shows, a binary one with its byte.
TEST_F(CatalogueToolTest, APacketErrorNamesItsPlace) {
    std::string xml = xmlpacket::write(samples::everyRule());
    const std::size_t rowState = xml.find("RowState=\"4\"");
    // Stops here if the sample has no such attribute, as replace() would throw on npos.
    ASSERT_NE(rowState, std::string::npos);
    xml.replace(rowState, 12, "RowState=\"x\"");
    write("broken.xml", xml);
    // As an editor would leave it: one element a line, the fault on the third line.
    write("indented.xml", "<DATAPACKET>\r\n  <METADATA>\r\n    <FIELDS><FIELD fieldtype=\"string\"/>\r\n");
    // The length is passed because the last byte is zero, and a plain C string would end before
    // it.
    write("broken.bin", std::string("\x96\x19\xE0\xBD\x09\x00", 6));
    write("unbound.xml", "<DATAPACKET><METADATA><FIELDS/></METADATA><ROWDATA/></DATAPACKET>");
    // The packet is written on one line, so its column is an offset plus one: the value sits 10
    // characters after the R of RowState, hence rowState + 11. In the indented file 4 spaces and
    // the 8 characters of the FIELDS tag put the FIELD tag at column 13. The unbound packet is
    // read whole and fails only for lacking a field, so the message has no place in it.
    const std::pair<std::string, std::string> cases[] = {
        {"broken.xml", "broken.xml:1:" + std::to_string(rowState + 11) + ": Mismatch in datapacket."},
        {"indented.xml", "indented.xml:3:13: Mismatch in datapacket."},
        {"broken.bin", "broken.bin: byte 4: Mismatch in datapacket."},
        {"unbound.xml", "catalogue-tool: CDSProdutos: Field 'BarCode' not found"},
    };
    for (const auto& [file, message] : cases) {
        const ToolRun failed = run({"list", file});
        EXPECT_EQ(failed.exitCode, 1) << file;
        EXPECT_EQ(failed.out, "") << file;
        EXPECT_EQ(failed.err, message + "\n");
    }
}

TEST_F(CatalogueToolTest, CommandsDoWhatTheySay) {
    // 594.68 is written in the product file as 594.6799999999999 (its sixteen digits).
    const std::string csv =
        "BarCode,Produto,Preco\r\n789,CAF\xC3\x89,3.5\r\n790,\"A, B\",\r\n791,SAL,594.68\r\n";
    // After "--" a word that starts with "-" is a file name.
    write("-products.csv", csv);
    ToolRun done = run({"import", "--", "-products.csv", "DBProdutos.xml"});
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(done.out, "3 products written to " + dir_ + "/DBProdutos.xml\n");
    EXPECT_EQ(done.err,
              "-products.csv: linha 3: aviso: sem preço: os terminais vão mostrar o produto sem preço\n");

    done = run({"list", "DBProdutos.xml"});
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(done.out, "789\tCAF\xC3\x89\t3.5\n790\tA, B\t\n791\tSAL\t594.68\n");

    done = run({"export", "DBProdutos.xml", "back.csv"});
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(done.out, "3 products written to " + dir_ + "/back.csv\n");
    EXPECT_EQ(samples::readFile(dir_ + "/back.csv"), csv);

    done = run({"export", "--spreadsheet", "DBProdutos.xml", "planilha.csv"});
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(samples::readFile(dir_ + "/planilha.csv"),
              "\xEF\xBB\xBF"
              "BarCode;Produto;Preco\r\n789;CAF\xC3\x89;3,5\r\n790;A, B;\r\n791;SAL;594,68\r\n");

    done = run({"convert", "DBProdutos.xml", "copy.xml"});
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(samples::readFile(dir_ + "/copy.xml"), samples::readFile(dir_ + "/DBProdutos.xml"));

    done = run({"import", "-products.csv", "other.xml"});
    EXPECT_EQ(done.exitCode, 64);
    EXPECT_FALSE(fs::exists(dir_ + "/other.xml"));

    done = run({"list", "missing.xml"});
    EXPECT_EQ(done.exitCode, 1);
    EXPECT_EQ(done.err, "catalogue-tool: Cannot open file \"missing.xml\". No such file or directory\n");
}

// A list's offer columns reach the product file as its offer fields, and come back out.
TEST_F(CatalogueToolTest, ImportAndExportCarryTheOffers) {
    const std::string csv =
        "BarCode,Produto,Preco,Pre\xC3\xA7o promocional,In\xC3\xAD"
        "cio da promo\xC3\xA7\xC3\xA3o,"
        "Fim da promo\xC3\xA7\xC3\xA3o,Unidade,Quantidade,Pes\xC3\xA1vel\r\n"
        "789,CAFE,12.9,9.9,03/01/2027,05/01/2027,g,500,\r\n"
        "790,CHA,5,,,,,,\r\n";
    write("offers.csv", csv);
    ToolRun done = run({"import", "offers.csv", "DBProdutos.xml"});
    ASSERT_EQ(done.exitCode, 0) << done.err;
    const std::string file = samples::readFile(dir_ + "/DBProdutos.xml");
    EXPECT_NE(file.find(R"(<FIELD attrname="PrecoPromocional" fieldtype="r8" SUBTYPE="Money"/>)"),
              std::string::npos);
    EXPECT_NE(file.find(R"(<ROW BarCode="789" Produto="CAFE" Preco="12.9" PrecoPromocional="9.9" )"
                        R"(InicioPromocao="20270103" FimPromocao="20270105" Unidade="g" Quantidade="500"/>)"),
              std::string::npos);
    done = run({"export", "DBProdutos.xml", "back.csv"});
    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(samples::readFile(dir_ + "/back.csv"), csv);
}

// A running program holds its product file: replacing it under that program would be set
// aside at its end, so import and convert refuse, even with --force, and point to the folder.
TEST_F(CatalogueToolTest, ImportAndConvertRefuseAFileARunningProgramHolds) {
    write("products.csv", "BarCode;Produto;Preco\n2000000000015;CAFE;12,90\n");
    ASSERT_EQ(run({"import", "products.csv", "DBProdutos.xml"}).exitCode, 0);
    const std::string before = samples::readFile(dir_ + "/DBProdutos.xml");
    // The claim is taken in the test's process and has to be seen by the tool in another one. The
    // object stays in scope through the runs below, standing for the running program.
    consulta::catalogue::ProductFile running(dir_ + "/DBProdutos.xml");
    ASSERT_TRUE(running.claim());
    const std::string refusal =
        "catalogue-tool: DBProdutos.xml is open in the running program; copy the CSV into " + dir_ +
        "/importar/ instead, and the program imports it while it runs\n";
    // Both targets exist, so without --force they would be refused for that reason alone; with it,
    // the refusal can only come from the claim.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"import", "--force", "products.csv", "DBProdutos.xml"},
          std::vector<std::string>{"convert", "--force", "DBProdutos.xml", "DBProdutos.xml"}}) {
        const ToolRun refused = run(command);
        EXPECT_EQ(refused.exitCode, 1) << command[0];
        EXPECT_EQ(refused.err, refusal) << command[0];
    }
    EXPECT_EQ(samples::readFile(dir_ + "/DBProdutos.xml"), before);
    // Another file of the same folder is no run's.
    EXPECT_EQ(run({"import", "products.csv", "other.xml"}).exitCode, 0);
}

// A journal that holds changes made to the file would be refused by the next start once the
// file is replaced: the tool refuses first and says how to fold the journal in. A journal
// holding only its base (what a save leaves) is no obstacle.
TEST_F(CatalogueToolTest, ImportAndConvertRefuseAFileWhoseJournalHoldsChanges) {
    write("products.csv", "BarCode;Produto;Preco\n2000000000015;CAFE;12,90\n");
    ASSERT_EQ(run({"import", "products.csv", "DBProdutos.xml"}).exitCode, 0);
    const std::string journalPath = dir_ + "/DBProdutos.diario";
    {
        ProductData data = ProductFile(dir_ + "/DBProdutos.xml").load({});
        ChangeJournal::Replay replay;
        ChangeJournal journal =
            ChangeJournal::open(journalPath, data, ChangeJournal::baseOf(data, false, 0), replay);
        ProductTable table;
        table.open(std::move(data));
        table.setStoredChangeSink(&journal);
        ASSERT_EQ(run({"import", "--force", "products.csv", "DBProdutos.xml"}).exitCode, 0)
            << "a journal with only its base";
        table.replaceRecord(0, VersionValues{0, "2000000000015", "CAFE", 13.5});
        journal.makeDurable();
    }
    const std::string before = samples::readFile(dir_ + "/DBProdutos.xml");
    const std::string journal = samples::readFile(journalPath);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"import", "--force", "products.csv", "DBProdutos.xml"},
          std::vector<std::string>{"convert", "--force", "DBProdutos.xml", "DBProdutos.xml"}}) {
        const ToolRun refused = run(command);
        EXPECT_EQ(refused.exitCode, 1) << command[0];
        EXPECT_EQ(refused.err,
                  "catalogue-tool: DBProdutos.xml has changes not yet saved in its change journal "
                  "./DBProdutos.diario; start the program once (it replays the journal and saves), then "
                  "try again\n")
            << command[0];
    }
    EXPECT_EQ(samples::readFile(dir_ + "/DBProdutos.xml"), before);
    EXPECT_EQ(samples::readFile(journalPath), journal);
    EXPECT_EQ(run({"convert", "DBProdutos.xml", "other.xml"}).exitCode, 0);  // its own journal is empty
}

TEST_F(CatalogueToolTest, ARefusedImportNamesItsLinesAndWritesNothing) {
    write("products.csv",
          "C\xC3\xB3"
          "digo;Descri\xC3\xA7\xC3\xA3o;Pre\xC3\xA7o;Estoque\n"
          "2000000000015;CAF\xC3\x89;12,90;4\n"
          "2000000000016;LEITE;4,99;1\n"
          "2000000000015;CAF\xC3\x89 DE NOVO;-1;0\n");
    const ToolRun refused = run({"import", "products.csv", "DBProdutos.xml"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(
        refused.err,
        "products.csv: columns not taken: Estoque\n"
        "products.csv: linha 3: aviso: código de barras 2000000000016: dígito verificador errado para 13 "
        "dígitos (o certo é 5)\n"
        "products.csv: linha 4: código de barras 2000000000015 repete o da linha 2\n"
        "products.csv: linha 4: preço negativo \"-1\"\n"
        "catalogue-tool: 2 lines refused; nothing written\n");
    EXPECT_FALSE(fs::exists(dir_ + "/DBProdutos.xml"));
    // Nothing partial may stay behind either: beside the input, only dot names are allowed, which
    // run() itself leaves for the two streams.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
        EXPECT_TRUE(entry.path().filename() == "products.csv" || entry.path().filename().string()[0] == '.')
            << entry.path();
    }
}

TEST_F(CatalogueToolTest, AnExistingFileIsReplacedOnlyWithForce) {
    write("products.csv", "BarCode;Produto;Preco\n2000000000015;CAFE;12,90\n");
    // This text is no readable packet. Convert and export have it as their source, yet they report
    // the existing target, so that check comes before the source is read.
    const std::string old = "<DATAPACKET>the shop's own products</DATAPACKET>";
    write("DBProdutos.xml", old);
    write("products-copy.csv", old);
    const std::vector<std::vector<std::string>> commands = {
        {"import", "products.csv", "DBProdutos.xml"},
        {"convert", "DBProdutos.xml", "DBProdutos.xml"},
        {"export", "DBProdutos.xml", "products-copy.csv"},
    };
    for (const std::vector<std::string>& command : commands) {
        const ToolRun refused = run(command);
        EXPECT_EQ(refused.exitCode, 1) << command[0];
        EXPECT_EQ(refused.err, "catalogue-tool: " + command[2] + " exists; add --force to replace it\n");
        EXPECT_EQ(samples::readFile(dir_ + "/" + command[2]), old);
    }
    // The import has to come first: it replaces the unreadable text with a real packet, which the
    // forced export then reads.
    ToolRun forced = run({"import", "--force", "products.csv", "DBProdutos.xml"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(forced.out, "1 product written to " + dir_ + "/DBProdutos.xml\n");
    forced = run({"export", "-f", "DBProdutos.xml", "products-copy.csv"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(samples::readFile(dir_ + "/products-copy.csv"),
              "BarCode,Produto,Preco\r\n2000000000015,CAFE,12.9\r\n");
}

TEST_F(CatalogueToolTest, SpreadsheetGoesWithExportOnly) {
    write("products.csv", "BarCode;Produto;Preco\n2000000000015;CAFE;12,90\n");
    const ToolRun wrong = run({"import", "--spreadsheet", "products.csv", "DBProdutos.xml"});
    EXPECT_EQ(wrong.exitCode, 64);
    EXPECT_EQ(wrong.err, "catalogue-tool: --spreadsheet goes with export only\n" + kTryHelp);
    EXPECT_FALSE(fs::exists(dir_ + "/DBProdutos.xml"));
}

// --- Reports of the shop's record ------------------------------------------------------------------

// A day of a record: a forged barcode asked twice, a plain one once, a gap the record marked,
// and a line cut short.
void writeRecordDay(const std::string& folder) {
    fs::create_directories(folder);
    std::string text = consulta::record::recordline::fileOpening();
    const auto answer = [&](const char* time, const char* barcode) {
        consulta::record::RecordEntry entry;
        entry[consulta::record::Column::Time] = time;
        entry[consulta::record::Column::Event] = consulta::record::eventname::kAnswer;
        entry[consulta::record::Column::Terminal] = "10.0.0.7";
        entry[consulta::record::Column::Socket] = "3";
        entry[consulta::record::Column::Barcode] = barcode;
        entry[consulta::record::Column::Result] = consulta::record::kNotFound;
        consulta::record::recordline::append(text, entry);
    };
    answer("2026-12-21 09:00:00.000 -03:00", "=1+1;\"");
    answer("2026-12-21 09:00:01.000 -03:00", "404");
    answer("2026-12-21 09:00:02.000 -03:00", "=1+1;\"");
    consulta::record::RecordEntry gap;
    gap[consulta::record::Column::Time] = "2026-12-21 09:00:02.500 -03:00";
    gap[consulta::record::Column::Event] = consulta::record::eventname::kLinesLost;
    gap[consulta::record::Column::Description] = "2 linhas do registro foram perdidas entre 08:58 e 08:59";
    consulta::record::recordline::append(text, gap);
    std::ofstream(folder + "/2026-12-21.csv", std::ios::binary)
        << text << "2026-12-21 09:00:03.000 -03:00;cons";
}

TEST_F(CatalogueToolTest, ReportsPrintATableOrASpreadsheetAndCountSkippedLines) {
    writeRecordDay(dir_ + "/registro");
    const ToolRun table = run({"report", "not-found", "registro/"});
    EXPECT_EQ(table.exitCode, 0) << table.err;
    EXPECT_EQ(table.out,
              "Código  Vezes  Primeira             Última               Terminais\n"
              "=1+1;\"  2      2026-12-21 09:00:00  2026-12-21 09:00:02  10.0.0.7\n"
              "404     1      2026-12-21 09:00:01  2026-12-21 09:00:01  10.0.0.7\n");
    EXPECT_EQ(
        table.err,
        "catalogue-tool: 1 line of the record skipped: cut short or not of the record's form\n"
        "catalogue-tool: the record marks lines it lost at 2026-12-21 09:00:02: 2 linhas do registro foram "
        "perdidas entre 08:58 e 08:59\n");

    const ToolRun sheet = run({"report", "--spreadsheet", "not-found", "--to", "2026-12-21", "registro"});
    EXPECT_EQ(sheet.exitCode, 0) << sheet.err;
    EXPECT_EQ(sheet.out,
              "\xEF\xBB\xBF"
              "Código;Vezes;Primeira;Última;Terminais\r\n"
              "\"'=1+1;\"\"\";2;2026-12-21 09:00:00;2026-12-21 09:00:02;10.0.0.7\r\n"
              "404;1;2026-12-21 09:00:01;2026-12-21 09:00:01;10.0.0.7\r\n");

    const ToolRun prices = run({"report", "prices", "=1+1;\"", "--from", "2026-12-22", "registro"});
    EXPECT_EQ(prices.exitCode, 0) << prices.err;
    EXPECT_EQ(prices.out.find('\n'), prices.out.size() - 1);  // the header alone
    EXPECT_EQ(prices.err, "");                                // the day's file is not read at all
}

TEST_F(CatalogueToolTest, ReportsRefuseWhatTheyCannotDo) {
    writeRecordDay(dir_ + "/registro");
    const std::vector<std::vector<std::string>> usage = {
        {"report"}, {"report", "prices", "registro"}, {"report", "sales", "registro"}, {"report", "--to"}};
    for (const auto& args : usage) {
        EXPECT_EQ(run(args).exitCode, 64) << args.back();
    }
    const ToolRun badDate = run({"report", "not-found", "--from", "21/12/2026", "registro"});
    EXPECT_EQ(badDate.exitCode, 64);
    EXPECT_EQ(badDate.err,
              "catalogue-tool: --from wants a date as AAAA-MM-DD, not '21/12/2026'\n" + kTryHelp);
    const ToolRun missing = run({"report", "terminals", "nowhere"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot read the record folder nowhere"), std::string::npos) << missing.err;
}

}  // namespace
