/*
 * Works out directory texts when they are first asked for and answers later calls from the kept
 * text. An empty text stands for "not worked out yet", so emptying one makes the next call compute
 * it afresh. The alternative has to be set before the first FrameworkDirectoryPath, which looks at
 * it only while its own text is empty. The directory getters return pointers into the kept
 * strings, so replacing or emptying a text ends their use.
 */
#include "keel/files/process_paths.h"

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/text_functions.h"
#include "keel/files/file_layer_chain.h"
#include "keel/files/file_service.h"
#include "keel/platform/base_directory.h"
#include "keel/platform/process_state_object.h"
#include "keel/platform/user_directories.h"

namespace keel {
namespace {

// Set up and read on the main thread during start-up, as the other cached process paths.
WideString g_frameworkAlternative;
WideString g_platformSubdirectory;
char16 g_shortNameText[kShortNameTextUnits] = {};

bool HasDirectory(const WideString& directory, const char16* subdirectory) {
  WideString path(directory);
  path.AppendPath(subdirectory);
  return ResolvePlatformFile(GetPlatformFileSlot())->HasDirectory(path.Chars());
}

// The directory comes by value, so the append changes a copy and not the caller's text.
WideString Joined(WideString directory, const char16* subdirectory) {
  directory.AppendPath(subdirectory);
  return directory;
}

}  // namespace

const char16* FrameworkDirectoryPath() {
  WideString& cached = GetProcessStateObject().frameworkDirectoryPath;
  if (!cached.IsEmpty()) return cached.Chars();
  if (HasDirectory(Joined(GetBaseDirectory(), kFrameworkDirectory), kFrameworkMarker)) {
    // The marker is sought below the base directory, but the relative text is kept: with the base
    // /opt/app/bin/ the test is on /opt/app/bin/../share/keel/config/ and the text is
    // ../share/keel/.
    cached = WideString(kFrameworkDirectory);
  } else if (!g_frameworkAlternative.IsEmpty() &&
             HasDirectory(g_frameworkAlternative, kFrameworkMarker)) {
    cached = g_frameworkAlternative;
  } else {
    // Keeping the default after a failed search is what holds the warning to one, since later
    // calls return at the first test.
    cached = WideString(kFrameworkDirectory);
    KEEL_LOG(PlatformLog, kLogLevelWarning,
             u"No framework directory was found; the library's files are looked for in %s.",
             kFrameworkDirectory);
  }
  return cached.Chars();
}

void SetFrameworkDirectoryAlternative(const char16* directory) {
  g_frameworkAlternative = WideString(directory != nullptr ? directory : u"");
}

const char16* ConfiguredSubdirectoryPath() {
  WideString& cached = GetProcessStateObject().configuredSubdirectoryPath;
  if (cached.IsEmpty()) cached = Joined(UserConfigDirectory(), kConfiguredSubdirectory);
  return cached.Chars();
}

WideString* PlatformDirectoryWithSeparator(WideString* out, PlatformDirectory directory) {
  WideString path;
  switch (directory) {
    case PlatformDirectory::kConfig: path = UserConfigDirectory(); break;
    case PlatformDirectory::kState: path = UserStateDirectory(); break;
    case PlatformDirectory::kCache: path = UserCacheDirectory(); break;
    case PlatformDirectory::kRuntime: path = UserRuntimeDirectory(); break;
  }
  *out = FileService::Get()->RebasePath(path.Chars());
  // RebasePath replaced the whole of *out, so the separator is judged on the rebased text, not on
  // the path before it.
  if (!out->EndsWith(u"/", CaseMode::Insensitive)) out->AppendChar(u'/');
  return out;
}

const char16* PlatformSubdirectoryPath() {
  if (g_platformSubdirectory.IsEmpty()) {
    g_platformSubdirectory = Joined(UserCacheDirectory(), kPlatformSubdirectory);
  }
  return g_platformSubdirectory.Chars();
}

void SetPlatformSubdirectoryText(const char16* text) {
  if (text == nullptr || text[0] == 0) {
    g_platformSubdirectory.Clear(0);
  } else if (text != g_platformSubdirectory.Chars()) {
    // A caller handing back the pointer from PlatformSubdirectoryPath does not get here, so that
    // pointer stays good.
    g_platformSubdirectory = WideString(text);
  }
}

void SetShortNameText(const char16* text) {
  const uint64 length = text != nullptr ? TextLength(text) : 0;
  // 126 units put the terminator at index 126 of 128; index 127 is never written and stays 0. The
  // check comes before the copy, so a refused text leaves the old one whole.
  KEEL_CHECKF(length <= kShortNameTextUnits - 2, "a short name of %llu units",
              static_cast<unsigned long long>(length));
  for (uint64 i = 0; i < length; ++i) g_shortNameText[i] = text[i];
  g_shortNameText[length] = 0;
}

const char16* ShortNameText() { return g_shortNameText; }

bool CreatePlatformDirectory() {
  return FileService::Get()->MakeDirectory(PlatformSubdirectoryPath(), true);
}

void RemoveTransientDirectories() {
  FileService& files = *FileService::Get();
  // Neither result is looked at, so a failure on the first directory does not keep the second from
  // being removed.
  files.RemoveDirectory(Joined(UserRuntimeDirectory(), kTransientSubdirectory).Chars(), false, true);
  files.RemoveDirectory(Joined(UserCacheDirectory(), kTransientSubdirectory).Chars(), false, true);
}

}  // namespace keel
