/*
 * Builds the composite file operations out of the primitive ones that each layer supplies. The
 * function forms of the walks wrap their callable in a visitor on the stack and call the virtual
 * visitor forms. VisitTree then works in passes over lists of directories, while VisitTreeWithInfo
 * recurses; tree copies and searches run on VisitTree, and tree deletion nests VisitDirectory
 * calls. Results travel back as a bool, with the last system error put back where a later query
 * could have changed it. The only state shared between layers here is the atomic factory pointer.
 */
#include "keel/platform/file_layer.h"

#include <algorithm>
#include <atomic>

#include "keel/base/check.h"
#include "keel/base/last_system_error.h"
#include "keel/base/local_time.h"
#include "keel/base/text_functions.h"
#include "keel/memory/memory_front_end.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/directory_visitors.h"
#include "keel/platform/file_path.h"
#include "keel/platform/file_walk_passes.h"

namespace keel {
namespace {

// The step of MakeDirectoryTree: makes path, its missing parents first.
bool MakeDirectoryLevels(FileLayer* layer, WideString& path) {
  // The full path is tried first, so an existing parent costs a single call. With only "a"
  // present, "a/b/c" fails, "a/b" is made by the recursive call, and "a/b/c" is then tried again.
  if (layer->MakeDirectory(path.Chars())) return true;
  const char16* text = path.Chars();
  const char16* slash = TextFindLastUnit(text, u'/');
  // Ends the recursion: "x" has no parent in its text, and cutting "/x" at its slash would leave
  // an empty path.
  if (slash == nullptr || slash == text) return false;
  WideString parent(text, static_cast<int32>(slash - text));
  if (!MakeDirectoryLevels(layer, parent)) return false;
  return layer->MakeDirectory(path.Chars());
}

// Constant initialisation sets the null before any dynamic initialiser runs, so a factory
// installed while the library loads is not overwritten afterwards.
constinit std::atomic<AsyncReadHandleFactory> g_asyncReadHandleFactory{nullptr};

// A job over a list of paths whose items may run on several threads at once: one pass of
// VisitTree, over the directories the previous pass found.
struct PathJob {
  FileLayer* layer;
  const GrowableArray<WideString>* paths;
  EntryVisitor* visitor;
  std::atomic<bool>* keepGoing;  // true until an item fails
};

// One item of a path job: the first failure stops the items that have not started from doing
// any work. An index outside the paths is a checked error.
void RunPathJob(int32 index, void* context) {
  auto* job = static_cast<PathJob*>(context);
  if (!job->keepGoing->load(std::memory_order_acquire)) return;
  const WideString& path = (*job->paths)[index];
  // False means a stopped visitor or an unreadable directory alike, so either one ends the whole
  // tree walk.
  if (!job->layer->VisitDirectory(path.Chars(), job->visitor)) {
    job->keepGoing->store(false, std::memory_order_release);
  }
}

// Leaves the base class's parallel flag at false, so a function given to VisitTree is not called
// from several threads at once.
class CallableEntryVisitor final : public EntryVisitor {
 public:
  explicit CallableEntryVisitor(EntryCallable visit) : visit_(visit) {}
  bool Visit(const char16* path, bool isDirectory) override {
    return visit_.Invoke(path, isDirectory);
  }

 private:
  EntryCallable visit_;
};

class CallableEntryInfoVisitor final : public EntryInfoVisitor {
 public:
  explicit CallableEntryInfoVisitor(EntryInfoCallable visit) : visit_(visit) {}
  bool Visit(const char16* path, const EntryInfo& info) override {
    return visit_.Invoke(path, info);
  }

