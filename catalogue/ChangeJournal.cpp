#include "catalogue/ChangeJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "catalogue/AtomicFileWriter.h"
#include "catalogue/FileBytes.h"
#include "catalogue/FilePaths.h"

namespace consulta::catalogue {

namespace {

constexpr std::string_view kSuffix = ".diario";
constexpr std::string_view kMagic = "DIARIO1";  // the base frame's first bytes: the form's version
constexpr char kBaseFrame = 'B';
constexpr char kChangeFrame = 'C';   // a change that counts on its own: the operator's
constexpr char kGroupedFrame = 'G';  // a change of a list, which counts once its group is closed
constexpr char kCloseGroupFrame = 'K';
constexpr std::size_t kFrameHead = 12;  // length, its complement and the payload's CRC-32
// No change comes near this; a length above it is a cut or damage, not a frame.
constexpr std::uint32_t kMaxPayload = 16U << 20U;
// What an event may leave in memory before it is written out without a sync.
constexpr std::size_t kWriteOutAt = 4U << 20U;

enum class ValueForm : std::uint8_t { Blank = 0, Text = 1, Money = 2 };

void putU8(std::string& out, std::uint8_t v) {
    out.push_back(static_cast<char>(v));
}
void putU16(std::string& out, std::uint16_t v) {
    putU8(out, static_cast<std::uint8_t>(v));
    putU8(out, static_cast<std::uint8_t>(v >> 8U));
}
void putU32(std::string& out, std::uint32_t v) {
    putU16(out, static_cast<std::uint16_t>(v));
    putU16(out, static_cast<std::uint16_t>(v >> 16U));
}
void putU64(std::string& out, std::uint64_t v) {
    putU32(out, static_cast<std::uint32_t>(v));
    putU32(out, static_cast<std::uint32_t>(v >> 32U));
}

std::uint32_t checksum(std::string_view payload) {
    return static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size())));
}

// The length's complement tells a damaged length from an entry a cut left short.
void putFrame(std::string& out, std::string_view payload) {
    putU32(out, static_cast<std::uint32_t>(payload.size()));
    putU32(out, ~static_cast<std::uint32_t>(payload.size()));
    putU32(out, checksum(payload));
    out.append(payload);
}

void putName(std::string& out, std::string_view name) {
    putU8(out, static_cast<std::uint8_t>(name.size()));
    out.append(name);
}

void putText(std::string& out, std::string_view name, const std::optional<std::string_view>& text) {
    putName(out, name);
    if (!text) {
        putU8(out, static_cast<std::uint8_t>(ValueForm::Blank));
        return;
    }
    putU8(out, static_cast<std::uint8_t>(ValueForm::Text));
    putU32(out, static_cast<std::uint32_t>(text->size()));
    out.append(*text);
}

void putMoney(std::string& out, std::string_view name, const std::optional<double>& value) {
    putName(out, name);
    if (!value) {
        putU8(out, static_cast<std::uint8_t>(ValueForm::Blank));
        return;
    }
    putU8(out, static_cast<std::uint8_t>(ValueForm::Money));
    putU64(out, std::bit_cast<std::uint64_t>(*value));
}

std::string basePayload(const ChangeJournal::Base& base) {
    std::string out;
    putU8(out, static_cast<std::uint8_t>(kBaseFrame));
    out.append(kMagic);
    putU8(out, base.builtin ? 1 : 0);
    putU64(out, base.contentHash);
    putU32(out, base.versions);
    putU32(out, base.changes);
    return out;
}

// Reads a payload; every read past its end fails the entry.
class PayloadReader {
public:
    explicit PayloadReader(std::string_view bytes) : bytes_(bytes) {}

