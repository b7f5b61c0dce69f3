// The page around the show: the canvas in its border and the line under it, the keys, the taps
// and the controls, the sleeps of the show's waits, and the sound. The program reaches it through the EM_JS functions of
// WebPlatform.cpp and app/WebMain.cpp; the page reaches the program through its quillmor*
// exports.
// Nothing here writes to the browser's console: the page is the show's console.

// The imports of a second instance of the program's module that renders the wave and does
// nothing else: the wave's code calls none of them.
function quillmorWaveImports() {
  return new Proxy({}, {get: () => new Proxy({}, {get: () => () => 0})});
}

// Hands a wave its changes: frame, remainder and divisor, one after another.
function quillmorWaveChanges(exports, renderer, changes) {
  for (let i = 0; i + 2 < changes.length; i += 3)
    exports.quillmorWaveChange(renderer, changes[i], changes[i + 1], changes[i + 2]);
}

// The audio worklet's processor: the program's own square wave (WaveRenderer). Its source and
// those of quillmorWaveImports and quillmorWaveChanges are handed to the worklet as they
// stand, so they refer to nothing else of the page.
function quillmorWaveProcessor() {
  class WaveProcessor extends AudioWorkletProcessor {
    constructor(options) {
      super();
      this.firstFrame = currentFrame;
      this.renderer = 0;
      this.waiting = [];
      this.late = 0;
      WebAssembly.instantiate(options.processorOptions.module, quillmorWaveImports()).then((made) => {
        this.exports = made.exports;
        this.renderer = made.exports.quillmorWaveStart(sampleRate, this.firstFrame);
        for (const change of this.waiting) this.change(change);
        this.waiting = null;
      }).catch((error) => this.port.postMessage({failed: String(error)}));
      this.port.onmessage = (message) => {
        if (this.renderer) this.change(message.data); else this.waiting.push(message.data);
      };
    }

    // The changes of one wake of the page.
    change(changes) {
      quillmorWaveChanges(this.exports, this.renderer, changes);
      const late = this.exports.quillmorWaveLate(this.renderer);
      if (late != this.late) this.port.postMessage({late: this.late = late});
    }

    process(inputs, outputs) {
      const out = outputs[0][0];
      if (this.renderer) {
        const at = this.exports.quillmorWaveRender(this.renderer, currentFrame, out.length);
        out.set(new Float32Array(this.exports.memory.buffer, at, out.length));
      }
      return true;
    }
  }
  registerProcessor('quillmor-wave', WaveProcessor);
}

