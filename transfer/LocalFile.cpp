// The local file a transfer writes into.
#include "transfer/LocalFile.h"

#include <sys/stat.h>

namespace wyn {

int64_t LocalFileSize(const LocalFile& file) {
  struct stat st {};
  return file.fd >= 0 && ::fstat(file.fd, &st) == 0 ? st.st_size : 0;
}

}  // namespace wyn