    bool done() const { return at_ == bytes_.size(); }
    std::string_view take(std::size_t n) {
        if (bytes_.size() - at_ < n) {
            throw std::out_of_range("a value runs past the entry's end");
        }
        const std::string_view piece = bytes_.substr(at_, n);
        at_ += n;
        return piece;
    }
    std::uint64_t number(std::size_t bytes) {
        const std::string_view piece = take(bytes);
        std::uint64_t v = 0;
        for (std::size_t i = bytes; i-- > 0;) {
            v = (v << 8U) | static_cast<unsigned char>(piece[i]);
        }
        return v;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(number(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    std::uint64_t u64() { return number(8); }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

struct Frame {
    std::size_t offset = 0;  // of its head in the file
    std::string_view payload;
};

// The frames of a journal's bytes; a frame cut short at the end is left out and counted.
struct Frames {
    std::vector<Frame> frames;
    std::size_t tornBytes = 0;
};

std::string damagedText(const std::string& path, std::size_t offset, const std::string& what) {
    return "O diário de alterações \"" + path + "\" está danificado no byte " + std::to_string(offset) +
           ": " + what + ". O programa não foi iniciado e nada foi alterado.";
}

std::string foreignText(const std::string& path, const std::string& what) {
    return "O diário de alterações \"" + path + "\" não corresponde ao arquivo de produtos (" + what +
           "). O programa não foi iniciado e nada foi alterado.";
}

bool allZero(std::string_view bytes) {
    return bytes.find_first_not_of('\0') == std::string_view::npos;
}

Frames splitFrames(std::string_view bytes, const std::string& path) {
    Frames out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::string_view rest = bytes.substr(at);
        // A cut leaves a prefix of the last frame, or zeros where the file system had not yet
        // written it: either is a torn end. Anything else that fails is damage.
        auto tornHere = [&] {
            out.tornBytes = rest.size();
            return out;
        };
        if (rest.size() < kFrameHead || allZero(rest)) {
            return tornHere();
        }
        PayloadReader head(rest.substr(0, kFrameHead));
        const std::uint32_t length = head.u32();
        const std::uint32_t lengthCheck = head.u32();
        const std::uint32_t crc = head.u32();
        if (length == 0 || length > kMaxPayload || lengthCheck != ~length) {
            throw JournalError(damagedText(path, at, "tamanho de entrada impossível"));
        }
        if (rest.size() - kFrameHead < length) {
            return tornHere();
        }
        const std::string_view payload = rest.substr(kFrameHead, length);
        if (checksum(payload) != crc) {
            if (rest.size() == kFrameHead + length) {
                return tornHere();
            }
            throw JournalError(damagedText(path, at, "a soma de verificação não confere"));
        }
        out.frames.push_back({at, payload});
        at += kFrameHead + length;
    }
    return out;
}

ChangeJournal::Base readBase(const Frame& frame, const std::string& path) {
    try {
        PayloadReader in(frame.payload);
        if (in.u8() != static_cast<std::uint8_t>(kBaseFrame) || in.take(kMagic.size()) != kMagic) {
            throw std::out_of_range("not a journal");
        }
        ChangeJournal::Base base;
        base.builtin = in.u8() != 0;
        base.contentHash = in.u64();
        base.versions = in.u32();
        base.changes = in.u32();
        return base;
    } catch (const std::out_of_range&) {
        throw JournalError(damagedText(path, frame.offset, "não começa como um diário deste programa"));
    }
}

// One change as the journal holds it.
struct JournalChange {
    ChangeLogEntry entry;
    std::optional<std::string_view> ownTexts[2];  // BarCode, Produto
    std::optional<double> price;
    std::vector<std::pair<std::size_t, std::optional<std::string_view>>> extras;  // field, value
    ProductOffer offer;
};

// The offer field of that name, if it is one.
std::optional<OfferField> offerFieldNamed(std::string_view name) {
    for (std::size_t f = 0; f < kOfferFieldCount; ++f) {
        if (offerfields::nameOf(static_cast<OfferField>(f)) == name) {
            return static_cast<OfferField>(f);
        }
    }
    return std::nullopt;
}

JournalChange decodeChange(const Frame& frame, const ProductData& data, const std::string& path) {
    JournalChange change;
    try {
        PayloadReader in(frame.payload);
        const auto type = static_cast<char>(in.u8());
        if (type != kChangeFrame && type != kGroupedFrame) {
            throw std::out_of_range("an entry of an unknown kind");
        }
        change.entry.kind = in.u8();
        change.entry.record = in.u32();
        change.entry.replaced = in.u32();
        const std::uint16_t fields = in.u16();
        for (std::uint16_t f = 0; f < fields; ++f) {
            const std::string_view name = in.take(in.u8());
            const auto form = static_cast<ValueForm>(in.u8());
            std::optional<std::string_view> text;
            std::optional<double> money;
            if (form == ValueForm::Text) {
                text = in.take(in.u32());
            } else if (form == ValueForm::Money) {
                money = std::bit_cast<double>(in.u64());
            } else if (form != ValueForm::Blank) {
                throw std::out_of_range("a value of an unknown form");
            }
            if (name == fieldName(ProductField::Price)) {
                if (form == ValueForm::Text) {
                    throw std::out_of_range("a price given as text");
                }
                change.price = money;
                continue;
            }
            if (form == ValueForm::Money) {
                throw std::out_of_range("a text field given as money");
            }
            if (name == fieldName(ProductField::Barcode)) {
                change.ownTexts[0] = text;
                continue;
            }
            if (name == fieldName(ProductField::Description)) {
                change.ownTexts[1] = text;
                continue;
            }
            if (const std::optional<OfferField> offerField = offerFieldNamed(name)) {
                if (text && !offerfields::setFromText(change.offer, *offerField, *text)) {
                    throw std::out_of_range("an offer's value that is not one");
                }
                continue;
            }
            std::size_t extra = 0;
            while (extra < data.extraFields.size() && data.extraFields[extra].name != name) {
                ++extra;
            }
            if (extra == data.extraFields.size()) {
                throw JournalError(foreignText(path, "o campo " + std::string(name) + " não existe nele"));
            }
            change.extras.emplace_back(extra, text);
        }
        if (!in.done()) {
            throw std::out_of_range("bytes after the last field");
        }
    } catch (const std::out_of_range&) {
        throw JournalError(damagedText(path, frame.offset, "uma alteração ilegível"));
    }
    return change;
}

bool producesVersion(std::uint32_t kind) {
    return kind == changekind::kInsert || kind == changekind::kModification;
}

// Applies one change as the table made it: the same row states and change-log entry.
void applyChange(ProductData& data, const JournalChange& change, const Frame& frame,
                 const std::string& path) {
    const ChangeLogEntry& e = change.entry;
    auto current = [&](std::uint32_t record) {
        return record >= 1 && record <= data.versions.size() && isCurrent(data.versions[record - 1]);
    };
    auto misfit = [&](const char* what) {
        return JournalError(
            foreignText(path, std::string(what) + ", na alteração do byte " + std::to_string(frame.offset)));
    };
    if (e.kind == changekind::kDeletion) {
        if (!current(e.record) || e.replaced != 0) {
            throw misfit("exclui um produto que ele não tem");
        }
        ProductVersion& deleted = data.versions[e.record - 1];
        deleted.setRowState(deleted.rowState() | rowstate::kDeleted);
        data.changeLog.push_back(e);
        return;
    }
    if (!producesVersion(e.kind)) {
        throw JournalError(damagedText(path, frame.offset, "uma alteração de tipo desconhecido"));
    }
    if (e.record != recordNumberOf(data.versions.size())) {
        throw misfit("o número da versão não segue o do arquivo");
    }
    std::uint8_t state = rowstate::kInserted;
    std::optional<std::size_t> replacedIndex;
    if (e.kind == changekind::kModification) {
        if (!current(e.replaced)) {
            throw misfit("altera um produto que ele não tem");
        }
        replacedIndex = e.replaced - 1;
        ProductVersion& old = data.versions[*replacedIndex];
        state = static_cast<std::uint8_t>(rowstate::kModified | (old.rowState() & rowstate::kInserted));
        old.setRowState(old.rowState() | rowstate::kSuperseded);
    } else if (e.replaced != 0) {
        throw misfit("uma inclusão que substitui outra versão");
    }
    data.append({state, change.ownTexts[0], change.ownTexts[1], change.price});
    data.offers.set(static_cast<std::uint32_t>(data.versions.size() - 1), change.offer);
    const std::size_t count = data.extraFields.size();
    if (count != 0) {
        const std::size_t at = data.extraValues.size();
        data.extraValues.resize(at + count);
        for (const auto& [field, value] : change.extras) {
            data.extraValues[at + field] = value ? std::optional<std::string>(*value) : std::nullopt;
        }
    }
    data.changeLog.push_back(e);
}

std::string fileError(const char* verb, const std::string& path, int error) {
    return std::string(verb) + " file \"" + path + "\". " + std::strerror(error);
}

common::UniqueFd openForAppend(const std::string& path) {
    common::UniqueFd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    if (!fd.valid()) {
        throw FileError(fileError("Cannot open", path, errno));
    }
    return fd;
}

// The journal's bytes; none when there is no journal.
FileBytes readWhole(const std::string& path) {
    FileBytes read;
    common::UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) {
        if (errno != ENOENT) {
            throw FileError(fileError("Cannot open", path, errno));
        }
        return read;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) == -1) {
        throw FileError(fileError("Cannot open", path, errno));
    }
    read.readAll(in.get(), static_cast<std::size_t>(st.st_size), path);
    return read;
}

// The changes after the base, without the marks that close groups. A list's group that was
// never closed, with nothing of anyone else's after it, is a list cut short: it is dropped,
// and the list, still in the import folder, is taken again.
struct Changes {
    std::vector<Frame> frames;
    std::size_t keptEnd = 0;  // where what is kept of the file ends
    std::size_t cutGroup = 0;
};

Changes changesOf(const Frames& split, std::size_t fileSize) {
    Changes out;
    std::size_t openGroup = 0;  // changes of a group not closed yet, at the end of `frames`
    bool otherAfterGroup = false;
    out.keptEnd = fileSize - split.tornBytes;
    std::size_t groupStart = out.keptEnd;
    for (std::size_t i = 1; i < split.frames.size(); ++i) {
        const Frame& frame = split.frames[i];
        const char type = frame.payload.front();
        if (type == kCloseGroupFrame) {
            openGroup = 0;
            otherAfterGroup = false;
            continue;
        }
        if (type == kGroupedFrame) {
            if (openGroup == 0 && !otherAfterGroup) {
                groupStart = frame.offset;
            }
            ++openGroup;
        } else if (openGroup != 0) {
            otherAfterGroup = true;
        }
        out.frames.push_back(frame);
    }
    if (openGroup != 0 && !otherAfterGroup) {
        out.cutGroup = openGroup;
        out.frames.resize(out.frames.size() - openGroup);
        out.keptEnd = groupStart;
    }
    return out;
}

// A save cut short between the product file and the journal: the file already holds the
// first changes, which its change log shows one for one. How many; anything else that does
// not go with the file refuses the journal.
std::size_t savedAlready(const std::vector<Frame>& changes, const ProductData& data,
                         const ChangeJournal::Base& journalBase, const ChangeJournal::Base& base,
                         const std::string& path) {
    if (changes.empty() || journalBase == base) {
        return 0;
    }
    const std::size_t logged = data.changeLog.size();
    if (logged <= journalBase.changes || logged - journalBase.changes > changes.size()) {
        throw JournalError(foreignText(path, "foi escrito sobre outro arquivo"));
    }
    const std::size_t saved = logged - journalBase.changes;
    std::size_t versions = journalBase.versions;
    for (std::size_t i = 0; i < saved; ++i) {
        const JournalChange change = decodeChange(changes[i], data, path);
        if (data.changeLog[journalBase.changes + i] != change.entry) {
            throw JournalError(foreignText(path, "foi escrito sobre outro arquivo"));
        }
        versions += producesVersion(change.entry.kind) ? 1 : 0;
    }
    if (versions != data.versions.size()) {
        throw JournalError(foreignText(path, "foi escrito sobre outro arquivo"));
    }
    return saved;
}

}  // namespace

