#pragma once

#include <string>

#include "manifest/CFileManifest.h"

namespace wyn {

constexpr int kNoLocalManifest = -1;

// Verifies the installed client: loads VerInfo.rec into the manifest and checks every listed
// file. Returns kNoLocalManifest without VerInfo.rec, else the number of files that do not
// match; those are marked in VerInfo.rec and ver.rec is deleted, so that the next update
// fetches them again. An exception during the check counts as no mismatch.
// When the marks cannot be written, markFailure receives why and ver.rec stays: without the
// marks, the next update would not know to fetch the damaged files, so nothing may pretend
// it will.
// Every file read is noted in .wyn/placed when intact (see PlacedFiles); quick: files the notes
// vouch for are not read (filesRead, when given, receives how many were; readForFileSystem,
// how many of those only because their file system keeps no change times the notes could trust).
int VerifyInstalledClient(CFileManifest& manifest, std::string* markFailure = nullptr, bool quick = false,
                          int* filesRead = nullptr, int* readForFileSystem = nullptr);

}  // namespace wyn