 private:
  EntryInfoCallable visit_;
};

}  // namespace

// The layer's name doubles as the command-line switch that asks for it.
bool FileLayer::ShouldUse(FileLayer* /*inner*/, const char16* commandLine) {
  return CommandLineHasSwitch(commandLine, Name());
}

bool FileLayer::Initialize(FileLayer* inner, const char16* /*commandLine*/) {
  // A null inner layer is accepted without linking. A layer that does not override SetLowerLayer
  // runs into its check when it is given one.
  if (inner != nullptr) SetLowerLayer(inner);
  return true;
}

void FileLayer::SetLowerLayer(FileLayer* /*layer*/) {
  KEEL_CHECK_MSG(false, "a bottom file layer has no lower layer");
}

FileHandle* FileLayer::OpenForReadAlternate(const char16* path, bool shareWrite) {
  return OpenForRead(path, shareWrite);
}

bool FileLayer::ReplaceFile(const char16* to, const char16* from) {
  // RenameFile refuses an existing destination, so that has to go first. If it cannot be removed,
  // the source is left where it was.
  if (HasFile(to) && !RemoveFile(to)) return false;
  return RenameFile(to, from);
}

WideString FileLayer::SaveTargetPath(const char16* path) { return WideString(path); }

bool FileLayer::IsSameFile(const char16* pathA, const char16* pathB) {
  return WideString::Equals(NormalizeFilePath(pathA), NormalizeFilePath(pathB), false);
}

int64 FileHandle::Size() {
  // The position is saved and put back so that a caller can go on reading where it was; CopyFile
  // asks for the size and then reads from the start. A size whose final seek fails is given up for
  // -1.
  const int64 position = Tell();
  if (position < 0 || !SeekFromEnd(0)) return -1;
  const int64 size = Tell();
  if (!Seek(position)) return -1;
  return size;
}

void SetAsyncReadHandleFactory(AsyncReadHandleFactory factory) {
  g_asyncReadHandleFactory.store(factory, std::memory_order_release);
}

AsyncReadHandle* FileLayer::OpenForAsyncRead(const char16* path) {
  // Pairs with the release store, so a thread that sees the pointer also sees what was written
  // before it was installed.
  AsyncReadHandleFactory factory = g_asyncReadHandleFactory.load(std::memory_order_acquire);
  return factory != nullptr ? factory(this, path) : nullptr;
}

void FileLayer::SetAsyncPriorityLevel(int32 /*level*/) {}

MappedFileHandle* FileLayer::OpenForMapping(const char16* /*path*/) { return nullptr; }

void FileLayer::ModifiedTimePair(const char16* pathA, const char16* pathB, int64* timeA,
                                 int64* timeB) {
  // The question goes down the chain until a layer has none below, and that layer's ModifiedTime
  // answers. A wrapper that changes ModifiedTime has to override this method as well for its times
  // to show here.
  if (FileLayer* lower = LowerLayer()) {
    lower->ModifiedTimePair(pathA, pathB, timeA, timeB);
    return;
  }
  *timeA = ModifiedTime(pathA);
  *timeB = ModifiedTime(pathB);
}

int64 FileLayer::ModifiedTimeLocal(const char16* path) {
  return ModifiedTime(path) + LocalTimeOffsetTicks();
}

bool FileLayer::VisitTree(const char16* dir, EntryVisitor* visitor) {
  GrowableArray<WideString> pending;
  pending.Add(WideString(dir));
  CollectDirectoriesVisitor adapter(visitor, &pending);
  std::atomic<bool> keepGoing{true};
  // The directories of a pass run on the task workers when the visitor allows parallel
  // visits; the adapter guards pending, and a pass's batch is only read.
  while (keepGoing.load(std::memory_order_acquire) && pending.Count() > 0) {
    // The move must leave pending empty, because the adapter fills it with the next pass while
    // this one reads batch. For d holding a and b, with x inside a, the passes are {d}, {d/a, d/b}
    // and {d/a/x}.
    const GrowableArray<WideString> batch(std::move(pending));
    PathJob pass{this, &batch, &adapter, &keepGoing};
    // Has to return only when no item is running any more, since pass and batch live in this
    // loop's scope.
    RunFileWalkPass(batch.Count(), &RunPathJob, &pass, visitor->allowsParallelVisits);
  }
  return keepGoing.load(std::memory_order_acquire);
}

bool FileLayer::VisitTreeWithInfo(const char16* dir, EntryInfoVisitor* visitor) {
  // Giving this as the outer layer sends every deeper level through this layer's own
  // VisitDirectoryWithInfo.
  RecurseVisitor recurse(this, visitor);
  return VisitDirectoryWithInfo(dir, &recurse);
}

void FileLayer::FindFilesWithExtension(GrowableArray<WideString>* out, const char16* dir,
                                       const char16* extension) {
  CollectBySuffixVisitor collect(out, extension);
  VisitDirectory(dir, &collect);
}

void FileLayer::FindFilesInTreeWithExtension(GrowableArray<WideString>* out, const char16* dir,
                                             const char16* extension) {
  // This visitor allows parallel visits, so callers must not count on the order of the paths in
  // out.
  CollectBySuffixVisitor collect(out, extension);
  VisitTree(dir, &collect);
}

bool FileLayer::RemoveDirectoryTree(const char16* path) {
  DeleteTreeVisitor remove(this);
  VisitDirectory(path, &remove);
  if (!RemoveDirectory(path)) remove.RecordError(LastSystemError());
  // Existence decides, not the single removals, so a path that was missing from the start is a
  // success too.
  if (!HasDirectory(path)) return true;
  SetLastSystemError(remove.FirstError());
  return false;
}

bool FileLayer::MakeDirectoryTree(const char16* path) {
  WideString normal = NormalizeFilePath(path);
  if (MakeDirectoryLevels(this, normal)) return true;
  // Saved before HasDirectory, which may change the last error. That query still finds success
  // when somebody else made the directory meanwhile.
  const int32 error = LastSystemError();
  if (HasDirectory(normal.Chars())) return true;
  SetLastSystemError(error);
  return false;
}

bool FileLayer::CopyFile(const char16* to, const char16* from, bool readShareWrite,
                         bool writeShareRead) {
  // The source is opened first because opening the destination creates or truncates it; a missing
  // source must leave an existing destination as it was.
  FileHandle* source = OpenForRead(from, readShareWrite);
  if (source == nullptr) return false;
  FileHandle* destination = OpenForWrite(to, false, writeShareRead);
  if (destination == nullptr) {
    delete source;
    return false;
  }
  const int64 size = source->Size();
  // A size the source cannot tell is a failed copy, never an empty one.
  bool copied = KEEL_ENSURE_MSG(size >= 0, "the source of a copy reports no size");
  // An empty source needs no buffer: opening the destination has already made the empty file.
  if (copied && size > 0) {
    // A small file gets a buffer of just its size. For 2500000 bytes the chunk is 1048576, and the
    // loop moves 1048576, 1048576 and then 402848 bytes.
    const int64 chunk = std::min(size, kCopyChunkBytes);
    void* buffer = MemoryAlloc(static_cast<uint64>(chunk));
    KEEL_CHECK_MSG(buffer != nullptr, "no memory for the copy buffer");
    for (int64 remaining = size; remaining > 0 && copied;) {
      const int64 bytes = std::min(remaining, chunk);
      copied = source->Read(buffer, bytes) && destination->Write(buffer, bytes);
      remaining -= bytes;
    }
    MemoryFree(buffer);
  }
  delete destination;
  delete source;
  return copied;
}

bool FileLayer::CopyTree(const char16* destDir, const char16* sourceDir, bool overwrite) {
  KEEL_CHECK(destDir != nullptr && sourceDir != nullptr);
  const WideString source = NormalizeFilePath(sourceDir);
  const WideString destination = NormalizeFilePath(destDir);
  if (!HasDirectory(source.Chars())) return false;
  // A destination inside the source would be walked while it is filled (without end), and
  // one equal to it would remove each file before copying it onto itself.
  const WideString absoluteSource = ExternalReadPath(source.Chars());
  const WideString absoluteDestination = ExternalWritePath(destination.Chars());
  // Compared as absolute paths, because a relative and an absolute spelling of the same place
  // share no leading text. Zero or more means the destination is the source or lies below it.
  if (PathPartBelowRoot(absoluteDestination.Chars(), absoluteSource.Chars()) >= 0) return false;
  // MakeDirectory makes one level, so the parent of the destination must exist already.
  if (!HasDirectory(destination.Chars()) && !MakeDirectory(destination.Chars())) return false;
  CopyTreeVisitor copy(this, source, destination, overwrite);
  // The pass order matters: a directory is visited, and so made at the destination, one pass
  // before its files are copied into it. The visitor refers to source and destination, which
  // outlive the walk.
  return VisitTree(source.Chars(), &copy);
}

bool FileLayer::VisitDirectory(const char16* dir, EntryCallable visit) {
  // The visitor's address selects the virtual overload, so a layer that overrides it also serves
  // this form.
  CallableEntryVisitor visitor(visit);
  return VisitDirectory(dir, &visitor);
}

bool FileLayer::VisitDirectoryWithInfo(const char16* dir, EntryInfoCallable visit) {
  CallableEntryInfoVisitor visitor(visit);
  return VisitDirectoryWithInfo(dir, &visitor);
}

bool FileLayer::VisitTree(const char16* dir, EntryCallable visit) {
  CallableEntryVisitor visitor(visit);
  return VisitTree(dir, &visitor);
}

bool FileLayer::VisitTreeWithInfo(const char16* dir, EntryInfoCallable visit) {
  // One wrapper is enough for the whole tree, since RecurseVisitor hands the same visitor down
  // through the levels.
  CallableEntryInfoVisitor visitor(visit);
  return VisitTreeWithInfo(dir, &visitor);
}

}  // namespace keel