ChangeJournal::Base ChangeJournal::baseOf(const ProductData& data, bool builtin, std::uint64_t contentHash) {
    return {builtin, builtin ? 0 : contentHash, static_cast<std::uint32_t>(data.versions.size()),
            static_cast<std::uint32_t>(data.changeLog.size())};
}

std::string ChangeJournal::pathBeside(const std::string& productFolder, const std::string& productFileName) {
    std::string stem = productFileName;
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot != 0) {
        stem.resize(dot);
    }
    return productFolder + "/" + stem + std::string(kSuffix);
}

bool ChangeJournal::holdsChanges(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    return static_cast<std::uint64_t>(st.st_size) > kFrameHead + basePayload(Base{}).size();
}

ChangeJournal::ChangeJournal(std::string path, common::UniqueFd fd, std::uint64_t size, std::size_t changes)
    : path_(std::move(path)), fd_(std::move(fd)), written_(size), changes_(changes) {}

void ChangeJournal::writeWhole(const std::string& path, const Base& base, std::string_view changes) {
    std::string bytes;
    putFrame(bytes, basePayload(base));
    bytes.append(changes);
    AtomicFileWriter::write(path, bytes);
}

ChangeJournal ChangeJournal::open(const std::string& path, ProductData& data, const Base& base,
                                  Replay& replay) {
    replay = {};
    AtomicFileWriter::recover(path);  // a rewrite a kill cut short leaves its temporary
    const FileBytes read = readWhole(path);
    const std::span<const unsigned char> raw = read.view();
    const std::string_view bytes(reinterpret_cast<const char*>(raw.data()), raw.size());
    const Frames split = splitFrames(bytes, path);
    if (split.frames.empty()) {
        // Nothing, or a base cut short while it was first made: nothing was journaled.
        writeWhole(path, base, {});
        return {path, openForAppend(path), kFrameHead + basePayload(base).size(), 0};
    }
    const Base journalBase = readBase(split.frames.front(), path);
    const Changes changes = changesOf(split, bytes.size());
    const std::size_t saved = savedAlready(changes.frames, data, journalBase, base, path);
    // Every entry is read before any is applied, so a damaged one changes nothing.
    std::vector<JournalChange> toApply;
    toApply.reserve(changes.frames.size() - saved);
    for (std::size_t i = saved; i < changes.frames.size(); ++i) {
        toApply.push_back(decodeChange(changes.frames[i], data, path));
    }
    data.versions.reserve(data.versions.size() + toApply.size());
    data.changeLog.reserve(data.changeLog.size() + toApply.size());
    for (std::size_t i = 0; i < toApply.size(); ++i) {
        applyChange(data, toApply[i], changes.frames[saved + i], path);
    }
    replay.replayed = toApply.size();
    replay.alreadySaved = saved;
    replay.tornBytes = split.tornBytes;
    replay.cutGroupChanges = changes.cutGroup;

    if (saved != 0 || changes.keptEnd != bytes.size() || journalBase != base) {
        // What is kept starts after the saved changes; the marks between them go with them.
        const std::size_t keptFrom =
            saved < changes.frames.size() ? changes.frames[saved].offset : changes.keptEnd;
        const std::string_view kept = bytes.substr(keptFrom, changes.keptEnd - keptFrom);
        writeWhole(path, base, kept);
        return {path, openForAppend(path), kFrameHead + basePayload(base).size() + kept.size(),
                toApply.size()};
    }
    return {path, openForAppend(path), bytes.size(), toApply.size()};
}

