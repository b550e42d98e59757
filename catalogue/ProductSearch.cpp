#include "catalogue/ProductSearch.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace consulta::catalogue {

namespace {

// windows-1252 to what a search compares: a-z and 0-9, accents dropped, a blank for the rest.
constexpr std::array<char, 256> kFold = [] {
    std::array<char, 256> fold{};
    fold.fill(' ');
    for (int c = '0'; c <= '9'; ++c) {
        fold[static_cast<std::size_t>(c)] = static_cast<char>(c);
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        fold[static_cast<std::size_t>(c)] = static_cast<char>(c);
        fold[static_cast<std::size_t>(c - 'a' + 'A')] = static_cast<char>(c);
    }
    // 0xC0 to 0xDF and 0xE0 to 0xFF: the capitals and the small letters of Latin-1.
    constexpr std::string_view kUpper = "aaaaaaaceeeeiiiidnooooo ouuuuyts";
    constexpr std::string_view kLower = "aaaaaaaceeeeiiiidnooooo ouuuuyty";
    for (std::size_t i = 0; i < 32; ++i) {
        fold[0xC0 + i] = kUpper[i];
        fold[0xE0 + i] = kLower[i];
    }
    constexpr std::array<std::pair<unsigned char, char>, 10> kOthers = {{{0x83, 'f'},
                                                                         {0x8A, 's'},
                                                                         {0x8C, 'o'},
                                                                         {0x8E, 'z'},
                                                                         {0x9A, 's'},
                                                                         {0x9C, 'o'},
                                                                         {0x9E, 'z'},
                                                                         {0x9F, 'y'},
                                                                         {0xAA, 'a'},
                                                                         {0xBA, 'o'}}};
    for (const auto& [byte, letter] : kOthers) {
        fold[byte] = letter;
    }
    return fold;
}();

void appendFolded(std::string& out, std::string_view text) {
    for (const char c : text) {
        out.push_back(kFold[static_cast<unsigned char>(c)]);
    }
}

bool startsWord(const char* at) {
    return at[-1] == ' ' || at[-1] == '\n';
}

// Whether `word` begins a word of text[from, to).
bool holdsWord(const std::string& text, std::size_t from, std::size_t to, const std::string& word) {
    const char* const end = text.data() + to;
    for (const char* at = text.data() + from; at < end;) {
        const void* hit = ::memmem(at, static_cast<std::size_t>(end - at), word.data(), word.size());
        if (hit == nullptr) {
            return false;
        }
        const auto* found = static_cast<const char*>(hit);
        if (startsWord(found)) {
            return true;
        }
        at = found + 1;
    }
    return false;
}

std::vector<std::string> wordsOf(std::string_view query) {
    std::vector<std::string> words;
    const std::string folded = ProductSearch::folded(query);
    for (std::size_t at = 0; at < folded.size();) {
        const std::size_t start = folded.find_first_not_of(' ', at);
        if (start == std::string::npos) {
            break;
        }
        const std::size_t end = std::min(folded.find(' ', start), folded.size());
        words.push_back(folded.substr(start, end - start));
        at = end;
    }
    // The longest first: the rarest, as a rule, so the fewest lines are looked at twice.
    std::stable_sort(words.begin(), words.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return words;
}

}  // namespace

std::string ProductSearch::folded(std::string_view codePageText) {
    std::string out;
    out.reserve(codePageText.size());
    appendFolded(out, codePageText);
    return out;
}

bool ProductSearch::prepare(const ProductData& data, std::size_t most) {
    catchUp(data, most);
    return versionsKept() == data.versions.size();
}

void ProductSearch::catchUp(const ProductData& data, std::size_t most) {
    if (data.versions.size() < versionsKept()) {
        text_.clear();
        starts_.clear();
    }
    if (starts_.empty()) {
        text_.push_back('\n');
        starts_.push_back(1);
    }
    const std::size_t from = versionsKept();
    const std::size_t to = from + std::min(most, data.versions.size() - from);
    if (from == to) {
        return;
    }
    // Room for the whole table at the first step, so a block made in steps is not moved at
    // each one; later versions come a few at a time and grow it as any vector grows.
    if (from == 0) {
        text_.reserve(data.versions.size() * 36);
        starts_.reserve(data.versions.size() + 1);
    }
    for (std::size_t i = from; i < to; ++i) {
        const ProductVersion& version = data.versions[i];
        appendFolded(text_, version.barcode(data.texts).value_or(std::string_view()));
        text_.push_back(' ');
        appendFolded(text_, version.description(data.texts).value_or(std::string_view()));
        text_.push_back('\n');
        starts_.push_back(static_cast<std::uint32_t>(text_.size()));
    }
}

ProductSearch::Found ProductSearch::search(const ProductData& data, std::string_view query,
                                           std::size_t limit) {
    catchUp(data, data.versions.size());
    Found found;
    const std::vector<std::string> words = wordsOf(query);
    if (words.empty()) {
        findAll(data, limit, found);
    } else {
        findWords(data, words, limit, found);
    }
    return found;
}

void ProductSearch::findAll(const ProductData& data, std::size_t limit, Found& found) const {
    for (std::size_t i = 0; i < data.versions.size(); ++i) {
        if (isCurrent(data.versions[i])) {
            ++found.total;
            if (found.versions.size() < limit) {
                found.versions.push_back(static_cast<std::uint32_t>(i));
            }
        }
    }
}

// The first word is looked for in the whole block at once; each line it begins a word of is
// then checked for the others and for being a current record.
void ProductSearch::findWords(const ProductData& data, const std::vector<std::string>& words,
                              std::size_t limit, Found& found) const {
    const std::string& anchor = words.front();
    const char* const base = text_.data();
    std::size_t from = 0;
    while (from < text_.size()) {
        const void* hit = ::memmem(base + from, text_.size() - from, anchor.data(), anchor.size());
        if (hit == nullptr) {
            return;
        }
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        if (!startsWord(base + at)) {
            from = at + 1;
            continue;
        }
        const auto line = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) -
                                                   starts_.begin() - 1);
        const std::size_t lineEnd = starts_[line + 1] - 1;
        from = lineEnd;
        if (!isCurrent(data.versions[line])) {
            continue;
        }
        const bool all = std::all_of(words.begin() + 1, words.end(), [&](const std::string& word) {
            return holdsWord(text_, starts_[line], lineEnd, word);
        });
        if (all) {
            ++found.total;
            if (found.versions.size() < limit) {
                found.versions.push_back(static_cast<std::uint32_t>(line));
            }
        }
    }
}

}  // namespace consulta::catalogue
