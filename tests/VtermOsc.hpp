#pragma once
#include <vterm.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmor {

// Hands each operating-system command that libvterm does not act on itself (OSC 11, the
// default background) to a handler, whole, as the terminal received it: "11;rgb:...".
// libvterm 0.1 gives the string whole to a parser fallback; 0.2 and later give the command's
// number apart and the rest in fragments to a state fallback. The handler returns whether it
// took the string. Registered on construction, for the screen's life; not movable.
class VtermOscFallback {
 public:
  using Handler = bool (*)(std::string_view osc, void* user);

  VtermOscFallback(VTermScreen* screen, Handler handler, void* user)
      : handler_(handler), user_(user) {
    fallbacks_.osc = &VtermOscFallback::osc;
    vterm_screen_set_unrecognised_fallbacks(screen, &fallbacks_, this);
  }
  VtermOscFallback(const VtermOscFallback&) = delete;
  VtermOscFallback& operator=(const VtermOscFallback&) = delete;

 private:
#if VTERM_VERSION_MAJOR == 0 && VTERM_VERSION_MINOR < 2
  static int osc(const char* text, std::size_t size, void* self) {
    auto& fallback = *static_cast<VtermOscFallback*>(self);
    return fallback.handler_(std::string_view(text, size), fallback.user_) ? 1 : 0;
  }
  VTermParserCallbacks fallbacks_{};
#else
  static int osc(int command, VTermStringFragment fragment, void* self) {
    auto& fallback = *static_cast<VtermOscFallback*>(self);
    if (fragment.initial) fallback.text_ = std::to_string(command) + ';';
    fallback.text_.append(fragment.str, fragment.len);
    if (!fragment.final) return 1;
    return fallback.handler_(fallback.text_, fallback.user_) ? 1 : 0;
  }
  VTermStateFallbacks fallbacks_{};
  std::string text_;  // the string so far, its fragments joined
#endif
  Handler handler_;
  void* user_;
};

}  // namespace quillmor
