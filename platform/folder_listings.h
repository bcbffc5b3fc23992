// The entry of a folder that matches a name without case, answered from what the folder's
// listing said, kept up to date by the kernel's change notices (folders.cpp's name mapping).
#pragma once
#include <string>

// The folder's entry whose name equals name without case (ASCII letters, as strcasecmp in
// this process's locale), or name itself when there is none or the folder cannot be read.
// Several entries that differ only in case give the first the folder's listing holds.
std::string PlatformMatchInFolder(const std::string& folder, const std::string& name);
// Tests: how many folders' listings were read from the disk since the process started.
unsigned long PlatformFolderListingReads();
