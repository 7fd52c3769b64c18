// Replacing a file: the target changes only with a complete, flushed file; links stay
// links, also dangling ones; permissions stay; a failing system call is reported with the
// system's reason and leaves the old file and no temporary file.
#include "platform/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/error.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Owns a fresh temporary folder for one test and deletes it with its contents at the end. Copying
// is forbidden because the first copy destroyed would delete the folder under the other.
class Folder {
  public:
    Folder() {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable string
        // and holds the real name afterwards.
        std::string pattern = (fs::temp_directory_path() / "zaz-replace-XXXXXX").string();
        // On failure path_ stays empty. SetUp of the fixture checks for that, and the destructor
        // then deletes nothing.
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~Folder() {
        // With an error code, remove_all reports a failed removal there instead of throwing out of
        // the destructor.
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// A file that is missing or cannot be opened reads as an empty string, so a comparison with
// nonempty text also proves that the file exists.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& path, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the next line of a test runs.
    std::ofstream(path, std::ios::binary) << text;
}

// Takes in files, links, folders and hidden names alike, so a leftover temporary file shows under
// any name. Sorted, because the iteration order of a folder is unspecified.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The plain files in a folder, without links and folders.
std::vector<std::string> RegularFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // is_regular_file follows links and is true for a link to a file, so links have to be
        // excluded separately.
        if (entry.is_regular_file() && !entry.is_symlink()) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// When Write or Commit throws, the ReplacingFile is destroyed during unwinding, before the
// caller's handler runs. A test can therefore inspect the folder right after its catch block.
void Replace(const fs::path& target, const std::string& text, FileSystem& fs) {
    ReplacingFile file(target.string(), fs);
    file.Write(text.data(), text.size());
    file.Commit();
}

void Replace(const fs::path& target, const std::string& text) {
    Replace(target, text, DefaultFileSystem());
}

class ReplaceFile : public testing::Test {
  protected:
    // A fatal failure here keeps the test body from running. With an empty folder path, Path would
    // give bare names and the tests would write into the working directory.
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    fs::path Path(const char* name) const { return dir_.path() / name; }

    Folder dir_;
};

TEST_F(ReplaceFile, WritesANewFileAndReplacesAnOldOne) {
    Replace(Path("bild.png"), "first");
    EXPECT_EQ(Read(Path("bild.png")), "first");
    // The second text is longer and differs from the first byte on, so neither old contents nor a
    // cut to the old length could pass.
    Replace(Path("bild.png"), "second, longer");
    EXPECT_EQ(Read(Path("bild.png")), "second, longer");
    EXPECT_EQ(Listing(dir_.path()), std::vector<std::string>{"bild.png"});
}

TEST_F(ReplaceFile, WritesAtOffsetsAndAppendsAfterTheFurthestByte) {
    {
        ReplacingFile file(Path("b").string());
        file.Write("ab", 2);
        // The arguments are data, size and offset. This fills bytes 5 to 7 and leaves a gap from 2
        // to 4; the next call fills 2 and 3, and byte 4 stays zero.
        file.WriteAt("xyz", 3, 5);
        file.WriteAt("cd", 2, 2);
        // Goes to byte 8, behind the furthest byte written so far, and not to byte 4, where the
        // latest WriteAt ended.
        file.Write("!", 1);
        file.Commit();
    }
    // The explicit length of 9 is needed: without it the string would end at the zero byte, after
    // "abcd".
    EXPECT_EQ(Read(Path("b")), std::string("abcd\0xyz!", 9));
}

TEST_F(ReplaceFile, WithoutCommitTheOldFileStaysAndNoTemporaryRemains) {
    Write(Path("bild.png"), "old");
    {
        // Destroyed at the end of this block without Commit, which must drop the new text and its
        // temporary file.
        ReplacingFile file(Path("bild.png").string());
        file.Write("new", 3);
    }
    EXPECT_EQ(Read(Path("bild.png")), "old");
    EXPECT_EQ(Listing(dir_.path()), std::vector<std::string>{"bild.png"});
}

TEST_F(ReplaceFile, KeepsThePermissionsOfTheReplacedFile) {
    Write(Path("bild.png"), "old");
    // 0640 is neither the 0600 usual for temporary files nor the 0644 that new files get under a
    // umask of 022, so finding it again points to a copied mode.
    ASSERT_EQ(::chmod(Path("bild.png").c_str(), 0640), 0);
    Replace(Path("bild.png"), "new");
    struct stat info {};
    ASSERT_EQ(::stat(Path("bild.png").c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions along with the setuid, setgid
    // and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Read(Path("bild.png")), "new");
}

TEST_F(ReplaceFile, AFolderAsTargetIsRefusedBeforeAnythingIsWritten) {
    fs::create_directory(Path("ordner"));
    try {
        // The constructor itself has to throw. There is no Write or Commit here, so a check made
        // later would reach the failure below.
        ReplacingFile file(Path("ordner").string());
        ADD_FAILURE() << "a folder was accepted";
    } catch (const FileError& e) {
        EXPECT_EQ(e.systemError(), EISDIR);
    }
    EXPECT_EQ(Listing(dir_.path()), std::vector<std::string>{"ordner"});
}

TEST_F(ReplaceFile, ALoopOfLinksIsReportedAsSuch) {
    // Each link names the other, so following them never reaches a file.
    fs::create_symlink("b", Path("a"));
    fs::create_symlink("a", Path("b"));
    try {
        Replace(Path("a"), "x");
        ADD_FAILURE() << "a loop of links was accepted";
    } catch (const FileError& e) {
        EXPECT_EQ(e.systemError(), ELOOP);
        EXPECT_EQ(e.reason(), std::strerror(ELOOP));
        // The error names the path the caller gave, not the link at which resolving stopped.
        EXPECT_EQ(e.path(), Path("a").string());
    }
    // Looks at the link itself without following it, so the loop does no harm here.
    EXPECT_TRUE(fs::is_symlink(Path("a")));
}

// A link as the target: where it points (relative to the link's own folder, absolute, or
// through another link), whether the file there exists yet or not.
struct LinkCase {
    const char* name;
    const char* link;          // inside the test folder
    const char* pointsTo;      // the link's text; "@" stands for the test folder
    const char* secondLink;    // another link inside the folder ("" for none) ...
    const char* secondPoints;  // ... and its text
    const char* file;          // the file written in the end, inside the folder
    // Whether the file is created before the links; if not, the chain dangles and the replacement
    // has to create the file at its end.
    bool fileExists;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds just the parameter. TestWithParam would bring in testing::Test a second
// time beside the one from ReplaceFile.
class LinkTarget : public ReplaceFile, public testing::WithParamInterface<LinkCase> {};

// The folder's name is known only at run time, while the cases are fixed text. With the folder
// /tmp/t, "@/ablage/bild.png" becomes "/tmp/t/ablage/bild.png"; text without the mark stays
// relative.
std::string Expand(const std::string& text, const fs::path& folder) {
    return text.starts_with('@') ? folder.string() + text.substr(1) : text;
}

TEST_P(LinkTarget, StaysALinkAndTheFileIsWrittenWhereItPoints) {
    const LinkCase c = GetParam();
    // Both folders are made for every case, needed or not, so that one expected listing fits them
    // all.
    fs::create_directories(Path("ablage/tief"));
    fs::create_directories(Path("links"));
    if (c.fileExists) Write(Path(c.file), "old");
    fs::create_symlink(Expand(c.pointsTo, dir_.path()), Path(c.link));
    if (*c.secondLink != '\0') {
        // Made after the first link, which may point here: a link can be created before its target
        // exists.
        fs::create_symlink(Expand(c.secondPoints, dir_.path()), Path(c.secondLink));
    }

    Replace(Path(c.link), "new picture");

    EXPECT_TRUE(fs::is_symlink(Path(c.link)));
    // The link's text must be the same as before; a link made anew with a resolved path would pass
    // the check above but not this one.
    EXPECT_EQ(fs::read_symlink(Path(c.link)).string(), Expand(c.pointsTo, dir_.path()));
    EXPECT_FALSE(fs::is_symlink(Path(c.file)));
    EXPECT_EQ(Read(Path(c.file)), "new picture");
    // Nothing else appeared: no temporary file, no stray file beside the link.
    std::vector<std::string> expected = {"ablage", "links"};
    EXPECT_EQ(Listing(dir_.path()), expected);
    // The folder "ablage" can hold the folder "tief" beside the picture, so only plain files are
    // compared. A temporary file left next to the written one would show up here.
    EXPECT_EQ(RegularFiles(Path(c.file).parent_path()),
              std::vector<std::string>{Path(c.file).filename().string()});
}

// Each relative text counts from the folder of the link that holds it. In the last case
// links/bild.png leads to ablage/weiter.png, whose "tief/bild.png" means ablage/tief/bild.png;
// counted from the first link's folder it would be links/tief/bild.png.
INSTANTIATE_TEST_SUITE_P(
    Links, LinkTarget,
    testing::Values(LinkCase{"DanglingRelative", "links/bild.png", "../ablage/bild.png", "", "",
                             "ablage/bild.png", false},
                    LinkCase{"DanglingAbsolute", "links/bild.png", "@/ablage/tief/bild.png", "", "",
                             "ablage/tief/bild.png", false},
                    LinkCase{"ExistingRelative", "links/bild.png", "../ablage/bild.png", "", "",
                             "ablage/bild.png", true},
                    LinkCase{"DanglingThroughTwoLinks", "links/bild.png", "zwei.png",
                             "links/zwei.png", "../ablage/tief/bild.png", "ablage/tief/bild.png",
                             false},
                    LinkCase{"ThroughALinkInAnotherFolder", "links/bild.png",
                             "../ablage/weiter.png", "ablage/weiter.png", "tief/bild.png",
                             "ablage/tief/bild.png", true}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// A file system whose one named call fails with `error`; every other call is the real one.
enum class Call { Open, FChmod, PWrite, FDataSync, Close, Rename };

// Stands in for the real file system in ReplacingFile. The chosen call fails each time it is made,
// not just the first time, so a retry would fail too.
class FailingCall : public FileSystem {
  public:
    FailingCall(Call call, int error) : call_(call), error_(error) {}

    int Open(const char* path, int flags, mode_t mode) override {
        return call_ == Call::Open ? Fail() : FileSystem::Open(path, flags, mode);
    }
    int FChmod(int fd, mode_t mode) override {
        return call_ == Call::FChmod ? Fail() : FileSystem::FChmod(fd, mode);
    }
    ssize_t PWrite(int fd, const void* data, std::size_t size, off_t offset) override {
        // The failing write stores nothing at all; a partly written block is not simulated.
        return call_ == Call::PWrite ? Fail() : FileSystem::PWrite(fd, data, size, offset);
    }
    int FDataSync(int fd) override {
        return call_ == Call::FDataSync ? Fail() : FileSystem::FDataSync(fd);
    }
    // The descriptor is gone even when close reports an error.
    int Close(int fd) override {
        // The real close comes first even in the failing case, otherwise each such test would leak
        // a descriptor.
        const int closed = FileSystem::Close(fd);
        return call_ == Call::Close ? Fail() : closed;
    }
    int Rename(const char* from, const char* to) override {
        // A failing rename leaves both names as they were, so the target keeps its old file.
        return call_ == Call::Rename ? Fail() : FileSystem::Rename(from, to);
    }

  private:
    // Follows the convention of system calls: errno is set and -1 returned. It is set last, after
    // any real call, so nothing here overwrites it.
    int Fail() const {
        errno = error_;
        return -1;
    }

    Call call_;
    int error_;
};

struct FailureCase {
    const char* name;
    Call call;
    int error;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailingSystemCall : public ReplaceFile, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailingSystemCall, IsReportedWithItsReasonAndTheOldFileSurvives) {
    const FailureCase c = GetParam();
    fs::create_directory(Path("ablage"));
    Write(Path("ablage/bild.png"), "old contents");
    // Through a link, so that the link too must survive the failure.
    fs::create_symlink("ablage/bild.png", Path("bild.png"));
    // Set up after the files and links, which are made with direct calls and so cannot fail
    // through it.
    FailingCall failing(c.call, c.error);
    try {
        Replace(Path("bild.png"), "new contents", failing);
        ADD_FAILURE() << "the failure was not reported";
    } catch (const FileError& e) {
        // The reported path is the link the caller named, although the file that was to be
        // replaced lies in "ablage".
        EXPECT_EQ(e.path(), Path("bild.png").string());
        EXPECT_EQ(e.reason(), std::strerror(c.error));
        EXPECT_EQ(e.systemError(), c.error);
    }
    EXPECT_EQ(Read(Path("ablage/bild.png")), "old contents");
    EXPECT_TRUE(fs::is_symlink(Path("bild.png")));
    // Lists the folder of the real file, where the old picture must be the sole entry after the
    // failure.
    EXPECT_EQ(Listing(Path("ablage")), std::vector<std::string>{"bild.png"});
}

// Each call gets a different error number, so a reason mixed up with that of another call would
// not match.
INSTANTIATE_TEST_SUITE_P(Calls, FailingSystemCall,
                         testing::Values(FailureCase{"Open", Call::Open, EACCES},
                                         FailureCase{"FChmod", Call::FChmod, EPERM},
                                         FailureCase{"PWrite", Call::PWrite, ENOSPC},
                                         FailureCase{"FDataSync", Call::FDataSync, EIO},
                                         FailureCase{"Close", Call::Close, EDQUOT},
                                         FailureCase{"Rename", Call::Rename, EXDEV}),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             // gtest appends this to the test's name, so the names must be unique
                             // and free of spaces and punctuation.
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace platform
