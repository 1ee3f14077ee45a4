// What a step of the update run hands back when it fails: whose fault it was and why.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "transfer/CFtpDownloader.h"

namespace wyn {

// The step of the run a failure ended: what the player is told depends on it (UpdateDriver.cpp).
enum class Step {
  Unnamed,        // a part of a step, whose caller names the step
  Configuration,  // reading Update.cfg
  Release,        // finding the release a server offers (and that the publisher signed)
  Manifest,       // fetching the manifest of a release found to be new
  DiskSpace,      // measuring the room the fetch plan needs
  Download,       // fetching the plan's files and putting them in place
};

// A step's failure: its kind (FailureKind, ordered most telling first: what a server said
// before a server that was not reached; a local one is the installation's), its cause in words
// (the server, its reply or the system's error text, the file), the step it ended and, where
// the player's message depends on more than the kind, the step's own code (the transfer's
// FetchResult for the download, the partner code Update.cfg asks for). Steps hand it back; only
// the run's driver turns it into what the player is told.
struct Failure {
  FailureKind kind = FailureKind::Transfer;
  std::string cause;
  Step step = Step::Unnamed;
  int code = 0;
};

// The codes of the disk space step.
constexpr int kSpaceTooLittle = 0;
constexpr int kSpaceUnmeasured = 1;

// The failure of a part, as the failure of the step it belongs to.
inline Failure InStep(Failure failure, Step step) {
  failure.step = step;
  return failure;
}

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
