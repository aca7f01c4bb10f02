// Where the help document of a program in a given folder is.
#pragma once

#include <string>

// Beside the program (the build tree, a copied program) when it is there,
// else in the data folder of an installation relative to the program's folder;
// the path beside the program when neither exists, so that a report names it.
std::string HelpDocumentPath(const std::string& programFolder);