void ChangeJournal::changeStored(const ProductData& data, const ChangeLogEntry& entry,
                                 std::u16string_view author) {
    std::string payload;
    const bool grouped = groupOpen_ && author == groupAuthor_;
    groupChanges_ += grouped ? 1 : 0;
    putU8(payload, static_cast<std::uint8_t>(grouped ? kGroupedFrame : kChangeFrame));
    putU8(payload, static_cast<std::uint8_t>(entry.kind));
    putU32(payload, entry.record);
    putU32(payload, entry.replaced);
    if (!producesVersion(entry.kind)) {
        putU16(payload, 0);
    } else {
        const std::size_t index = entry.record - 1;
        const VersionValues values = data.version(index);
        const std::size_t extras = data.extraFields.size();
        // The offer's fields that it sets, by their names and in the product file's text form.
        std::vector<std::pair<std::string_view, std::string>> offer;
        if (const std::optional<ProductOffer> held =
                data.offers.empty() ? std::nullopt : data.offers.find(static_cast<std::uint32_t>(index))) {
            for (std::size_t f = 0; f < kOfferFieldCount; ++f) {
                if (std::optional<std::string> text =
                        offerfields::textOf(*held, static_cast<OfferField>(f))) {
                    offer.emplace_back(offerfields::nameOf(static_cast<OfferField>(f)), std::move(*text));
                }
            }
        }
        putU16(payload, static_cast<std::uint16_t>(kProductFieldCount + extras + offer.size()));
        putText(payload, fieldName(ProductField::Barcode), values.barcode);
        putText(payload, fieldName(ProductField::Description), values.description);
        putMoney(payload, fieldName(ProductField::Price), values.price);
        for (std::size_t f = 0; f < extras; ++f) {
            const std::optional<std::string>& value = data.extraValues[index * extras + f];
            putText(payload, data.extraFields[f].name,
                    value ? std::optional<std::string_view>(*value) : std::nullopt);
        }
        for (const auto& [name, text] : offer) {
            putText(payload, name, std::string_view(text));
        }
    }
    putFrame(buffer_, payload);
    ++changes_;
    syncDue_ = syncDue_ || !grouped;
}

