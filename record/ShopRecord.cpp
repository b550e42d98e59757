#include "record/ShopRecord.h"

#include <charconv>
#include <cstdio>

#include "common/EnvironmentSetting.h"
#include "common/Utf8.h"
#include "common/WireField.h"
#include "record/FolderSink.h"
#include "record/RecordLine.h"
#include "record/RecordTime.h"
#include "record/SystemClock.h"

namespace consulta::record {

namespace {

constexpr int kMostKeepDays = 36500;

// Appends rather than replaces, so it counts on freshEntry having emptied the column.
void setText(RecordEntry& entry, Column column, std::u16string_view text) {
    common::utf8::appendFromUtf16(entry[column], text);
}

// A text the link sends, as the terminal gets it: a message's CR LF, say, are two blanks there.
void setSentText(RecordEntry& entry, Column column, std::u16string_view text) {
    entry[column] = common::wirefield::fromUtf16(text);
}

void setNumber(RecordEntry& entry, Column column, std::int32_t value) {
    // Room enough for any 32-bit value: the longest, -2147483648, takes 11 characters, so the
    // result of to_chars needs no check.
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
    // Outside the switch, so that every path returns an event name.
    return eventname::kProductModified;
}

}  // namespace

ShopRecord::ShopRecord(std::unique_ptr<RecordSink> sink, std::unique_ptr<RecordClock> clock,
                       WriterSettings settings, std::string spillFolder)
    : sink_(std::move(sink)),
      clock_(std::move(clock)),
      writer_(*sink_, *clock_, settings),
      held_(std::move(spillFolder)) {}

std::unique_ptr<ShopRecord> ShopRecord::besideProductFile(const std::string& productFolder) {
    const std::string folder = productFolder + "/" + kFolderName;
    auto sink = std::make_unique<FolderSink>(folder);
    if (const std::string error = sink->makeFolder(); !error.empty()) {
        std::fprintf(stderr, "Registro da loja: %s\n", error.c_str());
    }
    WriterSettings settings;
    settings.keepDays =
        common::EnvironmentSetting{kKeepDaysVariable, retention::kDefaultKeepDays, 1, kMostKeepDays}.read();
    return std::make_unique<ShopRecord>(std::move(sink), std::make_unique<SystemClock>(), settings, folder);
}

ShopRecord::~ShopRecord() {
    close();
}

void ShopRecord::write(const RecordEntry& entry, Destination destination) noexcept {
    if (closed_) {
        return;
    }
    try {
        const LocalTime now = clock_->now();
        line_.clear();
        recordline::append(line_, now, entry);
        if (destination == Destination::Held) {
            held_.add(recordtime::localDay(now), line_);
        } else {
            writer_.append(recordtime::localDay(now), line_);
        }
    } catch (const std::exception& error) {
        // Out of memory: the answer still goes out; the line is the one thing lost.
        writer_.countLost();
        std::fprintf(stderr, "Registro da loja: uma linha não pôde ser preparada e se perdeu (%s).\n",
                     error.what());
    }
}

void ShopRecord::holdProductChanges(std::u16string author) {
    holding_ = true;
    heldAuthor_ = std::move(author);
}

void ShopRecord::writeHeld() noexcept {
    holding_ = false;
    try {
        held_.handTo(writer_);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Registro da loja: %llu linhas de uma lista não puderam ser gravadas (%s).\n",
                     static_cast<unsigned long long>(held_.lineCount()), error.what());
        held_.clear();
    }
}

void ShopRecord::dropHeld() noexcept {
    holding_ = false;
    held_.clear();
}

// Emptying every column keeps an event from carrying values of the one before, such as a barcode
// left in a message's line. The reference is to entry_ itself, and the next call wipes it.
RecordEntry& ShopRecord::freshEntry(std::string_view event) {
    for (std::string& field : entry_.fields) {
        field.clear();  // capacity kept
    }
    entry_[Column::Event] = event;
    return entry_;
}

void ShopRecord::previousRunUnsaved(std::string_view note) {
    RecordEntry& entry = freshEntry(eventname::kUnsavedEnd);
    entry[Column::Description] = note;
    write(entry);
}

void ShopRecord::serviceStarted() {
    serviceRunning_ = true;
    write(freshEntry(eventname::kServiceStarted));
}

void ShopRecord::serviceStopped() {
    // The terminals go first, so their lines stand before the stop. Clearing the presence also
    // makes those still there at the next start count as newly come.
    writePresenceChanges(presence_.clear());
    serviceRunning_ = false;
    write(freshEntry(eventname::kServiceStopped));
}

void ShopRecord::queryAnswered(const AnsweredQuery& query) {
    RecordEntry& entry = freshEntry(eventname::kAnswer);
    setText(entry, Column::Terminal, query.address);
    setNumber(entry, Column::Socket, query.socket);
    setText(entry, Column::Barcode, query.barcode);
    entry[Column::Result] = !query.found ? kNotFound : query.promotional ? kFoundOnPromotion : kFound;
    setSentText(entry, Column::Description, query.description);
    setSentText(entry, Column::Price, query.price);
    write(entry);
}

void ShopRecord::terminalsListed(std::span<const ListedTerminal> terminals) {
    // An unchanged list gives no changes and so writes no line, however often the list is
    // refreshed.
    writePresenceChanges(presence_.update(terminals));
}

void ShopRecord::writePresenceChanges(const std::vector<TerminalPresence::Change>& changes) {
    for (const TerminalPresence::Change& change : changes) {
        // Begun anew for each change, since all of them share the one entry.
        RecordEntry& entry =
            freshEntry(change.connected ? eventname::kTerminalConnected : eventname::kTerminalGone);
        setText(entry, Column::Terminal, change.address);
        setNumber(entry, Column::Socket, change.socket);
        write(entry);
    }
}

void ShopRecord::messageSent(const SentMessage& message) {
    RecordEntry& entry = freshEntry(eventname::kMessageSent);
    setText(entry, Column::Terminal, message.address);
    setNumber(entry, Column::Socket, message.socket);
    setSentText(entry, Column::Line1, message.line1);
    setSentText(entry, Column::Line2, message.line2);
    setNumber(entry, Column::DisplayTime, message.displayTime);
    write(entry);
}

void ShopRecord::productChanged(const catalogue::ProductChange& change) {
    RecordEntry& entry = freshEntry(productEventOf(change.kind));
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

void ShopRecord::close() noexcept {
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

}  // namespace consulta::record
