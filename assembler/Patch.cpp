#include "image/BinFile_U.h"