(function () {
  const page = Module.quillmorPage = {};
  const scriptUrl = document.currentScript ? document.currentScript.src : location.href;
  const textWidth = 640;     // the text area, in dots: the canvas holds it
  const textHeight = 400;
  const borderDots = 16;     // the border around it, in dots on every side
  const framedWidth = textWidth + 2 * borderDots;
  const framedHeight = textHeight + 2 * borderDots;
  const dotAspect = 1.2;     // a dot's height over its width at 4:3

  page.canvas = document.getElementById('quillmor');
  // Desynchronized: the canvas's pictures reach the screen without a rendering pass of the
  // whole page each time (in Chromium, a third of the page's busy time over the show). Where
  // the browser draws such a canvas straight to the display, the puts of a picture, all in one
  // task, could at worst be seen half done for one refresh.
  page.context = page.canvas.getContext('2d', {alpha: false, desynchronized: true});
  page.screen = document.getElementById('screen');
  page.frame = document.getElementById('frame');
  page.status = document.getElementById('status');
  page.screenText = document.getElementById('screen-text');
  page.ended = false;
  page.sleeper = null;

  page.say = (text) => { page.status.textContent = text; };
  Module.print = Module.printErr = (text) => { page.say(text); };
  Module.onAbort = (what) => { page.say('quillmor: the program stopped: ' + what); };

  // The module from the same place as this script, by streaming where the server says what it
  // is, else from its bytes; the compiled module is kept for the audio worklet.
  Module.instantiateWasm = (imports, receive) => {
    // A page opened from a file may not fetch its module in any browser.
    if (location.protocol == 'file:') {
      page.say('Open this page from a web server: python3 -m http.server -d build-web/site');
      return {};
    }
    const url = new URL('quillmor.wasm', scriptUrl);
    fetch(url, {credentials: 'same-origin'}).then((response) => {
      if (!response.ok) throw new Error(url.pathname + ': ' + response.status);
      const type = response.headers.get('Content-Type') || '';
      if (typeof WebAssembly.instantiateStreaming == 'function' && type.startsWith('application/wasm'))
        return WebAssembly.instantiateStreaming(response, imports);
      return response.arrayBuffer().then((bytes) => WebAssembly.instantiate(bytes, imports));
    }).then((made) => {
      page.module = made.module;
      receive(made.instance, made.module);
    }).catch((error) => page.say('quillmor: the program could not be loaded: ' + error.message));
    return {};
  };

  page.query = () => location.search;

  // The layout: the picture (the canvas and its border) as large as the page has room for, in
  // the display's own pixels, with the controls under it or beside it (whichever leaves it
  // larger) and the line under it; nothing over the picture, nothing past the window. Fitted,
  // the canvas holds the text area at 4:3 in that many pixels. With ?scale=N it holds the text
  // area at one pixel a dot, which the browser shows at N display pixels a dot where that fits,
  // else at the largest whole number that does, and smaller than one only where even one does
  // not fit. Returns whether the canvas's own size changed.
  const pictureIn = (width, height) => {
    if (page.scale > 0) {
      let dot = Math.min(page.scale, Math.floor(width / framedWidth), Math.floor(height / framedHeight));
      if (dot < 1) dot = Math.min(width / framedWidth, height / framedHeight);
      return {size: dot, canvasWidth: textWidth, canvasHeight: textHeight,
              shownWidth: Math.floor(textWidth * dot), shownHeight: Math.floor(textHeight * dot),
              borderX: Math.floor(borderDots * dot), borderY: Math.floor(borderDots * dot)};
    }
    const across = Math.min(width / framedWidth, height / (framedHeight * dotAspect));
    const canvasWidth = Math.max(Math.floor(textWidth * across), 1);
    const canvasHeight = Math.max(Math.floor(canvasWidth * textHeight * dotAspect / textWidth), 1);
    return {size: across, canvasWidth, canvasHeight, shownWidth: canvasWidth, shownHeight: canvasHeight,
            borderX: Math.floor(canvasWidth * borderDots / textWidth),
            borderY: Math.floor(canvasHeight * borderDots / textHeight)};
  };

  page.layout = () => {
    const ratio = window.devicePixelRatio || 1;
    const style = getComputedStyle(page.screen);
    const width = page.screen.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const height = page.screen.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
    const gap = parseFloat(style.rowGap) || 0;
    let best = null;
    for (const side of [false, true]) {
      page.screen.classList.toggle('side', side);
      const bar = page.controls.element.getBoundingClientRect();
      const line = page.status.getBoundingClientRect().height;
      const roomWidth = side ? width - bar.width - gap : width;
      const roomHeight = side ? height - line - gap : height - line - bar.height - 2 * gap;
      if (side && bar.height > roomHeight) continue;  // the controls beside it would not fit
      const fit = pictureIn(Math.max(roomWidth, 1) * ratio, Math.max(roomHeight, 1) * ratio);
      if (!best || fit.size > best.size) best = Object.assign({side}, fit);
    }
    page.screen.classList.toggle('side', best.side);
    // Once the show has ended nothing draws the canvas again: its last picture is only shown
    // at the new size.
    const changed = !page.ended &&
                    (page.canvas.width != best.canvasWidth || page.canvas.height != best.canvasHeight);
    if (changed) {
      page.canvas.width = best.canvasWidth;
      page.canvas.height = best.canvasHeight;
    }
    page.canvas.style.width = best.shownWidth / ratio + 'px';
    page.canvas.style.height = best.shownHeight / ratio + 'px';
    // Below one pixel a dot, square dots dropped whole would lose lines of the glyphs.
    page.canvas.style.imageRendering = best.shownWidth < best.canvasWidth ? 'auto' : '';
    page.frame.style.padding = `${best.borderY / ratio}px ${best.borderX / ratio}px`;
    return changed;
  };

  // The layout again whenever the room for it changes: the page's own box (a window resized,
  // full screen, a phone's bars coming and going without a resize event), the line under the
  // picture, the controls, the visual viewport and the display's pixel ratio. Once a frame.
  const observeLayout = (relayout) => {
    let queued = false;
    const queue = () => {
      if (queued) return;
      queued = true;
      requestAnimationFrame(() => {
        queued = false;
        relayout();
      });
    };
    if (typeof ResizeObserver == 'function') {
      const observer = new ResizeObserver(queue);
      for (const element of [page.screen, page.status, page.controls.element]) observer.observe(element);
    }
    window.addEventListener('resize', queue);
    if (window.visualViewport) window.visualViewport.addEventListener('resize', queue);
    document.addEventListener('fullscreenchange', queue);
    const watchRatio = () => {
      matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`)
          .addEventListener('change', () => { queue(); watchRatio(); }, {once: true});
    };
    watchRatio();
  };

  // The border's colour (0xRRGGBB), a style of the element around the canvas.
  page.border = (rgb) => {
    page.frame.style.backgroundColor = '#' + rgb.toString(16).padStart(6, '0');
  };

  // The rectangles (x, y, width, height as int32 at `rects`) of the RGBA pixels at `pixels`.
  page.putRects = (pixels, width, height, rects, count) => {
    if (!page.image || page.imageBuffer !== HEAPU8.buffer || page.imagePixels !== pixels ||
        page.image.width != width || page.image.height != height) {
      page.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4),
                                 width, height);
      page.imageBuffer = HEAPU8.buffer;
      page.imagePixels = pixels;
    }
    for (let i = 0, at = rects >> 2; i < count; ++i, at += 4)
      page.context.putImageData(page.image, 0, 0, HEAP32[at], HEAP32[at + 1], HEAP32[at + 2],
                                HEAP32[at + 3]);
    if (!page.drawn) {
      page.drawn = true;
      performance.mark('quillmor-first-frame');
    }
  };

  // One pass of a wait: back to the browser until the time is up or the page wakes it. The
  // tone changes of the pass go to the wave together, as the pass ends. A long sleep ends a
  // little early (the wait looks again and sleeps the rest): Firefox has woken the page 20 to
  // 30 ms late from sleeps of a fifth of a second, late enough to make a tone change late.
  page.wakeEarlyMs = 30;
  page.sleep = (ms) => Asyncify.handleSleep((wakeUp) => {
    page.audio.flush();
    let timer = 0;
    page.sleeper = () => {
      if (timer) clearTimeout(timer);
      page.sleeper = null;
      wakeUp();
    };
    if (ms >= 2 * page.wakeEarlyMs) ms -= page.wakeEarlyMs;
    if (ms >= 0) timer = setTimeout(page.sleeper, ms);
  });
  page.wake = () => { if (page.sleeper) page.sleeper(); };

  // Full screen, where the browser has it. Where the browser can, every key of the PC keyboard
  // but Escape goes to the show while the page is full screen, the keys the browser keeps for
  // itself (Ctrl+W, Ctrl+T) too; Escape, left to the browser, leaves full screen at one press.
  page.toggleFullScreen = () => {
    if (document.fullscreenElement) {
      if (document.exitFullscreen) document.exitFullscreen().catch(() => {});
    } else if (page.screen.requestFullscreen) {
      page.screen.requestFullscreen().then(() => {
        if (navigator.keyboard && navigator.keyboard.lock)
          navigator.keyboard.lock(page.lockedKeys()).catch(() => {});
      }, () => {});
    }
  };
  page.lockedKeys = () => {
    const codes = [];
    for (let i = 0, place; (place = Module._quillmorKeyPlace(i)) != 0; ++i) {
      const code = UTF8ToString(place);
      // Escape stays the browser's; lock() refuses the logo keys' older names (OSLeft).
      if (code != 'Escape' && !code.startsWith('OS')) codes.push(code);
    }
    return codes;
  };

  // A key through the program's key path, as a key event gives it: its place (KeyboardEvent.code),
  // the character it types (0 for none), and the rest. The keys of the page's keyboard, the taps
  // and the controls all come this way. Returns what the program made of it (0: not the show's).
  page.key = (code, character, up, {repeat = false, modifiers = 0, deadKey = false, altGraph = false} = {}) => {
    for (let i = 0; i < code.length && i < page.keyBufferSize - 1; ++i)
      HEAPU8[page.keyBuffer + i] = code.charCodeAt(i) & 0x7F;
    HEAPU8[page.keyBuffer + Math.min(code.length, page.keyBufferSize - 1)] = 0;
    const handled = Module._quillmorKey(page.platform, up ? 1 : 0, character, deadKey ? 1 : 0,
                                        repeat ? 1 : 0, modifiers, altGraph ? 1 : 0);
    if (handled != 0) {
      page.controls.update();
      page.wake();
    }
    return handled;
  };
  // A key pressed and let go at once.
  page.stroke = (code, character) => {
    if (page.ended) return;
    page.key(code, character, false);
    page.key(code, character, true);
  };

  const modifierState = (event, key) => event.getModifierState && event.getModifierState(key);
  const onKey = (event, up) => {
    if (page.ended || event.isComposing) return;
    const characters = Array.from(event.key || '');
    const character = characters.length == 1 ? characters[0].codePointAt(0) : 0;
    const modifiers = (event.shiftKey ? 0x01 : 0) | (event.altKey ? 0x02 : 0) |
                      (event.ctrlKey ? 0x04 : 0) | (modifierState(event, 'ScrollLock') ? 0x10 : 0) |
                      (modifierState(event, 'CapsLock') ? 0x40 : 0) |
                      (modifierState(event, 'NumLock') ? 0x80 : 0);
    const handled = page.key(event.code || '', character, up, {
      repeat: event.repeat, modifiers, deadKey: event.key == 'Dead',
      altGraph: modifierState(event, 'AltGraph'),
    });
    if (handled == 0) return;
    event.preventDefault();
    if (!up) page.audio.start();  // a key is the user's leave for the sound
    if (handled == 2) page.toggleFullScreen();
  };
  const keyDown = (event) => onKey(event, false);
  const keyUp = (event) => onKey(event, true);
  const focusLost = () => {
    if (page.ended) return;
    Module._quillmorFocusLost(page.platform);
    page.wake();
  };
  const resized = () => {
    if (!page.layout() || page.ended) return;
    Module._quillmorResized(page.platform, page.canvas.width, page.canvas.height);
    page.wake();
  };

  // A tap or a click on the picture is a key: Space, pressed while the finger (or the button)
  // is down. The show takes Space as any key: it ends the introduction's wait and goes on after
  // a pause, and nothing else. The touch's lifting is the user's leave for the sound (browsers
  // take no touch's start as one).
  const tapKeys = () => {
    let down = null;
    page.frame.addEventListener('pointerdown', (event) => {
      if (page.ended || down != null || (event.pointerType == 'mouse' && event.button != 0)) return;
      event.preventDefault();  // no focus change, no mouse events after the touch
      down = event.pointerId;
      page.key('Space', 0x20, false);
    });
    const lifted = (event) => {
      if (event.pointerId !== down) return;
      down = null;
      if (page.ended) return;
      page.key('Space', 0x20, true);
      if (event.type == 'pointerup') page.audio.start();
    };
    page.frame.addEventListener('pointerup', lifted);
    page.frame.addEventListener('pointercancel', lifted);
  };

  // The controls under or beside the picture: Pause (the Pause key) or Resume (Space) as the
  // show stands, Stop (F10), the sound off and on, and full screen (pressed while it is). They
  // never take the focus (the show takes every key), and so never act on a key typed for the
  // show. Shown for touch, and for a few seconds after the pointer moves.
  page.controls = {
    element: document.getElementById('controls'),
    pause: document.getElementById('pause'),
    stop: document.getElementById('stop'),
    sound: document.getElementById('sound'),
    full: document.getElementById('full'),
    held: false,     // the show holds (a pause), as the program said after the last key
    forGood: false,  // shown for good: the page has been touched
    hideTimer: 0,

    start() {
      const buttons = [this.pause, this.stop, this.sound, this.full];
      for (const button of buttons)
        button.addEventListener('mousedown', (event) => event.preventDefault());  // keeps the focus
      this.pause.addEventListener('click', () => {
        if (this.held) page.stroke('Space', 0x20); else page.stroke('Pause', 0);
      });
      this.stop.addEventListener('click', () => page.stroke('F10', 0));
      this.sound.addEventListener('click', () => page.audio.setSound(page.mute));
      this.full.addEventListener('click', () => {
        page.audio.start();
        page.toggleFullScreen();
      });
      if (!document.fullscreenEnabled) this.full.hidden = true;
      document.addEventListener('fullscreenchange', () => this.update());
      // Touch: shown for good. A mouse: shown while it moves, and over the controls.
      if (page.touchOnly()) this.show(true);
      window.addEventListener('pointerdown', (event) => {
        if (event.pointerType != 'mouse') this.show(true);
      }, true);
      window.addEventListener('pointermove', (event) => {
        if (event.pointerType == 'mouse') this.show(false);
      }, true);
      this.update();
    },

    show(forGood) {
      this.element.classList.add('shown');
      clearTimeout(this.hideTimer);
      if (forGood) this.forGood = true;
      if (this.forGood) return;
      this.hideTimer = setTimeout(() => {
        if (this.element.matches(':hover')) this.show(false); else this.element.classList.remove('shown');
      }, 3000);
    },

    // Each button's label and state as the show and the page stand now.
    update() {
      this.held = !page.ended && page.platform && Module._quillmorHeld(page.platform) != 0;
      label(this.pause, this.held ? 1 : 0);
      label(this.sound, page.mute ? 1 : 0);
      this.full.setAttribute('aria-pressed', document.fullscreenElement ? 'true' : 'false');
      this.pause.disabled = this.stop.disabled = page.ended;
      this.sound.disabled = page.ended;
    },
  };
  // Shows the button's label number `which` (its spans, in order), which is then its name.
  const label = (button, which) => {
    const spans = button.querySelectorAll('span');
    spans.forEach((span, i) => { span.hidden = i != which; });
  };

  // A page whose only pointer is a touch screen and that cannot hover, as a phone's or a
  // tablet's: one that most likely has no keyboard either.
  page.touchOnly = () => matchMedia('(hover: none) and (pointer: coarse)').matches;

  // The introduction's key wait: the line under the picture says what to do (on a page without
  // a keyboard, such as a phone's, only the tap), and the screen's text stands in the canvas's
  // place for a reader of the page, who cannot see it.
  page.startLine = () => page.touchOnly() ? 'Tap the picture to start.'
                                          : 'Press any key or tap the picture to start.';
  page.keyWait = (waiting, text) => {
    if (waiting) {
      page.say(page.startLine());
      page.screenText.textContent = text;
    } else {
      if (page.status.textContent == page.startLine()) page.say('');
      page.screenText.textContent = "The show's screen.";
    }
  };

  // The program has made its platform: from now on the page's keys are the show's.
  page.start = (platform, keyBuffer, keyBufferSize, scale, mute) => {
    page.platform = platform;
    page.keyBuffer = keyBuffer;
    page.keyBufferSize = keyBufferSize;
    page.scale = scale;
    page.mute = mute;
    page.controls.start();
    page.layout();
    window.addEventListener('keydown', keyDown, true);
    window.addEventListener('keyup', keyUp, true);
    window.addEventListener('blur', focusLost);
    observeLayout(resized);
    tapKeys();
  };

  // The show has ended: the keys are the browser's again, and the sound goes once the silence
  // has played.
  page.end = (text) => {
    page.ended = true;
    window.removeEventListener('keydown', keyDown, true);
    window.removeEventListener('keyup', keyUp, true);
    page.say(text);
    document.documentElement.dataset.quillmor = 'ended';
    page.controls.update();
    page.audio.flush();
    page.audio.end();
  };

  // The sound: an audio context opened by the first key, the wave rendered in an audio worklet
  // or, where there are none, by a script processor on the page.
  page.audio = {
    context: null,
    post: null,   // hands changes (frame, remainder, divisor, ...) to the wave, once it is there
    pending: [],  // the changes of this pass of the show, not yet handed on
    lead: 0,      // frames the renderer runs ahead of the context's clock
    lateChanges: 0,     // changes that reached the wave after their sample
    delayedChanges: 0,  // changes the page sent later than their sample, after a stall

    start() {
      if (this.context || page.mute || page.ended || !page.module) return;
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      try {
        this.context = new Context({latencyHint: 'interactive'});
      } catch (error) {
        return;
      }
      const context = this.context;
      if (context.state != 'running' && context.resume) context.resume().catch(() => {});
      this.output = context.createGain();
      if (!context.audioWorklet || typeof AudioWorkletNode != 'function') {
        this.startScriptProcessor();
        return;
      }
      const source = [quillmorWaveImports, quillmorWaveChanges].join('\n') + '\n(' +
                     quillmorWaveProcessor.toString() + ')();';
      const url = URL.createObjectURL(new Blob([source], {type: 'application/javascript'}));
      context.audioWorklet.addModule(url).then(() => {
        const node = new AudioWorkletNode(context, 'quillmor-wave', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
          processorOptions: {module: page.module},
        });
        node.port.onmessage = (message) => {
          if (message.data.failed) {
            // The worklet could not make the wave: the page makes it.
            this.failure = message.data.failed;
            node.disconnect();
            this.post = null;
            this.startScriptProcessor();
          } else {
            this.lateChanges = message.data.late;
          }
        };
        node.onprocessorerror = () => { this.failure = 'processorerror'; };
        this.connect(node);
        this.post = (change) => node.port.postMessage(change);
      }, () => this.startScriptProcessor()).finally(() => URL.revokeObjectURL(url));
    },

    startScriptProcessor() {
      const context = this.context;
      if (!context.createScriptProcessor) return;
      const frames = 1024;
      WebAssembly.instantiate(page.module, quillmorWaveImports()).then((made) => {
        const exports = made.exports;
        const renderer = exports.quillmorWaveStart(context.sampleRate,
                                                   Math.round(context.currentTime * context.sampleRate));
        const node = context.createScriptProcessor(frames, 0, 1);
        node.onaudioprocess = (event) => {
          const at = Math.round(event.playbackTime * context.sampleRate);
          const out = event.outputBuffer.getChannelData(0);
          const samples = exports.quillmorWaveRender(renderer, at, out.length);
          out.set(new Float32Array(exports.memory.buffer, samples, out.length));
        };
        this.connect(node);
        this.lead = 2 * frames;
        this.post = (changes) => quillmorWaveChanges(exports, renderer, changes);
      }, () => {});
    },

    // The wave goes out through a gain, which the sound button turns down and up: the audio
    // clock, and with it the show's pace, runs on either way.
    connect(node) {
      node.connect(this.output);
      this.output.connect(this.context.destination);
    },

    // The frame the audio renders now, or -1 while no audio runs. A browser may move
    // currentTime only in steps of its audio callback (Firefox: about 20 ms, and only between
    // the page's tasks): a sleep worked out from a clock a step behind wakes a step late and
    // sends its tone changes that much closer to their samples. So the clock is read as the
    // page's clock plus the audio clock's lead over it, the most seen (a reading just after a
    // step shows it whole), let go by a millisecond a second to follow a drift between the
    // two and taken afresh when a reading falls more than a step below it (the audio stopped
    // for a while); never more than a step after currentTime, and never going back.
    frame() {
      const context = this.context;
      if (!context || !this.post || context.state != 'running') return -1;
      const time = context.currentTime;
      const now = performance.now() / 1000;
      const seen = time - now;
      const held = this.clockLead - (now - this.clockSeenAt) * 0.001;
      this.clockLead = seen > held || seen < held - this.stepMost ? seen : held;
      this.clockSeenAt = now;
      const fresh = Math.min(now + this.clockLead, time + this.stepMost);
      this.lastFrame = Math.max(fresh * context.sampleRate + this.lead, this.lastFrame);
      return this.lastFrame;
    },
    stepMost: 0.025,  // s: the longest step of currentTime this allows for
    clockLead: 0,     // s: the audio clock's lead over the page's, as last worked out
    clockSeenAt: 0,
    lastFrame: -1,
    rate() { return this.context ? this.context.sampleRate : 0; },
    send(frame, remainder, divisor) { if (this.post) this.pending.push(frame, remainder, divisor); },
    // One message for all the changes of a pass, rather than one each.
    flush() {
      if (this.pending.length == 0) return;
      if (this.post) this.post(this.pending);
      this.pending = [];
    },

    // The sound button: on opens the audio if it is not yet open (the button's click is the
    // user's leave for it, also on a page opened with ?mute), off turns it down to nothing.
    setSound(on) {
      page.mute = !on;
      if (on) this.start();
      const context = this.context;
      if (context && this.output) {
        const gain = this.output.gain;
        gain.cancelScheduledValues(context.currentTime);
        gain.setValueAtTime(gain.value, context.currentTime);
        gain.linearRampToValueAtTime(on ? 1 : 0, context.currentTime + 0.02);
        if (on && context.state != 'running' && context.resume) context.resume().catch(() => {});
      }
      page.controls.update();
    },

    end() {
      const context = this.context;
      if (!context) return;
      setTimeout(() => { context.close().catch(() => {}); }, 500);
    },
  };
})();
