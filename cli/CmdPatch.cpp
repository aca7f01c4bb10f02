#include "cli/Cli.h"
// Placeholder until the assembler commands land.
int CmdAsm(const TArgs&) { return kExitUsage; }
int CmdPatch(const TArgs&) { return kExitUsage; }
