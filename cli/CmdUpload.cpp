#include "cli/Cli.h"
// Placeholder until the upload command lands.
int CmdUpload(const TArgs&) { return kExitUsage; }
