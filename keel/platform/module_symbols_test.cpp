/*
 * Tests table lookups on a small hand-made table and address mapping on the running process
 * itself. MakeTable supplies two functions whose edges the lookup tests probe from both sides. The
 * mapping test depends on its surroundings: the library must be a shared object named libkeel.so
 * with an optional suffix, and the program must be called keel_platform_tests.
 */
#include "keel/platform/module_symbols.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "keel/base/check_testing.h"

namespace keel {

// Outside the anonymous namespace, so that dladdr knows it.
__attribute__((noinline)) int ModuleSymbolsTestFunction() {
  // An empty statement the compiler must keep, so that calls to the function are not optimised
  // away as having no effect.
  asm volatile("" ::: "memory");
  return 1;
}

namespace {

std::u16string Text(const WideString& text) { return text.Chars(); }

// Two functions: [0x100, 0x180] with two line ranges and [0x200, 0x210] without any.
ModuleSymbolTable MakeTable() {
  ModuleSymbolTable table;
  table.moduleName = u"Game.so";
  table.modulePath = u"/opt/game/Game.so";
  // The order sets the indexes used below: 0 and 2 are function names, 1 is the source file.
  table.names.Add(WideString(u"First"));
  table.names.Add(WideString(u"first.cpp"));
  table.names.Add(WideString(u"Second\u00e9"));
  ModuleSymbolTable::FunctionEntry first{0x100, 0x80, 0, {}};
  // Both ends count, so this range is 0x100 to 0x13f and the next is 0x140 to 0x180, with no
  // offset in both.
  first.lines.Add({10, 0x100, 0x3f, 1});
  first.lines.Add({11, 0x140, 0x40, 1});
  table.functions.Add(first);
  table.functions.Add({0x200, 0x10, 2, {}});
  return table;
}

TEST(ModuleSymbolsTest, LookupInATable) {
  const ModuleSymbolTable table = MakeTable();
  constexpr uint64 kBase = 0x7000;

  FrameSymbolRecord record;
  ASSERT_TRUE(table.Lookup(kBase + 0x150, kBase, WideString(u"game.SO"), &record));
  EXPECT_STREQ(record.modulePath, "/opt/game/Game.so");
  EXPECT_STREQ(record.functionName, "First");
  EXPECT_STREQ(record.sourceFile, "first.cpp");
  EXPECT_EQ(record.line, 11);
  EXPECT_EQ(record.functionOffset, 0x100u);
  EXPECT_EQ(record.programCounter, kBase + 0x150);

  // A function's end is still inside it; no line entry leaves line -1.
  FrameSymbolRecord atEnd;
  ASSERT_TRUE(table.Lookup(kBase + 0x210, kBase, WideString(u"Game.so"), &atEnd));
  // The accented letter is outside ASCII and becomes a question mark.
  EXPECT_STREQ(atEnd.functionName, "Second?");
  EXPECT_EQ(atEnd.line, -1);
  EXPECT_STREQ(atEnd.sourceFile, "");

  FrameSymbolRecord missed;
  // One past the second function's end; the next line tries one before the first function's start.
  EXPECT_FALSE(table.Lookup(kBase + 0x211, kBase, WideString(u"Game.so"), &missed));
  EXPECT_FALSE(table.Lookup(kBase + 0xff, kBase, WideString(u"Game.so"), &missed));
  EXPECT_FALSE(table.Lookup(kBase + 0x150, kBase, WideString(u"Other.so"), &missed));
  // The subtraction wraps here, and the huge offset must match nothing.
  EXPECT_FALSE(table.Lookup(kBase - 1, kBase, WideString(u"Game.so"), &missed));
  // Four failed lookups have left the record as it was constructed.
  EXPECT_STREQ(missed.functionName, "");

  // Two empty names are equal.
  ModuleSymbolTable unnamed = MakeTable();
  unnamed.moduleName = WideString();
  EXPECT_TRUE(unnamed.Lookup(kBase + 0x100, kBase, WideString(), &missed));
}

TEST(ModuleSymbolsTest, LongNamesAreConvertedAndCut) {
  ModuleSymbolTable table = MakeTable();
  table.names[0] = WideString(200, u'f');   // converted through a heap buffer
  table.names[1] = WideString(1100, u's');  // longer than the record's field
  FrameSymbolRecord record;
  ASSERT_TRUE(table.Lookup(0x100, 0, WideString(u"Game.so"), &record));
  EXPECT_EQ(std::string(record.functionName), std::string(200, 'f'));
  // 1023 characters and the terminator fill the field.
  EXPECT_EQ(std::string(record.sourceFile), std::string(1023, 's'));
}

TEST(ModuleSymbolsTest, ANameIndexOutsideTheNamesIsACheckedError) {
  ModuleSymbolTable table = MakeTable();
  // The table has three names, so 3 is the first index outside them.
  table.functions[1].nameIndex = 3;
  ScopedCheckThrows checks;
  FrameSymbolRecord record;
  EXPECT_THROW(table.Lookup(0x200, 0, WideString(u"Game.so"), &record), CheckFailedError);
}

TEST(ModuleSymbolsTest, AddressesMapToTheirModules) {
  Dl_info library;
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&LookupSymbol), &library), 0);
  // One address in the library, one in the test program and one so low that no module holds it.
  const uint64 addresses[] = {reinterpret_cast<uint64>(&LookupSymbol),
                              reinterpret_cast<uint64>(&ModuleSymbolsTestFunction), 0x10};
  GrowableArray<AddressInModule> out;
  // Must be gone afterwards, which shows that the output is replaced and not appended to.
  out.Add({WideString(u"stale"), 1, 2});
  MapAddressesToModules(addresses, 3, out);
  ASSERT_EQ(out.Count(), 3);
  // The file the loader named, which carries the library's version after its SONAME.
  const std::string file = std::strrchr(library.dli_fname, '/') != nullptr ? std::strrchr(library.dli_fname, '/') + 1
                                                                           : library.dli_fname;
  EXPECT_EQ(Text(out[0].moduleName), std::u16string(file.begin(), file.end()));
  EXPECT_EQ(file.rfind("libkeel.so", 0), 0u);
  // The base is the lowest mapped address, which is also what dladdr reports.
  EXPECT_EQ(out[0].moduleBase, reinterpret_cast<uint64>(library.dli_fbase));
  EXPECT_EQ(out[0].moduleBase + out[0].offset, addresses[0]);
  // The loader gives the main program an empty name, so this one comes from the link to the
  // running executable.
  EXPECT_EQ(Text(out[1].moduleName), u"keel_platform_tests");
  EXPECT_EQ(out[1].moduleBase + out[1].offset, addresses[1]);
  EXPECT_EQ(Text(out[2].moduleName), u"[unknown module]");
  EXPECT_EQ(out[2].moduleBase, 0u);
  EXPECT_EQ(out[2].offset, 0x10u);

  // No addresses still clears the three elements left from the call above.
  MapAddressesToModules(nullptr, 0, out);
  EXPECT_EQ(out.Count(), 0);
}

TEST(ModuleSymbolsTest, FrameTextTable) {
  struct Case {
    const char16* module;
    const char16* function;
    const char16* file;
    int32 line;
    const char16* expected;
    bool known;
  };
  // The rows cover both kinds of path separator, a line without a file, a file without a line, an
  // unknown function and a wholly empty frame.
  const Case cases[] = {
      {u"/usr/lib/libkeel.so", u"keel::Run", u"run.cpp", 12, u"libkeel.so!keel::Run [run.cpp:12]",
       true},
      {u"C:\\bin/sub\\game.dll", u"f", u"", 3, u"game.dll!f", true},
      {u"plain.so", u"", u"x.cpp", 4, u"plain.so [x.cpp:4]", false},
      {u"m.so", u"f", u"x.cpp", 0, u"m.so!f", true},
      {u"", u"", u"", 0, u"", false},
  };
  for (const Case& c : cases) {
    StackFrameInfo frame{WideString(c.module), WideString(c.function), WideString(c.file),
                         c.line};
    // Starts with text so that a result that was appended would show.
    WideString out(u"old text");
    EXPECT_EQ(StackFrameToText(frame, out), c.known);
    EXPECT_EQ(Text(out), c.expected);
  }
}

}  // namespace
}  // namespace keel
