// Writes the seed corpora of the fuzz targets, keel/<folder>/fuzz_corpus/<target>/, with the
// library's own writers: valid examples of each format, so that fuzzing starts past the
// first checks. Usage: keel-fuzz-seeds <source directory>.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "keel/config/ini_binary.h"
#include "keel/config/state_file_entries.h"
#include "keel/containers/values/container_serial_forms.h"
#include "keel/containers/values/dynamic_value.h"
#include "keel/containers/values/text_catalog_forms.h"
#include "keel/config/ini_document.h"
#include "keel/config/ini_store.h"
#include "keel/config/state_file.h"
#include "keel/io/codec/compression.h"
#include "keel/io/containers/container_settings.h"
#include "keel/io/containers/container_toc.h"
#include "keel/io/containers/container_writer.h"
#include "keel/io/containers/directory_index.h"
#include "keel/io/containers/shared_byte_buffer.h"
#include "keel/math/math_types.h"
#include "keel/strings/memory_stream.h"
#include "keel/base/name_value.h"
#include "keel/strings/string_serial_form.h"
#include "keel/strings/structured_serial_stream.h"
#include "keel/base/text_conversion.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/localization_resource_files.h"
#include "keel/text/localization/localization_table.h"
#include "keel/text/culture/compiled_format_pattern.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/format_argument.h"
#include "keel/text/culture/text_serialization.h"
#include "keel/text/values/localized_text.h"

