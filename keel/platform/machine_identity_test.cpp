#include "keel/platform/machine_identity.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "keel/platform/persistent_value_store.h"

namespace keel {
namespace {

// The identity is cached for the process, so each sequence runs in a fresh child process with
// its own configuration directory.
void ExpectInChild(void (*sequence)(const std::string& root)) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        char pattern[] = "/tmp/keel-identity-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::exit(100);
        const std::string root = pattern;
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        sequence(root);
        std::filesystem::remove_all(root);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

void Require(bool condition, int code) {
  if (!condition) std::exit(code);
}

std::u16string IdText(const UniqueId& id) {
  UniqueIdText text;
  UniqueIdToText(id, &text);
  return text.units;
}

std::string StoreText(const std::string& root) {
  std::ifstream file(root + "/keel/KeelShared.ini");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(MachineIdentityTest, StoredOnceAndReadBack) {
  ExpectInChild([](const std::string& root) {
    // A store that can be neither read nor written: the invalid id, tried again next time.
    std::ofstream(root + "/blocker") << "x";
    setenv("XDG_CONFIG_HOME", (root + "/blocker/sub").c_str(), 1);
    UniqueId id;
    Require(!GetStoredMachineIdentity(&id)->IsValid(), 1);
    UniqueIdText text;
    MachineIdentityText(&text);
    Require(text.units[0] == 0, 2);

    // A writable store: a new id is made, stored and kept.
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    Require(GetStoredMachineIdentity(&id)->IsValid(), 3);
    UniqueId again;
    GetStoredMachineIdentity(&again);
    Require(again == id, 4);
    const std::u16string upper = IdText(id);
    std::string stored = "[Keel.Machine.Identity.Ids]\nMachineId=";
    for (char16 unit : upper) stored += static_cast<char>(unit);
    Require(StoreText(root) == stored + "\n", 5);
    MachineIdentityText(&text);
    std::u16string lower = upper;
    for (char16& unit : lower) unit = unit >= u'A' && unit <= u'F' ? unit + 32 : unit;
    Require(std::u16string(text.units) == lower, 6);
  });
  ExpectInChild([](const std::string& root) {
    // An id stored by an earlier run is read back, in either case.
    std::filesystem::create_directories(root + "/keel");
    std::ofstream(root + "/keel/KeelShared.ini")
        << "[Keel.Machine.Identity.Ids]\nMachineId=0123456789abcdef0123456789ABCDEF\n";
    UniqueId id;
    GetStoredMachineIdentity(&id);
    Require(IdText(id) == u"0123456789ABCDEF0123456789ABCDEF", 1);
  });
  ExpectInChild([](const std::string& root) {
    // A stored text that is not an id (or is the invalid id) is replaced by a new id.
    std::filesystem::create_directories(root + "/keel");
    std::ofstream(root + "/keel/KeelShared.ini")
        << "[Keel.Machine.Identity.Ids]\nMachineId=00000000000000000000000000000000\n";
    UniqueId id;
    Require(GetStoredMachineIdentity(&id)->IsValid(), 1);
    Require(StoreText(root).find(std::string("MachineId=0000")) == std::string::npos, 2);
  });
}

TEST(MachineIdentityTest, IdentityTextBesideTheId) {
  ExpectInChild([](const std::string&) {
    char16 out[64] = u"untouched";
    Require(ReadStoredIdentityText(out, 64) == -1, 1);
    Require(std::u16string(out) == u"untouched", 2);
    Require(WriteStoredIdentityText(u"someone@example"), 3);
    Require(ReadStoredIdentityText(out, 64) == 15, 4);
    Require(std::u16string(out) == u"someone@example", 5);
    Require(!WriteStoredIdentityText(u"two\nlines"), 6);
  });
}

}  // namespace
}  // namespace keel
