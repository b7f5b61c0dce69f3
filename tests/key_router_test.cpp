// The key router: the hook sees events first, and detaching it waits for a call under way, so
// that the hook's owner may go away while the keyboard side still runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/keys/KeyRouter.hpp"

namespace quillmor {
namespace {
struct SlowHook final : KeyHook {
  std::atomic<bool> inside{false}, release{false};
  bool keyboardHook(std::uint8_t, std::uint8_t) override {
    inside = true;
    while (!release) std::this_thread::yield();
    inside = false;
    return true;
  }
};

TEST(KeyRouter, DetachWaitsForAHookThatIsRunning) {
  KeyRouter router;
  SlowHook hook;
  router.attachHook(&hook);
  std::thread keyboard([&] { router.deliver(KeyEvent{68, 0, false, {}}); });
  while (!hook.inside) std::this_thread::yield();
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    hook.release = true;
  });
  router.detachHook();
  EXPECT_FALSE(hook.inside) << "detachHook returned while the hook still runs";
  keyboard.join();
  releaser.join();
}
struct TakesF10 final : KeyHook {
  bool keyboardHook(std::uint8_t code, std::uint8_t) override { return code == 68; }
};

TEST(KeyRouter, WhatTheHookDoesNotTakeEntersTheQueue) {
  KeyRouter router;
  TakesF10 hook;
  router.attachHook(&hook);
  router.deliver(KeyEvent{68, 0, true, {0, 68}});
  router.deliver(KeyEvent{45, 0, true, {'x', 45}});
  router.deliver(KeyEvent{45 | 0x80, 0, false, {}});
  router.detachHook();
  router.deliver(KeyEvent{68, 0, true, {0, 68}});
  PendingKey key;
  ASSERT_TRUE(router.takeKey(key));
  EXPECT_EQ(key, (PendingKey{'x', 45}));
  ASSERT_TRUE(router.takeKey(key));
  EXPECT_EQ(key, (PendingKey{0, 68}));
  EXPECT_FALSE(router.takeKey(key));
}

}  // namespace
}  // namespace quillmor
