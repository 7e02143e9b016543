/*
 * Checks the operations on a chain of file layers, using short chains of journalling layers
 * stacked on the platform layer; the process's own wrappers are looked up, queried and, in one
 * test, stacked. The journal keeps the notifications in the order they arrive, so comparing it
 * with an expected list shows both who was told and when. The tests share process-wide state: the
 * drop flag, which a guard restores, and the single wrapper instances. The journalling layers live
 * on the stack, so a chain of them is valid only within its test.
 */
#include "keel/files/file_layer_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/files/budget_file_layer.h"
#include "keel/files/buffered_file_layer.h"
#include "keel/files/logging_file_layer.h"
#include "keel/files/recording_file_layer.h"
#include "keel/platform/posix_file_layer.h"
#include "keel/platform/wrapper_file_layer.h"

namespace keel {
namespace {

// Logs the chain calls it receives into a shared journal.
class JournalLayer : public WrapperFileLayer {
 public:
  // The name is kept as a bare pointer, so its text must outlive the layer; the tests pass
  // literals. The journal is borrowed too and must be declared before the layers that write to it.
  JournalLayer(const char16* name, std::vector<std::string>* journal, FileLayer* lower)
      : name_(name), journal_(journal) {
    SetLowerLayer(lower);
  }
  const char16* Name() const override { return name_; }
  // Records the call without handing it down: the chain functions walk the links themselves, so a
  // forwarded call would put the layers below into the journal twice.
  void OnChainBuilt() override { journal_->push_back(Tag() + " built"); }
  void OnBecameTop() override { journal_->push_back(Tag() + " top"); }
  void Tick() override { journal_->push_back(Tag() + " tick"); }

 private:
  // Narrows the name unit by unit, which is right only for ASCII names such as those used here.
  std::string Tag() const { return std::string(name_, name_ + std::u16string(name_).size()); }
  const char16* name_;
  std::vector<std::string>* journal_;
};

// The bottom of the test chains: the platform layer.
FileLayer* Bottom() { return GetPosixFileLayer(); }

// Leaves the drop flag as it found it.
class DropFlag {
 public:
  // The member initialiser runs before the body, so the old value is read before the new one
  // replaces it.
  explicit DropFlag(bool drop) : saved_(DropsReadBufferingLayer()) { SetDropReadBufferingLayer(drop); }
  // Restoring matters beyond the test at hand: a flag left on would make BuildFileLayerChain drop
  // the read-buffering wrapper that the builder test expects to find.
  ~DropFlag() { SetDropReadBufferingLayer(saved_); }