namespace {

using namespace keel;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Set once in main, before the first seed function runs. Write builds each output path from it, so
// a seed written earlier would land under the current directory.
fs::path g_root;
// Counts calls of Write, not distinct files: two seeds of the same target and name leave one file
// but count twice, so names must differ within a target.
int g_written = 0;

// Puts one seed at <root>/keel/<folder>/fuzz_corpus/<target>/<name>. A further run replaces seeds
// of the same name and leaves other files in the folder alone, so a seed that is renamed here
// keeps its old file on disk.
void Write(const std::string& folder, const std::string& target, const std::string& name, const Bytes& bytes) {
  const fs::path dir = g_root / "keel" / folder / "fuzz_corpus" / target;
  // Succeeds without effect when the folder exists, so each call can make its own folder and no
  // seed function has to prepare one.
  fs::create_directories(dir);
  // Truncation matters when a seed gets shorter: without it the end of the earlier file could stay
  // behind the new bytes. Binary mode keeps the chosen line endings as they are.
  std::ofstream file(dir / name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ++g_written;
}

// Copies bytes unchanged, so callers also pass UTF-8 and deliberately broken sequences through it.
// A char pointer given as the argument ends at its first zero byte.
Bytes Ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Writes the low byte of each unit first, whatever the byte order of the machine: U+4E2D becomes
// 2D 4E. A character above U+FFFF is already two units in the string and gives four bytes. No
// byte-order mark is added; callers that need one join it in front.
Bytes Utf16(const std::u16string& text) {
  Bytes out;
  for (char16_t unit : text) {
    out.push_back(uint8_t(unit));
    out.push_back(uint8_t(unit >> 8));
  }
  return out;
}

// Lets a caller put header bytes before a payload. Inner braces are lists of byte values, so {0}
// is one zero byte, not an empty part or a length.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// For the targets that map each byte to a unit of their alphabet: the bytes that give text.
Bytes Encode(const std::u16string& alphabet, const std::u16string& text) {
  Bytes out;
  for (char16_t unit : text) {
    // Takes the first place of a unit that the alphabet repeats. With the alphabet of Patterns,
    // "{0}" becomes 0, 13, 1: the second pair of braces at 2 and 3 is never chosen.
    const size_t at = alphabet.find(unit);
    // Stops the whole run, because no byte could stand for the unit and leaving it out would
    // change the seed's text.
    if (at == std::u16string::npos) {
      std::fprintf(stderr, "a seed uses a unit its target's alphabet lacks\n");
      std::exit(1);
    }
    // One byte holds the index as long as the alphabet has at most 256 units; a longer one would
    // wrap here.
    out.push_back(uint8_t(at));
  }
  return out;
}

Bytes Saved(const GrowableArray<uint8>& array) { return Bytes(array.Data(), array.Data() + array.Count()); }

// Reads through stream buffer iterators, which do not skip white space, so binary files arrive
// whole. A file that cannot be opened gives an empty result.
Bytes ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Lowest byte first, independent of the machine: 300 becomes 2C 01 00 00.
Bytes Le32(uint32_t value) { return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}; }

void Expressions() {
  const char* texts[] = {"1.5 + 0.2 * 3", "8 / 4 / 2", "10m - 3m - 2m", "(1 + 2) * -3", "2cm + 1m",
                         "1 < 2", "1e3 / 7 % 4", "((((1))))", "3ft + 2in", "5 km / 2"};
  int i = 0;
  // The file name comes from the position in the list, so inserting a text in the middle renames
  // the later seeds; adding at the end does not.
  for (const char* text : texts) Write("expressions", "expressions_fuzz", "seed" + std::to_string(i++), Ascii(text));
}

void Strings() {
  const std::string utf8[] = {"plain ascii", "h\xC3\xA9llo w\xC3\xB6rld", "\xF0\x9F\x98\x80 emoji",
                              "\xE2\x82\xAC\xE2\x80\xA2", "bad \xC3 \xFF \xED\xA0\x80 bytes"};
  int i = 0;
  for (const std::string& text : utf8) {
    // The first header byte is 20, 70, 120, 170 and 220 for the five texts, and the second is 0. A
    // sixth text would give 270, which wraps to 14 in a byte.
    Write("strings", "text_conversion_fuzz", "seed" + std::to_string(i), Join({{uint8_t(20 + i * 50), 0}, Ascii(text)}));
    ++i;
  }

  // Holds the empty text, endings with one and with two padding signs, characters outside the
  // base64 alphabet, and a line break in the middle.
  const std::string base64[] = {"", "YQ==", "SGVsbG8gd29ybGQ=", "AAECAwQFBgcICQ==", "not base64!", "YWJj\r\nZGVm"};
  i = 0;
  for (const std::string& text : base64) Write("strings", "base64_fuzz", "seed" + std::to_string(i++), Ascii(text));

  const std::u16string ops[][2] = {{u"a*c", u"abc and more"}, {u"?b", u"xb\r\nline two\n"},
                                   {u"needle", u"hay needle hay"}, {u"", u"tab\there \"quoted\" \\n"}};
  i = 0;
  for (const auto& pair : ops) {
    // The leading byte is the length of the first string in UTF-16 units, not bytes, and marks
    // where the joined text divides. For "a*c" it is 3 and the first string takes the next six
    // bytes; the last pair has 0, so its whole text is the second string.
    Write("strings", "wide_string_ops_fuzz", "seed" + std::to_string(i++),
          Join({{uint8_t(pair[0].size())}, Utf16(pair[0] + pair[1])}));
  }

  // Serial streams: an operation byte before each value (0 text, 1 name, 2 bytes, 3 array).
  for (int swapped = 0; swapped < 2; ++swapped) {
    GrowableArray<uint8> bytes;
    MemoryWriterStream writer(bytes);
    // Set before the first value, so that the whole seed has one byte order.
    writer.SetByteSwapping(swapped != 0);
    uint8 op = 0;
    WideString ascii(u"plain");
    writer << op << ascii;
    WideString wide(u"wide \u00E9\u4E2D");
    writer << op << wide;
    op = 1;
    NameValue name = NameValue::FromText(u"SomeName");
    writer << op << name;
    op = 2;
    GrowableArray<uint8> blob;
    // Gives the bytes 0, 17, 34 and so on up to 136, all within range of a byte.
    for (int b = 0; b < 9; ++b) blob.Add(uint8(b * 17));
    writer << op << blob;
    op = 3;
    // The operation byte goes through the plain stream before the structured one is opened over
    // the same writer, as it does for the other values.
    writer << op;
    {
      // The block ends the structured stream and its array before the bytes are copied below.
      StructuredSerialStream structured(writer);
      // Must equal the number of EnterElement calls that follow, since the count is handed over
      // before the elements are.
      int32 count = 2;
      SerialArray array = structured.Root().EnterArray(count);
      WideString first(u"one");
      WideString second(u"two");
      array.EnterElement() << first;
      array.EnterElement() << second;
    }
    // The leading byte is 0 for the plain stream and 1 for the swapped one; the values behind it
    // are the same in both seeds.
    Write("strings", "serial_stream_fuzz", "seed" + std::to_string(swapped),
          Join({{uint8_t(swapped)}, Saved(bytes)}));
  }
}

void Patterns() {
  // Must agree unit for unit with the alphabet of the target, because the seeds hold indices: one
  // unit added near the front would make the same bytes spell another text.
  const std::u16string alphabet =
      u"{}{}||`()\"\\,=0123456789abcdefghijklmnopqrstuvwxyzpluralordinalchoicehsfoneother -.+%";
  const std::u16string patterns[] = {u"{0} of {1}", u"{0}|plural(one=file,other=files)",
                                     u"{0}|ordinal(one=st,two=nd,few=rd,other=th)", u"{a} and {0}",
                                     u"`{0`} {2}|choice(0=none,1=one,other=many)", u"{1}|hangul(a,b)"};
  int i = 0;
  for (const std::u16string& pattern : patterns) {
    Write("text/culture", "format_pattern_fuzz", "seed" + std::to_string(i++), Join({{0}, Encode(alphabet, pattern)}));
  }
  // These two numbers go to the same target as the patterns and use the same alphabet, but have 1
  // and 7 as their leading byte where the patterns have 0.
  Write("text/culture", "format_pattern_fuzz", "number0", Join({{1}, Encode(alphabet, u"1,234.5")}));
  Write("text/culture", "format_pattern_fuzz", "number1", Join({{7}, Encode(alphabet, u"-12")}));

  // Besides ASCII it holds three Arabic-Indic digits, the minus sign U+2212 and the no-break
  // space. A seed with another Arabic-Indic digit, such as U+0662, would end the run in Encode.
  const std::u16string numbers = u"0123456789,.-+ \u0660\u0661\u0669\u2212\u00A0e";
  // Each number is the first byte of its seed, and the text follows as indices into the alphabet
  // above.
  const std::pair<uint8_t, std::u16string> parsed[] = {{0, u"1234.5"}, {2, u"1,234,567.25"}, {3, u"1.234,5"},
                                                       {1, u"\u0661\u0660\u0669,\u0660"}, {6, u"-999"},
                                                       {14, u"+12 "}, {0, u"\u221242"}};
  i = 0;
  for (const auto& [mode, text] : parsed) {
    Write("text/culture", "number_parsing_fuzz", "seed" + std::to_string(i++), Join({{mode}, Encode(numbers, text)}));
  }
}

void Formats() {
  // The repeated percent sign gives a fuzzed byte more ways to start a conversion, while Encode
  // uses index 0. Thus "%d %s %u" becomes 0 4 24 0 10 24 0 9, behind its leading byte 3.
  const std::u16string alphabet = u"%%%%dioxXuscSCpeEfgGaA-+ #0123456789.*hlIjzt6n4";
  const std::pair<uint8_t, std::u16string> formats[] = {
      {3, u"%d %s %u"}, {4, u"%-8.3f %+e"}, {6, u"%lld %llx %I64d"}, {9, u"%hs %ls %c"}, {2, u"%*d %.*s"}, {0, u"%%"}};
  int i = 0;
  for (const auto& [args, format] : formats) {
    Write("platform", "wide_format_fuzz", "seed" + std::to_string(i++), Join({{args}, Encode(alphabet, format)}));
  }
}

void Math() {
  QuatTransform transform = QuatTransform::Identity();
  // The last text is what the library itself prints for the identity transform, so this seed
  // follows the printed form if that changes.
  const std::u16string texts[] = {u"1 + 2 * 3", u"(4 - 1) / 2 % 2", u"-3.25", u"#FF8800", u"#80FF8800",
                                  std::u16string(transform.ToText().Chars())};
  int i = 0;
  // Unlike most text seeds, these have no leading byte: the file is the UTF-16 text alone.
  for (const std::u16string& text : texts) Write("math", "math_text_fuzz", "seed" + std::to_string(i++), Utf16(text));
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  // Close to unit length: the squares add up to about 0.9993.
  Quaternion q{0.1f, 0.2f, 0.3f, 0.927f};
  bool ok = false;
  Quaternion::SerializeCompact(q, writer, nullptr, &ok);
  // Binary data in the same corpus as the texts above, also without a leading byte.
  Write("math", "math_text_fuzz", "compact", Saved(bytes));
}

void StateFile() {
  // One record serves both passes below, so the two seeds differ in byte order and not in content.
  // It has a non-ASCII text, a negative number, an entry with an item and an entry left at its
  // defaults.
  StateFileRecord record;
  record.headerName = WideString(u"tool");
  record.secondText = WideString(u"caf\u00e9");
  StateFileEntry entry;
  entry.valueA = 1;
  entry.valueB = -2;
  entry.valueC = 3;
  entry.items.Add(StateFileItem{4, 5, 6, 7});
  record.entries.Add(entry);
  record.entries.Add(StateFileEntry{});
  record.names.Add(WideString(u"name"));
  for (uint8_t swapped = 0; swapped < 2; ++swapped) {
    GrowableArray<uint8> bytes;
    MemoryWriterStream writer(bytes);
    writer.SetByteSwapping(swapped != 0);
    SerializeStateFileRecord(writer, record);
    // The leading byte repeats the setting the writer was given, 1 for swapped; the two must
    // change together.
    Write("config", "state_file_fuzz", "record" + std::to_string(swapped), Join({{swapped}, Saved(bytes)}));
  }
}

void Ini() {
  // The texts mix both line endings and cover the key prefixes, repeated keys, quoted values with
  // escapes, an empty value, a continued line, and a section that is opened twice.
  const char* texts[] = {
      "[Core.Log]\r\nLogSystem=VeryVerbose\r\n",
      "; comment\n[Section]\nKey=Value\n+Array=One\n+Array=Two\n-Array=One\n.Dup=A\n.Dup=A\n!Cleared=ClearArray\n",
      "[/Script/Thing]\nPath=\"C:\\\\Some Dir\\\\x\"\nQuoted=\"a \\\"b\\\" c\"\nEmpty=\n",
      "[A]\nKey=Line one\\\nline two\n[B]\r\nx = 1 \r\n[A]\nKey2=%GAMEDIR%file\n"};
  int i = 0;
  for (const char* text : texts) Write("config", "ini_text_fuzz", "seed" + std::to_string(i++), Ascii(text));
  // The same text as UTF-16 with its byte-order mark.
  Write("config", "ini_text_fuzz", "utf16", Join({{0xFF, 0xFE}, Utf16(u"[S]\r\nK=\u00E9\u4E2D\r\n")}));

  for (int swapped = 0; swapped < 2; ++swapped) {
    IniDocument document;
    // The binary seeds start from parsed text, so the document has the structure the parser
    // builds: a list with two values, a quoted value, and two sections.
    IniDocument::ParseText(document, WideString(u"[A]\nKey=Value\n+List=1\n+List=2\n[B.C]\nx=\"quoted\"\n"));
    GrowableArray<uint8> bytes;
    MemoryWriterStream writer(bytes);
    writer.SetByteSwapping(swapped != 0);
    SerializeIniDocument(writer, document);
    Write("config", "ini_binary_fuzz", "document" + std::to_string(swapped), Join({{uint8_t(swapped)}, Saved(bytes)}));

    IniStore store;
    // Comes before the document is added, because the name given to it below is made up and no
    // file is meant to stand behind it.
    store.DisableFileOperations();
    store.AddDocument(WideString(u"Memory/Keel.ini"), document);
    GrowableArray<uint8> cache;
    MemoryWriterStream cacheWriter(cache);
    cacheWriter.SetByteSwapping(swapped != 0);
    store.SerializeBinaryCache(cacheWriter);
    // Bit 1 of the leading byte tells a cache from a single document, and bit 0 again tells the
    // byte order: documents have 0 and 1, caches 2 and 3.
    Write("config", "ini_binary_fuzz", "cache" + std::to_string(swapped), Join({{uint8_t(2 | swapped)}, Saved(cache)}));
  }
}

void Compression() {
  const Bytes text = Ascii("a text that compresses, a text that compresses, a text that compresses well");
  // The position in this list is written as the first byte of the seed, so reordering it changes
  // which format each seed names.
  const NameValue formats[] = {ZlibFormatName(), GzipFormatName(), Lz4FormatName()};
  for (uint8_t f = 0; f < 3; ++f) {
    // Compressed data can be larger than its source, so the buffer takes the bound for this format
    // rather than the size of the text.
    std::vector<uint8_t> packed(size_t(CompressionBound(formats[f], int32(text.size()))));
    // Goes into CompressBuffer as the room available and comes out as the size used, which the
    // resize then cuts the buffer to.
    int32 packedSize = int32(packed.size());
    CompressBuffer(formats[f], packed.data(), packedSize, text.data(), int32(text.size()));
    packed.resize(size_t(packedSize));
    // The output size is stored in units of 16 bytes, so the exact size needs a text of 80.
    Write("io/codec", "decompress_fuzz", "format" + std::to_string(f), Join({{f, 0, uint8_t(text.size() / 16)}, packed}));
  }
}

AesKey KeyFromSeed(uint8 seed) {
  uint8 bytes[32];
  // The same seed gives the same key in each run. For seed 5 the bytes are 5, 12, 19 up to 222; a
  // seed above 38 makes the last ones wrap past 255.
  for (int i = 0; i < 32; ++i) bytes[i] = static_cast<uint8>(seed + i * 7);
  return AesKey::FromBytes(bytes);
}

void Containers() {
  // The process number keeps two runs at the same time from sharing a folder, and so from deleting
  // each other's containers at the end.
  const fs::path scratch = fs::temp_directory_path() / ("keel-fuzz-seeds-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  // One container to write: the name serves for its scratch files and its seeds, and the format is
  // left at its default where the compressed flag is not set.
  struct Layout {
    const char* name;
    uint8 flags;
    NameValue format;
  };
  const Layout layouts[] = {{"stored", 0, NameValue()},
                            {"zlib", kContainerCompressed, ZlibFormatName()},
                            {"lz4", kContainerCompressed, Lz4FormatName()},
                            {"indexed", kContainerIndexed, NameValue()},
                            {"encrypted", kContainerCompressed | kContainerEncrypted | kContainerIndexed, ZlibFormatName()}};
  for (const Layout& layout : layouts) {
    // A path without an extension; the container's two files, .ktoc and .kdat, are read back from
    // it below.
    const std::string base = (scratch / layout.name).string();
    ContainerSettings container;
    container.containerId = 77;
    container.containerFlags = layout.flags;
    // The key and its id are filled in for each layout, though the encrypted flag is set in the
    // last one alone.
    container.encryptionKeyId[0] = 0xABCD;
    container.key = KeyFromSeed(5);
    ContainerWriterOptions options;
    options.compressionFormat = layout.format;
    // Smaller than the largest entry below, so that the 5000 bytes span two blocks, of 4096 and
    // 904 bytes.
    options.compressionBlockSize = 4096;
    ContainerWriterSettings settings;
    OperationStatus status;
    settings.Initialize(&status, options);
    ContainerWriter writer(WideString(base.c_str()));
    writer.Open(&status, &settings, container);
    // An empty entry, a single byte, one well inside a block, and one that passes the block size.
    const size_t sizes[] = {0, 1, 100, 5000};
    uint64 id = 1;
    for (size_t size : sizes) {
      Bytes bytes(size);
      // Runs of 37 bytes alternate between a changing pattern and the entry's id, which gives
      // compression both kinds of data. In the third entry, bytes 0 to 36 are b * 31 modulo 256,
      // bytes 37 to 73 are 3, and the rest change again.
      for (size_t b = 0; b < size; ++b) bytes[b] = uint8_t((b / 37) % 2 == 0 ? b * 31 : id);
      ContainerEntryOptions entry;
      entry.name = WideString(u"/game/data/");
      entry.name.AppendFormatted(u"file%d.bin", int32(id));
      // The entries get the ids 1 to 4 with 3, 6, 9 and 12 as second part, so no two are alike.
      // The content is copied into a shared buffer because the local bytes end with this pass of
      // the loop.
      writer.AddEntry(&status, ChunkId{id, uint32(id * 3)},
                      SharedByteBufferRef::Adopt(SharedByteBuffer::MakeCopy(bytes.data(), bytes.size())), entry);
      ++id;
    }
    StatusOrValue<ContainerWriterResult> result;
    writer.Finish(&result);
    // Checked before the files are read back, since ReadFile gives an empty result for a missing
    // file and an empty seed would be written without notice.
    if (!result.IsSuccess()) {
      std::fprintf(stderr, "writing the %s container failed\n", layout.name);
      std::exit(1);
    }
    const Bytes table = ReadFile(base + ".ktoc");
    const Bytes data = ReadFile(base + ".kdat");
    Write("io/containers", "container_toc_fuzz", layout.name, table);
    // The table's length comes first, in four bytes, so that the two files can be separated again
    // after being joined into one seed.
    Write("io/containers", "container_file_fuzz", layout.name, Join({Le32(uint32_t(table.size())), table, data}));
  }
  // Waits until each layout has been read back, as all of them lie in this one folder.
  fs::remove_all(scratch);

  uint8 fuzzKey[32];
  for (int i = 0; i < 32; ++i) fuzzKey[i] = uint8(i + 1);
  for (int encrypted = 0; encrypted < 2; ++encrypted) {
    // Built anew in each pass because serializing moves the builder away. The paths include a file
    // directly under the root, two files in one folder, and a folder that differs from it by case.
    DirectoryIndexBuilder builder(WideString(u"/game/"));
    builder.AddFile(WideString(u"/game/a/x.bin"));
    builder.AddFile(WideString(u"/game/a/y.bin"));
    builder.AddFile(WideString(u"/game/A/b/z.bin"));
    builder.AddFile(WideString(u"/game/top.txt"));
    GrowableArray<uint8> out;
    // A default AesKey stands for no encryption here; the leading byte of the seed tells which of
    // the two was used.
    SerializeDirectoryIndex(std::move(builder), out, encrypted != 0 ? AesKey::FromBytes(fuzzKey) : AesKey());
    Write("io/containers", "directory_index_fuzz", "index" + std::to_string(encrypted),
          Join({{uint8_t(encrypted)}, Saved(out)}));
  }
}

// The damaged-container target edits containers it writes itself: a seed is a layout number
// and edits of {24-bit position, byte to XOR there, 0 to cut}. Each layout bare, with a bit of
// the third chunk's length flipped, with a data byte flipped, and with its data cut.
void DamagedContainers() {
  // The sum is 233. The 2 * 10 steps over the records of the first two chunks, and 9 picks the
  // last byte of the third. A change to the table's layout moves this position, and the edit would
  // then hit something else.
  const uint32_t lengthByte = 144 + 5 * 12 + 2 * 10 + 9;
  for (uint8_t layout = 0; layout < 4; ++layout) {
    const std::string name = "layout" + std::to_string(layout);
    // The layout number alone: no edits follow, so the container stays as written.
    Write("io/read", "container_damage_fuzz", name, {layout});
    // One edit takes four bytes: position 233 as E9 00 00, then 0x04, which flips bit 2 of the
    // byte there.
    Write("io/read", "container_damage_fuzz", name + "-length",
          {layout, uint8_t(lengthByte), uint8_t(lengthByte >> 8), 0, 0x04});
    // Positions past the table are the data file's: 1000 lies in it in every layout.
    Write("io/read", "container_damage_fuzz", name + "-data", {layout, 0xE8, 0x03, 0, 0x10});
    // XOR with 0 would change nothing, which leaves 0 free to mean a cut. The position is 1000
    // again, written as E8 03 00.
    Write("io/read", "container_damage_fuzz", name + "-cut", {layout, 0xE8, 0x03, 0, 0});
  }
}

void Console() {
  // The first byte picks the name of the target's own objects: text, int, float, bool, command.
  const std::pair<uint8_t, const char*> lines[] = {{0, " hello world"}, {1, " 42"},    {2, " 1.5e3"},
                                                   {3, " true"},        {4, " a b c"}, {1, "?"},
                                                   {2, " ?"},           {0, ""},       {3, " 0x1"}};
  int i = 0;
  for (const auto& [name, rest] : lines) {
    Write("diagnostics/console", "console_input_fuzz", "seed" + std::to_string(i++), Join({{name}, Ascii(rest)}));
  }
}

// One seed per form of the container serial fuzz target; its first byte is the form in bits
// 2-5 with the byte-swap (bit 0), size-limit (bit 1) and text-format (bit 7) flags.
void ContainerValues() {
  GrowableArray<WideString> strings;
  // Includes an empty string and one with non-ASCII characters, beside plain ASCII.
  for (const char16* text : {u"one", u"", u"\u00e9t\u00e9"}) strings.Add(WideString(text));
  GrowableArray<StringInt32Pair> pairs;
  pairs.Add({WideString(u"seven"), 7});
  HashMap<NameValue, WideString> names;
  names.Add(NameValue::FromText(u"Key"), WideString(u"Value"));
  names.Add(NameValue::FromText(u"Other_2"), WideString(u"x"));
  HashMap<WideString, HashMap<NameValue, WideString>, WideStringExactRules> table;
  table.Add(WideString(u"Section"), names);
  GrowableArray<StateFileEntry> entries;
  StateFileEntry entry;
  entry.valueA = 1;
  entry.items.Add(StateFileItem{2, 3, 4, 5});
  entries.Add(entry);
  DynamicValueMap map;
  map.SetField(WideString(u"flag"), true);
  map.SetField(WideString(u"text"), u"t");
  DynamicValueArray list;
  list.Add(MakeCounted<DynamicBoolValue, RefMode::kSingleThreaded>(false));
  map.SetField(WideString(u"list"), list);
  // Made from the map while that holds flag, text and list, before the field "map" is added; the
  // nesting therefore stops after one level.
  DynamicValueMapRef inner = MakeCounted<DynamicValueMap, RefMode::kSingleThreaded>(map);
  map.SetField(WideString(u"map"), inner);
  DynamicValueRef value = MakeCounted<DynamicObjectValue, RefMode::kSingleThreaded>(map.CloneShared());
  TextGroupForm group;
  group.scope = WideString(u"Scope");
  group.text.text = WideString(u"Text");
  group.text.metadata = map;
  // The array needs its element before the next lines can fill it by index.
  group.contexts.SetCount(1);
  group.contexts[0].key = WideString(u"Key");
  group.contexts[0].metadataB = map;

  // Writes one value in one form and names the file after its settings: form 9, swapped and in
  // text format, is "form9st". The settings are applied before the callback writes, so they hold
  // for the whole value.
  const auto seed = [](int form, bool swapped, bool textFormat, auto&& serialize) {
    GrowableArray<uint8> bytes;
    MemoryWriterStream writer(bytes);
    writer.SetByteSwapping(swapped);
    writer.SetFlag(kSerialTextFormat, textFormat);
    serialize(writer);
    // Bit 1 is set in each of these seeds. Form 9, swapped and as text, gives 36 + 1 + 2 + 128 =
    // 167. The form has four bits, so a number above 15 would run into the bits above them.
    const uint8_t mode = uint8_t(form << 2 | (swapped ? 1 : 0) | 2 | (textFormat ? 0x80 : 0));
    Write("containers/values", "container_serial_fuzz",
          "form" + std::to_string(form) + (swapped ? "s" : "") + (textFormat ? "t" : ""),
          Join({{mode}, Saved(bytes)}));
  };
  for (bool swapped : {false, true}) {
    // The form number must match the serializer the target runs for it, or the bytes would be read
    // as another type.
    seed(0, swapped, false, [&](SerialStream& s) { StringArraySerialize(s, strings); });
    seed(1, swapped, false, [&](SerialStream& s) { SerializeStringInt32PairArray(s, pairs); });
    seed(2, swapped, false, [&](SerialStream& s) { SerializeNameKeyed(s, names); });
    seed(3, swapped, false, [&](SerialStream& s) { SerializeSectionTable(s, table); });
    seed(4, swapped, false, [&](SerialStream& s) { SerializeStateFileEntries(s, entries); });
    // Forms 5 to 9 are written as binary and as text, forms 0 to 4 as binary alone, which makes 15
    // seeds for each byte order.
    for (bool textFormat : {false, true}) {
      seed(5, swapped, textFormat, [&](SerialStream& s) { DynamicValueSerialize(s, value); });
      seed(6, swapped, textFormat, [&](SerialStream& s) { DynamicValueMapSerialize(s, map); });
      seed(7, swapped, textFormat, [&](SerialStream& s) { TextWithMetadataFormSerialize(s, group.text); });
      seed(8, swapped, textFormat, [&](SerialStream& s) { TextGroupContextFormSerialize(s, group.contexts[0]); });
      seed(9, swapped, textFormat, [&](SerialStream& s) { TextGroupFormSerialize(s, group); });
    }
  }
}

void CommandLine() {
  // Signs that shape a command line are repeated, and Encode takes their first place: "-a=12"
  // becomes 0 6 1 16 17.
  const std::u16string alphabet = u"-=\" \t-abcxyzABC0123456789.+e-=\"\" ";
  const std::u16string lines[] = {u"-a=12 -abc=\"x y\" -x -ABC=3.5", u"cab -a -b=1 \"cab xyz\"",
                                  u"-abc= -a=-7 -x=1e3", u"-ABC=\"\" -ab -abc=9"};
  int i = 0;
  for (const std::u16string& line : lines) {
    // The leading byte is 3, 5, 7 and 9 for the four lines.
    Write("diagnostics", "command_line_fuzz", "seed" + std::to_string(i), Join({{uint8_t(3 + i * 2)}, Encode(alphabet, line)}));
    ++i;
  }
}

}  // namespace

// Localization table files (a leading byte: 0 plain, 1 byte-swapped) and descriptors.
void Localization() {
  // Turns rows of four strings into a finished seed: the first two become keys, the last two
  // texts. The leading byte is set from the same flag as the writer, so it cannot disagree with
  // the bytes behind it.
  auto table = [](bool swap, std::initializer_list<std::array<const char16_t*, 4>> rows) {
    LocalizationEntryTable entries;
    for (const auto& row : rows) {
      // A row whose first string is empty passes a default key instead of one made from the text.
      AddLocalizationEntry(entries, row[0][0] != 0 ? PooledTextKey(row[0]) : PooledTextKey(),
                           PooledTextKey(row[1]), WideString(row[2]), WideString(row[3]), 0,
                           PooledTextKey());
    }
    GrowableArray<uint8> bytes;
    MemoryWriterStream writer(bytes);
    writer.SetByteSwapping(swap);
    WriteLocalizationTableFile(entries, writer);
    return Join({{uint8_t(swap ? 1 : 0)}, Saved(bytes)});
  };
  const char* target = "localization_table_fuzz";
  Write("text/localization", target, "empty", table(false, {}));
  Write("text/localization", target, "one", table(false, {{u"UI", u"Ok", u"OK", u"Ja"}}));
  // The same row as the seed before it, so that these two differ in byte order alone.
  Write("text/localization", target, "one_swapped", table(true, {{u"UI", u"Ok", u"OK", u"Ja"}}));
  // Three of the four rows have the same last text, two of them under one first key and one under
  // another; the remaining row has no first key and a non-ASCII text.
  Write("text/localization", target, "shared",
        table(false, {{u"NS", u"a", u"s", u"same"}, {u"NS", u"b", u"s", u"same"},
                      {u"", u"c", u"t", u"\u00E9t\u00E9"}, {u"Other", u"d", u"u", u"same"}}));
  // These seeds have no leading byte: the file is the descriptor as the library writes it.
  auto descriptor = [](const char16_t* culture, const char16_t* resource) {
    GrowableArray<uint8> bytes;
    MemoryWriterStream writer(bytes);
    WriteLocalizationDescriptor({WideString(culture), WideString(resource)}, writer);
    return Saved(bytes);
  };
  Write("text/localization", "localization_descriptor_fuzz", "core", descriptor(u"en", u"Core"));
  Write("text/localization", "localization_descriptor_fuzz", "wide", descriptor(u"fr-\u00C9", u"App"));

  // String-table archives (a leading byte: 0 plain, 1 byte-swapped).
  auto archive = [](bool swap, const char16_t* ns,
                    std::initializer_list<std::array<const char16_t*, 4>> rows) {
    // A fresh table for each seed, so no entry carries over from the one before.
    CountedRef<LocalizationTable> strings = MakeSharedLocalizationTable();
    strings->SetNamespace(WideString(ns));
    for (const auto& row : rows) {
      strings->SetEntry(WideString(row[0]), WideString(row[1]));
      // A null third string marks a row without metadata, and the fourth is then not read. The
      // entry itself is set first, under the same key.
      if (row[2] != nullptr) strings->SetMetadata(WideString(row[0]), NameValue::FromText(row[2]), WideString(row[3]));
    }
    GrowableArray<uint8> bytes;
    MemoryWriterStream writer(bytes);
    writer.SetByteSwapping(swap);
    strings->Serialize(writer);
    return Join({{uint8_t(swap ? 1 : 0)}, Saved(bytes)});
  };
  const char* archives = "string_table_archive_fuzz";
  Write("text/localization", archives, "empty", archive(false, u"", {}));
  Write("text/localization", archives, "one", archive(false, u"NS", {{u"k1", u"a", nullptr, nullptr}}));
  Write("text/localization", archives, "metadata_swapped",
        archive(true, u"Menu", {{u"Open", u"Open", u"Comment", u"verb"}, {u"Save", u"Save \u00E9", u"Max", u"12"},
                                {u"Quit", u"", nullptr, nullptr}}));
  // String tables from CSV text, the bytes of a file: what the export writes, escapes in every
  // column among them, and texts the loader refuses or skips rows of.
  const char* csvTables = "string_table_csv_fuzz";
  {
    // The key, the column name and the texts hold commas, quotes, backslashes, a tab and line
    // breaks, so the export has something to escape in each column.
    CountedRef<LocalizationTable> strings = MakeSharedLocalizationTable();
    strings->SetNamespace(WideString(u"Seeds"));
    strings->SetEntry(WideString(u"Path"), WideString(u"C:\\new\\table"));
    strings->SetMetadata(WideString(u"Path"), NameValue::FromText(u"Comment"), WideString(u"say \"hi\"\n\ttab, it's \\"));
    strings->SetEntry(WideString(u"Two, lines"), WideString(u"line1\r\nline2 \u00E9\U0001F600"));
    strings->SetMetadata(WideString(u"Two, lines"), NameValue::FromText(u"Max, long"), WideString(u"12"));
    const WideString exported = strings->BuildCsvText();
    // Takes the length from the string rather than searching for its end.
    std::u16string units(exported.Chars(), size_t(exported.Len()));
    Write("text/localization", csvTables, "exported_utf16", Join({{0xFF, 0xFE}, Utf16(units)}));
  }
  // The header names Key and Comment twice, with different case for the key. Below it come a row
  // with a cell for each column, shorter rows, one with an empty key, one with a single cell, and
  // a second row for k1.
  Write("text/localization", csvTables, "loaded_rows",
        Ascii("key,Comment,originaltext,Key,Comment\nk1,old note,\"a\\\"\"b\",x,note\nk2,,\"line1\\nline2\"\n,,orphan\nshort\nk1,,again\n"));
  // EF BB BF is the UTF-8 byte-order mark, here before a text with CRLF line ends.
  Write("text/localization", csvTables, "utf8_mark",
        Join({{0xEF, 0xBB, 0xBF}, Ascii("Key,OriginalText,Note\r\nk,\xC3\xA9,\"C:\\\\new\"\r\n")}));
  // The header lacks the OriginalText column that the other tables have.
  Write("text/localization", csvTables, "no_source_column", Ascii("Key,Text\nk,v\n"));
  Write("strings", "csv_reader_fuzz", "table",
        Ascii("Key,OriginalText,Comment\n\"k1\",\"a\\\"\"b\",\"x\"\"y\"\n\"k2\",\"line1\\nline2\",\"\"\n"));
  // Rows of unequal length, an empty line, a line break inside quotes, and a carriage return
  // without a line feed.
  Write("strings", "csv_reader_fuzz", "crlf_ragged", Ascii("a,b,c\r\nd\r\n\r\n\"e\r\nf\",g\rh"));
  Write("strings", "csv_reader_fuzz", "utf8_mark", Join({{0xEF, 0xBB, 0xBF}, Ascii("Key,OriginalText\nk,\xC3\xA9\n")}));
  Write("strings", "csv_reader_fuzz", "utf16", Join({{0xFF, 0xFE}, Utf16(u"Key,OriginalText\r\n\"k\",\"\u4E2D\"\r\n")}));
}

// Text serialization: three bytes choose the stream (mode, format version 4 of 5, text
// version 4 of 5), then a saved text of each kind.
void Texts() {
  // The result is dropped: the call is made for its effect, before the first text is created.
  CultureManager::Get();
  auto pattern = [](const char16* text) {
    return CompiledFormatPattern::MakeFromText(LocalizedText::AsCultureInvariant(WideString(text)));
  };
  GrowableArray<FormatArgValue> ordered;
  // Two arguments, in the order of {0} and {1} in the pattern that uses them below. The named map
  // and the record likewise use the names n and r of their patterns.
  ordered.Add(FormatArgValue::FromInt64(-3));
  ordered.Add(FormatArgValue::FromText(LocalizedText::FromNumber(2.5)));
  FormatArgumentMap named;
  named.Add(WideString(u"n"), FormatArgValue::FromDouble(1.25));
  GrowableArray<FormatArgRecord> records;
  records.Add(FormatArgRecord{WideString(u"r"), FormatArgRecord::kInteger, LocalizedText(), 7, 0.0f, 0});
  NumberFormatSettings settings;
  settings.alwaysSign = 1;
  settings.maximumFractionalDigits = 1;
  // The argument containers are moved into their texts, so each can serve one text and is not to
  // be used afterwards. The last text is changed to upper and then to lower case, which puts one
  // transformation on top of another.
  const LocalizedText texts[] = {
      LocalizedText(),
      LocalizedText::AsCultureInvariant(WideString(u"invariant")),
      LocalizedText::MakeKeyed(WideString(u"Open"), PooledTextKey(u"Menu [Doc]"), PooledTextKey(u"Open"), 0),
      LocalizedText::FormatOrdered(pattern(u"{0} of {1}"), std::move(ordered)),
      LocalizedText::FormatNamed(pattern(u"{n}!"), std::move(named)),
      LocalizedText::FormatArgRecords(pattern(u"{r}"), std::move(records)),
      LocalizedText::FromNumber(12.345, &settings),
      LocalizedText::FromPercent(0.5),
      LocalizedText::FromCurrency(int64(299), WideString(u"EUR")),
      LocalizedText::FromDateTime(638000000000000000, 1, 2, WideString(u"UTC")),
      LocalizedText::FromDate(638000000000000000),
      LocalizedText::FromTime(638000000000000000),
      LocalizedText::AsCultureInvariant(WideString(u"Up")).ToUpper().ToLower(),
  };
  int i = 0;
  for (const LocalizedText& text : texts) {
    // The number rises in the inner loop, so a text takes two seeds in a row, plain then swapped:
    // the 13 texts give seed0 to seed25, and the fourth text has seed6 and seed7.
    for (int swapped = 0; swapped < 2; ++swapped) {
      GrowableArray<uint8> bytes;
      MemoryWriterStream writer(bytes);
      // The stream's settings are complete before the text is written, since they decide the form
      // of the bytes.
      writer.SetLoading(false);
      writer.SetPersistent(true);
      writer.SetByteSwapping(swapped != 0);
      writer.SetFormatVersion(kLatestTextFormatVersion);
      // The list is const, so Serialize gets a copy that it may change.
      LocalizedText copy = text;
      LocalizedText::Serialize(writer, copy);
      // The first byte is 2 for plain and 3 for swapped; the two version bytes are the same in all
      // of these seeds.
      Write("text/values", "text_serialization_fuzz", "seed" + std::to_string(i++),
            Join({{uint8_t(2 | swapped), 4, 4}, Saved(bytes)}));
    }
  }
}

int main(int argc, char** argv) {
  // Takes exactly one argument and writes nothing without it; the exit code 2 differs from the 1
  // used when making a seed fails.
  if (argc != 2) {
    std::fprintf(stderr, "usage: keel-fuzz-seeds <source directory>\n");
    return 2;
  }
  // Must come before the calls below. A relative path is taken from the current directory.
  g_root = argv[1];
  Expressions();
  Strings();
  Patterns();
  Formats();
  Math();
  Ini();
  StateFile();
  Compression();
  Containers();
  DamagedContainers();
  Console();
  CommandLine();
  ContainerValues();
  Localization();
  Texts();
  // Reached when no step has ended the program early, so a missing count line means that the set
  // of seeds is incomplete.
  std::printf("wrote %d seed files\n", g_written);
  return 0;
}
