#include "disassembler/Disasm.h"
