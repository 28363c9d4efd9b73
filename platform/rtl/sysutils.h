// Exceptions and string formatting of the class-library core.
#pragma once

#include <cstdarg>
#include <exception>
#include <string>

// Base of every exception a component raises; Message() is the text the user sees.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

// Raised to end an operation quietly (the class library's silent exception).
class EAbort : public Exception {
 public:
  using Exception::Exception;
};

// Raised by a file operation that fails after the file was opened (the class library's
// I/O exception); ErrorCode is the system's error number.
class EInOutError : public Exception {
 public:
  EInOutError(std::string message, int Code) : Exception(std::move(message)), ErrorCode(Code) {}
  int ErrorCode;
};

// Raised by list classes for an index or a count out of range.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// The run time's error for an exhausted system resource ("Not enough timers available").
class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
};

// Raised when an object is used as a kind it is not ("Invalid class typecast").
class EInvalidCast : public Exception {
 public:
  using Exception::Exception;
};

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* fmt, va_list args);

// The text of any exception, for reporting.
std::string ExceptionMessage(const std::exception_ptr& e);
