/*
 * Joins the show's picture, keys, tones and bell to the page's script. The show waits in
 * sleepUntil, whose loop runs due tone ticks, draws what is owed and sleeps until the next thing
 * is due. The page's events come in through the exported functions at the end while the program
 * sleeps; a key or a lost focus sets woken_, which sends the loop back to the show. Printed text
 * gathers in output_ and afterEnd_ until end() hands it over with the closing line, after which
 * keys are ignored.
 */
#include "platform/web/WebPlatform.hpp"

#include <emscripten.h>

#include <algorithm>
#include <cmath>

#include "platform/kit/MonotonicClock.hpp"
#include "platform/web/ScreenText.hpp"

// The page's side of these is page/page.js.

EM_JS(void, pageStart, (void* platform, char* keyBuffer, int keyBufferSize, int scale, int mute),
      { Module.quillmorPage.start(platform, keyBuffer, keyBufferSize, scale, mute != 0); });
EM_JS(int, pageCanvasWidth, (), { return Module.quillmorPage.canvas.width; });
EM_JS(int, pageCanvasHeight, (), { return Module.quillmorPage.canvas.height; });
EM_JS(void, pagePutRects, (const void* pixels, int width, int height, const void* rects, int count),
      { Module.quillmorPage.putRects(pixels, width, height, rects, count); });
// The show's waits sleep here: the program's stack is put aside until the sleep ends.
EM_JS(void, pageSleep, (double milliseconds), { Module.quillmorPage.sleep(milliseconds); });
EM_JS(void, pageSay, (const char* text), { Module.quillmorPage.say(UTF8ToString(text)); });
EM_JS(void, pageEnd, (const char* text), { Module.quillmorPage.end(UTF8ToString(text)); });
EM_JS(void, pageBorder, (int rgb), { Module.quillmorPage.border(rgb); });
EM_JS(void, pageKeyWait, (int waiting, const char* text),
      { Module.quillmorPage.keyWait(waiting != 0, UTF8ToString(text)); });
EM_JS(double, pageAudioFrame, (), { return Module.quillmorPage.audio.frame(); });
EM_JS(int, pageAudioRate, (), { return Module.quillmorPage.audio.rate(); });
EM_JS(void, pageAudioSend, (double frame, int remainder, int divisor),
      { Module.quillmorPage.audio.send(frame, remainder, divisor); });
EM_JS(void, pageAudioDelayed, (), { Module.quillmorPage.audio.delayedChanges++; });

