#pragma once

#include "login/PortalKey.h"

namespace wyn {

// The system clipboard through Qt: a portal format is a clipboard entry of that name.
class QtClipboard : public PortalClipboard {
 public:
  std::optional<std::string> Read(const std::string& format) override;
  void Withdraw(const std::string& format) override;
};

}  // namespace wyn