 private:
  bool saved_;
};

TEST(FileLayerChainTest, WrappersAreFoundByTheirExactName) {
  FileLayer* logging = FindWrapperLayer(u"CallLog");
  FileLayer* budget = FindWrapperLayer(u"WriteBudget");
  FileLayer* buffered = FindWrapperLayer(u"FileReadBuffer");
  ASSERT_NE(logging, nullptr);
  ASSERT_NE(budget, nullptr);
  ASSERT_NE(buffered, nullptr);
  // Only the lengths are compared: 7 units for CallLog, 11 for WriteBudget and 14 for
  // FileReadBuffer.
  EXPECT_EQ(std::u16string(logging->Name()).size(), 7u);
  EXPECT_EQ(std::u16string(budget->Name()).size(), 11u);
  EXPECT_EQ(std::u16string(buffered->Name()).size(), 14u);
  EXPECT_EQ(FindWrapperLayer(u"CallLog"), logging);  // one instance per process
  EXPECT_EQ(FindWrapperLayer(u"FileReadBuffer"), buffered);

  // Near misses of a valid name (other case, one letter more, one less), the platform layer's own
  // name and path-like texts: none may match, because this lookup is exact, unlike
  // FindLayerInChain.
  const char16* strangers[] = {u"calllog", u"CallLogs", u"CallLo", u"", u"PlatformFile",
                               u"libplugin.so", u"../CallLog"};
  for (const char16* name : strangers) EXPECT_EQ(FindWrapperLayer(name), nullptr);
  EXPECT_EQ(FindWrapperLayer(nullptr), nullptr);
}

TEST(FileLayerChainTest, UseDecisions) {
  FileLayer* budget = FindWrapperLayer(BudgetFileLayer::kName);
  FileLayer* buffered = FindWrapperLayer(BufferedFileLayer::kName);
  FileLayer* logging = FindWrapperLayer(LoggingFileLayer::kName);
  EXPECT_TRUE(budget->ShouldUse(Bottom(), u"-WriteBudget"));
  EXPECT_TRUE(budget->ShouldUse(Bottom(), u"-x -FileBudgets"));
  EXPECT_FALSE(budget->ShouldUse(Bottom(), u"-CallLog"));
  EXPECT_TRUE(buffered->ShouldUse(Bottom(), u"-filereadbuffer"));
  // The switch that turns buffering off wins when both are given.
  EXPECT_FALSE(buffered->ShouldUse(Bottom(), u"-FileReadBuffer -NoFileReadBuffer"));
  EXPECT_FALSE(buffered->ShouldUse(Bottom(), nullptr));
  EXPECT_TRUE(logging->ShouldUse(Bottom(), u"-CallLog"));
  EXPECT_FALSE(logging->ShouldUse(Bottom(), u""));
  FileLayer* recording = FindWrapperLayer(RecordingFileLayer::kName);
  ASSERT_NE(recording, nullptr);
  EXPECT_EQ(FindWrapperLayer(u"OpenRecorder"), recording);
  EXPECT_TRUE(recording->ShouldUse(Bottom(), u"-OpenRecorder"));
  EXPECT_TRUE(recording->ShouldUse(Bottom(), u"-x -RecordOpenedFiles"));
  // A longer switch that merely begins with the wrapper's name must not turn it on.
  EXPECT_FALSE(recording->ShouldUse(Bottom(), u"-OpenRecorderTargets=a"));
  EXPECT_FALSE(recording->ShouldUse(Bottom(), nullptr));
}

TEST(FileLayerChainTest, FinishLayerChainNotifiesFromTheTop) {
  std::vector<std::string> journal;
  // Built from the bottom up, since a layer takes its lower neighbour when it is constructed.
  JournalLayer low(u"Low", &journal, Bottom());
  JournalLayer high(u"High", &journal, &low);
  FileLayer* top = &high;
  DropFlag keep(false);
  FinishLayerChain(&top);
  EXPECT_EQ(top, &high);
  // The platform layer is in the chain as well but writes to no journal, so two entries are
  // expected for three layers.
  EXPECT_EQ(journal, (std::vector<std::string>{"High built", "Low built"}));
  journal.clear();
  ForEachLayerManagementCall(&top);
  EXPECT_EQ(journal, (std::vector<std::string>{"High tick", "Low tick"}));
}

TEST(FileLayerChainTest, FinishLayerChainDropsReadBufferingWhenAsked) {
  std::vector<std::string> journal;
  JournalLayer buffering(u"filereadbuffer", &journal, Bottom());  // names compare without case
  JournalLayer high(u"High", &journal, &buffering);
  FileLayer* top = &high;
  {
    // With the flag off, a layer of the matching name stays linked. The inner scope ends this
    // guard before the next one turns the flag on.
    DropFlag keep(false);
    FinishLayerChain(&top);
    EXPECT_EQ(high.LowerLayer(), &buffering);
  }
  journal.clear();
  DropFlag drop(true);
  FinishLayerChain(&top);
  EXPECT_EQ(top, &high);
  EXPECT_EQ(high.LowerLayer(), Bottom());
  // The dropped layer gets no OnChainBuilt, and High, which was the top already, gets no
  // OnBecameTop.
  EXPECT_EQ(journal, (std::vector<std::string>{"High built"}));

  // As the top, the layer leaves and the next one becomes the top.
  journal.clear();
  JournalLayer topBuffering(u"FileReadBuffer", &journal, &high);
  top = &topBuffering;
  FinishLayerChain(&top);
  EXPECT_EQ(top, &high);
  // The order shows that the removal comes first and the notification walk second, starting from
  // the new top.
  EXPECT_EQ(journal, (std::vector<std::string>{"High top", "High built"}));

  ScopedCheckThrows checks;
  FileLayer* none = nullptr;
  // The drop flag is still on here, which this case needs: the top is required to be set only when
  // a layer is to be dropped.
  EXPECT_THROW(FinishLayerChain(&none), CheckFailedError);
}

TEST(FileLayerChainTest, FindAndRemoveLayers) {
  std::vector<std::string> journal;
  JournalLayer middle(u"Middle", &journal, Bottom());
  JournalLayer high(u"High", &journal, &middle);
  FileLayer* top = &high;
  EXPECT_EQ(FindLayerInChain(&top, u"middle"), &middle);
  EXPECT_EQ(FindLayerInChain(&top, u"PLATFORMFILE"), Bottom());
  // Names are compared whole, so a prefix finds nothing.
  EXPECT_EQ(FindLayerInChain(&top, u"Mid"), nullptr);

  // The middle of three: the top links to the bottom, nobody is told.
  RemoveFileLayerFromChain(&top, &middle);
  EXPECT_EQ(top, &high);
  EXPECT_EQ(high.LowerLayer(), Bottom());
  EXPECT_TRUE(journal.empty());

  // The top of two: the second becomes the top and is told once.
  JournalLayer lower(u"Lower", &journal, Bottom());
  JournalLayer upper(u"Upper", &journal, &lower);
  top = &upper;
  RemoveFileLayerFromChain(&top, &upper);
  EXPECT_EQ(top, &lower);
  EXPECT_EQ(journal, std::vector<std::string>{"Lower top"});

  ScopedCheckThrows checks;
  FileLayer* empty = nullptr;
  EXPECT_THROW(RemoveFileLayerFromChain(&empty, &lower), CheckFailedError);
  EXPECT_THROW(RemoveFileLayerFromChain(&top, nullptr), CheckFailedError);
  // upper left this chain in the removal above, so removing it again counts as a layer that is not
  // there.
  EXPECT_THROW(RemoveFileLayerFromChain(&top, &upper), CheckFailedError);  // not in the chain
  FileLayer* only = Bottom();
  // Removing the only layer would leave the top pointer null, with nothing to serve file
  // operations.
  EXPECT_THROW(RemoveFileLayerFromChain(&only, Bottom()), CheckFailedError);
  EXPECT_THROW(FindLayerInChain(&empty, u"x"), CheckFailedError);
}

TEST(FileLayerChainTest, TheProcessChainIsBuiltOnceAndCached) {
  FileLayerSlot* slot = GetPlatformFileSlot();
  EXPECT_EQ(GetPlatformFileSlot(), slot);
  FileLayer* layer = ResolvePlatformFile(slot);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(slot->load(), layer);
  EXPECT_EQ(ResolvePlatformFile(slot), layer);
  // The test program sets no command line, so no wrapper is stacked.
  EXPECT_EQ(layer, Bottom());

  // A fresh slot is filled with the same chain.
  FileLayerSlot other{nullptr};
  // The chain belongs to the process and not to the slot: an empty slot triggers a lookup of the
  // chain already built, not a second build.
  EXPECT_EQ(ResolvePlatformFile(&other), layer);
}

TEST(FileLayerChainTest, BuilderStacksTheWrappersAskedFor) {
  // The process's wrappers are single instances; this is the only test that stacks them.
  FileLayer* top = BuildFileLayerChain(Bottom(), u"-CallLog -FileReadBuffer");
  // The builder fixes the stacking order, with call logging above read buffering.
  EXPECT_EQ(top, FindWrapperLayer(u"CallLog"));
  EXPECT_EQ(top->LowerLayer(), FindWrapperLayer(u"FileReadBuffer"));
  EXPECT_EQ(top->LowerLayer()->LowerLayer(), Bottom());
  // Wrappers hand every call down.
  EXPECT_FALSE(top->HasFile(u"/no/such/file/here"));
  // The answer for a missing file, -1, comes up unchanged through both wrappers.
  EXPECT_EQ(top->FileByteCount(u"/no/such/file/here"), -1);

  // With no command line no wrapper asks to be used, so the bottom itself is the top.
  EXPECT_EQ(BuildFileLayerChain(Bottom(), nullptr), Bottom());
}

}  // namespace
}  // namespace keel
