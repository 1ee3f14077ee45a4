// What a step of the update run hands back when it fails: whose fault it was and why.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "transfer/CFtpDownloader.h"

namespace wyn {

// A step's failure: its kind (FailureKind, ordered most telling first: what a server said
// before a server that was not reached; a local one is the installation's) and its cause in
// words (the server, its reply or the system's error text, the file). Steps hand it back; only
// the run's driver turns it into what the player is told.
struct Failure {
  FailureKind kind = FailureKind::Transfer;
  std::string cause;
};

// A step's result: its value, or its failure. Result<> is a step that yields nothing.
template <class T = std::monostate>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_value(std::move(value)) {}
  Result(Failure failure) : m_value(std::move(failure)) {}

  bool ok() const { return std::holds_alternative<T>(m_value); }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<T>(m_value); }
  const T& value() const { return std::get<T>(m_value); }
  const Failure& failure() const { return std::get<Failure>(m_value); }

 private:
  std::variant<T, Failure> m_value;
};

// The step ended as it should.
inline Result<> Done() { return Result<>(std::monostate{}); }

}  // namespace wyn
