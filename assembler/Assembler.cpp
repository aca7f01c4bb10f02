#include "assembler/Assembler.h"
namespace armasm {
// Placeholder: replaced by the assembler.
std::string AssembleLine(std::string_view, std::string_view) { return ""; }
}  // namespace armasm
