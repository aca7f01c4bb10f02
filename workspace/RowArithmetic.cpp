/*
 * Answers Invalid for any input and leaves the int reference unwritten.
 */
#include "workspace/RowArithmetic.h"
TAddressCheck AddressToRowCheck(std::string_view, const TCodeRange&, int, int&) { return TAddressCheck::Invalid; }
