// Loading a shared library at run time and looking up its entry points, so a
// program can use an optional library without linking it.
#pragma once

#include <string>

namespace plat {

using LibraryHandle = void*;

// Loads the library by file name (the system's search order) or path; null
// when it cannot be loaded.
LibraryHandle LoadDynLib(const std::string& name);
// The address of an exported name; null when the library lacks it.
void* DynLibSymbol(LibraryHandle lib, const char* name);
void FreeDynLib(LibraryHandle lib);
// The loader's text for the last failed load or look-up ("" when none).
std::string DynLibError();

}  // namespace plat
