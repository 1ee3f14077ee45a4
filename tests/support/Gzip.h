/*
 * One-call gzip compression and decompression of byte strings for tests.
 */
#pragma once

#include <string>

namespace wyn::test {

std::string Gzip(const std::string& bytes);
std::string Gunzip(const std::string& bytes);

}  // namespace wyn::test
