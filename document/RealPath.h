// Where a file really lies: its backups and notes go beside that, whichever
// name (a symbolic link in another folder, say) it was opened by.
#pragma once

#include <string>

// The file a path names after its symbolic links, itself when it is none;
// false when the links go on too long (a loop) or one cannot be read.
bool LinkTarget(const std::string& path, std::string& target);

// LinkTarget's file, or the path as given when its links cannot be followed.
std::string RealPathOf(const std::string& path);
