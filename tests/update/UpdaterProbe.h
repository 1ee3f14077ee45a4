/*
 * Exposes a CAutoUpdater built with the Unconfigured tag. Using-declarations make Configure,
 * PartialName and the protected fields public, so a test can prepare files first and then call
 * Configure itself before it drives the engine.
 */
#pragma once

#include "update/CAutoUpdater.h"

namespace wyn::test {

// The engine without its configuration step, with its fields open to the tests.
class UpdaterProbe : public CAutoUpdater {
 public:
  // configFile defaults to kConfigFile and is moved into the base.
  explicit UpdaterProbe(WindowPort* window, std::string configFile = kConfigFile)
      : CAutoUpdater(window, std::move(configFile), Unconfigured{}) {}
  using CAutoUpdater::Configure;
  using CAutoUpdater::m_defaultPassword;
  using CAutoUpdater::m_defaultUser;
  using CAutoUpdater::m_echoTimes;
  using CAutoUpdater::m_fetchBytes;
  using CAutoUpdater::m_fetchCount;
  using CAutoUpdater::m_fetchList;
  using CAutoUpdater::m_gameProgram;
  using CAutoUpdater::m_password;
  using CAutoUpdater::m_server;
  using CAutoUpdater::m_servers1;
  using CAutoUpdater::m_servers2;
  using CAutoUpdater::m_skipUpdate;
  using CAutoUpdater::m_user;
  using CAutoUpdater::PartialName;
};

}  // namespace wyn::test
