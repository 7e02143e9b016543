/*
 * Writes indented text and prints arrays through a printer supplied for each element type.
 * PrintArray raises the level around its elements and restores it afterwards, so an element's
 * printer may call PrintArray again.
 */
#include "keel/strings/printer_context.h"

#include "keel/base/check.h"

namespace keel {

void PrinterContext::NewLine() {
  text_.AppendChar(u'\n');
  // The indent is written as the line starts, so a later change of level affects only the lines
  // after it.
  for (int32 i = 0; i < indentLevel_ * kIndentUnits; ++i) text_.AppendChar(u' ');
}

void PrinterContext::Unindent() {
  KEEL_CHECK_MSG(indentLevel_ > 0, "unindenting a printer at level 0");
  --indentLevel_;
}

void PrintArray(const SelfRelativeStorage& base, const ElementDescription& description,
                int32 count, uint64 userData, PrinterContext& context) {
  KEEL_CHECKF(count >= 0, "printing %d elements", count);
  KEEL_CHECK_MSG(description.print != nullptr, "an element description without a printer");
  const auto* elements = static_cast<const uint8*>(base.Data());
  KEEL_CHECK_MSG(count == 0 || elements != nullptr, "printing elements that have no block");
  context.Print(u"%s[%d]", description.name != nullptr ? description.name : u"", count);
  context.Indent();
  for (int32 i = 0; i < count; ++i) {
    context.NewLine();
    context.Print(u"[%d]: ", i);
    // The index is widened first, so the offset is computed in 64 bits.
    description.print(elements + static_cast<uint64>(i) * description.stride, description, userData,
                      context);
  }
  context.Unindent();
}

}  // namespace keel
