#include "audit/AuditTrail.h"

#include <charconv>
#include <cstdio>

#include "audit/AuditLine.h"
#include "audit/AuditTime.h"
#include "audit/FolderSink.h"
#include "common/EnvironmentSetting.h"
#include "common/SystemLocalClock.h"
#include "common/Utf8.h"
#include "common/WireField.h"

namespace consulta::audit {

namespace {

constexpr int kMostKeepDays = 36500;

void setText(AuditEntry& entry, Column column, std::u16string_view text) {
    common::utf8::appendFromUtf16(entry[column], text);
}

// A text the link sends, as the terminal gets it: a message's CR LF, say, are two blanks there.
void setSentText(AuditEntry& entry, Column column, std::u16string_view text) {
    entry[column] = common::wirefield::fromUtf16(text);
}

void setNumber(AuditEntry& entry, Column column, std::int32_t value) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    entry[column].assign(digits, end);
}

std::string_view productEventOf(catalogue::ProductChangeKind kind) {
    switch (kind) {
        case catalogue::ProductChangeKind::Inserted:
            return eventname::kProductInserted;
        case catalogue::ProductChangeKind::Deleted:
            return eventname::kProductDeleted;
        case catalogue::ProductChangeKind::Modified:
            break;
    }
    return eventname::kProductModified;
}

}  // namespace

AuditTrail::AuditTrail(std::unique_ptr<AuditSink> sink, std::unique_ptr<common::LocalClock> clock,
                       WriterSettings settings, std::string spillFolder)
    : sink_(std::move(sink)),
      clock_(std::move(clock)),
      writer_(*sink_, *clock_, settings),
      held_(std::move(spillFolder)) {}

std::string AuditTrail::folderBeside(const std::string& productFolder) {
    return productFolder + "/" + kFolderName;
}

std::unique_ptr<AuditTrail> AuditTrail::besideProductFile(const std::string& productFolder) {
    const std::string folder = folderBeside(productFolder);
    auto sink = std::make_unique<FolderSink>(folder);
    if (const std::string error = sink->makeFolder(); !error.empty()) {
        std::fprintf(stderr, "Registro da loja: %s\n", error.c_str());
    }
    WriterSettings settings;
    settings.keepDays =
        common::EnvironmentSetting{kKeepDaysVariable, retention::kDefaultKeepDays, 1, kMostKeepDays}.read();
    return std::make_unique<AuditTrail>(std::move(sink), std::make_unique<common::SystemLocalClock>(),
                                        settings, folder);
}

AuditTrail::~AuditTrail() {
    close();
}

void AuditTrail::write(const AuditEntry& entry, Destination destination) noexcept {
    if (closed_) {
        return;
    }
    try {
        const common::LocalTime now = clock_->now();
        line_.clear();
        auditline::append(line_, now, entry);
        if (destination == Destination::Held) {
            held_.add(audittime::localDay(now), line_);
        } else {
            writer_.append(audittime::localDay(now), line_);
        }
    } catch (const std::exception& error) {
        // Out of memory: the answer still goes out; the line is the one thing lost.
        writer_.countLost();
        std::fprintf(stderr, "Registro da loja: uma linha não pôde ser preparada e se perdeu (%s).\n",
                     error.what());
    }
}

void AuditTrail::holdProductChanges(std::u16string author) {
    holding_ = true;
    heldAuthor_ = std::move(author);
}

void AuditTrail::writeHeld() noexcept {
    holding_ = false;
    try {
        held_.handTo(writer_);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Registro da loja: %llu linhas de uma lista não puderam ser gravadas (%s).\n",
                     static_cast<unsigned long long>(held_.lineCount()), error.what());
        held_.clear();
    }
}

void AuditTrail::dropHeld() noexcept {
    holding_ = false;
    held_.clear();
}

AuditEntry& AuditTrail::freshEntry(std::string_view event) {
    for (std::string& field : entry_.fields) {
        field.clear();  // capacity kept
    }
    entry_[Column::Event] = event;
    if (!actingAuthor_.empty()) {
        setText(entry_, Column::Author, actingAuthor_);
    }
    return entry_;
}

void AuditTrail::consoleAccess(ConsoleAccess what, std::u16string_view user, std::u16string_view address) {
    writeConsoleEntry(what == ConsoleAccess::SignedIn  ? eventname::kConsoleSignIn
                      : what == ConsoleAccess::Refused ? eventname::kConsoleSignInRefused
                                                       : eventname::kConsoleSignOut,
                      user, address, {});
}

