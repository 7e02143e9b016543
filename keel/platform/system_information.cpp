/*
 * Describes the machine and the user from what the system reports through /etc/os-release, uname,
 * cpuid, gethostname, the password database and sysconf. The queries read their source afresh and
 * keep nothing between calls. Where a source fails, the answer comes from a second source, a fixed
 * text, an empty string or 0. Text that arrives as bytes goes through the FromUtf8 helpers, which
 * bound its length.
 */
#include "keel/platform/system_information.h"

#include <cpuid.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "keel/base/text_conversion.h"

namespace keel {
namespace {

// UTF-8 bytes as a WideString, at most 1023 units.
WideString FromUtf8(const char* text, int32 length) {
  char16 units[1024];
  char16* cursor = units;
  // The cursor ends up behind the last unit written, so its distance from the start is the length
  // and no terminator is needed.
  Utf8ToUtf16(&cursor, 1023, reinterpret_cast<const uint8*>(text), length);
  return WideString(units, static_cast<int32>(cursor - units));
}

WideString FromUtf8(const char* text) {
  return FromUtf8(text, static_cast<int32>(strnlen(text, 1023)));
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

WideString OperatingSystemDescription() {
  if (FILE* file = std::fopen("/etc/os-release", "r")) {
    char line[512];
    while (std::fgets(line, sizeof(line), file) != nullptr) {
      if (std::strncmp(line, "PRETTY_NAME=", 12) != 0) continue;
      char* value = line + 12;
      // The line still ends in its newline, which must go before the closing quote can be found.
      // "Some Linux" with quotes and newline is 13 bytes, 12 after trimming and 10 without the
      // quotes.
      int32 length = static_cast<int32>(std::strlen(value));
      while (length > 0 && IsBlank(value[length - 1])) --length;
      if (length >= 2 && value[0] == '"' && value[length - 1] == '"') {
        ++value;
        length -= 2;
      }
      std::fclose(file);
      return FromUtf8(value, length);
    }
    std::fclose(file);
  }
  WideString name;
  WideString release;
  KernelNameAndRelease(&name, &release);
  return name;
}

void KernelNameAndRelease(WideString* name, WideString* release) {
  utsname info;
  if (uname(&info) != 0) {
    *name = u"Linux";
    release->Clear();
    return;
  }
  *name = FromUtf8(info.sysname);
  *release = FromUtf8(info.release);
}

WideString MachineArchitecture() {
  utsname info;
  return uname(&info) == 0 ? FromUtf8(info.machine) : WideString(u"x86_64");
}

WideString ProcessorBrandText() {
  unsigned int words[12] = {};
  unsigned int highest = __get_cpuid_max(0x80000000u, nullptr);
  // The brand text lies in the three extended leaves up to this one, 16 bytes in each, 48 in all.
  if (highest < 0x80000004u) return WideString();
  for (unsigned int leaf = 0; leaf < 3; ++leaf) {
    __get_cpuid(0x80000002u + leaf, &words[leaf * 4], &words[leaf * 4 + 1], &words[leaf * 4 + 2],
                &words[leaf * 4 + 3]);
  }
  // The extra byte stays zero and ends the text even when all 48 bytes are used.
  char brand[sizeof(words) + 1] = {};
  std::memcpy(brand, words, sizeof(words));
  const char* begin = brand;
  while (IsBlank(*begin)) ++begin;
  int32 length = static_cast<int32>(std::strlen(begin));
  while (length > 0 && IsBlank(begin[length - 1])) --length;
  return FromUtf8(begin, length);
}

WideString ComputerName() {
  char name[256] = {};
  // The last byte is kept out of the call, so the name is terminated in any case.
  if (gethostname(name, sizeof(name) - 1) != 0) return WideString();
  return FromUtf8(name);
}

WideString ComputerNameLeadingPart() { return LeadingNamePart(ComputerName()); }

WideString LeadingNamePart(const WideString& name) {
  int32 cut = name.Find(u"-", CaseMode::Sensitive);
  // The dot counts only when there is no dash at all: "a.b-c" is cut at the dash and gives "a.b".
  if (cut < 0) cut = name.Find(u".", CaseMode::Sensitive);
  return cut < 0 ? name : name.Left(cut);
}

WideString CurrentUserName() {
  passwd entry;
  passwd* found = nullptr;
  char buffer[4096];
  // A user without an entry is reported as success with a null result, so both are tested.
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != 0) {
    return FromUtf8(found->pw_name);
  }
  if (const char* user = std::getenv("USER"); user != nullptr && user[0] != 0) {
    return FromUtf8(user);
  }
  WideString digits;
  digits.AppendFormatted(u"%u", static_cast<uint32>(geteuid()));
  return digits;
}

uint64 PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf answers -1 on failure, which must not reach the unsigned product.
  return pages > 0 && pageSize > 0 ? static_cast<uint64>(pages) * static_cast<uint64>(pageSize)
                                   : 0;
}

void GraphicsVendorCodes(uint32 vendorId, int32 mode, int32* first, int32* second) {
  constexpr uint32 kAmdVendorId = 0x1002;
  constexpr uint32 kNvidiaVendorId = 0x10DE;
  if (vendorId != kAmdVendorId && vendorId != kNvidiaVendorId) return;
  *first = mode == 1000 ? 5 : 6;
  *second = 2;
}

}  // namespace keel
