/*
 * Looks up and changes single lines of INI-style text files. Both public functions load the whole
 * file and let Find locate the key by byte offsets, so they agree on which line counts. A read
 * then converts the value to UTF-16, while a write splices the new line into the loaded text and
 * replaces the file. The process-wide lock covers just the loading in a read, but everything from
 * loading to renaming in a write, so that one writer cannot drop another's change.
 */
#include "keel/platform/persistent_value_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "keel/base/character_class.h"
#include "keel/base/internal/write_all.h"
#include "keel/base/lock.h"
#include "keel/base/text_conversion.h"
#include "keel/base/text_functions.h"
#include "keel/strings/conversion_buffers.h"

namespace keel {
namespace {

// The limit itself is accepted: 1048576 bytes are read, one more fails.
constexpr int64 kMaxStoreBytes = 1 << 20;

// Serialises this process's read-modify-write cycles of store files.
Lock& StoreLock() {
  static Lock lock;
  return lock;
}

std::string ToUtf8(const char16* text) {
  const Utf8ConversionBuffer converted(text, static_cast<int32>(TextLength(text)));
  return std::string(converted.Data() != nullptr ? converted.Data() : "",
                     static_cast<size_t>(converted.Length()));
}

// The name becomes part of a path, so '/' is refused, and refusing a leading '.' also rules out
// "..". Up to 64 units pass.
bool IsStoreName(const char16* store) {
  if (store == nullptr || store[0] == 0 || store[0] == u'.') return false;
  uint64 length = 0;
  for (const char16* at = store; *at != 0; ++at, ++length) {
    if (!IsAlphanumeric(*at) && *at != u'.' && *at != u'_' && *at != u'-') return false;
  }
  return length <= 64;
}

// An entry is one line, so a break inside a name or value would start a new line in the file.
bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

// The keel folder of the configuration directory, or empty when neither variable gives one.
std::string StoreDirectory() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative path is ignored and HOME is tried: "x" with HOME "/h" gives "/h/.config/keel".
  if (config != nullptr && config[0] == '/') return std::string(config) + "/keel";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/keel";
  return std::string();
}

// Creates each missing level of an absolute directory path (new ones 0700).
bool MakeDirectories(const std::string& path) {
  // The search starts at 1 to skip the root's slash. For "/a/b" the levels are "/a" and then
  // "/a/b", where no further slash is found and the loop ends.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string level = path.substr(0, slash);
    if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  // mkdir also reports EEXIST for a plain file, so the end of the path must still prove to be a
  // directory.
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Missing and failed differ for a writer: it starts a new file for the first and gives up on the
// second.
enum class ReadResult { kRead, kMissing, kFailed };

// The file's bytes; a link is not followed, and a file that is not regular or too big fails.
ReadResult ReadStoreFile(const std::string& path, std::string* content) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
  struct stat info;
  // Examines the open descriptor rather than the path, so the file checked is the file read.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxStoreBytes) {
    close(fd);
    return ReadResult::kFailed;
  }
  content->assign(static_cast<size_t>(info.st_size), '\0');
  size_t done = 0;
  // read may deliver fewer bytes than asked or be interrupted by a signal, so it is repeated for
  // the rest.
  while (done < content->size()) {
    const ssize_t got = read(fd, content->data() + done, content->size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  content->resize(done);
  return ReadResult::kRead;
}

bool ReplaceStoreFile(const std::string& path, std::string_view content) {
  std::string temporary = path + ".XXXXXX";
  // mkstemp replaces the X's in place, so temporary then holds the real name for rename and
  // unlink.
  const int fd = mkstemp(temporary.data());  // created 0600
  if (fd < 0) return false;
  // The bytes are flushed before the rename, so the store's name does not move to content not yet
  // synced.
  const bool written = WriteAll(fd, content.data(), content.size()) && fsync(fd) == 0;
  // close comes first so that it runs whether or not the write succeeded; rename is reached only
  // when both did. On failure the old file is still in place.
  if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(static_cast<uint8>(a[i])) != ToLowerAscii(static_cast<uint8>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Where a key's line lies in the file, and where its section ends.
struct Location {
  bool sectionFound = false;
  size_t sectionEnd = 0;  // offset after the section's last line (where a new key goes)
  bool keyFound = false;
  size_t lineBegin = 0;
  size_t lineEnd = 0;     // offset of the line's '\n', or the end of the file
  // Points into the searched content, so it is valid only while that text is unchanged.
  std::string_view value;
};

// One pass over the lines, in which the first match of the key wins. In "[A]\nk=v\n" the header
// sets sectionEnd to 4; the key line spans 4 to 7 and moves sectionEnd to 8. Blank lines count as
// part of the section, and a section that appears again is searched too.
Location Find(std::string_view content, std::string_view section, std::string_view key) {
  Location location;
  bool inSection = false;
  size_t begin = 0;
  while (begin < content.size()) {
    size_t end = content.find('\n', begin);
    if (end == content.npos) end = content.size();
    const std::string_view line = Trim(content.substr(begin, end - begin));
    const size_t next = end < content.size() ? end + 1 : end;
    if (!line.empty() && line.front() == '[') {
      const size_t close = line.find(']');
      // Text between the brackets is not trimmed. A header without ']' belongs to no section, so
      // the lines after it are skipped.
      inSection = close != line.npos && EqualNoCase(line.substr(1, close - 1), section);
      if (inSection && !location.sectionFound) {
        location.sectionFound = true;
        location.sectionEnd = next;
      }
    } else if (inSection) {
      location.sectionEnd = next;
      const size_t equals = line.find('=');
      if (!location.keyFound && equals != line.npos &&
          EqualNoCase(Trim(line.substr(0, equals)), key)) {
        location.keyFound = true;
        // The offsets span the raw line, including outer blanks and a '\r', so a replacement
        // overwrites those as well.
        location.lineBegin = begin;
        location.lineEnd = end;
        // Split at the first '=', so "a=b=c" has the value "b=c".
        location.value = Trim(line.substr(equals + 1));
      }
    }
    begin = next;
  }
  return location;
}

bool IsStorableName(std::string_view name, char forbidden) {
  // Find trims keys before comparing, so a key with outer blanks could not be found again.
  return !name.empty() && !HasLineBreak(name) && name.find(forbidden) == name.npos &&
         Trim(name) == name;
}

}  // namespace

int32 ReadPersistentValue(const char16* store, const char16* section, const char16* key,
                          char16* out, int32 capacity) {
  if (!IsStoreName(store) || section == nullptr || key == nullptr) return -1;
  const std::string directory = StoreDirectory();
  if (directory.empty()) return -1;
  std::string content;
  {
    ScopedLock hold(StoreLock());
    if (ReadStoreFile(directory + "/" + ToUtf8(store) + ".ini", &content) != ReadResult::kRead) {
      return -1;
    }
  }
  const Location location = Find(content, ToUtf8(section), ToUtf8(key));
  if (!location.keyFound) return -1;
  const uint8* bytes = reinterpret_cast<const uint8*>(location.value.data());
  const int32 byteCount = static_cast<int32>(location.value.size());
  int32 length = 0;
  // Measured independently of capacity, so a null out still gets the length.
  Utf8ToUtf16Length(&length, 0x7FFFFFFF, bytes, byteCount);
  if (out != nullptr && capacity > 0) {
    char16* cursor = out;
    // One unit is kept for the terminator: capacity 4 turns "0123456789" into "012", and 10 is
    // returned.
    Utf8ToUtf16(&cursor, capacity - 1, bytes, byteCount);
    *cursor = 0;
  }
  return length;
}

bool WritePersistentValue(const char16* store, const char16* section, const char16* key,
                          const char16* value) {
  if (!IsStoreName(store) || section == nullptr || key == nullptr || value == nullptr) {
    return false;
  }
  const std::string sectionText = ToUtf8(section);
  const std::string keyText = ToUtf8(key);
  const std::string valueText = ToUtf8(value);
  // A key beginning with '[' would be read back as a section header.
  if (!IsStorableName(sectionText, ']') || !IsStorableName(keyText, '=') ||
      keyText.front() == '[' || HasLineBreak(valueText)) {
    return false;
  }
  const std::string directory = StoreDirectory();
  if (directory.empty()) return false;
  const std::string path = directory + "/" + ToUtf8(store) + ".ini";

  ScopedLock hold(StoreLock());
  if (!MakeDirectories(directory)) return false;
  std::string content;
  if (ReadStoreFile(path, &content) == ReadResult::kFailed) return false;
  const std::string line = keyText + "=" + valueText;
  const Location location = Find(content, sectionText, keyText);
  if (location.keyFound) {
    // The '\n' lies outside the replaced range and stays.
    content.replace(location.lineBegin, location.lineEnd - location.lineBegin, line);
  } else if (location.sectionFound) {
    std::string insert = line + "\n";
    // The section may end the file without a line break: adding a=2 to "[N]\nk=1" gives
    // "[N]\nk=1\na=2\n".
    if (location.sectionEnd > 0 && content[location.sectionEnd - 1] != '\n') {
      insert.insert(0, "\n");
    }
    content.insert(location.sectionEnd, insert);
  } else {
    if (!content.empty() && content.back() != '\n') content += '\n';
    content += "[" + sectionText + "]\n" + line + "\n";
  }
  return ReplaceStoreFile(path, content);
}

}  // namespace keel
