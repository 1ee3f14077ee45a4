/*
 * Installs the record_argv helper and reads back its record. The record holds NUL-terminated
 * fields: the working directory first, then each argv element.
 */
#include "tests/support/ArgvRecord.h"

#include <unistd.h>

#include <filesystem>

#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace wyn::test {

void InstallRecorder(const std::string& path) {
  fs::copy_file(WYN_RECORD_ARGV_BIN, path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

ArgvRecord WaitForRecord(const std::string& recordFile, unsigned timeoutMs) {
  // Polls every 10 ms until the file exists or timeoutMs has passed.
  for (unsigned waited = 0; !fs::exists(recordFile) && waited < timeoutMs; waited += 10) ::usleep(10000);
  ArgvRecord record;
  // Returns an empty record when no file appeared.
  if (!fs::exists(recordFile)) return record;
  const std::string data = ReadFile(recordFile);
  std::vector<std::string> fields;
  size_t start = 0;
  // Only fields ended by a NUL are kept; anything after the last NUL is ignored.
  for (size_t zero; (zero = data.find('\0', start)) != std::string::npos; start = zero + 1)
    fields.push_back(data.substr(start, zero - start));
  if (!fields.empty()) {
    record.directory = fields.front();
    record.argv.assign(fields.begin() + 1, fields.end());
  }
  return record;
}

}  // namespace wyn::test
