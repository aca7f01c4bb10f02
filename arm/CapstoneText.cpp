/*
 * Appends to a row what the context knows of an address: an import, a name, a function start or a
 * string. The functions try these in a fixed order and stop at the first that fits. Without a
 * context, a branch target falls back to its plain label and the annotations write nothing.
 */
#include "arm/CapstoneText.h"

#include <string>

#include "arm/DecodeContext.h"

namespace disasm::text {

void PutTarget(TWriter& w, const TDecodeContext* context, std::uint32_t target) {
  if (const std::string* name = context ? context->NameAt(target) : nullptr) {
    w.Put(*name);
  } else if (context && context->IsFunctionStart(target)) {
    w.Put("sub_");
    w.Hex(target, 5);
  } else {
    w.Label(target);
  }
}

bool PutValueAnnotation(TWriter& w, const TDecodeContext* context, std::uint32_t value) {
  if (!context) return false;
  // The import comes first, so an address that also has a name shows the import.
  const std::string* name = context->ImportAt(value);
  if (!name) name = context->NameAt(value);
  if (name) {
    w.Put(" ; =");
    w.Put(*name);
    return true;
  }
  if (context->IsFunctionStart(value)) {
    w.Put(" ; =sub_");
    w.Hex(value, 5);
    return true;
  }
  // A Thumb function's address with the Thumb bit, as BX and BLX take it.
  const std::uint32_t even = value & ~1u;
  // Reached only when the odd value itself matched nothing: 0x12345 is looked up as 0x12344. The
  // test ensures a name or function start, so PutTarget cannot fall back to a loc_ label.
  if ((value & 1) && context->IsThumb(even) && (context->NameAt(even) || context->IsFunctionStart(even))) {
    w.Put(" ; =");
    PutTarget(w, context, even);
    w.Put("+1");
    return true;
  }
  if (context->StringAnnotation) {
    const std::string text = context->StringAnnotation(value);
    if (!text.empty()) {
      w.Put(" ; ");
      w.Put(text);
      return true;
    }
  }
  return false;
}

void PutLiteralAnnotation(TWriter& w, const TDecodeContext* context, std::uint64_t literal) {
  std::uint32_t value = 0;
  // A failed read ends here, before value's initial 0 could be shown as a literal.
  if (!context || !context->ReadWord(literal, value)) return;
  if (!PutValueAnnotation(w, context, value)) {
    w.Put(" ; =");
    w.Hex(value, 8);
  }
}

void PutThunkAnnotation(TWriter& w, const TDecodeContext* context, std::uint32_t target) {
  if (const std::string* name = context ? context->ThunkImportAt(target) : nullptr) {
    w.Put(" ; ");
    w.Put(*name);
  }
}

TDecoded PutDataWord(TWriter& w, const TDecodeContext* context, std::uint32_t word) {
  TDecoded d;
  w.Put("DCD   ");
  w.Hex(word, 8);
  // The target is set for each data word, whether or not an annotation follows.
  d.HasTarget = true;
  d.Target = word;
  PutValueAnnotation(w, context, word);
  d.Length = w.Length();
  return d;
}

}  // namespace disasm::text
