// The committed bytes of the binary forms: documents and a cache written today must be these
// bytes exactly, and these bytes must read back to the same documents. A change here breaks
// every cache file written before it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "keel/config/config_testing.h"
#include "keel/config/ini_binary.h"
#include "keel/config/ini_store.h"
#include "keel/strings/memory_stream.h"

namespace keel {
namespace {

// Two lowercase digits for each byte, high half first, so the byte 75 becomes 4b.
std::string Hex(const GrowableArray<uint8>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8 byte : bytes) {
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 15]);
  }
  return out;
}

GrowableArray<uint8> FromHex(const char* hex) {
  GrowableArray<uint8> out;
  // Knows only the digits and the lowercase letters that Hex writes: for 'c' it gives 99 - 97 + 10
  // = 12.
  auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  // Both characters of a pair must be there, so a lone last digit is dropped.
  for (const char* at = hex; at[0] != 0 && at[1] != 0; at += 2) out.Add(uint8(value(at[0]) * 16 + value(at[1])));
  return out;
}

// Takes the object by a non-const reference because the serialize routines also read into it.
template <typename T, typename Serialize>
GrowableArray<uint8> Save(T& object, Serialize serialize) {
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  serialize(writer, object);
  return bytes;
}

// Adds what the smaller documents lack: an element key with two keyed items, a name of its own and
// a baseline. The baseline is attached after the text was combined, so the combining never sees
// it.
IniDocument NestedDocument() {
  IniDocument document = CombinedDocument(u"[Items]\n@Item=Id\n.Item=(Id=1,V=a)\n.Item=(Id=2,V=b)\n[S]\nK=top\n");
  document.name = NameValue::FromText(u"Golden");
  document.baselineDocument = std::make_unique<IniDocument>(CombinedDocument(u"[S]\nK=base\n"));
  return document;
}

// One row of the document test. The name labels a failure and is also the identifier printed in
// front of fresh bytes; make is a plain function pointer, to which the lambdas without captures
// convert.
struct GoldenDocument {
  const char* name;
  IniDocument (*make)();
  const char* hex;
};

// Adjacent literals join into one unbroken run of hex digits; the line breaks between them carry
// no meaning.
const char* const kEmptyDocument =
    "000000000000000000000000050000004e6f6e650000000000d73a010000000000000000000000000000000000000000"
    "00";
const char* const kOneKeyDocument =
    "0100000002000000530001000000020000004b00020000003100000000000100000000000000050000004e6f6e650000"
    "000000d73a01000000000000000000000000000000000000000000";
const char* const kNestedDocument =
    "02000000060000004974656d730002000000050000004974656d000b0000002849643d312c563d612900050000004974"
    "656d000b0000002849643d322c563d62290001000000050000004974656d000300000049640002000000530001000000"
    "020000004b0004000000746f700000000000010000000000000007000000476f6c64656e0000000000d73a0100000000"
    "00010000000100000002000000530001000000020000004b000500000062617365000000000001000000000000000500"
    "00004e6f6e650000000000d73a01000000000000000000000000000000000000000000000000000000000000000000";
// The cache holds the global file names as well as the store, so these bytes depend on what the
// test puts into GlobalIniFileNames.
const char* const kOneFileCache =
    "010000000e0000002f6366672f4b65656c2e696e69000100000009000000436f72652e4c6f6700010000000700000043"
    "6f6e66696700020000003300000000000100000000000000050000004e6f6e650000000000d73a010000000000000000"
    "000000000000000000000000000000000000000000010000000000000000000000000000000000000000000000000000"
    "00000000000000000000000000000000000000000000000000000e0000002f6366672f4b65656c2e696e6900";

// With the variable set, even to nothing, the tests print the constants as source text and compare
// nothing.
bool PrintOnly() { return std::getenv("KEEL_PRINT_GOLDEN") != nullptr; }