void AuditTrail::listSent(std::u16string_view fileName, std::u16string_view user,
                          std::u16string_view address) {
    writeConsoleEntry(eventname::kListSent, user, address, fileName);
}

void AuditTrail::accessChanged(std::u16string_view author, std::u16string_view what,
                               std::u16string_view address) {
    writeConsoleEntry(eventname::kAccessChanged, author, address, what);
}

void AuditTrail::writeConsoleEntry(std::string_view event, std::u16string_view author,
                                   std::u16string_view address, std::u16string_view description) {
    AuditEntry& entry = freshEntry(event);
    setText(entry, Column::Author, author);
    setText(entry, Column::Terminal, address);
    setText(entry, Column::Description, description);
    write(entry);
}

void AuditTrail::previousRunUnsaved(std::string_view note) {
    AuditEntry& entry = freshEntry(eventname::kUnsavedEnd);
    entry[Column::Description] = note;
    write(entry);
}

void AuditTrail::serviceStarted() {
    serviceRunning_ = true;
    write(freshEntry(eventname::kServiceStarted));
}

void AuditTrail::serviceStopped() {
    writePresenceChanges(presence_.clear());
    serviceRunning_ = false;
    write(freshEntry(eventname::kServiceStopped));
}

void AuditTrail::queryAnswered(const service::AnsweredQuery& query) {
    AuditEntry& entry = freshEntry(eventname::kAnswer);
    setText(entry, Column::Terminal, query.address);
    setNumber(entry, Column::Socket, query.socket);
    setText(entry, Column::Barcode, query.barcode);
    entry[Column::Result] = !query.found ? kNotFound : query.promotional ? kFoundOnPromotion : kFound;
    setSentText(entry, Column::Description, query.description);
    setSentText(entry, Column::Price, query.price);
    write(entry);
}

void AuditTrail::terminalsListed(std::span<const service::ListedTerminal> terminals) {
    writePresenceChanges(presence_.update(terminals));
}

void AuditTrail::writePresenceChanges(const std::vector<TerminalPresence::Change>& changes) {
    for (const TerminalPresence::Change& change : changes) {
        AuditEntry& entry =
            freshEntry(change.connected ? eventname::kTerminalConnected : eventname::kTerminalGone);
        setText(entry, Column::Terminal, change.address);
        setNumber(entry, Column::Socket, change.socket);
        write(entry);
    }
}

void AuditTrail::messageSent(const service::SentMessage& message) {
    AuditEntry& entry = freshEntry(eventname::kMessageSent);
    setText(entry, Column::Terminal, message.address);
    setNumber(entry, Column::Socket, message.socket);
    setSentText(entry, Column::Line1, message.line1);
    setSentText(entry, Column::Line2, message.line2);
    setNumber(entry, Column::DisplayTime, message.displayTime);
    write(entry);
}

void AuditTrail::productChanged(const catalogue::ProductChange& change) {
    AuditEntry& entry = freshEntry(productEventOf(change.kind));
    // A deletion's product is the one it had; an insert's or an edit's the one it has now.
    const auto& shown = change.after ? change.after : change.before;
    if (shown) {
        setText(entry, Column::Barcode, shown->barcode);
    }
    if (change.after) {
        setText(entry, Column::Description, change.after->description);
        setText(entry, Column::Price, change.after->price);
    }
    if (change.before) {
        setText(entry, Column::OldBarcode, change.before->barcode);
        setText(entry, Column::OldDescription, change.before->description);
        setText(entry, Column::OldPrice, change.before->price);
    }
    setText(entry, Column::Author, change.author);
    write(entry, holding_ && change.author == heldAuthor_ ? Destination::Held : Destination::Writer);
}

void AuditTrail::close() noexcept {
    if (closed_) {
        return;
    }
    if (serviceRunning_) {
        // The run ends with the service: its terminals are gone with it.
        try {
            serviceStopped();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Registro da loja: o fim do serviço não pôde ser registrado (%s).\n",
                         error.what());
        }
    }
    // Lines still held belong to a list whose changes never became durable.
    dropHeld();
    closed_ = true;
    writer_.finish();
}

}  // namespace consulta::audit
