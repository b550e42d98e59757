// The resident memory of the shop's record over one list of N changes: its lines held until
// the list's end as a list is recorded (past a megabyte in a spill file in the folder), held
// all in memory (no spill folder), or written as they come. Prints
// "mode=<mode> changes=N hwm_kib=<peak at the list's end> hwm_end_kib=<peak> written=<lines> lost=<lines>".
//   held_audit_memory held|held-in-memory|straight FOLDER [CHANGES]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "audit/AuditTrail.h"
#include "audit/FolderSink.h"
#include "bench/ProcessStatus.h"
#include "catalogue/ProductChange.h"
#include "common/SystemLocalClock.h"

using consulta::bench::statusKib;
namespace catalogue = consulta::catalogue;
namespace audit = consulta::audit;

int main(int argc, char** argv) {
    const std::string_view mode = argc >= 3 ? argv[1] : "";
    if (mode != "held" && mode != "held-in-memory" && mode != "straight") {
        std::fprintf(stderr, "usage: held_audit_memory held|held-in-memory|straight FOLDER [CHANGES]\n");
        return 2;
    }
    const bool held = mode != "straight";
    const long changes = argc > 3 ? std::atol(argv[3]) : 1000000;
    try {
        audit::AuditTrail auditTrail(std::make_unique<audit::FolderSink>(argv[2]),
                                     std::make_unique<consulta::common::SystemLocalClock>(),
                                     audit::WriterSettings{},
                                     mode == "held" ? std::string(argv[2]) : std::string());
        const std::u16string author = u"alteracoes-20270103.csv";
        if (held) {
            auditTrail.holdProductChanges(author);
        }
        catalogue::ProductChange change;
        change.author = author;
        change.before = catalogue::ProductVersionTexts{u"", u"CAFE TORRADO E MOIDO 500G", u"12,9"};
        change.after = catalogue::ProductVersionTexts{u"", u"CAFE TORRADO E MOIDO 500G", u"13,9"};
        for (long i = 0; i < changes; ++i) {
            std::u16string barcode = u"789";
            for (const char digit : std::to_string(1000000000 + i)) {
                barcode += static_cast<char16_t>(digit);
            }
            change.before->barcode = barcode;
            change.after->barcode = barcode;
            auditTrail.productChanged(change);
        }
        const long peakBeforeEnd = statusKib("VmHWM");
        auditTrail.writeHeld();
        auditTrail.close();
        std::printf("mode=%s changes=%ld hwm_kib=%ld hwm_end_kib=%ld written=%llu lost=%llu\n", argv[1],
                    changes, peakBeforeEnd, statusKib("VmHWM"),
                    static_cast<unsigned long long>(auditTrail.writer().linesWritten()),
                    static_cast<unsigned long long>(auditTrail.writer().linesLost()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "held_audit_memory: %s\n", e.what());
        return 1;
    }
    return 0;
}
