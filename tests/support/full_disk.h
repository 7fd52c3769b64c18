// A disk that fills up: while a FullDisk lives, every file the program replaces fails with
// the system error `error` (e.g. ENOSPC) as soon as a write would take it past
// `afterBytes` bytes.
#pragma once

#include <cerrno>
#include <cstdint>

#include "platform/replace_file_testing.h"

namespace testing_support {

class FullDisk : public platform::FileSystem {
  public:
    FullDisk(int error, int64_t afterBytes) : error_(error), afterBytes_(afterBytes) {}

    ssize_t PWrite(int fd, const void* data, std::size_t size, off_t offset) override {
        if (static_cast<int64_t>(offset) + static_cast<int64_t>(size) > afterBytes_) {
            errno = error_;
            return -1;
        }
        return FileSystem::PWrite(fd, data, size, offset);
    }

  private:
    int error_;
    int64_t afterBytes_;
    platform::ScopedFileSystemForTest scope_{*this};
};

}  // namespace testing_support
