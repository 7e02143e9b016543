// OwnedThread: one plain thread that its owner starts, and stops and joins before it is
// destroyed. The library's thread objects take its place once they exist.
#pragma once

#include <thread>

namespace keel {

class OwnedThread {
 public:
  OwnedThread() = default;
  // Joins a thread that is still running, so an owner can never leave one behind.
  ~OwnedThread() { Join(); }
  OwnedThread(const OwnedThread&) = delete;
  OwnedThread& operator=(const OwnedThread&) = delete;

  // Runs body(context) on a new thread; false when the system could not make one.
  bool Start(void (*body)(void* context), void* context);
  // Waits for the body to return; the owner tells it to stop first.
  void Join();
  bool Exists() const { return thread_.joinable(); }

 private:
  std::thread thread_;
};

}  // namespace keel
