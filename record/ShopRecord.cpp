#include "record/ShopRecord.h"

#include <cstdio>

#include "common/Utf8.h"
#include "record/EnvironmentSetting.h"
#include "record/FolderSink.h"
#include "record/RecordLine.h"
#include "record/RecordTime.h"
#include "record/SystemClock.h"

namespace consulta::record {

namespace {

constexpr int kMostKeepDays = 36500;

std::string utf8(std::u16string_view text) {
    return common::utf8::fromUtf16(text);
}

RecordEntry entryOf(std::string_view event) {
    RecordEntry entry;
    entry[Column::Event] = event;
    return entry;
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

ShopRecord::ShopRecord(std::unique_ptr<RecordSink> sink, std::unique_ptr<RecordClock> clock,
                       WriterSettings settings)
    : sink_(std::move(sink)), clock_(std::move(clock)), writer_(*sink_, *clock_, settings) {}

std::unique_ptr<ShopRecord> ShopRecord::besideProductFile(const std::string& productFolder) {
    auto sink = std::make_unique<FolderSink>(productFolder + "/" + kFolderName);
    if (const std::string error = sink->makeFolder(); !error.empty()) {
        std::fprintf(stderr, "Registro da loja: %s\n", error.c_str());
    }
    WriterSettings settings;
    settings.keepDays =
        EnvironmentSetting{kKeepDaysVariable, retention::kDefaultKeepDays, 1, kMostKeepDays}.read();
    return std::make_unique<ShopRecord>(std::move(sink), std::make_unique<SystemClock>(), settings);
}

ShopRecord::~ShopRecord() {
    close();
}

void ShopRecord::write(const RecordEntry& entry) noexcept {
    if (closed_) {
        return;
    }
    try {
        const LocalTime now = clock_->now();
        line_.clear();
        recordline::append(line_, now, entry);
        writer_.append(recordtime::localDay(now), line_);
    } catch (const std::exception& error) {
        // Out of memory: the answer still goes out; the line is the one thing lost.
        std::fprintf(stderr, "Registro da loja: %s\n", error.what());
    }
}

void ShopRecord::serviceStarted() {
    serviceRunning_ = true;
    write(entryOf(eventname::kServiceStarted));
}

void ShopRecord::serviceStopped() {
    writePresenceChanges(presence_.clear());
    serviceRunning_ = false;
    write(entryOf(eventname::kServiceStopped));
}

void ShopRecord::queryAnswered(const AnsweredQuery& query) {
    RecordEntry entry = entryOf(eventname::kAnswer);
    entry[Column::Terminal] = utf8(query.address);
    entry[Column::Socket] = std::to_string(query.socket);
    entry[Column::Barcode] = utf8(query.barcode);
    entry[Column::Result] = query.found ? kFound : kNotFound;
    entry[Column::Description] = utf8(query.description);
    entry[Column::Price] = utf8(query.price);
    write(entry);
}

void ShopRecord::terminalsListed(std::span<const ListedTerminal> terminals) {
    writePresenceChanges(presence_.update(terminals));
}

void ShopRecord::writePresenceChanges(const std::vector<TerminalPresence::Change>& changes) {
    for (const TerminalPresence::Change& change : changes) {
        RecordEntry entry =
            entryOf(change.connected ? eventname::kTerminalConnected : eventname::kTerminalGone);
        entry[Column::Terminal] = utf8(change.address);
        entry[Column::Socket] = std::to_string(change.socket);
        write(entry);
    }
}

void ShopRecord::messageSent(const SentMessage& message) {
    RecordEntry entry = entryOf(eventname::kMessageSent);
    entry[Column::Terminal] = utf8(message.address);
    entry[Column::Socket] = std::to_string(message.socket);
    entry[Column::Line1] = utf8(message.line1);
    entry[Column::Line2] = utf8(message.line2);
    entry[Column::DisplayTime] = std::to_string(message.displayTime);
    write(entry);
}

void ShopRecord::productChanged(const catalogue::ProductChange& change) {
    RecordEntry entry = entryOf(productEventOf(change.kind));
    if (change.before) {
        entry[Column::Barcode] = utf8(change.before->barcode);  // a deletion's product
    }
    if (change.after) {
        entry[Column::Barcode] = utf8(change.after->barcode);
        entry[Column::Description] = utf8(change.after->description);
        entry[Column::Price] = utf8(change.after->price);
    }
    if (change.before) {
        entry[Column::OldBarcode] = utf8(change.before->barcode);
        entry[Column::OldDescription] = utf8(change.before->description);
        entry[Column::OldPrice] = utf8(change.before->price);
    }
    entry[Column::Author] = utf8(change.author);
    write(entry);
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
            std::fprintf(stderr, "Registro da loja: %s\n", error.what());
        }
    }
    closed_ = true;
    writer_.finish();
}

}  // namespace consulta::record