namespace quillmor {

static_assert(sizeof(PictureRect) == 4 * sizeof(int), "the page reads rectangles as 4 int32");

WebPlatform::WebPlatform(const PageOptions& options)
    : FrontEndPlatform(options.run),
      keys_([this](const KeyEvent& event) { router_.deliver(event); }),
      // The text area; the page sizes the canvas (?scale=N: one pixel a dot, shown at N).
      canvas_(TextPicture::textWidth, TextPicture::textHeight),
      tones_(*this),
      bell_(tones_) {
  // The end of a bell wakes the show, so a wait without a deadline can still end with it.
  bell_.setBellEnd([](void* self) { static_cast<WebPlatform*>(self)->wake(); }, this);
  // The page gets the address of this object and of its key buffer, so the object must stay in
  // place as long as the page sends events.
  pageStart(this, keyCode_.data(), static_cast<int>(keyCode_.size()), options.scale,
            options.run.mute ? 1 : 0);
  // Asked only after pageStart, because the page chooses the size; it replaces the text size
  // canvas_ was built with.
  canvas_.resize(pageCanvasWidth(), pageCanvasHeight());
}

WebPlatform::~WebPlatform() {
  // After exitProcess or endWithLine the page has its end already; this covers a run that leaves
  // without either.
  if (!ended_) end();
}

std::int64_t WebPlatform::monotonicNs() {
  // The qualified name matters: a bare monotonicNs() would find this member and call itself
  // without end.
  return quillmor::monotonicNs();
}

double WebPlatform::audioFrame() {
  return pageAudioFrame();
}

int WebPlatform::sampleRate() {
  return pageAudioRate();
}

void WebPlatform::sendDivisor(std::int64_t frame, std::int32_t remainder, std::uint16_t divisor) {
  // A double holds whole numbers exactly up to 2^53, so the frame count loses nothing on its way
  // to the script.
  pageAudioSend(static_cast<double>(frame), remainder, divisor);
}

void WebPlatform::changeDelayed() {
  pageAudioDelayed();
}

void WebPlatform::writeStdout(std::string_view bytes) {
  // The page is given the whole text so far each time, not just the new bytes.
  output_ += bytes;
  pageSay(output_.c_str());
}

void WebPlatform::showAfterEnd(std::string_view line) {
  (afterEnd_ += line) += '\n';
}

// Tells the page about the show's first wait for a key alone, once per run. The state only moves
// forward: notYet becomes waiting at a sleep without deadline while no tone or bell sounds, and
// waiting becomes over at the next sleep with a deadline. Deadlines before the first such wait
// change nothing.
void WebPlatform::noteKeyWait(std::int64_t deadlineNs) {
  if (keyWait_ == KeyWait::over) return;
  if (deadlineNs != neverNs) {
    if (keyWait_ != KeyWait::waiting) return;
    keyWait_ = KeyWait::over;
    pageKeyWait(0, "");
    return;
  }
  if (keyWait_ == KeyWait::notYet && !tones_.isOpen() && !bell_.bellSounding()) {
    keyWait_ = KeyWait::waiting;
    pageKeyWait(1, screenText(canvas_.picture()).c_str());
  }
}

void WebPlatform::sleepUntil(std::int64_t deadlineNs) {
  noteKeyWait(deadlineNs);
  for (;;) {
    // Ticks run before the clock is read and the picture drawn, so what they bring about counts in
    // this same pass.
    tones_.runDueTicks(woken_);
    const std::int64_t now = monotonicNs();
    present(now);
    // Checked before the deadline and cleared only here: a wake that comes while the show is busy
    // stays set for its next sleep.
    if (woken_) {
      woken_ = false;
      return;
    }
    if (now >= deadlineNs) return;
    const TextPicture& picture = canvas_.picture();
    const std::int64_t wakeAt =
        std::min({deadlineNs, tones_.nextTickDueNs(),
                  pacer_.nextFrameNs(now, canvas_.updateOwed(), picture.hasBlinkingCells(),
                                     picture.blinkHidden())});
    // Rounding up keeps the sleep from ending short: 1.2 ms becomes 2. The floor of 0 keeps a
    // moment already past, such as 1.5 ms ago, from rounding to -1, the value passed when nothing
    // is due.
    pageSleep(wakeAt == WebToneOutput::never
                  ? -1.0
                  : std::max(0.0, std::ceil(static_cast<double>(wakeAt - now) / 1e6)));
  }
}

void WebPlatform::present(std::int64_t nowNs, bool now) {
  // The blink phase is set first, so that the question of an owed update is asked of the picture
  // as it stands at nowNs.
  canvas_.picture().setBlinkHidden(blinkHiddenAt(nowNs));
  if (!canvas_.updateOwed()) return;
  // Returning before canvas_.update() leaves the update owed, so a later pass draws it. With `now`
  // set the pacer is passed over.
  if (!now && !pacer_.frameAllowed(nowNs)) return;
  const std::vector<PictureRect>& rects = canvas_.update();
  if (!rects.empty())
    pagePutRects(canvas_.pixels(), canvas_.width(), canvas_.height(), rects.data(),
                 static_cast<int>(rects.size()));
  if (const int border = canvas_.picture().border(); border != shownBorder_) {
    shownBorder_ = border;
    pageBorder(static_cast<int>(textPalette[static_cast<std::size_t>(border)]));
  }
  pacer_.frameShown(nowNs);
}

void WebPlatform::drawCell(int row, int column, std::uint8_t glyph, std::uint8_t attribute) {
  canvas_.picture().setCell(row, column, CellContent{glyph, attribute});
}

int WebPlatform::key(const BrowserKey& event) {
  if (ended_) return static_cast<int>(WebKeyEvents::Handled::ignored);
  const WebKeyEvents::Handled handled = keys_.handle(event);
  // A release counts as well as a press: whatever the show has seen ends its sleep.
  if (handled != WebKeyEvents::Handled::ignored) woken_ = true;
  return static_cast<int>(handled);
}

void WebPlatform::focusLost() {
  if (ended_) return;
  keys_.releaseAll();
  woken_ = true;
}

void WebPlatform::resized(int width, int height) {
  canvas_.resize(width, height);
}

void WebPlatform::endWithLine(std::string_view line) {
  showAfterEnd(line);
  end();
}

void WebPlatform::end() {
  // The last picture is drawn past the pacer, as no later pass would show it.
  present(monotonicNs(), true);
  ended_ = true;
  if (keyWait_ == KeyWait::waiting) pageKeyWait(0, "");
  keyWait_ = KeyWait::over;
  // With output "A" and the after-end line "B", the page gets "A", "B" and endedLine, each on its
  // own line.
  std::string text = output_.empty() ? std::string() : output_ + '\n';
  text += afterEnd_;
  text += endedLine;
  pageEnd(text.c_str());
}

void WebPlatform::exitProcess(int status) {
  end();
  // Unwinds the show's stack up to main; ended_ is already set, so the destructor does not end the
  // page a second time.
  throw ProcessExit{status};
}

}  // namespace quillmor

// The page's events, called while the show sleeps.
extern "C" {

EMSCRIPTEN_KEEPALIVE int quillmorKey(quillmor::WebPlatform* platform, int up, int character,
                                     int deadKey, int repeat, int modifiers,
                                     int altGraph) noexcept {
  quillmor::BrowserKey event;
  event.type = up != 0 ? quillmor::BrowserKey::Type::up : quillmor::BrowserKey::Type::down;
  event.code = platform->keyCodeBuffer();
  event.character = static_cast<char32_t>(character);
  event.deadKey = deadKey != 0;
  event.repeat = repeat != 0;
  event.modifiers = static_cast<std::uint8_t>(modifiers);
  event.altGraph = altGraph != 0;
  return platform->key(event);
}

// The place codes are string literals: each view ends where its characters' 0 is.
EMSCRIPTEN_KEEPALIVE const char* quillmorKeyPlace(int index) noexcept {
  // A negative index turns into a huge one and gives null, as does an index past the last place.
  const std::string_view code = quillmor::WebKeyEvents::placeAt(static_cast<std::size_t>(index));
  return code.empty() ? nullptr : code.data();
}

EMSCRIPTEN_KEEPALIVE int quillmorHeld(quillmor::WebPlatform* platform) noexcept {
  return platform->held() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void quillmorFocusLost(quillmor::WebPlatform* platform) noexcept {
  platform->focusLost();
}

EMSCRIPTEN_KEEPALIVE void quillmorResized(quillmor::WebPlatform* platform, int width,
                                          int height) noexcept {
  platform->resized(width, height);
}

}  // extern "C"
