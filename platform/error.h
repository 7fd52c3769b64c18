// The errors the program reports to its user. No Qt here: the render kernel, the picture
// writers and the command line use them too.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

// What went wrong. Each front says it in its own words from the kind: the window shows
// the message, the command line words the arithmetic's errors and failed writes itself.
enum class ErrorKind {
    Message,         // the message says it all (e.g. a text that is no number)
    DivisionByZero,  // the checked arithmetic's errors
    InvalidOperation,
    Overflow,
    File,  // a file that could not be written: a FileError
};

// The one error type that carries a message to the general error dialog.
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message) : Error(ErrorKind::Message, message) {}
    Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    ErrorKind kind() const { return kind_; }

  private:
    ErrorKind kind_;
};

// A file that could not be written. The message is the window's English text; the parts
// are kept so that the command line can say the same in its own words.
class FileError : public Error {
  public:
    // systemError is the errno of the failing call, 0 when the reason is the program's own.
    FileError(std::string path, std::string reason, int systemError)
        : Error(ErrorKind::File, "Cannot write file \"" + path + "\": " + reason),
          path_(std::move(path)),
          reason_(std::move(reason)),
          systemError_(systemError) {}

    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }
    int systemError() const { return systemError_; }

  private:
    std::string path_;
    std::string reason_;
    int systemError_;
};

}  // namespace platform
