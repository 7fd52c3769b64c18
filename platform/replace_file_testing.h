// Test hook of the file replacement: another file system in place of the real one.
#pragma once

#include "platform/replace_file.h"

namespace platform {

// While it lives, DefaultFileSystem() is `fs`; afterwards the one before it again.
class ScopedFileSystemForTest {
  public:
    explicit ScopedFileSystemForTest(FileSystem& fs);
    ~ScopedFileSystemForTest();
    ScopedFileSystemForTest(const ScopedFileSystemForTest&) = delete;
    ScopedFileSystemForTest& operator=(const ScopedFileSystemForTest&) = delete;

  private:
    FileSystem* previous_;
};

}  // namespace platform
