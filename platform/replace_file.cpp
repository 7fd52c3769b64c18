#include "platform/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/replace_file_testing.h"

namespace platform {

ssize_t FileSystem::ReadLink(const char* path, char* buffer, std::size_t size) {
    return ::readlink(path, buffer, size);
}
int FileSystem::Stat(const char* path, struct stat* info) { return ::stat(path, info); }
int FileSystem::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int FileSystem::FChmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
ssize_t FileSystem::PWrite(int fd, const void* data, std::size_t size, off_t offset) {
    return ::pwrite(fd, data, size, offset);
}
int FileSystem::FDataSync(int fd) { return ::fdatasync(fd); }
int FileSystem::Close(int fd) { return ::close(fd); }
int FileSystem::Rename(const char* from, const char* to) { return ::rename(from, to); }
int FileSystem::Unlink(const char* path) { return ::unlink(path); }

namespace {

FileSystem systemFileSystem;
// Atomic: a writer may run on a thread of its own while a test installs its file system.
std::atomic<FileSystem*> currentFileSystem{&systemFileSystem};

// As many links as the system itself follows before it gives up (Linux: 40).
constexpr int kMaxLinks = 40;

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

[[noreturn]] void FailOn(const std::string& path, int error) {
    throw FileError(path, std::strerror(error), error);
}

}  // namespace

FileSystem& DefaultFileSystem() { return *currentFileSystem.load(); }

ScopedFileSystemForTest::ScopedFileSystemForTest(FileSystem& fs)
    : previous_(currentFileSystem.exchange(&fs)) {}

ScopedFileSystemForTest::~ScopedFileSystemForTest() { currentFileSystem.store(previous_); }

// readlink step by step rather than realpath: realpath fails on a dangling link, whose
// target is exactly the file to create.
std::string FollowLinks(const std::string& path, FileSystem& fs) {
    std::string current = path;
    std::vector<char> buffer(4096);
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        const ssize_t n = fs.ReadLink(current.c_str(), buffer.data(), buffer.size());
        // Not a link (EINVAL), or nothing there yet: this is the file. Any other reason
        // shows itself, with the system's text, when the file is opened.
        if (n < 0) return current;
        if (static_cast<std::size_t>(n) == buffer.size()) FailOn(path, ENAMETOOLONG);
        const std::string target(buffer.data(), static_cast<std::size_t>(n));
        current = target.starts_with('/') ? target : FolderOf(current) + target;
    }
    FailOn(path, ELOOP);
}

ReplacingFile::ReplacingFile(std::string path, FileSystem& fs)
    : path_(std::move(path)), fs_(fs), target_(FollowLinks(path_, fs)) {
    struct stat old {};
    const bool exists = fs_.Stat(target_.c_str(), &old) == 0;
    // Refused before anything is written: rename would refuse it only at the very end.
    if (exists && S_ISDIR(old.st_mode)) Fail(EISDIR);
    std::random_device seed;
    std::mt19937_64 names(seed());
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temp_ = target_ + '.' + std::to_string(names() % 2176782336u);  // 6 digits base 36
        fd_ = fs_.Open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && (errno != EEXIST || attempt == 100)) Fail(errno);
    }
    // The destructor does not run for a constructor that throws: clean up here.
    if (exists && S_ISREG(old.st_mode) && fs_.FChmod(fd_, old.st_mode & 07777) != 0) {
        const int error = errno;
        Discard();
        Fail(error);
    }
}

ReplacingFile::~ReplacingFile() {
    if (!committed_) Discard();
}

// Nothing to report here: the target was never touched, and a temporary file that cannot
// be removed is the least of the failures that led here.
void ReplacingFile::Discard() noexcept {
    if (fd_ >= 0) fs_.Close(fd_);
    fd_ = -1;
    if (!temp_.empty()) fs_.Unlink(temp_.c_str());
}

void ReplacingFile::Fail(int error) const { FailOn(path_, error); }

void ReplacingFile::Write(const void* data, std::size_t size) { WriteAt(data, size, end_); }

void ReplacingFile::WriteAt(const void* data, std::size_t size, uint64_t offset) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = fs_.PWrite(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail(errno);
        if (n == 0) Fail(EIO);  // no progress: the loop would never end
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    if (offset > end_) end_ = offset;
}

void ReplacingFile::Commit() {
    if (fs_.FDataSync(fd_) != 0) Fail(errno);
    const int closed = fs_.Close(fd_);
    fd_ = -1;
    if (closed != 0) Fail(errno);
    if (fs_.Rename(temp_.c_str(), target_.c_str()) != 0) Fail(errno);
    committed_ = true;
}

}  // namespace platform
