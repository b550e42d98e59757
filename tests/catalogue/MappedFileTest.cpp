#include "catalogue/MappedFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/UniqueFd.h"
#include "tests/catalogue/ScratchFolderTest.h"

using namespace consulta;
using namespace consulta::catalogue;
using namespace consulta::testing;

namespace {

class MappedFileTest : public ScratchFolderTest {
protected:
    // A file of `size` bytes 'x', open for reading.
    common::UniqueFd fileOf(std::size_t size) {
        path_ = dir_ + "/file";
        common::UniqueFd out(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        const std::string bytes(size, 'x');
        EXPECT_EQ(::write(out.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(size));
        return common::UniqueFd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    }
    void cutTo(std::size_t size) { ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(size)), 0); }
    std::string path_;
};

// Every byte, read one at a time as a parser would.
std::vector<unsigned char> readEach(std::span<const unsigned char> bytes) {
    std::vector<unsigned char> seen;
    for (const unsigned char& b : bytes) {
        const unsigned char byte = *static_cast<const volatile unsigned char*>(&b);
        seen.push_back(byte);
    }
    return seen;
}

TEST_F(MappedFileTest, HoldsTheFilesBytes) {
    const std::size_t size = 3 * 4096 + 100;
    common::UniqueFd fd = fileOf(size);
    std::optional<MappedFile> mapped = MappedFile::map(fd.get(), size);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(readEach(mapped->bytes()), std::vector<unsigned char>(size, 'x'));
    EXPECT_FALSE(mapped->cutShort());
    EXPECT_FALSE(MappedFile::map(fd.get(), 0)) << "nothing to map";
}

// Another program shortens the file while it is mapped: the pages cut off read as zeros and
// the mapping says so, where the plain access would end the process.
TEST_F(MappedFileTest, AFileCutShortWhileMappedReadsZerosBeyondTheCut) {
    const std::size_t size = 5 * 4096 + 10;
    for (const std::size_t cut : {std::size_t{0}, std::size_t{4096}, std::size_t{2 * 4096 + 7}}) {
        SCOPED_TRACE("cut to " + std::to_string(cut));
        common::UniqueFd fd = fileOf(size);
        std::optional<MappedFile> mapped = MappedFile::map(fd.get(), size);
        ASSERT_TRUE(mapped);
        cutTo(cut);
        const std::vector<unsigned char> seen = readEach(mapped->bytes());
        ASSERT_EQ(seen.size(), size);
        // The page holding the cut keeps its bytes before it; the ones after are gone.
        const std::size_t kept = cut;
        EXPECT_EQ(std::vector<unsigned char>(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(kept)),
                  std::vector<unsigned char>(kept, 'x'));
        const std::size_t firstLost = (cut + 4095) / 4096 * 4096;
        EXPECT_EQ(
            std::vector<unsigned char>(seen.begin() + static_cast<std::ptrdiff_t>(firstLost), seen.end()),
            std::vector<unsigned char>(size - firstLost, 0));
        EXPECT_TRUE(mapped->cutShort());
    }
    // Its guard goes with the mapping: a new one starts unfaulted.
    common::UniqueFd fd = fileOf(size);
    std::optional<MappedFile> again = MappedFile::map(fd.get(), size);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->cutShort());
}

// Only the mappings it made are answered for: any other bus error still ends the process, by
// the signal itself or by the handler that was there before (a sanitizer's, say).
TEST_F(MappedFileTest, OtherBusErrorsStillEndTheProcess) {
    common::UniqueFd fd = fileOf(2 * 4096);
    ASSERT_TRUE(MappedFile::map(fd.get(), 2 * 4096));  // the handler is in place from here on
    constexpr int kWentOn = 100;                       // the exit status past the access
    auto endedAtTheAccess = [](int status) {
        return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != kWentOn);
    };
    EXPECT_EXIT(
        {
            void* own = ::mmap(nullptr, 2 * 4096, PROT_READ, MAP_SHARED, fd.get(), 0);
            cutTo(0);
            const unsigned char byte = *static_cast<volatile unsigned char*>(own);
            std::_Exit(kWentOn + (byte & 0));
        },
        endedAtTheAccess, "");
}

}  // namespace
