// Timing helper for bench/run.sh: runs one engine operation and prints its seconds.
//   wyn-bench digest FILE
//   wyn-bench manifest LOCAL SERVER   Load LOCAL, then Compare against SERVER
//   wyn-bench lines LOCAL SERVER      read both files line by line (the baseline)
//   wyn-bench make-manifest FILE N    write an N-entry manifest
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "manifest/CFileManifest.h"
#include "manifest/FileDigest.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string what = argv[1];
  const auto start = std::chrono::steady_clock::now();
  if (what == "digest") {
    char text[wyn::kDigestTextSize];
    if (!wyn::GetFileDigest(argv[2], text)) return 1;
    std::fprintf(stderr, "%s\n", text);
  } else if (what == "manifest" && argc == 4) {
    wyn::CFileManifest local;
    local.Load(argv[2]);
    wyn::CFileManifest::EntryList fetch;
    int64_t total = 0;
    local.Compare(argv[3], fetch, total);
    std::fprintf(stderr, "%zu entries to fetch\n", fetch.size());
  } else if (what == "lines" && argc == 4) {
    size_t lines = 0;
    for (int i = 2; i < 4; ++i) {
      std::ifstream in(argv[i]);
      for (std::string line; std::getline(in, line);) ++lines;
    }
    std::fprintf(stderr, "%zu lines\n", lines);
  } else if (what == "make-manifest" && argc == 4) {
    FILE* out = std::fopen(argv[2], "wb");
    const long n = std::atol(argv[3]);
    std::fprintf(out, "run_dest\r\n");
    for (long i = 0; i < n; ++i)
      std::fprintf(out, "data/dir%03ld/file%06ld.bin,%032lx,%ld\r\n", i % 500, i, i * 2654435761UL, i * 37 % 100000);
    std::fclose(out);
    return 0;
  } else {
    return 2;
  }
  std::printf("%.6f\n", Seconds(start));
  return 0;
}