void ChangeJournal::openGroup(std::u16string author) {
    groupOpen_ = true;
    groupAuthor_ = std::move(author);
}

void ChangeJournal::closeGroup() {
    if (groupOpen_ && groupChanges_ != 0) {
        putFrame(buffer_, std::string(1, kCloseGroupFrame));
    }
    groupOpen_ = false;
    groupChanges_ = 0;
    makeDurable();
}

void ChangeJournal::writeOut() {
    std::string_view rest = buffer_;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd_.get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            // No frame is left half written: the next try writes it whole.
            (void)!::ftruncate(fd_.get(), static_cast<off_t>(written_));
            buffer_.erase(0, buffer_.size() - rest.size());
            throw FileError(fileError("Cannot write", path_, error));
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
        written_ += static_cast<std::uint64_t>(n);
        unsyncedOnDisk_ = true;
    }
    buffer_.clear();
}

void ChangeJournal::makeDurable() {
    writeOut();
    if (unsyncedOnDisk_) {
        ++syncs_;
        if (::fdatasync(fd_.get()) == -1) {
            throw FileError(fileError("Cannot write", path_, errno));
        }
        unsyncedOnDisk_ = false;
    }
    syncDue_ = false;
}

void ChangeJournal::afterEvent() {
    if (syncDue_) {
        makeDurable();
    } else if (buffer_.size() >= kWriteOutAt) {
        writeOut();
    }
}

void ChangeJournal::rebase(const Base& base, const Mark& upTo) {
    writeOut();
    std::string kept(static_cast<std::size_t>(written_ - upTo.bytes), '\0');
    std::size_t got = 0;
    while (got < kept.size()) {
        const ssize_t n =
            ::pread(fd_.get(), kept.data() + got, kept.size() - got, static_cast<off_t>(upTo.bytes + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw FileError(fileError("Cannot open", path_, n < 0 ? errno : EIO));
        }
        got += static_cast<std::size_t>(n);
    }
    writeWhole(path_, base, kept);
    fd_ = openForAppend(path_);
    written_ = kFrameHead + basePayload(base).size() + kept.size();
    changes_ -= upTo.changes;
    unsyncedOnDisk_ = false;
}

}  // namespace consulta::catalogue
