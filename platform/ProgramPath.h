// Where the running program lives, as the operating system reports it.
#pragma once

#include <string>

namespace plat {

// The full path of the running program's file; "" when the system cannot say.
std::string ProgramPath();
// The folder of a program path: everything before its last separator
// ("" when there is none).
std::string FolderOf(const std::string& path);
// FolderOf(ProgramPath()).
std::string ProgramFolder();

}  // namespace plat
