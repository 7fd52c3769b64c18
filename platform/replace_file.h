// Replacing a file atomically: the bytes go to a temporary file beside the target, which is
// flushed to the disk and renamed over the target only when it is complete. A symbolic link
// as the target stays a link, also a dangling one: the file it points to is the one written.
// A replaced file keeps its permissions. Every failure throws platform::FileError with the
// system's own reason and leaves the old file as it was and no temporary file behind.
// No Qt here: the command line and the window use it alike.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The system calls the replacement makes, one place to substitute a failing one in tests.
// Each returns what the system call returns and leaves errno as it does.
class FileSystem {
  public:
    virtual ~FileSystem() = default;
    virtual ssize_t ReadLink(const char* path, char* buffer, std::size_t size);
    virtual int Stat(const char* path, struct stat* info);
    virtual int Open(const char* path, int flags, mode_t mode);
    virtual int FChmod(int fd, mode_t mode);
    virtual ssize_t PWrite(int fd, const void* data, std::size_t size, off_t offset);
    virtual int FDataSync(int fd);
    virtual int Close(int fd);
    virtual int Rename(const char* from, const char* to);
    virtual int Unlink(const char* path);
};

// The file system the program writes through (the real one unless a test has put another
// in its place, see replace_file_testing.h).
FileSystem& DefaultFileSystem();

// The file a path names once its symbolic links are followed, link by link (a relative
// link counts from the link's folder), whether that file exists or not. Throws FileError
// (ELOOP) after too many links.
std::string FollowLinks(const std::string& path, FileSystem& fs = DefaultFileSystem());

class ReplacingFile {
  public:
    // Creates the temporary file. `path` is also the name the error messages give.
    explicit ReplacingFile(std::string path, FileSystem& fs = DefaultFileSystem());
    // Without Commit, removes the temporary file: the target stays as it was.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    const std::string& path() const { return path_; }

    // Appends at the end of what has been written so far.
    void Write(const void* data, std::size_t size);
    // Writes at a place of its own; the end of the file moves past it if need be.
    void WriteAt(const void* data, std::size_t size, uint64_t offset);
    // Flushes the file to the disk and puts it in place of the target.
    void Commit();

  private:
    [[noreturn]] void Fail(int error) const;
    void Discard() noexcept;

    std::string path_;
    FileSystem& fs_;
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    uint64_t end_ = 0;
    bool committed_ = false;
};

}  // namespace platform
