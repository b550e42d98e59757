// The shop's record: every answer, the service's start and stop, terminals come and gone,
// messages sent and product-table changes, one line each in the day's file of registro/
// beside the product file. It is the service's service::ShopEvents and the table's change listener;
// the writer's thread does the disk work. The same object serves a run with a window or
// without one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audit/AuditEntry.h"
#include "audit/AuditSink.h"
#include "audit/AuditWriter.h"
#include "audit/HeldLines.h"
#include "audit/TerminalPresence.h"
#include "catalogue/ProductChange.h"
#include "common/LocalClock.h"
#include "service/ShopEvents.h"

namespace consulta::audit {

class AuditTrail final : public service::ShopEvents, public catalogue::ProductChangeListener {
public:
    static constexpr const char* kFolderName = "registro";
    static constexpr const char* kKeepDaysVariable = "CONSULTA_REGISTRO_DIAS";

    // A list's lines held past a megabyte go to an unnamed file in `spillFolder` (none: memory).
    AuditTrail(std::unique_ptr<AuditSink> sink, std::unique_ptr<common::LocalClock> clock,
               WriterSettings settings, std::string spillFolder = {});
    // The record of the product file whose final target lies in `productFolder`: registro/
    // there (made now when missing; a note on standard error when it cannot be, and the lines
    // are counted lost until it can), the system clock, the days to keep from
    // CONSULTA_REGISTRO_DIAS (1 to 36500; 400 when unset or invalid, with a note).
    static std::unique_ptr<AuditTrail> besideProductFile(const std::string& productFolder);
    // The folder of that record, where its reports read it.
    static std::string folderBeside(const std::string& productFolder);
    ~AuditTrail() override;

    void serviceStarted() override;
    void serviceStopped() override;
    void queryAnswered(const service::AnsweredQuery& query) override;
    void terminalsListed(std::span<const service::ListedTerminal> terminals) override;
    void messageSent(const service::SentMessage& message) override;
    void productChanged(const catalogue::ProductChange& change) override;
    // Who acts from the web console: every line written until it is set again (empty: the
    // operator at the window or the service itself) names `author` in Autor. The console sets
    // it around the one action it asks for, on the thread the record is told on.
    void setActingAuthor(std::u16string author) { actingAuthor_ = std::move(author); }
    // A sign-in to the web console, taken or refused, and a sign-out: `user` as typed when it
    // is a name the access file can hold, else a mark; never a password.
    enum class ConsoleAccess { SignedIn, Refused, SignedOut };
    void consoleAccess(ConsoleAccess what, std::u16string_view user, std::u16string_view address);
    // A list file `user` sent from `address` into importar/ as `fileName` (as it is shown).
    void listSent(std::u16string_view fileName, std::u16string_view user, std::u16string_view address);
    // A change of who may use the console or the API, made by `author` from `address`;
    // `what` says which (never a password or a token).
    void accessChanged(std::u16string_view author, std::u16string_view what, std::u16string_view address);

    // The run before ended without its save (a kill, a power cut): `note` says what the
    // start recovered from the change journal and what it dropped.
    void previousRunUnsaved(std::string_view note);

    // A list's change lines (the changes made as `author`, the list's name) wait until its
    // changes are durable, so a list a kill cut short, retaken at the next start, is recorded
    // once: holdProductChanges() as the list begins, writeHeld() once its changes are on
    // disk, dropHeld() when they will never count. A hold while holding keeps what is held
    // (a list taken again in the run, whose changes so far stay in the table).
    void holdProductChanges(std::u16string author);
    void writeHeld() noexcept;
    void dropHeld() noexcept;
    std::uint64_t heldLines() const { return held_.lineCount(); }

    // The run ends: a running service is recorded as stopped with its terminals gone, and
    // everything is written before this returns. Later events are counted lost. Idempotent.
    void close() noexcept;

    std::vector<AuditNotice> takeNotices() { return writer_.takeNotices(); }
    // After close(): empty when everything was written, else the run's last line (what could
    // not be written, how many lines were lost and when).
    std::string unwrittenAtEnd() const { return writer_.unwrittenAtEnd(); }
    AuditWriter& writer() { return writer_; }

private:
    // The one entry, emptied for `event`: its strings keep their room from line to line.
    AuditEntry& freshEntry(std::string_view event);
    // A web console's line: who (Autor), from where (Terminal), and what (Descrição).
    void writeConsoleEntry(std::string_view event, std::u16string_view author, std::u16string_view address,
                           std::u16string_view description);
    enum class Destination { Writer, Held };
    void write(const AuditEntry& entry, Destination destination = Destination::Writer) noexcept;
    void writePresenceChanges(const std::vector<TerminalPresence::Change>& changes);

    std::unique_ptr<AuditSink> sink_;
    std::unique_ptr<common::LocalClock> clock_;
    AuditWriter writer_;
    TerminalPresence presence_;
    bool serviceRunning_ = false;
    bool closed_ = false;
    AuditEntry entry_;
    std::string line_;  // reused, so a line costs no allocation once it has grown
    bool holding_ = false;
    std::u16string heldAuthor_;
    std::u16string actingAuthor_;
    HeldLines held_;
};

}  // namespace consulta::audit
