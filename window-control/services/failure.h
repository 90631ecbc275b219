#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kilvra::windowcontrol {

// A failure that ends one request. Only `message` reaches the host, as the
// reply's "error"; domain and code stay inside the program.
struct Failure {
  std::string domain;
  int code = 1;
  std::string message;
};

// The program's own failure: domain "KilvraWindowControl", code 1.
Failure problem(std::string message);

// A value or the failure that prevented it.
template <class T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Failure failure) : state_(std::move(failure)) {}

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  T* operator->() { return &value(); }
  const Failure& failure() const { return std::get<Failure>(state_); }

 private:
  std::variant<T, Failure> state_;
};

// For operations that yield nothing on success.
struct Done {};
using Status = Result<Done>;

}  // namespace kilvra::windowcontrol
