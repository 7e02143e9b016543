/*
 * Writes a text group to memory and reads it back in both stream formats, then reads a shortened
 * copy to check that a failed load leaves the earlier contexts alone.
 */
#include "keel/containers/values/text_catalog_forms.h"

#include <gtest/gtest.h>

#include "keel/strings/memory_stream.h"
#include "keel/strings/text_testing.h"

namespace keel {
namespace {

TextGroupContextForm Context(const char16* key, bool first) {
  TextGroupContextForm context;
  context.key = WideString(key);
  context.text = WideString(u"context text");
  context.firstFlag = first;
  // The flags are always opposite, so a load that swapped the two fields would show.
  context.secondFlag = !first;
  context.metadataA.SetField(WideString(u"a"), true);
  DynamicValueArray list;
  list.Add(MakeCounted<DynamicStringValue, RefMode::kSingleThreaded>(WideString(u"x")));
  context.metadataB.SetField(WideString(u"b"), list);
  return context;
}

TEST(TextCatalogFormsTest, GroupsRoundTripInBothFormatsAndAFailedLoadKeepsTheContexts) {
  TextGroupForm group;
  group.scope = WideString(u"Scope");
  group.text.text = WideString(u"Source text");
  group.text.metadata.SetField(WideString(u"note"), u"n");
  group.contexts.Add(Context(u"k1", true));
  group.contexts.Add(Context(u"k2", false));
  for (bool textFormat : {false, true}) {
    GrowableArray<uint8> bytes;
    {
      // The writer's scope ends before the bytes are read back.
      MemoryWriterStream writer(bytes);
      writer.SetFlag(kSerialTextFormat, textFormat);
      TextGroupFormSerialize(writer, group);
      ASSERT_FALSE(writer.HasError());
    }
    TextGroupForm back;
    MemoryReaderStream reader(bytes);
    // The reader must be set to the writer's format.
    reader.SetFlag(kSerialTextFormat, textFormat);
    TextGroupFormSerialize(reader, back);
    ASSERT_FALSE(reader.HasError());
    // Nothing left over means that loading consumed exactly what saving produced.
    EXPECT_EQ(reader.RemainingBytes(), 0);
    EXPECT_EQ(Text(back.scope), u"Scope");
    EXPECT_TRUE(DynamicValueMap::Equals(back.text.metadata, group.text.metadata));
    ASSERT_EQ(back.contexts.Count(), 2);
    EXPECT_EQ(Text(back.contexts[1].key), u"k2");
    EXPECT_FALSE(back.contexts[1].firstFlag);
    EXPECT_TRUE(back.contexts[1].secondFlag);
    EXPECT_TRUE(DynamicValueMap::Equals(back.contexts[0].metadataB, group.contexts[0].metadataB));

    // Cut inside the second context: the contexts array keeps what it held.
    TextGroupForm kept;
    kept.contexts.Add(Context(u"old", true));
    // Dropping the last 6 bytes leaves the first context whole, yet it must not appear in the
    // result: the one context kept is still the old one.
    MemoryReaderStream cut(bytes.Data(), bytes.Count() - 6);
    cut.SetFlag(kSerialTextFormat, textFormat);
    TextGroupFormSerialize(cut, kept);
    EXPECT_TRUE(cut.HasError());
    ASSERT_EQ(kept.contexts.Count(), 1);
    EXPECT_EQ(Text(kept.contexts[0].key), u"old");
  }
}

}  // namespace
}  // namespace keel
