/* Loads libkeel.so at run time into a program that does not link it, as a plugin host or a
 * Python ctypes load does, and calls into it from the main thread, from a thread that was
 * running before the load and from one started after it: each needs the library's
 * thread-local storage. Usage: load_at_run_time <path of libkeel.so> [newns]; "newns" loads it
 * into a new link-map namespace (dlmopen) instead. Exits 0 when every call answered. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef void* (*AllocFunction)(uint64_t size, uint32_t alignment);
typedef void (*FreeFunction)(void* block);
typedef void (*ThreadStartFunction)(void);
typedef const uint16_t* (*DateTimeTextFunction)(void);

static AllocFunction alloc_block;
static FreeFunction free_block;
static ThreadStartFunction thread_start;
static DateTimeTextFunction date_time_text;

/* A thread that is running before the load waits here until the library's functions are found. */
static pthread_mutex_t gate_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t gate_open = PTHREAD_COND_INITIALIZER;
static int loaded = 0;

/* Sets the thread's allocator cache up, allocates and frees blocks of a few sizes through it and
 * reads the thread's date and time text; 0 when each answered. */
static int use_library(const char* who) {
  thread_start();
  static const uint64_t sizes[] = {1, 16, 100, 5000, 300000};
  void* blocks[sizeof(sizes) / sizeof(sizes[0])];
  for (size_t i = 0; i < sizeof(sizes) / sizeof(sizes[0]); ++i) {
    blocks[i] = alloc_block(sizes[i], 0);
    if (blocks[i] == NULL) {
      fprintf(stderr, "%s: no block of %llu bytes\n", who, (unsigned long long)sizes[i]);
      return 1;
    }
    memset(blocks[i], 0x5A, sizes[i]);
  }
  for (size_t i = 0; i < sizeof(sizes) / sizeof(sizes[0]); ++i) free_block(blocks[i]);
  const uint16_t* text = date_time_text();
  if (text == NULL || text[0] == 0) {
    fprintf(stderr, "%s: no date and time text\n", who);
    return 1;
  }
  return 0;
}

static void* earlier_thread(void* unused) {
  (void)unused;
  pthread_mutex_lock(&gate_lock);
  while (!loaded) pthread_cond_wait(&gate_open, &gate_lock);
  pthread_mutex_unlock(&gate_lock);
  return (void*)(intptr_t)use_library("thread started before the load");
}

static void* later_thread(void* unused) {
  (void)unused;
  return (void*)(intptr_t)use_library("thread started after the load");
}

static void* find(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == NULL) fprintf(stderr, "no symbol %s\n", name);
  return symbol;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <libkeel.so> [newns]\n", argv[0]);
    return 2;
  }
  const int new_namespace = argc > 2 && strcmp(argv[2], "newns") == 0;
  pthread_t earlier;
  if (pthread_create(&earlier, NULL, earlier_thread, NULL) != 0) return 2;

  void* library = new_namespace ? dlmopen(LM_ID_NEWLM, argv[1], RTLD_NOW | RTLD_LOCAL)
                                : dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "loading %s failed: %s\n", argv[1], dlerror());
    return 1;
  }
  alloc_block = (AllocFunction)find(library, "_ZN4keel11MemoryAllocEmj");
  free_block = (FreeFunction)find(library, "_ZN4keel10MemoryFreeEPv");
  thread_start = (ThreadStartFunction)find(library, "_ZN4keel19MemoryOnThreadStartEv");
  date_time_text = (DateTimeTextFunction)find(library, "_ZN4keel17LocalDateTimeTextEv");
  if (!alloc_block || !free_block || !thread_start || !date_time_text) return 1;

  pthread_mutex_lock(&gate_lock);
  loaded = 1;
  pthread_cond_broadcast(&gate_open);
  pthread_mutex_unlock(&gate_lock);

  int failed = use_library("main thread");
  void* result = NULL;
  pthread_join(earlier, &result);
  failed |= (int)(intptr_t)result;
  pthread_t later;
  if (pthread_create(&later, NULL, later_thread, NULL) != 0) return 2;
  pthread_join(later, &result);
  failed |= (int)(intptr_t)result;
  if (!failed) printf("libkeel.so loaded at run time and answered on three threads\n");
  /* The library stays loaded: the process ends with it, as a plugin host's would. */
  return failed;
}