// Tests each direction on its own: the built document must save to the committed bytes, and the
// committed bytes, not the ones just saved, must load to an equal document.
TEST(IniBinaryGoldenTest, DocumentsAreWrittenAndReadByteForByte) {
  const GoldenDocument rows[] = {
      {"kEmptyDocument", [] { return IniDocument(); }, kEmptyDocument},
      {"kOneKeyDocument", [] { return CombinedDocument(u"[S]\nK=1\n"); }, kOneKeyDocument},
      {"kNestedDocument", NestedDocument, kNestedDocument},
  };
  for (const GoldenDocument& row : rows) {
    SCOPED_TRACE(row.name);
    IniDocument document = row.make();
    const GrowableArray<uint8> bytes = Save(document, SerializeIniDocument);
    if (PrintOnly()) {
      std::printf("const char* const %s = \"%s\";\n", row.name, Hex(bytes).c_str());
      continue;
    }
    EXPECT_EQ(Hex(bytes), row.hex);
    const GrowableArray<uint8> golden = FromHex(row.hex);
    IniDocument back;
    MemoryReaderStream reader(golden);
    SerializeIniDocument(reader, back);
    ASSERT_FALSE(reader.HasError());
    // Bytes left over would mean that reading stopped before the end of the form.
    EXPECT_EQ(reader.RemainingBytes(), 0);
    EXPECT_TRUE(IniSectionMap::Equals(back.sections, document.sections));
    EXPECT_EQ(back.name, document.name);
    EXPECT_EQ(back.baselineDocument != nullptr, document.baselineDocument != nullptr);
    if (back.baselineDocument != nullptr) {
      EXPECT_TRUE(IniSectionMap::Equals(back.baselineDocument->sections, document.baselineDocument->sections));
    }
    // Section equality looks at the entries only, so the element keys are compared here by their
    // number.
    for (const auto& named : document.sections) {
      EXPECT_EQ(back.FindSection(named.key)->elementKeys.Count(), named.value.elementKeys.Count());
    }
    // Saving again covers the fields that no check above names, such as the flags, the directories
    // and the hierarchy.
    EXPECT_EQ(Hex(Save(back, SerializeIniDocument)), row.hex);
  }
}

TEST(IniBinaryGoldenTest, AOneFileCacheIsWrittenAndReadByteForByte) {
  // The names are shared by the whole process, so they are moved out here and put back by the loop
  // at the end.
  WideString saved[kGlobalIniFileCount];
  for (int32 i = 0; i < kGlobalIniFileCount; ++i) saved[i] = std::move(GlobalIniFileNames[i]);
  GlobalIniFileNames[0] = WideString(u"/cfg/Keel.ini");
  {
    // The enclosing braces end the life of both stores before the names are put back.
    IniStore store(1);
    store.AddDocument(WideString(u"/cfg/Keel.ini"), CombinedDocument(u"[Core.Log]\nConfig=3\n"));
    const GrowableArray<uint8> bytes = Save(store, [](SerialStream& s, IniStore& o) { o.SerializeBinaryCache(s); });
    if (PrintOnly()) {
      std::printf("const char* const kOneFileCache = \"%s\";\n", Hex(bytes).c_str());
    } else {
      EXPECT_EQ(Hex(bytes), kOneFileCache);
      const GrowableArray<uint8> golden = FromHex(kOneFileCache);
      IniStore back(1);
      // Cleared so that the name checked below can only come from the golden bytes.
      GlobalIniFileNames[0].Clear();
      MemoryReaderStream reader(golden);
      back.SerializeBinaryCache(reader);
      ASSERT_FALSE(reader.HasError());
      EXPECT_EQ(Units(GlobalIniFileNames[0]), u"/cfg/Keel.ini");
      int32 level = 0;
      EXPECT_TRUE(back.GetInt(u"Core.Log", u"Config", &level, WideString(u"/cfg/Keel.ini")));
      EXPECT_EQ(level, 3);
      // The store's file name came from the cache, so its file operations are turned off before it
      // is destroyed.
      back.DisableFileOperations();
    }
  }
  for (int32 i = 0; i < kGlobalIniFileCount; ++i) GlobalIniFileNames[i] = std::move(saved[i]);
}

}  // namespace
}  // namespace keel
