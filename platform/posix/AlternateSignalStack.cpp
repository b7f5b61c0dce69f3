/*
 * Gives the calling thread a guarded stack for its signal handlers, and on destruction puts the
 * earlier one back before unmapping.
 */
#include "platform/posix/AlternateSignalStack.hpp"

#include <sys/mman.h>
#include <unistd.h>

namespace quillmor {

AlternateSignalStack::AlternateSignalStack() noexcept {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* mapping = ::mmap(nullptr, page + size, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return;
  // Stacks grow down: the guard page is the lowest one.
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(mapping) + page;
  stack.ss_size = size;
  // The guard comes first, so a failure of either call leaves no installed stack pointing into the
  // memory unmapped here.
  if (::mprotect(mapping, page, PROT_NONE) != 0 || ::sigaltstack(&stack, &previous_) != 0) {
    ::munmap(mapping, page + size);
    return;
  }
  // Set only on full success; null tells the destructor to leave everything alone.
  mapping_ = mapping;
  mappingSize_ = page + size;
}

AlternateSignalStack::~AlternateSignalStack() {
  if (mapping_ == nullptr) return;
  ::sigaltstack(&previous_, nullptr);  // SS_DISABLE when the thread had none
  ::munmap(mapping_, mappingSize_);
}

void AlternateSignalStack::forThisThread() noexcept {
  thread_local const AlternateSignalStack own;
}

}  // namespace quillmor
